/*
 * Lists workgroups and machines through libsmbclient and finds a machine's IPv4 address by running
 * nmblookup. workgroups() and machines() differ only in the address and entry type they hand to
 * list(), which holds the mutex while it makes a context, reads one directory and frees the
 * context again. netbiosAddress() needs neither context nor mutex, since the query runs in a
 * process of its own and parseNmbLookup() reads what it printed. Failures come back as an empty
 * list or no address, without a reason.
 */
#include "LinuxLanBrowser.h"
#include "BoundedProcess.h"
#include "SambaConfig.h"

#include "platform/LocaleText.h"

#include <QMutexLocker>
#include <QSettings>
#include <QUrl>

#include <libsmbclient.h>

#include <memory>

namespace zw::platform {
namespace {

// Browsing needs no account: the master browser answers an anonymous session.
void anonymous(SMBCCTX*, const char*, const char*, char* workgroup, int, char* user, int,
               char* password, int) {
    (void)workgroup;
    user[0] = '\0';
    password[0] = '\0';
}

} // namespace

LinuxLanBrowser::Options LinuxLanBrowser::optionsFromStore(const QSettings& store) {
    Options o;
    o.configFile = sambaConfigFile(store);
    return o;
}

LinuxLanBrowser::LinuxLanBrowser() : LinuxLanBrowser(Options{}) {}

LinuxLanBrowser::LinuxLanBrowser(Options options) : options_(std::move(options)) {}

// The caller owns the returned context, or gets null. It must hold mutex_, because loading the
// configuration touches state shared by the whole library.
SMBCCTX* LinuxLanBrowser::newContext() const {
    SMBCCTX* c = smbc_new_context();
    if (!c)
        return nullptr;
    smbc_setDebug(c, 0);
    smbc_setOptionDebugToStderr(c, true);
    if (!options_.configFile.isEmpty())
        smbc_setConfiguration(c, toLocaleBytes(options_.configFile).constData());
    smbc_setFunctionAuthDataWithContext(c, anonymous);
    smbc_setOptionUseKerberos(c, false);
    smbc_setOptionUseCCache(c, false);
    smbc_setOptionNoAutoAnonymousLogin(c, false);
    // Lowest and highest dialect are both NT1, so this context speaks nothing newer.
    smbc_setOptionProtocols(c, "NT1", "NT1");
    // Keeps a zero or negative option from reaching the library as a timeout.
    smbc_setTimeout(c, qMax(options_.timeoutMs, 1));
    if (!smbc_init_context(c)) {
        // Nothing has been connected yet, so a plain free without the shutdown flag is enough.
        smbc_free_context(c, 0);
        return nullptr;
    }
    return c;
}

QStringList LinuxLanBrowser::list(const QByteArray& url, unsigned int entryType) {
    // Declared before the context's owner and so destroyed after it: the context is freed while
    // the lock is still held.
    QMutexLocker lock(&mutex_);
    SMBCCTX* c = newContext();
    if (!c)
        return {};
    // Frees the context with its connections closed, whatever the listing did.
    const std::unique_ptr<SMBCCTX, void (*)(SMBCCTX*)> owner(
        c, [](SMBCCTX* ctx) { smbc_free_context(ctx, 1); });
    QStringList names;
    // A directory that cannot be opened gives the same empty list as one without matching entries.
    if (SMBCFILE* dir = smbc_getFunctionOpendir(c)(c, url.constData())) {
        const auto readdir = smbc_getFunctionReaddir(c);
        while (const smbc_dirent* e = readdir(c, dir)) {
            if (e->smbc_type != entryType)
                continue;
            // The name is copied before the next readdir call, and its length is bounded by
            // namelen even if no NUL ends it.
            const QString name =
                fromLocaleBytes(QByteArray(e->name, int(qstrnlen(e->name, e->namelen))));
            if (!name.isEmpty())
                names << name;
        }
        smbc_getFunctionClosedir(c)(c, dir);
    }
    return names;
}

QStringList LinuxLanBrowser::workgroups() {
    return list(QByteArrayLiteral("smb://"), SMBC_WORKGROUP);
}

QStringList LinuxLanBrowser::machines(const QString& workgroup) {
    // The name comes from the network: encoded, it stays one part of the address.
    if (workgroup.isEmpty() || workgroup.contains(QChar(0)))
        return {};
    return list("smb://" + QUrl::toPercentEncoding(workgroup), SMBC_SERVER);
}

std::optional<IPv4Bytes> LinuxLanBrowser::netbiosAddress(const QString& name) {
    if (name.isEmpty() || name.contains(QChar(0)))
        return std::nullopt;
    ProcessRequest request;
    request.program = options_.nmblookup;
    request.arguments = sambaConfigArguments(options_.configFile);
    // After "--" a name that begins with "-" is still a name.
    request.arguments << QStringLiteral("--") << name;
    request.timeoutMs = options_.timeoutMs;
    const ProcessResult run = runBounded(request);
    // The exit code is not consulted: a query without an answer simply prints no matching line,
    // and the parser then returns nothing.
    if (run.outcome == ProcessResult::Outcome::NotStarted ||
        run.outcome == ProcessResult::Outcome::TimedOut)
        return std::nullopt;
    return parseNmbLookup(run.out, name);
}

std::optional<IPv4Bytes> LinuxLanBrowser::parseNmbLookup(const QByteArray& output,
                                                         const QString& name) {
    const QString wanted = name + QStringLiteral("<00>");
    for (const QByteArray& raw : output.split('\n')) {
        const QString line = fromLocaleBytes(raw).trimmed();
        const qsizetype space = line.indexOf(QLatin1Char(' '));
        if (space <= 0 || line.mid(space + 1).compare(wanted, Qt::CaseInsensitive) != 0)
            continue;
        const QStringList parts = line.left(space).split(QLatin1Char('.'));
        if (parts.size() != 4)
            continue;
        IPv4Bytes a{};
        bool ok = true;
        for (int i = 0; i < 4 && ok; ++i) {
            const uint v = parts[i].toUInt(&ok);
            // Each part needs one to three characters and a value up to 255, so "300" and "0001"
            // are refused. The narrowed byte stored below is returned only if all four parts pass.
            ok = ok && v <= 255 && !parts[i].isEmpty() && parts[i].size() <= 3;
            a[std::size_t(i)] = std::uint8_t(v);
        }
        if (ok)
            return a;
    }
    return std::nullopt;
}

} // namespace zw::platform
