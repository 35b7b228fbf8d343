#pragma once

#include <QObject>

class QAction;
class QMenu;

namespace zw::shell {

// The hidden form that carries the tray menu and the connection pop-up menu.
class frmMENU : public QObject {
    Q_OBJECT
public:
    explicit frmMENU(QObject* parent = nullptr);
    ~frmMENU() override;

    QMenu* mnuTray = nullptr;
    QAction* mnuAbout = nullptr;
    QAction* mnuTool = nullptr;
    QAction* mnuAlertHistory = nullptr;
    QAction* mnuLine = nullptr;
    QAction* mnuEnd = nullptr;
    QAction* mnuLine2 = nullptr;
    QAction* mnuweb = nullptr;
    QAction* mnuVer = nullptr;

    // The connection list's pop-up menu.
    QMenu* PopMenu = nullptr;
    QAction* CloseConnection = nullptr;
    QAction* CloseProgram = nullptr;
    QAction* AppListAdd = nullptr;
    QAction* openProperties = nullptr;
};

} // namespace zw::shell
