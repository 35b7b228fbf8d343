/*
 * Gives a test a throwaway folder to write, read and look up files in, and answers two questions
 * about processes. The folder's methods build their paths with file(), and script() builds on
 * write().
 */
#include "TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <unistd.h>

namespace zw::test {

TempDir::TempDir() {
    EXPECT_TRUE(dir_.isValid());
}

QString TempDir::file(const QString& name) const {
    return QDir(dir_.path()).filePath(name);
}

void TempDir::write(const QString& name, const QByteArray& bytes) const {
    QFile f(file(name));
    // Names may hold subfolders, as in a/b.txt, and open() would fail without them.
    QDir().mkpath(QFileInfo(f).absolutePath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

QByteArray TempDir::read(const QString& name) const {
    QFile f(file(name));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

bool TempDir::exists(const QString& name) const {
    return QFile::exists(file(name));
}

QString TempDir::script(const QString& name, const QByteArray& body) const {
    write(name, "#!/bin/sh\n" + body);
    QFile::setPermissions(file(name), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                          QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                          QFile::ExeOther);
    return file(name);
}

bool isRoot() {
    return geteuid() == 0;
}

bool processGone(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray s = stat.readAll();
    // The program name in parentheses may itself hold spaces or a closing parenthesis, so the
    // state letter is located from the last one: in "12 (a) b) Z 1" it is the Z.
    return s.mid(s.lastIndexOf(')') + 2, 1) == "Z";
}

} // namespace zw::test
