/*
 * Turns one logged event into NAME=value byte strings for the journal. The first three fields are
 * there for every event; the rest go through add(), which leaves out those without a value.
 */
#include "JournalEntry.h"

namespace zw::reporting {
namespace {

void add(std::vector<QByteArray>& out, const char* name, const QString& value) {
    if (value.isEmpty())
        return;
    out.push_back(QByteArray(name) + '=' + value.toUtf8());
}

} // namespace

Priority priorityOf(log::EventKind kind) {
    switch (kind) {
    case log::EventKind::Violation:
        return Priority::Warning;
    case log::EventKind::WatchStarted:
    case log::EventKind::WatchStopped:
    case log::EventKind::UnregisteredProgram:
    case log::EventKind::OverflowSave:
    case log::EventKind::ConnectionAction:
        return Priority::Notice;
    case log::EventKind::Session:
    case log::EventKind::OpenFile:
        break;
    }
    // Reached by sessions and open files, and by a value outside the enumerators.
    return Priority::Info;
}

std::vector<QByteArray> journalFields(const log::LogEvent& event, const QString& line) {
    std::vector<QByteArray> out;
    // 3 fixed fields and 15 optional ones; raise it with each field added, to keep to one
    // allocation.
    out.reserve(18);
    // Pushed without add(), so an empty line still gives a MESSAGE field.
    out.push_back("MESSAGE=" + line.toUtf8());
    // The enum's value is the syslog number: a Violation gives PRIORITY=4.
    out.push_back("PRIORITY=" + QByteArray::number(int(priorityOf(event.kind))));
    out.push_back("SYSLOG_IDENTIFIER=zelkwatch");
    add(out, "ZELKWATCH_EVENT", log::eventKindName(event.kind));
    add(out, "ZELKWATCH_COMPUTER", event.computer);
    add(out, "ZELKWATCH_USER", event.user);
    add(out, "ZELKWATCH_PEER_ADDRESS", event.address);
    add(out, "ZELKWATCH_PEER_HOST", event.host);
    add(out, "ZELKWATCH_PROGRAM", event.program);
    add(out, "ZELKWATCH_PROGRAM_PATH", event.programPath);
    add(out, "ZELKWATCH_FILE_PATH", event.filePath);
    add(out, "ZELKWATCH_LIST", log::listKindName(event.list));
    add(out, "ZELKWATCH_PROTOCOL", event.protocol);
    add(out, "ZELKWATCH_PEER_PORT", event.remotePort);
    add(out, "ZELKWATCH_ACTION", log::actionKindName(event.action));
    add(out, "ZELKWATCH_RESULT", log::actionResultName(event.result));
    add(out, "ZELKWATCH_PID", event.pid);
    add(out, "ZELKWATCH_TUPLE", event.tuple);
    return out;
}

} // namespace zw::reporting
