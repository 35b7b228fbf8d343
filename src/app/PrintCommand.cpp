#include "PrintCommand.h"

#include "display/InterfaceList.h"
#include "platform/linux/LinuxPlatform.h"

#include <QTextStream>

namespace zw::app {

int runPrint(const QString& what) {
    const auto platform = platform::makeLinuxPlatform();
    QTextStream out(stdout);
    if (what == QLatin1String("interfaces")) {
        const auto list = display::InterfaceList::read(*platform.interfaces);
        for (std::size_t i = 0; i < list.rows.size(); ++i) {
            const auto c = platform.interfaces->counters(list.rows[i].index).value_or(platform::OctetCounters{});
            out << display::InterfaceList::entryText(i, list.rows[i]) << '\t' << c.received << '\t'
                << c.sent << '\n';
        }
        return 0;
    }
    return 2;
}

} // namespace zw::app
