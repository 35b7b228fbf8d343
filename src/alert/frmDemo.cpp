#include "frmDemo.h"
#include "frmAlertWindow.h"

namespace zw::alert {

frmDemo::frmDemo(QObject* parent) : QObject(parent) {
    setObjectName(QStringLiteral("frmDemo"));
}

frmAlertWindow* frmDemo::open(std::uint32_t colour) {
    if (!budget_.admit(colour))
        return nullptr;
    return show(text1_, colour);
}

frmAlertWindow* frmDemo::show(const QString& text, std::uint32_t colour) {
    auto* w = new frmAlertWindow(geometry_ ? geometry_() : frmAlertWindow::primaryScreenGeometry());
    connect(w, &QObject::destroyed, this, &frmDemo::windowClosed);
    w->DisplayMessage(text, AlertSeconds, fade_, true, true, colour);
    return w;
}

void frmDemo::windowClosed() {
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
