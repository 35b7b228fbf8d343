/*
 * Counts open windows against max_ and gathers the surplus by colour. The caller asks admit()
 * before it opens a window and calls closed() once for each one that goes, summaries included, or
 * the count stays too high.
 */
#include "AlertBudget.h"

#include <QCoreApplication>

namespace zw::alert {

bool AlertBudget::admit(std::uint32_t colour) {
    if (alive_ < max_) {
        ++alive_;
        return true;
    }
    for (Summary& s : held_)
        if (s.colour == colour) {
            ++s.count;
            return false;
        }
    held_.push_back({colour, 1});
    return false;
}

std::vector<AlertBudget::Summary> AlertBudget::closed() {
    if (alive_ > 0)
        --alive_;
    std::vector<Summary> out;
    // A close at the full limit frees one place, so one summary leaves and the other colours wait
    // for later closes.
    while (!held_.empty() && alive_ < max_) {
        out.push_back(held_.front());
        held_.erase(held_.begin());
        ++alive_;
    }
    return out;
}

int AlertBudget::heldBack() const {
    int n = 0;
    for (const Summary& s : held_)
        n += s.count;
    return n;
}

QString AlertBudget::summaryText(int count) {
    return QCoreApplication::translate("zw::alert::AlertBudget", "[通知]") +
           QStringLiteral("\r\n") +
           QCoreApplication::translate("zw::alert::AlertBudget", "ほかに%1件の通知がありました")
               .arg(count) +
           QStringLiteral("\r\n");
}

} // namespace zw::alert
