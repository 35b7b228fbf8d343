// nmblookup's output for a NetBIOS name query; the first input line is the name asked for.
#include "FuzzSupport.h"

#include "platform/LocaleText.h"
#include "platform/linux/LinuxLanBrowser.h"

using namespace zw::platform;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes = zw::fuzz::bytesOf(data, size);
    const qsizetype eol = bytes.indexOf('\n');
    const QString name = fromLocaleBytes(eol < 0 ? bytes : bytes.left(eol));
    const QByteArray output = eol < 0 ? QByteArray() : bytes.mid(eol + 1);
    LinuxLanBrowser::parseNmbLookup(output, name);
    LinuxLanBrowser::parseNmbLookup(bytes, QStringLiteral("PC1"));
    return 0;
}
