/*
 * Paints a patch of colour that acts as a button, and links several patches into one keyboard
 * group. A swatch keeps its stored integer and derives the palette colour from it; a left click or
 * an activation key ends in the clicked signal. The group watches its swatches through an event
 * filter, which sees focus and arrow keys before the swatch does and moves the single Tab stop
 * along with the focus.
 */
#include "ColorSwatch.h"
#include "ColorRef.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace zw::settings {

ColorSwatch::ColorSwatch(QWidget* parent) : QLabel(parent) {
    setFrameShape(QFrame::Panel);
    setFrameShadow(QFrame::Sunken);
    setAutoFillBackground(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setColorRef(0);
}

void ColorSwatch::setColorRef(std::int32_t ref) {
    // The integer is kept as given because a round trip through QColor would lose its top byte.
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
    // The release must fall inside the swatch, so dragging off before letting go cancels the
    // click.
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

void ColorSwatch::paintEvent(QPaintEvent* event) {
    QLabel::paintEvent(event);
    if (!hasFocus())
        return;
    // The style's dotted focus line can vanish on a swatch of its own colour: a bar in the
    // highlight colour, and inside it a line that stands out from the swatch.
    QPainter p(this);
    const QColor contrast = color().lightness() < 128 ? QColor(Qt::white) : QColor(Qt::black);
    p.setPen(QPen(palette().color(QPalette::Highlight), 2));
    // A pen two wide straddles its path, so an inset of 1 keeps the whole bar inside the widget.
    p.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
    p.setPen(QPen(contrast, 1));
    // An integer rectangle draws one pixel past its width: at width 30 it covers columns 3 to 26,
    // leaving three free on both sides.
    p.drawRect(rect().adjusted(3, 3, -4, -4));
}

void ColorSwatchGroup::add(ColorSwatch* swatch) {
    // Only the first swatch is a Tab stop until another one takes the focus.
    swatch->setFocusPolicy(swatches_.isEmpty() ? Qt::StrongFocus : Qt::ClickFocus);
    swatch->installEventFilter(this);
    swatches_.append(swatch);
}

// ClickFocus takes a swatch out of the Tab order but still lets the mouse and setFocus reach it.
void ColorSwatchGroup::makeTabStop(const ColorSwatch* swatch) {
    for (const QPointer<ColorSwatch>& s : std::as_const(swatches_))
        if (s)
            s->setFocusPolicy(s == swatch ? Qt::StrongFocus : Qt::ClickFocus);
}

bool ColorSwatchGroup::eventFilter(QObject* watched, QEvent* event) {
    auto* swatch = qobject_cast<ColorSwatch*>(watched);
    const qsizetype at = swatch ? swatches_.indexOf(swatch) : -1;
    if (at < 0)
        return QObject::eventFilter(watched, event);
    if (event->type() == QEvent::FocusIn) {
        makeTabStop(swatch);
    } else if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        qsizetype step = 0;
        switch (key->key()) {
        case Qt::Key_Up:
        case Qt::Key_Left:
            step = -1;
            break;
        case Qt::Key_Down:
        case Qt::Key_Right:
            step = 1;
            break;
        default:
            break;
        }
        // Arrows on the numeric pad carry KeypadModifier, so it is ignored; with Shift, Ctrl or
        // Alt the key goes on to the swatch.
        if (step != 0 && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            const qsizetype n = swatches_.size();
            // Adding n keeps the left operand from going negative: with three swatches, Left from
            // index 0 gives (0 - 1 + 3) % 3 = 2.
            if (ColorSwatch* next = swatches_[(at + step + n) % n])
                next->setFocus(Qt::OtherFocusReason);
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace zw::settings
