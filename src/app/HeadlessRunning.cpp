/*
 * Builds one translated text and uses it twice, first on standard error and then in a warning box
 * that blocks until it is closed.
 */
#include "HeadlessRunning.h"

#include "platform/linux/UnixSignalNotifier.h"
#include "shell/AppInfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QMessageBox>
#include <QTextStream>

#include <csignal>

namespace zw::app {

int tellHeadlessRunning(const QString& dataDir) {
    const QString text = QCoreApplication::translate(
                             "zw::app::HeadlessRunning",
                             "このデータフォルダ（%1）では、ウィンドウのない監視（--headless）が"
                             "すでに実行中です。ウィンドウは開けません。\n"
                             "ウィンドウで監視するには、先にその監視を終了してください。")
                             .arg(QDir::toNativeSeparators(dataDir));
    // Comes before the box, which blocks, so a terminal gets the text at once; Qt::endl also
    // flushes it.
    QTextStream(stderr) << text << Qt::endl;
    platform::UnixSignalNotifier signalsIn({SIGTERM, SIGINT, SIGHUP});
    QMessageBox box(QMessageBox::Warning, shell::shownProductName(), text, QMessageBox::Ok);
    QObject::connect(&signalsIn, &platform::UnixSignalNotifier::received, &box,
                     &QMessageBox::reject);
    // Runs the event loop that delivers the signals; OK and a signal both end it, and its result
    // is not used.
    box.exec();
    return 3;
}

} // namespace zw::app
