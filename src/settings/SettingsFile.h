#pragma once

#include "Settings.h"

#include <QString>

namespace zw::settings {

enum class ReadResult {
    Ok,
    SectionMissing, // "読み込みエラー": the [main] section is missing or empty
};

// Reads section [main] of the private-profile file at path into settings.
// A missing file is first created with the defaults. Entries are taken in file
// order; one whose value cannot be converted ends the read there.
ReadResult ReadSettings(const QString& path, Settings& settings);

// Replaces section [main] with the twelve keys, keeping every other section.
// The file is replaced whole or not at all. Returns false when it cannot be written.
bool WriteSettings(const QString& path, const Settings& settings);

inline constexpr int SectionBufferChars = 32767;

} // namespace zw::settings
