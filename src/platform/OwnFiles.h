#pragma once

#include <QByteArray>
#include <QString>

struct stat;

namespace zw::platform {

// Writes every byte to an open descriptor, going on after interruptions; false when a
// write fails or writes nothing.
bool writeAll(int fd, const QByteArray& bytes);

// Appends bytes to a file, creating it when missing, without following a symbolic link at
// its name; true only when every byte was written and the file closed cleanly.
bool appendNoFollow(const QString& path, const QByteArray& bytes);

// Why a folder is no place for root's files: empty when it is owned by root and writable by
// nobody else (else another user could swap its entries for links to any file); the
// reason otherwise. A missing folder is fine (it is made by root).
QString unsafeRootFolder(const QString& path);
// The same for a folder already opened (its fstat).
QString unsafeRootFolder(const struct stat& folder);

} // namespace zw::platform
