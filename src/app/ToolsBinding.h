#pragma once

class QSettings;

namespace zw::shell {
class Watch;
class frmMain;
} // namespace zw::shell

namespace zw::app {

// Binds the tools window to the main window: the tools button (cmdVER, which lets only
// systems with the server features through) and the tray menu's mnuTool open it, or bring back the
// one that is open; at most one exists at a time, and it does not outlive the main window. Each
// opening starts with the load step (the sender from txtServerName) and reads [tool]
// GlobalIpUrl from the file of userStore, which is not kept itself. The window's workers
// run on a pool of the binding, which waits for them when the main window goes.
void bindToolsWindow(shell::frmMain& window, shell::Watch& watch, const QSettings& userStore);

} // namespace zw::app
