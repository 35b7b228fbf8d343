#pragma once

#include "TrayClicks.h"
#include "Watch.h"

#include <QElapsedTimer>
#include <QMainWindow>
#include <QPointer>
#include <QSystemTrayIcon>

#include <array>
#include <functional>

class QCheckBox;
class QGridLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QTreeView;

namespace zw::share_monitor {
class ComputerUserModel;
}
namespace zw::display {
class graphMove;
}
namespace zw::connections {
class ConnectionListModel;
}

namespace zw::shell {

class frmMENU;

// The main window: it shows the watch's state and forwards clicks. Closing it hides it to
// the tray; without a tray it is minimized instead, so it stays in the desktop's window
// list, and says so once.
class frmMain : public QMainWindow {
    Q_OBJECT
public:
    explicit frmMain(Watch& watch, QWidget* parent = nullptr);
    ~frmMain() override;

    // The load sequence; runs once, right after construction.
    void load();

    // Tray icon: registered on load, refreshed by UpdateTray, removed on exit.
    void UpdateTray();
    void RemoveTray();
    bool trayVisible() const;
    // The tray's three mouse actions; others do nothing.
    void trayMouse(TrayAction action);

    void ExitProgram();
    void ClearLog();
    void SaveLogAs();
    void applyAlwaysOnTop(bool onTop);

    QListView* lblJu = nullptr;
    QTreeView* ListView1 = nullptr;
    QTreeView* ListView2 = nullptr;
    QTreeView* ListView5 = nullptr;
    display::graphMove* graphMove2 = nullptr;
    QLineEdit* txtServerName = nullptr;
    std::array<QLabel*, 5> Label1{};
    std::array<QLabel*, 4> lblSoJu{};
    QPushButton* Command4 = nullptr;
    QPushButton* Command5 = nullptr;
    QPushButton* cmdOPTION = nullptr;
    QPushButton* cmdVER = nullptr;
    QPushButton* Command3 = nullptr;
    QPushButton* Command1 = nullptr;
    QPushButton* Command6 = nullptr;
    QPushButton* Command2 = nullptr;
    QPushButton* cmdAlertHistory = nullptr;
    QGroupBox* Frame1 = nullptr;
    QCheckBox* LogCache = nullptr;
    QCheckBox* chelog = nullptr;
    QCheckBox* ResolveHostchk = nullptr;
    frmMENU* menus = nullptr;

    share_monitor::ComputerUserModel* sessionsModel() const { return sessions_; }
    share_monitor::ComputerUserModel* queueModel() const { return queue_; }
    connections::ConnectionListModel* connectionsModel() const { return connections_; }
    QSystemTrayIcon* tray() const { return tray_; }
    Watch& watch() { return watch_; }

    // Questions and file choices; tests replace them.
    std::function<bool(const QString& text)> confirm;
    std::function<QString(const QString& proposed)> chooseSaveName;
    std::function<void(const QString& text)> inform;

    // Windows of later subsystems; an empty one leaves its button without effect.
    std::function<void()> openOptions;  // frmOPTION
    std::function<void()> closeOptions; // unload frmOPTION without saving
    std::function<void()> openAppList;  // frmApp
    std::function<void()> closeAppList; // unload frmApp
    std::function<void()> openTools;    // frmMACHINE
    std::function<void()> openAlertHistory;
    std::function<void()> quit; // ends the process
    // Whether the desktop has a notification area to come back from; tests replace it.
    std::function<bool()> trayAvailable;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildControls();
    void buildLayout();
    void refreshButtons();
    void refreshLabels();
    void refreshLogColors();
    void showFromTray();
    void onTrayActivated(QSystemTrayIcon::ActivationReason reason);
    void openAbout();

    Watch& watch_;
    share_monitor::ComputerUserModel* sessions_ = nullptr;
    share_monitor::ComputerUserModel* queue_ = nullptr;
    connections::ConnectionListModel* connections_ = nullptr;
    QSystemTrayIcon* tray_ = nullptr;
    TrayClicks trayClicks_;
    QElapsedTimer clickClock_;
    QPointer<QWidget> about_;
    bool toldNoTray_ = false;
};

} // namespace zw::shell
