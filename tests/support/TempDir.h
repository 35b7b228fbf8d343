#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace zw::test {

// A temporary folder that a test owns; removed with the object.
class TempDir {
public:
    TempDir();
    QString path() const { return dir_.path(); }
    QString file(const QString& name) const;
    void write(const QString& name, const QByteArray& bytes) const;
    QByteArray read(const QString& name) const;
    bool exists(const QString& name) const;

private:
    QTemporaryDir dir_;
};

// True when the process runs as root (tests that need it skip otherwise).
bool isRoot();

} // namespace zw::test
