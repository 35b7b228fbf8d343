#pragma once

#include <QDate>
#include <QString>
#include <QStringList>

#include <functional>

namespace zw::log {

// "logs/YYYYMMDD-n.txt" with the smallest n from 1 that names no file.
// pump runs between probes so the UI keeps going during a long search.
QString NextLogFileName(const QString& logsDir, const QDate& date,
                        const std::function<void()>& pump = {});

// Writes lines, each ending in CR LF, in the locale's character set.
// newOnly: the file must not exist yet (daily log files are never overwritten).
bool writeLines(const QString& path, const QStringList& lines, bool newOnly);

// Ensures the log folder exists; false when it cannot be created.
bool ensureLogFolder(const QString& logsDir);

// The chosen save-as name, with ".txt" appended unless it already ends in exactly ".txt".
QString withTxtSuffix(const QString& name);

} // namespace zw::log
