#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace zw::app {

struct Options {
    bool headless = false;
    QString dataDir;      // empty: the default data folder
    QString print;        // "interfaces", ... ; empty: run the watch
    QString metricsDir;   // empty: the per-user store's [metrics] Dir, else no metrics file
    bool journal = false; // events to the journal even when not started by systemd
    bool noEbpf = false;  // the connection list polls; no kernel connection events
    bool help = false;
    bool version = false;
    QString error; // set when the command line is not understood
};

Options parseCommandLine(const QStringList& arguments);
QString helpText();
QString versionText();

} // namespace zw::app
