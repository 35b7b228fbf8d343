#include "PopMenuHandler.h"
#include "ConnectionActions.h"

#include <QAbstractItemView>
#include <QAction>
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
}

void PopMenuHandler::itemClicked(int row) {
    actions_.selectItem(row);
}

bool PopMenuHandler::openAt(const QPoint& viewportPos) {
    if (!view_->isEnabled())
        return false;
    const QModelIndex index = view_->indexAt(viewportPos);
    if (!index.isValid())
        return false;
    // The line under the mouse becomes the clicked one before the menu opens.
    view_->setCurrentIndex(index);
    itemClicked(index.row());
    const ConnectionActions::MenuState m = actions_.menuState();
    menu_.CloseConnection->setText(m.closeConnection);
    menu_.CloseProgram->setText(m.closeProgram);
    menu_.AppListAdd->setText(m.appListAdd);
    menu_.CloseProgram->setEnabled(m.closeProgramEnabled);
    menu_.CloseConnection->setEnabled(m.closeConnectionEnabled);
    menu_.PopMenu->popup(view_->viewport()->mapToGlobal(viewportPos));
    return true;
}

} // namespace zw::connections
