/*
 * Looks icon names up in a map that a test fills; an executable without an entry gives an empty
 * string.
 */
#pragma once

#include "platform/ProgramIcons.h"

#include <QHash>

namespace zw::platform {

class FakeProgramIcons : public ProgramIcons {
public:
    QHash<QString, QString> icons; // executable -> icon name

    QString iconFor(const QString& executablePath) override { return icons.value(executablePath); }
};

} // namespace zw::platform
