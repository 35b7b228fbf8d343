#pragma once

#include <QString>

#include <functional>

namespace zw::platform {

// The desktop's properties window of a file.
class FileProperties {
public:
    virtual ~FileProperties() = default;
    // Asks the desktop to show it; done(true) once a file manager took the request,
    // done(false) when none answers. done runs later, on the caller's thread.
    virtual void showItemProperties(const QString& path, std::function<void(bool shown)> done) = 0;
};

} // namespace zw::platform
