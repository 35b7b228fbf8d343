#pragma once

#include <QString>
#include <cstdint>

namespace zw::shell {

// "Windows起動の経過時間 hh:mm:ss" with each field its last two digits.
QString UptimeText(std::int64_t uptimeMs);

// The 21-line manifest for an executable, CR LF separated, no final line end.
QByteArray manifestText(const QString& executableBaseName);
QString manifestFileName(const QString& executableBaseName);

enum class ManifestResult { AlreadyThere, Written, CannotWrite };
// Writes the manifest into dir unless it is there.
ManifestResult WriteManifest(const QString& dir, const QString& executableBaseName);

// ShowAtStart: shown when the text is the number 1 or no number at all.
bool showAtStart(const QString& showAtStart);

} // namespace zw::shell
