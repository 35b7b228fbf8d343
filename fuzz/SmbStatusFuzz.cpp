// The reader of `smbstatus --json`: any document, whole or cut, yields records or nothing.
#include "FuzzSupport.h"

#include "platform/linux/SmbStatusParser.h"

using namespace zw::platform;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto status = parseSmbStatusJson(zw::fuzz::bytesOf(data, size));
    if (!status)
        return 0;
    ZW_FUZZ_CHECK(sessionRecords(*status).size() <= status->sessions.size());
    ZW_FUZZ_CHECK(openFileRecords(*status).size() <= status->opens.size());
    return 0;
}
