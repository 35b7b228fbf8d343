#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace zw::settings {

// What the options dialog reads from and does to the main window. The dialog knows
// no window of the shell; the shell fills these in. An empty callback does nothing
// (an empty getter gives an empty text or list).
struct OptionsHost {
    std::function<QStringList()> interfaceEntries;         // "i: description", in row order
    std::function<QString()> interfaceLabel;               // lblSoJu(3)
    std::function<void(const QString&)> setInterfaceLabel; // lblSoJu(3)
    std::function<void(const QString&)> setIntervalLabel;  // Label1(3)
    std::function<void(bool onTop)> setAlwaysOnTop;        // the main window's window order
    std::function<void()> showMainWindow;                  // after OK and キャンセル
    std::function<void(const QString& text)> warn;         // message box with the exclamation icon
};

} // namespace zw::settings
