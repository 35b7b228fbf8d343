/*
 * Turns the program's arguments into an Options value and builds the help and version texts.
 * Parsing and help share the option table in describe(), so an option added there is accepted and
 * listed, but it needs its own line in parseCommandLine() to reach Options. Mistakes come back as
 * text in Options::error; nothing here prints or exits.
 */
#include "CommandLine.h"

#include "share_monitor/SharePrint.h"
#include "shell/AppInfo.h"

#include <QCommandLineParser>

namespace zw::app {
namespace {

// Serves both the help text and the check of --print, so the two cannot disagree.
const QStringList PrintTargets =
    QStringList{QStringLiteral("interfaces"), QStringLiteral("connections"),
                QStringLiteral("sources")} +
    share_monitor::SharePrintTargets;

void describe(QCommandLineParser& p) {
    p.setApplicationDescription(QStringLiteral(
        "Watches who uses this PC's shared folders, which programs hold TCP connections, "
        "and the traffic of one interface."));
    p.addOption({QStringLiteral("headless"),
                 QStringLiteral("Run the watch without any window; print each log line.")});
    p.addOption({QStringLiteral("data-dir"), QStringLiteral("Keep settings and logs in <dir>."),
                 QStringLiteral("dir")});
    p.addOption(
        {QStringLiteral("print"),
         QStringLiteral("Print <what> (%1) and exit.").arg(PrintTargets.join(QStringLiteral(", "))),
         QStringLiteral("what")});
    p.addOption({QStringLiteral("metrics-dir"),
                 QStringLiteral("Write the watch's figures for Prometheus to <dir>/zelkwatch.prom "
                                "on every tick (the node exporter's textfile folder)."),
                 QStringLiteral("dir")});
    p.addOption({QStringLiteral("journal"),
                 QStringLiteral("Send every logged event to the systemd journal (the default "
                                "when started by systemd).")});
    p.addOption({QStringLiteral("no-ebpf"),
                 QStringLiteral("Poll the connection table instead of hearing of connections from "
                                "the kernel as they happen (eBPF); the same as "
                                "ZELKWATCH_NO_EBPF=1.")});
    p.addOption({{QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help.")});
    p.addOption(
        {{QStringLiteral("v"), QStringLiteral("version")}, QStringLiteral("Show the version.")});
}

} // namespace

// The first entry must be the program's name, because the parser skips it: a list holding just
// "--headless" would leave headless false.
Options parseCommandLine(const QStringList& arguments) {
    QCommandLineParser p;
    describe(p);
    Options o;
    // Unlike process(), parse() neither prints nor ends the program. On failure the other fields
    // keep their defaults, even when --help was given, so the caller has to look at error first.
    if (!p.parse(arguments)) {
        o.error = p.errorText();
        return o;
    }
    // Catches a forgotten option name: "zelkwatch interfaces" is refused instead of starting the
    // watch.
    if (!p.positionalArguments().isEmpty()) {
        o.error = QStringLiteral("Unexpected argument: %1").arg(p.positionalArguments().first());
        return o;
    }
    o.headless = p.isSet(QStringLiteral("headless"));
    o.dataDir = p.value(QStringLiteral("data-dir"));
    o.print = p.value(QStringLiteral("print"));
    o.metricsDir = p.value(QStringLiteral("metrics-dir"));
    o.journal = p.isSet(QStringLiteral("journal"));
    o.noEbpf = p.isSet(QStringLiteral("no-ebpf"));
    o.help = p.isSet(QStringLiteral("help"));
    o.version = p.isSet(QStringLiteral("version"));
    // Tests isSet and not the value, since an empty print means "run the watch": "--print=" is
    // thus an error. The checks from here on do not return, so with several mistakes the last
    // message stands.
    if (p.isSet(QStringLiteral("print")) && !PrintTargets.contains(o.print))
        o.error = QStringLiteral("Unknown --print target: %1 (expected %2)")
                      .arg(o.print, PrintTargets.join(QStringLiteral(", ")));
    // An empty dataDir stands for the default folder, so "--data-dir=" would otherwise quietly use
    // that one.
    if (p.isSet(QStringLiteral("data-dir")) && o.dataDir.isEmpty())
        o.error = QStringLiteral("--data-dir needs a folder");
    if (p.isSet(QStringLiteral("metrics-dir")) && o.metricsDir.isEmpty())
        o.error = QStringLiteral("--metrics-dir needs a folder");
    return o;
}

QString helpText() {
    QCommandLineParser p;
    describe(p);
    QString text = p.helpText();
    text.replace(QStringLiteral("Usage: "), QStringLiteral("Usage: "));
    return text;
}

// Each arg() fills the lowest marker left, so the order of the calls matters: 1, 2 and 3 give
// "zelkwatch 1.2.3", with the product name in brackets.
QString versionText() {
    return QStringLiteral("zelkwatch %1.%2.%3 (%4)")
        .arg(shell::VersionMajor)
        .arg(shell::VersionMinor)
        .arg(shell::VersionRevision)
        .arg(shell::ProductName);
}

} // namespace zw::app
