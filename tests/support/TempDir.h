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
    // A shell script standing in for a program (the program itself never uses a shell):
    // written executable; its path.
    QString script(const QString& name, const QByteArray& body) const;

private:
    QTemporaryDir dir_;
};

// True when the process runs as root (tests that need it skip otherwise).
bool isRoot();

// Whether a process has ended: gone from /proc, or a zombie nobody has reaped yet.
bool processGone(qint64 pid);

} // namespace zw::test
