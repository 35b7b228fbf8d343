#include "LogEvent.h"

namespace zw::log {

QString eventKindName(EventKind kind) {
    switch (kind) {
    case EventKind::WatchStarted:
        return QStringLiteral("watch_started");
    case EventKind::WatchStopped:
        return QStringLiteral("watch_stopped");
    case EventKind::Session:
        return QStringLiteral("session");
    case EventKind::Violation:
        return QStringLiteral("violation");
    case EventKind::OpenFile:
        return QStringLiteral("open_file");
    case EventKind::UnregisteredProgram:
        return QStringLiteral("unregistered_program");
    case EventKind::OverflowSave:
        return QStringLiteral("overflow_save");
    }
    return QStringLiteral("unknown");
}

QString listKindName(ListKind list) {
    switch (list) {
    case ListKind::Deny:
        return QStringLiteral("deny");
    case ListKind::Allow:
        return QStringLiteral("allow");
    case ListKind::None:
        break;
    }
    return {};
}

} // namespace zw::log
