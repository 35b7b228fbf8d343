#pragma once

#include <QHash>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

class QSettings;

namespace zw::share_monitor {

// The address → host-name cache: kept in insertion order, bounded by MaxSize after each
// miss, loaded from and written to dns.ini. Safe to use from several threads; a look-up
// runs without holding the lock.
class CDictionary {
public:
    using ReverseLookupFn = std::function<QString(const QString& address)>;
    using Entry = std::pair<QString, QString>;

    // store: the per-user store, read once here ([dns] MaxSize, default 1000; [dns] Filename,
    // default dataDir/dns.ini). dns.ini in dataDir is created empty when missing.
    CDictionary(const QSettings& store, const QString& dataDir, ReverseLookupFn reverse);

    // The cached host text of an address, or a fresh look-up that is then cached (failed
    // ones too) and trimmed to MaxSize from the end.
    QString CheckDictionary(const QString& address);
    // Replaces the cache file with every entry in order: address "," host CR LF.
    bool WriteCache() const;

    std::int16_t MaxSize() const { return maxSize_; }
    const QString& fileName() const { return fileName_; }
    int count() const;
    std::vector<Entry> entries() const;

    // "MaxSize" as read from the store: a number rounded to 16 bits; text that is not a
    // number, or a number outside the 16-bit range, gives 0.
    static std::int16_t maxSizeFromSetting(const QVariant& value);
    // The fields of one line by the comma-separated input rule, escapes undone.
    static QStringList readFields(QStringView line);
    // A field as written: escaped (platform/FieldText.h), and quoted where a comma or an
    // outer blank would not read back as one field.
    static QString writeField(const QString& text);

private:
    void load();
    void addLocked(const QString& address, const QString& host);

    ReverseLookupFn reverse_;
    std::int16_t maxSize_ = 0;
    QString fileName_;
    mutable QMutex mutex_;
    std::vector<Entry> entries_;
    QHash<QString, QString> index_;
};

} // namespace zw::share_monitor
