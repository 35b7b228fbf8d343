#pragma once

#include "platform/JournalSink.h"

namespace zw::platform {

// The systemd journal through its native protocol (sd_journal_sendv): every field is sent as
// data of its own, so a value with line breaks stays one value.
class SystemdJournal : public JournalSink {
public:
    bool send(const std::vector<QByteArray>& fields) override;
};

// The program was started by systemd as a unit (INVOCATION_ID), or its standard error or
// output is connected to the journal (JOURNAL_STREAM names that very stream).
bool startedBySystemd();
// Standard output itself is connected to the journal (JOURNAL_STREAM names it): what is sent
// natively need not be printed there as well.
bool standardOutputIsJournal();

} // namespace zw::platform
