/*
 * Caches address and host pairs in a vector, which keeps their order, and a hash, which finds
 * them; both change together under mutex_. The constructor reads the settings and loads the file.
 * CheckDictionary answers from the hash or looks the address up with the lock released, then
 * stores and trims. WriteCache writes the pairs in the form readFields parses; no other method
 * calls it, so new pairs reach the disk only when a caller asks.
 */
#include "CDictionary.h"

#include "platform/FieldText.h"
#include "platform/LocaleText.h"

#include <QDir>
#include <QFile>
#include <QMutexLocker>
#include <QSaveFile>
#include <QSettings>

#include <cmath>

namespace zw::share_monitor {
namespace {

constexpr int DefaultMaxSize = 1000;

bool isBlank(QChar c) {
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

} // namespace

// A missing value gives the default, but one that is present and unreadable gives 0, and then the
// next miss empties the cache.
std::int16_t CDictionary::maxSizeFromSetting(const QVariant& value) {
    if (!value.isValid())
        return DefaultMaxSize;
    bool ok = false;
    const double v = value.toString().trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return 0;
    const double rounded = std::nearbyint(v); // halves to even
    // The range is tested after rounding: 32767.4 becomes 32767 and is kept, while 32767.5 becomes
    // 32768 and gives 0.
    if (rounded < -32768.0 || rounded > 32767.0)
        return 0;
    return std::int16_t(rounded);
}

// Takes one field per turn, with i at its start and next at its comma or the line's end. A
// trailing comma therefore yields one more, empty field.
QStringList CDictionary::readFields(QStringView line) {
    QStringList fields;
    const qsizetype n = line.size();
    qsizetype i = 0;
    while (true) {
        while (i < n && isBlank(line[i]))
            ++i;
        qsizetype next; // position of the separating comma, or n
        // Quotes protect commas and outer blanks. Without a closing quote the field runs to the
        // end of the line, commas included.
        if (i < n && line[i] == QLatin1Char('"')) {
            const qsizetype start = i + 1;
            qsizetype close = line.indexOf(QLatin1Char('"'), start);
            if (close < 0)
                close = n;
            fields << platform::unescapeFieldText(line.mid(start, close - start).toString());
            // Text between the closing quote and the next comma is skipped.
            next = close < n ? line.indexOf(QLatin1Char(','), close + 1) : n;
            if (next < 0)
                next = n;
        } else {
            next = line.indexOf(QLatin1Char(','), i);
            if (next < 0)
                next = n;
            QStringView f = line.mid(i, next - i);
            while (!f.isEmpty() && isBlank(f.back()))
                f.chop(1);
            fields << platform::unescapeFieldText(f.toString());
        }
        if (next >= n)
            break;
        i = next + 1;
    }
    return fields;
}

QString CDictionary::writeField(const QString& text) {
    // Line breaks, quotes and control characters are escaped: the field reads back whole.
    const QString f = platform::escapeFieldText(text);
    const bool quote =
        f.contains(QLatin1Char(',')) || (!f.isEmpty() && (isBlank(f.front()) || isBlank(f.back())));
    return quote ? QLatin1Char('"') + f + QLatin1Char('"') : f;
}

CDictionary::CDictionary(const QSettings& store, const QString& dataDir, ReverseLookupFn reverse)
    : reverse_(std::move(reverse)) {
    maxSize_ = maxSizeFromSetting(store.value(QStringLiteral("dns/MaxSize")));
    const QString local = QDir(dataDir).filePath(QStringLiteral("dns.ini"));
    const QVariant name = store.value(QStringLiteral("dns/Filename"));
    fileName_ = name.isValid() && !name.toString().isEmpty() ? name.toString() : local;
    // The local file is created even when Filename points elsewhere. NewOnly makes the open fail
    // if the file has appeared since the check, so existing entries are not truncated.
    QFile create(local);
    if (!create.exists())
        create.open(QIODevice::WriteOnly | QIODevice::NewOnly);
    load();
}

void CDictionary::load() {
    QFile f(fileName_);
    if (!f.open(QIODevice::ReadOnly))
        return;
    const QString text = platform::fromLocaleBytes(f.readAll());
    QMutexLocker lock(&mutex_);
    for (QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.trimmed().isEmpty())
            continue;
        // A line with an address alone is stored with an empty host, since value() gives an empty
        // string for a missing field.
        const QStringList fields = readFields(line);
        // No bound while loading; the first occurrence of an address wins.
        if (!index_.contains(fields.value(0)))
            addLocked(fields.value(0), fields.value(1));
    }
}

// The caller holds mutex_ and has checked that the address is absent. A second row for one address
// would break the trimming, which removes the index key along with a single row.
void CDictionary::addLocked(const QString& address, const QString& host) {
    entries_.emplace_back(address, host);
    index_.insert(address, host);
}

QString CDictionary::CheckDictionary(const QString& address) {
    {
        QMutexLocker lock(&mutex_);
        const auto it = index_.constFind(address);
        if (it != index_.constEnd())
            return *it;
    }
    QString host = reverse_ ? reverse_(address) : address;
    QMutexLocker lock(&mutex_);
    // Another thread may have stored this address while the lock was released. Its pair stays, and
    // this call still returns its own answer.
    if (!index_.contains(address))
        addLocked(address, host);
    // Trimming from the end takes the new pair first: a full cache answers but keeps nothing.
    while (!entries_.empty() && qsizetype(entries_.size()) > maxSize_) {
        // The key is read from the last pair, so it must leave the index before the pair is
        // destroyed. With 5 pairs loaded and a MaxSize of 3, one miss makes 6 and drops the last
        // three.
        index_.remove(entries_.back().first);
        entries_.pop_back();
    }
    return host;
}

bool CDictionary::WriteCache() const {
    QByteArray bytes;
    {
        QMutexLocker lock(&mutex_);
        for (const auto& [address, host] : entries_)
            bytes += platform::toLocaleBytes(writeField(address) + QLatin1Char(',') +
                                             writeField(host) + QStringLiteral("\r\n"));
    }
    // Writing happens after the lock is released, so a slow disk does not hold up look-ups.
    // QSaveFile replaces the target only in commit(), which also reports an earlier write error,
    // so a failure leaves the old cache file in place.
    QSaveFile f(fileName_);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(bytes);
    return f.commit();
}

int CDictionary::count() const {
    QMutexLocker lock(&mutex_);
    return int(entries_.size());
}

std::vector<CDictionary::Entry> CDictionary::entries() const {
    QMutexLocker lock(&mutex_);
    return entries_;
}

} // namespace zw::share_monitor
