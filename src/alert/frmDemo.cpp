/*
 * Turns each request for an alert into a window at once, a place in a queue, or no more than a
 * count in the budget. The budget is asked first, so a queued alert has already been admitted.
 * When a window is destroyed, the budget is told and may hand back summaries to show.
 */
#include "frmDemo.h"
#include "frmAlertWindow.h"

#include <QTimer>

namespace zw::alert {

frmDemo::frmDemo(QObject* parent) : QObject(parent) {
    setObjectName(QStringLiteral("frmDemo"));
}

frmAlertWindow* frmDemo::open(std::uint32_t colour) {
    if (!budget_.admit(colour))
        return nullptr;
    // The queue must be empty too, or a new alert could overtake waiting ones: after four in one
    // turn the fifth is queued, and a sixth goes behind it.
    if (openedThisTurn_ < OpenPerTurn && deferred_.empty()) {
        if (openedThisTurn_++ == 0)
            QTimer::singleShot(0, this, [this] { openedThisTurn_ = 0; });
        return show(text1_, colour);
    }
    deferred_.emplace_back(text1_, colour);
    if (deferred_.size() == 1)
        QTimer::singleShot(0, this, &frmDemo::showDeferred);
    return nullptr;
}

void frmDemo::showDeferred() {
    if (deferred_.empty())
        return;
    const auto [text, colour] = deferred_.front();
    deferred_.pop_front();
    show(text, colour);
    if (!deferred_.empty())
        QTimer::singleShot(0, this, &frmDemo::showDeferred);
}

frmAlertWindow* frmDemo::show(const QString& text, std::uint32_t colour) {
    auto* w = new frmAlertWindow(geometry_ ? geometry_() : frmAlertWindow::primaryScreenGeometry());
    connect(w, &QObject::destroyed, this, &frmDemo::windowClosed);
    w->DisplayMessage(text, AlertSeconds, fade_, true, true, colour);
    return w;
}

void frmDemo::windowClosed() {
    // Summaries go straight to show(), past admit() and the queue; their windows report back here
    // too when destroyed.
    for (const AlertBudget::Summary& s : budget_.closed())
        show(AlertBudget::summaryText(s.count), s.colour);
}

frmAlertWindow* frmDemo::Command1_Click() {
    return open(colour_);
}

frmAlertWindow* frmDemo::Appview() {
    return open(AppColor);
}

} // namespace zw::alert
