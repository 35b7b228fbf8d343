#include "frmDemo.h"
#include "frmAlertWindow.h"

namespace zw::alert {

frmDemo::frmDemo(QObject* parent) : QObject(parent) {
    setObjectName(QStringLiteral("frmDemo"));
}

frmAlertWindow* frmDemo::open(std::uint32_t colour) {
    auto* w = new frmAlertWindow(geometry_ ? geometry_() : frmAlertWindow::primaryScreenGeometry());
    w->DisplayMessage(text1_, AlertSeconds, fade_, true, true, colour);
    return w;
}

frmAlertWindow* frmDemo::Command1_Click() {
    return open(colour_);
}

frmAlertWindow* frmDemo::Appview() {
    return open(AppColor);
}

} // namespace zw::alert
