/*
 * Shows a stored picture inside an optional border and turns Qt mouse events into signals with bit
 * masks and logical coordinates. Painting only copies picture_ to the widget, so code that draws
 * into the picture must call update() to have it shown. A new inner size replaces the picture with
 * an uninitialised one, which has to be filled again.
 */
#include "TrendArea.h"

#include <QMouseEvent>
#include <QPainter>

namespace zw::display {
namespace {

short buttonMask(Qt::MouseButtons b) {
    short m = 0;
    if (b & Qt::LeftButton)
        m |= 1;
    if (b & Qt::RightButton)
        m |= 2;
    if (b & Qt::MiddleButton)
        m |= 4;
    return m;
}

short shiftMask(Qt::KeyboardModifiers k) {
    short m = 0;
    if (k & Qt::ShiftModifier)
        m |= 1;
    if (k & Qt::ControlModifier)
        m |= 2;
    if (k & Qt::AltModifier)
        m |= 4;
    return m;
}

} // namespace

TrendArea::TrendArea(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("picTrend"));
    // Qt then skips erasing the background, so paintEvent must cover the widget itself; border
    // lines and picture do that together while the picture has the inner size.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    picture_ = QImage(innerSize(), QImage::Format_RGB32);
}

void TrendArea::setBorderStyle(int style) {
    if (style == borderStyle_)
        return;
    borderStyle_ = style;
    ensurePicture(innerSize());
    update();
}

QSize TrendArea::innerSize() const {
    const int b = borderWidth();
    return QSize(qMax(0, width() - 2 * b), qMax(0, height() - 2 * b));
}

void TrendArea::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const int b = borderWidth();
    if (b) {
        // Sunken edge: shadow on top and left, light on bottom and right.
        const QPalette& pal = palette();
        const int r = width() - 1, btm = height() - 1;
        p.setPen(pal.color(QPalette::Dark));
        p.drawLine(0, 0, r, 0);
        p.drawLine(0, 0, 0, btm);
        p.setPen(pal.color(QPalette::Shadow));
        p.drawLine(1, 1, r - 1, 1);
        p.drawLine(1, 1, 1, btm - 1);
        p.setPen(pal.color(QPalette::Light));
        p.drawLine(0, btm, r, btm);
        p.drawLine(r, 0, r, btm);
        p.setPen(pal.color(QPalette::Midlight));
        p.drawLine(1, btm - 1, r - 1, btm - 1);
        p.drawLine(r - 1, 1, r - 1, btm - 1);
    }
    p.drawImage(b, b, picture_);
}

void TrendArea::ensurePicture(QSize size) {
    if (picture_.size() != size)
        picture_ = QImage(size, QImage::Format_RGB32);
}

void TrendArea::resizeEvent(QResizeEvent*) {
    ensurePicture(innerSize());
}

QPointF TrendArea::toUnits(QPointF pixel) const {
    const QSize in = innerSize();
    const int b = borderWidth();
    // With a border of 2, an inner width of 181 and a logical width of 2715, pixel x = 12 gives 10
    // * 2715 / 181 = 150. Points on the border fall outside the logical range.
    const double x = pixel.x() - b, y = pixel.y() - b;
    return QPointF(in.width() > 0 ? x * logical_.width() / in.width() : 0,
                   in.height() > 0 ? y * logical_.height() / in.height() : 0);
}

void TrendArea::mousePressEvent(QMouseEvent* e) {
    const QPointF u = toUnits(e->position());
    emit MouseDown(buttonMask(e->button()), shiftMask(e->modifiers()), float(u.x()), float(u.y()));
}

void TrendArea::mouseMoveEvent(QMouseEvent* e) {
    const QPointF u = toUnits(e->position());
    // A move reports the buttons held down; press and release report the one that changed.
    emit MouseMove(buttonMask(e->buttons()), shiftMask(e->modifiers()), float(u.x()), float(u.y()));
}

void TrendArea::mouseReleaseEvent(QMouseEvent* e) {
    const QPointF u = toUnits(e->position());
    // A second press of a double click arrives as DblClick: its release is no Click.
    const bool wasDouble = afterDouble_;
    afterDouble_ = false;
    emit MouseUp(buttonMask(e->button()), shiftMask(e->modifiers()), float(u.x()), float(u.y()));
    // Releasing after a drag off the widget is not a click.
    if (!wasDouble && rect().contains(e->position().toPoint()))
        emit Click();
}

// This press raises no MouseDown, so a double click yields MouseDown, MouseUp, Click, DblClick,
// MouseUp.
void TrendArea::mouseDoubleClickEvent(QMouseEvent*) {
    afterDouble_ = true;
    emit DblClick();
}

} // namespace zw::display
