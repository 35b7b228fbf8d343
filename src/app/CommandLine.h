#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace zw::app {

struct Options {
    bool headless = false;
    QString dataDir;   // empty: the default data folder
    QString print;     // "interfaces", ... ; empty: run the watch
    bool help = false;
    bool version = false;
    QString error;     // set when the command line is not understood
};

Options parseCommandLine(const QStringList& arguments);
QString helpText();
QString versionText();

} // namespace zw::app
