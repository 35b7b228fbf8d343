// What is read from /proc and /run about other processes and devices: a process's stat
// line (its start time), a descriptor link, a udev record.
#include "FuzzSupport.h"

#include "platform/linux/LinuxNetworkInterfaces.h"
#include "platform/linux/LinuxSocketOwners.h"
#include "platform/linux/ServerProcess.h"

#include <QDir>

#include <string_view>

using namespace zw::platform;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes = zw::fuzz::bytesOf(data, size);
    const QString root = zw::fuzz::scratchFile(QStringLiteral("proc"));
    QDir().mkpath(root + QStringLiteral("/42"));
    zw::fuzz::writeFile(root + QStringLiteral("/42/stat"), bytes);
    processStartTicks(root, 42);
    socketInodeFromLink(std::string_view(reinterpret_cast<const char*>(data), size));
    udevModel(bytes);
    return 0;
}
