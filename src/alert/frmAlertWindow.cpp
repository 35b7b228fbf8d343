#include "frmAlertWindow.h"
#include "AlertBackground.h"
#include "AlertText.h"

#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>

namespace zw::alert {
namespace {

QList<frmAlertWindow*>& registry() {
    static QList<frmAlertWindow*> windows;
    return windows;
}

// Room kept below the text: the two frame lines and one pixel.
constexpr int BottomMargin = 3;

QColor accentColour(std::uint32_t c) {
    return QColor(int(c & 0xff), int((c >> 8) & 0xff), int((c >> 16) & 0xff));
}

} // namespace

AlertGeometry frmAlertWindow::primaryScreenGeometry() {
    AlertGeometry g;
    if (const QScreen* s = QGuiApplication::primaryScreen()) {
        g.workArea = s->availableGeometry();
        g.screen = s->geometry();
        if (s->logicalDotsPerInchX() > 0)
            g.twipsPerPixelX = 1440.0 / s->logicalDotsPerInchX();
        if (s->logicalDotsPerInchY() > 0)
            g.twipsPerPixelY = 1440.0 / s->logicalDotsPerInchY();
    }
    return g;
}

QList<frmAlertWindow*> frmAlertWindow::openWindows() {
    return registry();
}

frmAlertWindow::frmAlertWindow(const AlertGeometry& geometry, AlertSlotRegister& slotRegister)
    : QWidget(nullptr,
              // Bypassing the window manager keeps it out of the task bar and
              // the focus chain and lets it stand exactly in its slot.
              Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                  Qt::WindowDoesNotAcceptFocus | Qt::BypassWindowManagerHint),
      geometry_(geometry), slots_(slotRegister), animation_(geometry, slotRegister.take()) {
    setObjectName(QStringLiteral("frmAlertWindow"));
    setWindowTitle(QStringLiteral("Zelk Monitor"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
    registry().append(this);

    const QSize size = geometry_.windowPixels();
    setFixedSize(size);
    move(geometry_.pixelsX(geometry_.left()), geometry_.pixelsY(animation_.top()));

    lblMessage = new QLabel(this);
    lblMessage->setObjectName(QStringLiteral("lblMessage"));
    // Plain text: names from outside never become markup. Lines are elided, not wrapped.
    lblMessage->setWordWrap(false);
    lblMessage->setTextFormat(Qt::PlainText);
    lblMessage->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblMessage->setAttribute(
        Qt::WA_TransparentForMouseEvents); // a click on it is a click on the window
    QPalette pal = lblMessage->palette();
    pal.setColor(QPalette::WindowText, Qt::black);
    lblMessage->setPalette(pal);
    QFont font = lblMessage->font();
    // Japanese glyph forms first; Latin text comes from the same face.
    font.setFamilies({QStringLiteral("Noto Sans CJK JP"), font.family()});
    lblMessage->setFont(font);
    lblMessage->setGeometry(5, 10, size.width() - 10, size.height() - 10 - BottomMargin);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setTimerType(Qt::PreciseTimer);
    Timer1->setInterval(10);
    connect(Timer1, &QTimer::timeout, this, &frmAlertWindow::Timer1_Timer);
}

frmAlertWindow::~frmAlertWindow() {
    registry().removeOne(this);
    if (!unloaded_)
        slots_.release(animation_.slot());
}

bool frmAlertWindow::DisplayMessage(const QString& message, std::int32_t seconds, bool fade,
                                    bool /*reserved*/, bool square, std::uint32_t colour) {
    const std::optional<AlertStep> first = animation_.start(seconds, fade);
    if (!first) {
        unload();
        return false;
    }
    const int w = width();
    const int top = animation_.remaining() == 1 ? 5 : 10;
    lblMessage->setGeometry(5, top, w - 10, height() - top - BottomMargin);
    message_ = message;
    // The font is chosen so that every line shows whole at this screen's DPI; a
    // long name is elided rather than cut by the window's bottom edge.
    const AlertText fitted = fitAlertText(message, lblMessage->font(), lblMessage->size(),
                                          1440.0 / geometry_.twipsPerPixelY);
    lblMessage->setFont(fitted.font);
    lblMessage->setText(fitted.text());

    const QColor buttonFace = palette().color(QPalette::Button);
    background_ = AlertBackground::paint(size(), accentColour(colour), square, buttonFace);
    if (!square)
        setMask(AlertBackground::roundedMask(size()));
    apply(*first);
    update();
    Timer1->start();
    return true;
}

void frmAlertWindow::setCloseActivate(bool value) {
    if (value)
        animation_.closeActivate();
}

void frmAlertWindow::Timer1_Timer() {
    if (unloaded_)
        return;
    apply(animation_.tick());
}

void frmAlertWindow::apply(const AlertStep& step) {
    if (step.top)
        move(geometry_.pixelsX(geometry_.left()), geometry_.pixelsY(*step.top));
    if (step.transparency)
        applyTransparency(*step.transparency);
    if (step.topmost) {
        if (*step.topmost) {
            show();
            raise();
        }
        // Topmost off: the window stays where it is in the stacking order while it slides away.
    }
    if (step.close)
        unload();
}

void frmAlertWindow::applyTransparency(int transparency) {
    const std::optional<int> alpha = AlertAnimation::alphaFor(transparency);
    if (!alpha)
        return;
    alpha_ = *alpha;
    setWindowOpacity(alpha_ / 255.0);
}

void frmAlertWindow::unload() {
    if (unloaded_)
        return;
    unloaded_ = true;
    Timer1->stop();
    slots_.release(animation_.slot());
    registry().removeOne(this);
    hide();
    emit unloaded();
    deleteLater();
}

void frmAlertWindow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (background_.isNull())
        p.fillRect(rect(), Qt::white);
    else
        p.drawImage(0, 0, background_);
}

void frmAlertWindow::mouseReleaseEvent(QMouseEvent* event) {
    if (rect().contains(event->position().toPoint()))
        animation_.click();
}

} // namespace zw::alert
