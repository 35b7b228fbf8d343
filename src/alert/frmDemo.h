#pragma once

#include "AlertBudget.h"
#include "AlertGeometry.h"

#include <QObject>
#include <QString>
#include <cstdint>
#include <deque>
#include <functional>

namespace zw::alert {

class frmAlertWindow;

// The hidden alert dispatcher: callers put the complete message into Text1,
// then open a four-second, fading, rectangular alert with Command1_Click
// (share access, blue) or Appview (applications, turquoise). It is never shown.
class frmDemo : public QObject {
    Q_OBJECT
public:
    static constexpr std::uint32_t ShareColor = 0x00FF7346; // RGB(70, 115, 255)
    static constexpr std::uint32_t AppColor = 0x00C8C864;   // RGB(100, 200, 200)
    static constexpr std::int32_t AlertSeconds = 4;

    explicit frmDemo(QObject* parent = nullptr);

    QString Text1() const { return text1_; }
    void setText1(const QString& text) { text1_ = text; }

    // Each opens a new alert window with Text1; the window owns itself. The
    // pointer is only for watching it (it is deleted when its animation ends). At most
    // AlertBudget::MaxAlive windows are alive at once: beyond that the alert is counted,
    // nullptr is returned, and a summary opens when a window closes. In a burst, windows
    // after the first few open one per turn of the event loop (nullptr is returned then too).
    frmAlertWindow* Command1_Click();
    frmAlertWindow* Appview();

    // The fade option (ticked in the dispatcher's design, never changed).
    bool fadeOption() const { return fade_; }
    std::uint32_t dispatcherColor() const { return colour_; }
    const AlertBudget& budget() const { return budget_; }

    // Where new windows stand (default: the primary screen at the time of each alert).
    void setGeometrySource(std::function<AlertGeometry()> source) { geometry_ = std::move(source); }

private:
    frmAlertWindow* open(std::uint32_t colour);
    frmAlertWindow* show(const QString& text, std::uint32_t colour);
    void windowClosed();
    void showDeferred();

    QString text1_;
    bool fade_ = true;
    std::uint32_t colour_ = ShareColor;
    std::function<AlertGeometry()> geometry_;
    AlertBudget budget_;
    // A burst opens a few windows at once and the rest one per turn of the event loop, so
    // the UI thread never stops for long.
    static constexpr int OpenPerTurn = 4;
    int openedThisTurn_ = 0;
    std::deque<std::pair<QString, std::uint32_t>> deferred_;
};

} // namespace zw::alert
