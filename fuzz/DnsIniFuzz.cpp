// dns.ini lines: any line splits into fields without harm, and an address and a host
// text (from reverse look-ups, so from outside) written as a line read back as the same two
// fields.
#include "FuzzSupport.h"

#include "platform/LocaleText.h"
#include "share_monitor/CDictionary.h"

using zw::share_monitor::CDictionary;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text = zw::platform::fromLocaleBytes(zw::fuzz::bytesOf(data, size));
    for (const QString& line : text.split(QLatin1Char('\n')))
        CDictionary::readFields(line);

    zw::fuzz::Cursor in(data, size);
    const QString address = zw::platform::fromLocaleBytes(in.chunk());
    const QString host = zw::platform::fromLocaleBytes(in.rest());
    const QString line =
        CDictionary::writeField(address) + QLatin1Char(',') + CDictionary::writeField(host);
    ZW_FUZZ_CHECK(!line.contains(QLatin1Char('\r')) && !line.contains(QLatin1Char('\n')));
    const QStringList fields = CDictionary::readFields(line);
    ZW_FUZZ_CHECK(fields.size() == 2);
    ZW_FUZZ_CHECK(fields[0] == address && fields[1] == host);
    return 0;
}
