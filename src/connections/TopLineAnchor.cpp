#include "TopLineAnchor.h"

#include <QAbstractItemView>
#include <QScrollBar>

namespace zw::connections {

TopLineAnchor::TopLineAnchor(QAbstractItemView& view) : QObject(&view), view_(view) {
    QAbstractItemModel* model = view_.model();
    if (!model)
        return;
    // The top line is noted when the list scrolls, not when rows are about to change: the
    // view cannot place lines in the middle of a change.
    connect(view_.verticalScrollBar(), &QScrollBar::valueChanged, this, &TopLineAnchor::remember);
    connect(model, &QAbstractItemModel::rowsInserted, this, &TopLineAnchor::restore);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &TopLineAnchor::restore);
    connect(model, &QAbstractItemModel::rowsMoved, this, &TopLineAnchor::restore);
    connect(model, &QAbstractItemModel::modelReset, this,
            [this] { top_ = QPersistentModelIndex(); });
}

void TopLineAnchor::remember() {
    if (restoring_)
        return;
    // At the very top the list stays at the top, showing what arrives there.
    if (view_.verticalScrollBar()->value() == 0) {
        top_ = QPersistentModelIndex();
        return;
    }
    top_ = view_.indexAt(QPoint(1, 1));
}

void TopLineAnchor::restore() {
    if (!top_.isValid() || view_.verticalScrollBar()->isSliderDown())
        return;
    restoring_ = true;
    view_.scrollTo(top_, QAbstractItemView::PositionAtTop);
    restoring_ = false;
}

} // namespace zw::connections
