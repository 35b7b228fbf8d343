// The allow and deny lists: any file reads into at most 21 slots, and any 21 texts
// (computer names come from clients) are written so that they read back unchanged.
#include "FuzzSupport.h"

#include "platform/LocaleText.h"
#include "settings/ComputerList.h"

using namespace zw::settings;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes = zw::fuzz::bytesOf(data, size);
    const QString path = zw::fuzz::scratchFile(QStringLiteral("pcset.ini"));
    zw::fuzz::writeFile(path, bytes);
    ComputerList read;
    int items = 0;
    ZW_FUZZ_CHECK(ReadComputerList(path, read, &items));
    ZW_FUZZ_CHECK(items >= 0 && items <= 21);

    ComputerList written;
    zw::fuzz::Cursor in(data, size);
    for (QString& slot : written)
        slot = zw::platform::fromLocaleBytes(in.chunk());
    ZW_FUZZ_CHECK(WriteComputerList(path, written));
    ComputerList back;
    ZW_FUZZ_CHECK(ReadComputerList(path, back, &items));
    ZW_FUZZ_CHECK(items == 21);
    ZW_FUZZ_CHECK(back == written);
    return 0;
}
