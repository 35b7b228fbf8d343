#pragma once

namespace zw::shell {
class Watch;
class frmMain;
} // namespace zw::shell

namespace zw::app {

// Binds the options dialog to the main window: the options button (which hides the main
// window first) opens it, or brings back the one already open; a left click on the tray
// icon unloads it without saving. At most one dialog exists at a time, and it does not
// outlive the main window.
void bindOptionsDialog(shell::frmMain& window, shell::Watch& watch);

} // namespace zw::app
