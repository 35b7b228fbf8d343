/*
 * Decides line by line what the find text and the closing box let through, and words the count, in
 * which lines left out of the list still add to the total.
 */
#include "ConnectionListFilter.h"

#include <QCoreApplication>

namespace zw::connections {

bool ConnectionFilter::matches(const ConnectionItem& item) const {
    if (hideClosing && item.closing)
        return false;
    // Spaces alone filter nothing. The needle has to lie within one column, since each is searched
    // by itself.
    const QString needle = text.trimmed();
    if (needle.isEmpty())
        return true;
    for (const QString* column :
         {&item.text, &item.localPort, &item.remoteHost, &item.remotePort, &item.state, &item.path})
        if (column->contains(needle, Qt::CaseInsensitive))
            return true;
    return false;
}

QString connectionCountText(int shown, int total, const LeftOutRows& leftOut) {
    // With 10 lines in the list and 5 left out, 2 of them closing, all is 15 and the last wording
    // is used.
    const auto all = qsizetype(total) + qsizetype(leftOut.listable);
    if (leftOut.listable == 0)
        return QCoreApplication::translate("ConnectionFilterBar", "表示 %1 / 全 %2 件")
            .arg(shown)
            .arg(all);
    if (leftOut.closing == leftOut.listable)
        return QCoreApplication::translate("ConnectionFilterBar",
                                           "表示 %1 / 全 %2 件（終了処理中 %3 件を省略）")
            .arg(shown)
            .arg(all)
            .arg(qsizetype(leftOut.closing));
    return QCoreApplication::translate("ConnectionFilterBar",
                                       "表示 %1 / 全 %2 件（%3 件を省略、うち終了処理中 %4 件）")
        .arg(shown)
        .arg(all)
        .arg(qsizetype(leftOut.listable))
        .arg(qsizetype(leftOut.closing));
}

} // namespace zw::connections
