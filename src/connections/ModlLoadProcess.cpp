/*
 * Fills in the program path of table rows from their process ids and turns paths into short names.
 * LookupProcessPaths changes the caller's array in place and asks the platform at most once per
 * process id in a call. The name functions work on the path text; GetFileNameFromPath also asks
 * the file system.
 */
#include "ModlLoadProcess.h"

#include <QFileInfo>
#include <QHash>

namespace zw::connections {

void LookupProcessPaths(TcpConnectionArray& TcpConnections, std::size_t listed,
                        const platform::ProcessControl& processes) {
    // A count larger than the array is cut to its size, so the loop cannot index past the end.
    listed = std::min(listed, TcpConnections.size());
    // One read of /proc/<pid>/exe per process, however many rows it owns.
    QHash<std::uint32_t, QString> pathOf;
    const QString listening = QString::number(platform::TcpState::Listening);
    for (std::size_t i = 0; i < listed; ++i) {
        TcpConnectionRow& row = TcpConnections[i];
        if (row.ProcessId == 0 || row.State == listening)
            continue;
        auto it = pathOf.find(row.ProcessId);
        // A failed read is stored as an empty path too, so a process that cannot be read is not
        // asked again for its other rows.
        if (it == pathOf.end())
            it = pathOf.insert(row.ProcessId,
                               processes.executablePath(row.ProcessId).value_or(QString()));
        row.ProgramPath = *it;
    }
}

QString GetFileNameFromPath(const QString& path) {
    if (path.isEmpty())
        return UnknownProgram;
    const QFileInfo fi(path);
    if (!fi.exists())
        return {};
    return TrimAtNull(fi.fileName());
}

QString TrimAtNull(const QString& text) {
    const qsizetype nul = text.indexOf(QChar(0));
    return nul < 0 ? text : text.left(nul);
}

QString listedProgramName(const QString& path) {
    if (path.isEmpty())
        return UnknownProgram;
    // For "/usr/bin/curl" the last slash is at 8, so the text from 9 on is "curl". Without a slash
    // lastIndexOf gives -1, and mid(0) returns the whole text.
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

} // namespace zw::connections
