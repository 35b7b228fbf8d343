/*
 * Translates between a Settings value and the key=value lines of the [main] section. entriesOf
 * turns the fields into entries for writing, and store takes one entry back into its field; both
 * name the same twelve keys, so a new setting needs a line in each. ReadSettings creates a missing
 * file from the defaults, then passes the lines of the section to store one by one and puts in a
 * default where store refuses the value. A field whose key has no line keeps what the caller's
 * object already held.
 */
#include "SettingsFile.h"
#include "ProfileFile.h"

#include <QFile>
#include <QHash>

#include <cmath>
#include <optional>

namespace zw::settings {
namespace {

const QString Section = QStringLiteral("main");

std::optional<double> parseNumber(const QString& value) {
    bool ok = false;
    const double v = value.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return std::nearbyint(v); // rounds half to even, as the classic conversions do
}

std::optional<std::uint8_t> toByte(const QString& value) {
    auto v = parseNumber(value);
    // The range is tested after rounding: "255.4" becomes 255 and passes, "255.5" becomes 256 and
    // is refused.
    if (!v || *v < 0 || *v > 255)
        return std::nullopt;
    return std::uint8_t(*v);
}

std::optional<std::int32_t> toLong(const QString& value) {
    auto v = parseNumber(value);
    // Converting a double outside the range of the integer type is undefined, so this test must
    // come before the cast.
    if (!v || *v < -2147483648.0 || *v > 2147483647.0)
        return std::nullopt;
    return std::int32_t(*v);
}

QList<ProfileEntry> entriesOf(const Settings& s) {
    // A std::uint8_t is promoted to int here, so 1 is written as the digit "1" and not as a
    // character.
    auto n = [](auto v) { return QString::number(v); };
    return {
        {QStringLiteral("time"), s.WatchInterval},
        {QStringLiteral("open"), s.ShowAtStart},
        {QStringLiteral("start"), n(s.WatchAtStart)},
        {QStringLiteral("packet"), n(s.TrafficWatch)},
        {QStringLiteral("beep"), n(s.BeepOnIntrusion)},
        {QStringLiteral("logflag"), n(s.AutoSaveLog)},
        {QStringLiteral("backcolor"), n(s.LogBackColor)},
        {QStringLiteral("fontcolor"), n(s.LogForeColor)},
        {QStringLiteral("window"), n(s.AlertPopup)},
        {QStringLiteral("front"), n(s.AlwaysOnTop)},
        {QStringLiteral("app"), n(s.AppWatch)},
        {QStringLiteral("nc"), s.NetworkCard},
    };
}

// Stores one entry; false when its value cannot be used, the field then unchanged.
bool store(Settings& s, const QString& key, const QString& value) {
    auto byteField = [&](std::uint8_t& field) {
        auto v = toByte(value);
        if (v)
            field = *v;
        return v.has_value();
    };
    auto longField = [&](std::int32_t& field) {
        auto v = toLong(value);
        if (v)
            field = *v;
        return v.has_value();
    };
    if (key == QLatin1String("time")) {
        // The interval is only checked here; the field keeps the text as it was given.
        if (!watchIntervalSeconds(value))
            return false;
        s.WatchInterval = value;
    } else if (key == QLatin1String("open"))
        s.ShowAtStart = value;
    else if (key == QLatin1String("start"))
        return byteField(s.WatchAtStart);
    else if (key == QLatin1String("packet"))
        return byteField(s.TrafficWatch);
    else if (key == QLatin1String("beep"))
        return byteField(s.BeepOnIntrusion);
    else if (key == QLatin1String("logflag"))
        return byteField(s.AutoSaveLog);
    else if (key == QLatin1String("backcolor"))
        return longField(s.LogBackColor);
    else if (key == QLatin1String("fontcolor"))
        return longField(s.LogForeColor);
    else if (key == QLatin1String("window"))
        return byteField(s.AlertPopup);
    else if (key == QLatin1String("front"))
        return byteField(s.AlwaysOnTop);
    else if (key == QLatin1String("app"))
        return byteField(s.AppWatch);
    else if (key == QLatin1String("nc"))
        s.NetworkCard = value;
    // An unknown key also ends here: it changes nothing and is not reported as a bad value.
    return true;
}

} // namespace

ReadResult ReadSettings(const QString& path, Settings& settings, QList<BadValue>* badValues) {
    if (!QFile::exists(path)) {
        // A folder where the file cannot be created still gets working defaults.
        if (!ProfileFile::writeSection(path, Section, entriesOf(Settings::defaults()))) {
            settings = Settings::defaults();
            return ReadResult::Ok;
        }
    }
    const auto lines = ProfileFile::readSection(path, Section, SectionBufferChars);
    if (lines.isEmpty())
        return ReadResult::SectionMissing;
    QHash<QString, QString> defaults;
    for (const ProfileEntry& e : entriesOf(Settings::defaults()))
        defaults.insert(e.key, e.value);
    for (const QString& line : lines) {
        const auto parts = line.split(QLatin1Char('='));
        // A line without '=' or with more than one is passed over and leaves its field alone.
        if (parts.size() != 2)
            continue;
        if (store(settings, parts[0], parts[1]))
            continue;
        // A hand-edited value that cannot be used must not stop the watch nor the keys
        // after it: the field takes its default.
        const QString replacement = defaults.value(parts[0]);
        // store refuses known keys only, so defaults has an entry for this one.
        store(settings, parts[0], replacement);
        if (badValues)
            badValues->append({parts[0], parts[1], replacement});
    }
    return ReadResult::Ok;
}

bool WriteSettings(const QString& path, const Settings& settings) {
    return ProfileFile::writeSection(path, Section, entriesOf(settings));
}

} // namespace zw::settings
