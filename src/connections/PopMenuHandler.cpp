/*
 * Ties mouse clicks on the connection list to the selected connection and its pop-up menu. A right
 * click selects the line in actions_, copies the resulting menu state into the menu items and then
 * starts listening to the model. While the menu is open, model changes run keepHighlight, which
 * puts the highlight back on the row that actions_ reports. Hiding the menu ends the listening.
 * The view must have its model before a menu can open.
 */
#include "PopMenuHandler.h"
#include "ConnectionActions.h"

#include <QAbstractItemView>
#include <QAction>
#include <QItemSelectionModel>
#include <QMenu>

namespace zw::connections {

PopMenuHandler::PopMenuHandler(QAbstractItemView* ListView5, PopMenuItems menu,
                               ConnectionActions& actions, QObject* parent)
    : QObject(parent), view_(ListView5), menu_(menu), actions_(actions) {
    view_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view_, &QAbstractItemView::clicked, this,
            [this](const QModelIndex& index) { itemClicked(index.row()); });
    connect(view_, &QWidget::customContextMenuRequested, this, &PopMenuHandler::openAt);
    connect(menu_.CloseConnection, &QAction::triggered, &actions_,
            &ConnectionActions::CloseConnection);
    connect(menu_.CloseProgram, &QAction::triggered, &actions_, &ConnectionActions::CloseProgram);
    connect(menu_.AppListAdd, &QAction::triggered, &actions_, &ConnectionActions::AppListAdd);
    connect(menu_.openProperties, &QAction::triggered, &actions_,
            &ConnectionActions::openProperties);
    connect(menu_.PopMenu, &QMenu::aboutToHide, this, &PopMenuHandler::menuClosed);
}

void PopMenuHandler::keepHighlight() {
    QAbstractItemModel* model = view_->model();
    const int row = actions_.selectionModelRow();
    // A negative row means the selected connection has no line now. Clearing the selection model
    // drops the current index as well as the selection, so no neighbouring line is left
    // highlighted.
    if (row < 0) {
        view_->selectionModel()->clear();
        return;
    }
    const QModelIndex index = model->index(row, 0);
    // Nothing is set when the row is already both current and selected, so a plain data change
    // causes no needless selection signals. Both are tested because a row can be current without
    // being selected.
    if (view_->currentIndex().row() != row || !view_->selectionModel()->isRowSelected(row))
        view_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                            QItemSelectionModel::Rows);
}

// Runs when the menu hides and also before openAt connects anew, so one change never calls
// keepHighlight through two sets of connections. With an empty list it does nothing.
void PopMenuHandler::menuClosed() {
    for (const QMetaObject::Connection& c : tracking_)
        disconnect(c);
    tracking_.clear();
}

void PopMenuHandler::itemClicked(int row) {
    actions_.selectItem(row);
}

bool PopMenuHandler::openAt(const QPoint& viewportPos) {
    if (!view_->isEnabled())
        return false;
    // The point is in viewport coordinates, which is what indexAt expects and what the view's
    // context menu signal delivers.
    const QModelIndex index = view_->indexAt(viewportPos);
    if (!index.isValid())
        return false;
    // The line under the mouse becomes the clicked one before the menu opens; an ended
    // line other than the selected connection's offers nothing.
    if (!actions_.selectItem(index.row()))
        return false;
    view_->setCurrentIndex(index);
    // Read only after selectItem has accepted the row, so that the texts and enabled flags belong
    // to the line under the mouse and not to the one selected before.
    const ConnectionActions::MenuState m = actions_.menuState();
    menu_.CloseConnection->setText(m.closeConnection);
    menu_.CloseProgram->setText(m.closeProgram);
    menu_.AppListAdd->setText(m.appListAdd);
    menu_.CloseProgram->setEnabled(m.closeProgramEnabled);
    menu_.CloseConnection->setEnabled(m.closeConnectionEnabled);
    // A rebuild while the menu is open must not move the highlight onto another connection.
    menuClosed();
    QAbstractItemModel* model = view_->model();
    const auto follow = [this] { keepHighlight(); };
    // A lambda cannot be named in a later disconnect, so the connection handles are kept for
    // menuClosed.
    tracking_ << connect(model, &QAbstractItemModel::modelReset, this, follow)
              << connect(model, &QAbstractItemModel::layoutChanged, this, follow)
              << connect(model, &QAbstractItemModel::rowsInserted, this, follow)
              << connect(model, &QAbstractItemModel::rowsRemoved, this, follow)
              << connect(model, &QAbstractItemModel::rowsMoved, this, follow)
              << connect(model, &QAbstractItemModel::dataChanged, this, follow);
    // popup returns at once, so the list can go on changing under the open menu; the tracking
    // therefore has to be in place before this call.
    menu_.PopMenu->popup(view_->viewport()->mapToGlobal(viewportPos));
    return true;
}

} // namespace zw::connections
