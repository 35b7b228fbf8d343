// setting.ini and the private-profile reader under it: any file reads without harm, and
// what the program writes from it reads back as the same settings.
#include "FuzzSupport.h"

#include "settings/ProfileFile.h"
#include "settings/SettingsFile.h"

using namespace zw::settings;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString path = zw::fuzz::scratchFile(QStringLiteral("setting.ini"));
    zw::fuzz::writeFile(path, zw::fuzz::bytesOf(data, size));
    Settings first = Settings::defaults();
    if (ReadSettings(path, first) != ReadResult::Ok)
        return 0;
    ProfileFile::readSection(path, QStringLiteral("other"), 64);
    ZW_FUZZ_CHECK(WriteSettings(path, first));
    Settings second = Settings::defaults();
    ZW_FUZZ_CHECK(ReadSettings(path, second) == ReadResult::Ok);
    ZW_FUZZ_CHECK(second == first);
    return 0;
}
