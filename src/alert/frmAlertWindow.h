#pragma once

#include "AlertAnimation.h"
#include "AlertGeometry.h"
#include "AlertSlotRegister.h"

#include <QImage>
#include <QList>
#include <QWidget>
#include <cstdint>

class QLabel;
class QTimer;

namespace zw::alert {

// A pop-up alert: a frameless, top-most window that never takes the focus and
// stays out of the task bar, 2400 x 1000 twips at the bottom-right of the work
// area, in one of eight stacking slots. It animates on its own 10 ms timer and
// deletes itself when the animation ends; the caller keeps no reference.
class frmAlertWindow : public QWidget {
    Q_OBJECT
public:
    // Places the window below the work area and takes a slot.
    explicit frmAlertWindow(const AlertGeometry& geometry = primaryScreenGeometry(),
                            AlertSlotRegister& slotRegister = AlertSlotRegister::processWide());
    ~frmAlertWindow() override;

    // Shows message (CR LF line breaks) for seconds (>= 1 closes by itself,
    // 0 stays until clicked, < 0 stays until closed by code), fading in place
    // (fade) or sliding, rectangular with a two-line frame (square) or rounded,
    // on a gradient towards colour (0x00BBGGRR). reserved is ignored. Returns
    // false when seconds x 100 overflows: nothing is shown and the window unloads.
    bool DisplayMessage(const QString& message, std::int32_t seconds, bool fade, bool reserved,
                        bool square, std::uint32_t colour);

    // Setting true starts the closing animation at the next tick, in every mode;
    // false does nothing; reading always gives false.
    void setCloseActivate(bool value);
    bool CloseActivate() const { return false; }

    // The message as given (the label shows it with its line breaks).
    QString message() const { return message_; }
    int slot() const { return animation_.slot(); }
    const AlertAnimation& animation() const { return animation_; }
    // Applied transparency as alpha 0 to 255 (window opacity x 255).
    int alpha() const { return alpha_; }
    const QImage& background() const { return background_; }

    // The work area and twips per pixel of the primary screen.
    static AlertGeometry primaryScreenGeometry();
    // Every alert window that has not unloaded yet (to close them all by code).
    static QList<frmAlertWindow*> openWindows();

    QLabel* lblMessage = nullptr;
    QTimer* Timer1 = nullptr;

public slots:
    // One 10 ms tick of the animation.
    void Timer1_Timer();

signals:
    // The animation has ended; the window is deleted at the next event loop turn.
    void unloaded();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void apply(const AlertStep& step);
    void applyTransparency(int transparency);
    void unload();

    AlertGeometry geometry_;
    AlertSlotRegister& slots_;
    AlertAnimation animation_;
    QImage background_;
    QString message_;
    int alpha_ = 255;
    bool unloaded_ = false;
};

} // namespace zw::alert
