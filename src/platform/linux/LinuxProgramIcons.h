#pragma once

#include "platform/ProgramIcons.h"

#include <QDateTime>
#include <QHash>
#include <QStringList>

#include <mutex>

namespace zw::platform {

// Program icons from the desktop entries in the XDG application folders: the entry
// whose Exec (or TryExec) runs the executable gives its Icon. The index is built on
// first use and again when an application folder changes.
class LinuxProgramIcons : public ProgramIcons {
public:
    // Empty lists: the XDG data folders and $PATH of the environment.
    explicit LinuxProgramIcons(QStringList applicationDirs = {}, QStringList pathDirs = {});

    QString iconFor(const QString& executablePath) override;

    static QStringList defaultApplicationDirs();

private:
    void rebuildIfChanged();
    QString resolveProgram(const QString& program) const;

    QStringList appDirs_;
    QStringList pathDirs_;
    std::mutex mutex_;
    QHash<QString, QDateTime> dirStamps_;
    bool built_ = false;
    qint64 checkedAtMs_ = 0;
    QHash<QString, QString> iconByProgram_;
};

} // namespace zw::platform
