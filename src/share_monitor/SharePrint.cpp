/*
 * Turns one server enumeration into tab-separated text and an exit status. The target is checked
 * before the server is asked, so a wrong one costs no enumeration, and a failure writes only to
 * err. For sessions the names are resolved first, once per computer, and the rows then pick them
 * up by key; files need no look-up.
 */
#include "SharePrint.h"
#include "LogText.h"
#include "SessionPass.h"
#include "TickGather.h"

#include <QStringList>

namespace zw::share_monitor {
namespace {

void printRecord(QTextStream& out, const QStringList& fields) {
    QStringList safe;
    safe.reserve(fields.size());
    for (const QString& f : fields)
        safe << printable(f);
    out << safe.join(QLatin1Char('\t')) << '\n';
}

} // namespace

int printShareStatus(const QString& what, platform::ServerService& server,
                     const platform::NameResolver* resolver, QTextStream& out, QTextStream& err) {
    if (!SharePrintTargets.contains(what)) {
        err << "zelkwatch: unknown --print target: " << what << Qt::endl;
        return 2;
    }
    const platform::ServerSnapshot snap = server.enumerate();
    if (snap.status != platform::ServiceStatus::Ok) {
        err << "zelkwatch: cannot list the shares' " << what << ": "
            << platform::describe(snap.status);
        if (!snap.detail.isEmpty())
            err << " (" << printable(snap.detail) << ')';
        err << Qt::endl;
        return 1;
    }
    if (what == QLatin1String("sessions")) {
        ResolvedNames names;
        for (const QString& computer : SessionPass::namedComputers(snap))
            names.insert(computer, resolveComputer(computer, resolver));
        for (const auto& s : snap.sessions) {
            if (s.user.isEmpty())
                continue;
            // The key must be the text namedComputers gave for this session. With any other,
            // operator[] would insert an empty entry and the row would show a blank host and
            // address.
            const ResolvedName& n = names[platform::cutName(s)];
            printRecord(out, {s.computer, n.host, n.address, s.user, s.clientType});
        }
    } else {
        for (const auto& f : snap.openFiles)
            printRecord(out, {f.path, f.user});
    }
    out.flush();
    return 0;
}

} // namespace zw::share_monitor
