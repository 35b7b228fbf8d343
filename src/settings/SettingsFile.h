#pragma once

#include "Settings.h"

#include <QList>
#include <QString>

namespace zw::settings {

enum class ReadResult {
    Ok,
    SectionMissing, // "読み込みエラー": the [main] section is missing or empty
};

// A value of the file that cannot be used, and the default taken in its place.
struct BadValue {
    QString key;
    QString value;
    QString replacement; // as the file writes it
    bool operator==(const BadValue&) const = default;
};

// Reads section [main] of the private-profile file at path into settings.
// A missing file is first created with the defaults. Entries are taken in file
// order. A value that cannot be converted, or an interval outside whole seconds from
// MinWatchIntervalSeconds to MaxWatchIntervalSeconds, gives its field the default and
// is added to badValues; the file itself is left as it is.
ReadResult ReadSettings(const QString& path, Settings& settings,
                        QList<BadValue>* badValues = nullptr);

// Replaces section [main] with the twelve keys, keeping every other section.
// The file is replaced whole or not at all. Returns false when it cannot be written.
bool WriteSettings(const QString& path, const Settings& settings);

inline constexpr int SectionBufferChars = 32767;

} // namespace zw::settings
