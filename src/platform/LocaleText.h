#pragma once

#include <QByteArray>
#include <QString>

namespace zw::platform {

// Files and byte limits use the locale's character set (UTF-8 on current systems).
QByteArray toLocaleBytes(const QString& text);
QString fromLocaleBytes(const QByteArray& bytes);
// The longest prefix of text whose encoding fits in maxBytes, never cutting a character.
QString cutToBytes(const QString& text, int maxBytes);

} // namespace zw::platform
