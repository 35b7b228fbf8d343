/*
 * Records each requested path, then calls done with the preset answer before returning, on the
 * caller's thread; done must not be empty.
 */
#pragma once

#include "platform/FileProperties.h"

#include <QStringList>

namespace zw::platform {

class FakeFileProperties : public FileProperties {
public:
    bool fileManagerAnswers = true;
    QStringList shown; // every path asked for

    void showItemProperties(const QString& path, std::function<void(bool)> done) override {
        shown << path;
        done(fileManagerAnswers);
    }
};

} // namespace zw::platform
