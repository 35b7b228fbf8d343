/*
 * Walks the browser's workgroups and turns each machine found there into one line, handed to the
 * promise before the next machine is looked at. run drives the walk, machineLine joins the fields,
 * and addressOf supplies the address on which the MAC look-up depends. The object only borrows its
 * services, so they must outlive a run on any copy of it.
 */
#include "LanSurvey.h"

#include "platform/NameLookup.h"

#include <QCoreApplication>

namespace zw::tools {

LanSurvey::LanSurvey(platform::LanBrowser* browser, const platform::NameResolver* resolver,
                     platform::NeighbourTable* neighbours, int macWaitMs)
    : browser_(browser), resolver_(resolver), neighbours_(neighbours), macWaitMs_(macWaitMs) {}

QString LanSurvey::addressOf(const QString& machine) const {
    QString address;
    if (resolver_)
        address = platform::NameLookup(*resolver_).ForwardLookup(machine);
    // The system resolver here knows DNS and the hosts file; a Windows machine that only
    // answers to its NetBIOS name is found by a name query instead, as Windows' own
    // resolver would.
    if (address.isEmpty() && browser_) {
        if (const auto netbios = browser_->netbiosAddress(machine))
            address = platform::FormatDottedQuad(*netbios);
    }
    return address;
}

QString LanSurvey::machineLine(const QString& machine) const {
    const QString address = addressOf(machine);
    // With a neighbour table the look-up decides, even for an empty address. Without one, an
    // unknown address leaves the field empty and a known one gets SendArpFailed.
    const QString mac = neighbours_         ? GetMacText(address, *neighbours_, macWaitMs_)
                        : address.isEmpty() ? QString()
                                            : SendArpFailed;
    return machine + QLatin1Char(',') + address + QLatin1Char(',') + mac;
}

void LanSurvey::run(QPromise<QString>& lines) const {
    lines.addResult(Provider);
    QStringList domains;
    if (browser_)
        domains = browser_->workgroups().mid(0, MaxDomains);
    for (const QString& domain : domains) {
        // The check inside the machine loop leaves only that loop; this one then ends the walk
        // before another heading goes out.
        if (lines.isCanceled())
            break;
        lines.addResult(QCoreApplication::translate("zw::tools::LanSurvey", "【%1】").arg(domain));
        const QStringList machines = browser_->machines(domain);
        for (const QString& machine : machines) {
            if (lines.isCanceled())
                break;
            lines.addResult(machineLine(machine));
        }
    }
}

QString LanSurvey::resultText(const QStringList& lines) {
    QString text;
    for (const QString& l : lines)
        text += l + QStringLiteral("\r\n");
    return text;
}

} // namespace zw::tools
