#include "StatusLine.h"

#include <QLabel>

namespace zw::shell {

StatusLine::StatusLine(QWidget* parent) : QStatusBar(parent), label_(new QLabel(this)) {
    label_->setObjectName(QStringLiteral("lblStatus"));
    label_->setWordWrap(true);
    label_->setTextFormat(Qt::PlainText);
    label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // A permanent widget stays while a message shows; it takes the whole width.
    addPermanentWidget(label_, 1);
    connect(this, &QStatusBar::messageChanged, this, &StatusLine::shown);
}

void StatusLine::shown(const QString& text) {
    label_->setText(text);
    label_->setToolTip(text);
}

void StatusLine::paintEvent(QPaintEvent* /*event*/) {
    // Nothing of its own to paint: the label shows the message, which the bar would paint
    // once more, on one line.
}

} // namespace zw::shell
