/*
 * Turns the event log's enumerators into text, in two vocabularies. The functions ending in Name
 * give lower-case English identifiers, those ending in LogWord give Japanese words for the same
 * actions and results. Each is a pure mapping with no shared state. A None enumerator yields an
 * empty string, so a caller can tell by isEmpty that there is nothing to write.
 */
#include "LogEvent.h"

namespace zw::log {

QString eventKindName(EventKind kind) {
    // No default label, so a compiler that checks switches over enums can point out an enumerator
    // added without a name here; the other switches keep to the same form.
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
    case EventKind::ConnectionAction:
        return QStringLiteral("connection_action");
    }
    // Reached only by a value without a case above. Unlike the other mappings this one has no None
    // case, and its result is never empty.
    return QStringLiteral("unknown");
}

QString listKindName(ListKind list) {
    switch (list) {
    case ListKind::Deny:
        return QStringLiteral("deny");
    case ListKind::Allow:
        return QStringLiteral("allow");
    // None leaves the switch for the empty return below, the same result as for a value outside
    // the enumerators.
    case ListKind::None:
        break;
    }
    return {};
}

QString actionKindName(ActionKind action) {
    switch (action) {
    case ActionKind::Cut:
        return QStringLiteral("cut");
    case ActionKind::End:
        return QStringLiteral("end");
    case ActionKind::Register:
        return QStringLiteral("register");
    case ActionKind::AutoCut:
        return QStringLiteral("auto_cut");
    case ActionKind::None:
        break;
    }
    return {};
}

QString actionResultName(ActionResult result) {
    switch (result) {
    case ActionResult::Ok:
        return QStringLiteral("ok");
    case ActionResult::Failed:
        return QStringLiteral("failed");
    case ActionResult::Refused:
        return QStringLiteral("refused");
    case ActionResult::None:
        break;
    }
    return {};
}

// Has to cover the same enumerators as actionKindName: an action added to only one of them would
// have an identifier but no word, or the reverse. AutoCut keeps its own word, so an automatic cut
// reads differently from a Cut.
QString actionLogWord(ActionKind action) {
    switch (action) {
    case ActionKind::Cut:
        return QStringLiteral("切断");
    case ActionKind::End:
        return QStringLiteral("アプリケーション終了");
    case ActionKind::Register:
        return QStringLiteral("アプリケーション登録");
    case ActionKind::AutoCut:
        return QStringLiteral("自動切断");
    case ActionKind::None:
        break;
    }
    return {};
}

// Pairs with actionResultName in the same way; Refused and Failed stay separate in both
// vocabularies.
QString resultLogWord(ActionResult result) {
    switch (result) {
    case ActionResult::Ok:
        return QStringLiteral("成功");
    case ActionResult::Failed:
        return QStringLiteral("失敗");
    case ActionResult::Refused:
        return QStringLiteral("拒否");
    case ActionResult::None:
        break;
    }
    return {};
}

} // namespace zw::log
