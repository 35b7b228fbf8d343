#pragma once

#include <QString>

namespace zw::log {

// What a logged event is about, for readers that want more than the line.
enum class EventKind {
    WatchStarted,
    WatchStopped,
    Session,             // a share session seen by a tick
    Violation,           // a session against the allow or deny list, queued to be cut
    OpenFile,            // a file held open through the shares
    UnregisteredProgram, // a connection of a program that is not registered
    OverflowSave,        // the log was full and was saved and started again
    ConnectionAction,    // a connection cut, a program ended or registered, by hand or list
};

// What was done to a connection or its program.
enum class ActionKind { None, Cut, End, Register, AutoCut };
// How it went: done; tried and failed (or its target was gone); not allowed by the system.
enum class ActionResult { None, Ok, Failed, Refused };

// Which computer list a violation broke.
enum class ListKind { None, Deny, Allow };

// One event as typed fields beside its log line. Empty fields are not known for that event.
// The texts are as the client or the system gave them (not made printable).
struct LogEvent {
    EventKind kind = EventKind::Session;
    QString body{}; // the log line without its stamp, exactly as logged
    QString computer{};
    QString user{};
    QString address{};
    QString host{};
    QString programPath{};
    QString program{};
    QString filePath{};
    ListKind list = ListKind::None;
    QString protocol{};   // of a connection: "tcp" or "udp"
    QString remotePort{}; // of a connection, decimal
    ActionKind action = ActionKind::None;
    ActionResult result = ActionResult::None;
    QString pid{};   // of the program acted on, decimal
    QString tuple{}; // of the connection acted on: "tcp 192.0.2.1:50000 -> 192.0.2.9:443"
};

// A stable lower-case name of the kind ("watch_started", "violation", ...).
QString eventKindName(EventKind kind);
QString listKindName(ListKind list);
// "cut", "end", "register", "auto_cut"; empty for None.
QString actionKindName(ActionKind action);
// "ok", "failed", "refused"; empty for None.
QString actionResultName(ActionResult result);
// The log line's words for them: "切断", "アプリケーション終了", ...; "成功", "失敗", "拒否".
QString actionLogWord(ActionKind action);
QString resultLogWord(ActionResult result);

} // namespace zw::log
