// .desktop files of other packages and users, and their Exec quoting.
#include "FuzzSupport.h"

#include "platform/LocaleText.h"
#include "platform/linux/DesktopEntry.h"

using namespace zw::platform;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes = zw::fuzz::bytesOf(data, size);
    const DesktopEntry e = parseDesktopEntry(bytes);
    ZW_FUZZ_CHECK(e.program.size() <= bytes.size());
    execProgram(fromLocaleBytes(bytes));
    return 0;
}
