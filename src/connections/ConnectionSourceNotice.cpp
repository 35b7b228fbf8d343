/*
 * Turns an event source status into one sentence for people, once in fixed English and once
 * translated. Both functions test the same three cases in the same order: running through the
 * helper, running without it, or not running. A cause is given only in the last case, and there
 * the two differ: the English line inserts the status's own reason text, while the translated one
 * looks up its why code in a table.
 */
#include "ConnectionSourceNotice.h"

#include <QCoreApplication>

#include <iterator>

namespace zw::connections {

namespace {

// The words for each reason, in the order of EventSourceStatus::Why.
constexpr const char* WhyTexts[] = {
    QT_TRANSLATE_NOOP("zw::connections::ConnectionSourceNotice", "読み込めません"),
    QT_TRANSLATE_NOOP("zw::connections::ConnectionSourceNotice",
                      "--no-ebpf または ZELKWATCH_NO_EBPF で止められています"),
    QT_TRANSLATE_NOOP("zw::connections::ConnectionSourceNotice",
                      "root で実行されておらず、zelkwatch-helper も使えません"),
    QT_TRANSLATE_NOOP("zw::connections::ConnectionSourceNotice",
                      "このカーネルまたはビルドでは使えません"),
    QT_TRANSLATE_NOOP("zw::connections::ConnectionSourceNotice",
                      "zelkwatch-helper に拒否されました"),
    QT_TRANSLATE_NOOP("zw::connections::ConnectionSourceNotice",
                      "zelkwatch-helper から受け取れません"),
    QT_TRANSLATE_NOOP("zw::connections::ConnectionSourceNotice", "受け取りが途切れました"),
};
// Ties the table's length to the last enumerator, so a reason added before StreamEnded without its
// text stops the build. Only the count is checked; the order has to be kept by hand.
static_assert(std::size(WhyTexts) ==
              std::size_t(platform::EventSourceStatus::Why::StreamEnded) + 1);

QString whyText(platform::EventSourceStatus::Why why) {
    const auto at = std::size_t(why);
    // A value past the end of the table gets entry 0 instead of reading outside it.
    return QCoreApplication::translate("zw::connections::ConnectionSourceNotice",
                                       WhyTexts[at < std::size(WhyTexts) ? at : 0]);
}

} // namespace

QString connectionSourceLine(const platform::EventSourceStatus& status) {
    // The helper case has to come first, because the plain running test below is true for it too.
    if (status.running && status.source == QLatin1String("helper"))
        return QStringLiteral("Connection list: connections told as they happen by "
                              "zelkwatch-helper (eBPF)");
    if (status.running)
        return QStringLiteral("Connection list: connections told as they happen by the kernel "
                              "(eBPF)");
    return QStringLiteral("Connection list: polling every 200 ms; connections told as they "
                          "happen are not used: %1")
        .arg(status.reason);
}

QString connectionSourceText(const platform::EventSourceStatus& status) {
    if (status.running && status.source == QLatin1String("helper"))
        return QCoreApplication::translate(
            "zw::connections::ConnectionSourceNotice",
            "接続一覧: カーネルが知らせる接続を zelkwatch-helper 経由でその場で表示しています"
            "（eBPF）");
    if (status.running)
        return QCoreApplication::translate(
            "zw::connections::ConnectionSourceNotice",
            "接続一覧: カーネルが知らせる接続をその場で表示しています（eBPF）");
    // The placeholder is filled after translation, so the lookup key stays the constant text with
    // %1 in it.
    return QCoreApplication::translate(
               "zw::connections::ConnectionSourceNotice",
               "接続一覧: 200ミリ秒ごとに確認しています。カーネルが知らせる接続は使いません"
               "（%1）")
        .arg(whyText(status.why));
}

} // namespace zw::connections
