#pragma once

#include <QList>
#include <QObject>
#include <QPoint>

class QAbstractItemView;
class QAction;
class QMenu;

namespace zw::connections {

class ConnectionActions;

// The pop-up menu and its four items (they belong to frmMENU).
struct PopMenuItems {
    QMenu* PopMenu = nullptr;
    QAction* CloseConnection = nullptr;
    QAction* CloseProgram = nullptr;
    QAction* AppListAdd = nullptr;
    QAction* openProperties = nullptr;
};

// Clicks on the connection list: a click selects a connection, a right click selects
// the line under the mouse and opens the pop-up menu on it. While the menu is open the
// clicked connection stays highlighted wherever a rebuild moves it, and nothing is when it
// leaves the list.
class PopMenuHandler : public QObject {
    Q_OBJECT
public:
    PopMenuHandler(QAbstractItemView* ListView5, PopMenuItems menu, ConnectionActions& actions,
                   QObject* parent = nullptr);

    // The right click at a point of the list's viewport; false when no line is there.
    bool openAt(const QPoint& viewportPos);

private:
    void itemClicked(int row);
    void keepHighlight();
    void menuClosed();

    QAbstractItemView* view_;
    PopMenuItems menu_;
    ConnectionActions& actions_;
    QList<QMetaObject::Connection> tracking_;
};

} // namespace zw::connections
