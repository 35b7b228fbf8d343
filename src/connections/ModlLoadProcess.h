#pragma once

#include "TcpConnectionRow.h"

#include "platform/ProcessControl.h"
#include "platform/TcpTableSource.h"

namespace zw::connections {

inline const QString UnknownProgram = QStringLiteral("Unknown");

// Fills ProgramPath of slots 0 .. listed-1 that are not listening, from the program
// each owning process runs. Rows whose process cannot be read keep an empty path.
// Reads /proc: call it off the UI thread.
void LookupProcessPaths(TcpConnectionArray& TcpConnections, std::size_t listed,
                        const platform::ProcessControl& processes);

// The program file's name as the file system stores it; "Unknown" for an empty path,
// empty text when the file no longer exists.
QString GetFileNameFromPath(const QString& path);

// text up to its first NUL character.
QString TrimAtNull(const QString& text);

// The name the connection list shows: the text after the path's last "/", the whole
// path when it has none, "Unknown" for an empty path.
QString listedProgramName(const QString& path);

} // namespace zw::connections
