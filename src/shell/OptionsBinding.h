#pragma once

namespace zw::shell {

class Watch;
class frmMain;

// Binds the options dialog to the main window: the options button (which hides the main
// window first) opens it, or brings back the one already open; a left click on the tray
// icon unloads it without saving. At most one dialog exists at a time, and it does not
// outlive the main window.
void bindOptionsDialog(frmMain& window, Watch& watch);

} // namespace zw::shell
