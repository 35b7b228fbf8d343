#include "ConnectionListFilter.h"

#include <QCoreApplication>

namespace zw::connections {

bool ConnectionFilter::matches(const ConnectionItem& item) const {
    if (hideClosing && item.closing)
        return false;
    const QString needle = text.trimmed();
    if (needle.isEmpty())
        return true;
    for (const QString* column :
         {&item.text, &item.localPort, &item.remoteHost, &item.remotePort, &item.state, &item.path})
        if (column->contains(needle, Qt::CaseInsensitive))
            return true;
    return false;
}

QString connectionCountText(int shown, int total) {
    return QCoreApplication::translate("ConnectionFilterBar", "表示 %1 / 全 %2 件")
        .arg(shown)
        .arg(total);
}

} // namespace zw::connections
