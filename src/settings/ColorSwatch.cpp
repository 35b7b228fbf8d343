#include "ColorSwatch.h"
#include "ColorRef.h"

#include <QKeyEvent>
#include <QMouseEvent>

namespace zw::settings {

ColorSwatch::ColorSwatch(QWidget* parent) : QLabel(parent) {
    setFrameShape(QFrame::Panel);
    setFrameShadow(QFrame::Sunken);
    setAutoFillBackground(true);
    setCursor(Qt::PointingHandCursor);
    // Reachable from the keyboard too: Space or Enter opens the chooser.
    setFocusPolicy(Qt::StrongFocus);
    setColorRef(0);
}

void ColorSwatch::setColorRef(std::int32_t ref) {
    ref_ = ref;
    QPalette pal = palette();
    pal.setColor(QPalette::Window, colorFromRef(ref));
    setPalette(pal);
}

QColor ColorSwatch::color() const {
    return colorFromRef(ref_);
}

QSize ColorSwatch::sizeHint() const {
    const int h = fontMetrics().height() + 6;
    return {h * 3, h};
}

void ColorSwatch::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
    QLabel::mouseReleaseEvent(event);
}

void ColorSwatch::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        emit clicked();
        return;
    default:
        QLabel::keyPressEvent(event);
    }
}

} // namespace zw::settings
