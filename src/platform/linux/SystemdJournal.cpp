/*
 * Passes prepared fields to journald and judges, from variables systemd puts in the environment,
 * whether the process runs under it or already writes into the journal.
 */
#include "SystemdJournal.h"

#include <sys/stat.h>
#include <sys/uio.h>
#include <systemd/sd-journal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zw::platform {

bool SystemdJournal::send(const std::vector<QByteArray>& fields) {
    if (fields.empty())
        return false;
    std::vector<iovec> iov;
    iov.reserve(fields.size());
    for (const QByteArray& f : fields)
        iov.push_back({const_cast<char*>(f.constData()), std::size_t(f.size())});
    // The iovecs only point into fields, which must stay unchanged until this call returns; a
    // negative errno becomes false.
    return sd_journal_sendv(iov.data(), int(iov.size())) >= 0;
}

namespace {

// A child can inherit JOURNAL_STREAM after its output was redirected, so fd's own device and inode
// must match: "8:1234" needs st_dev 8 and st_ino 1234.
bool isJournalStream(int fd, const char* stream) {
    unsigned long long dev = 0;
    unsigned long long ino = 0;
    if (std::sscanf(stream, "%llu:%llu", &dev, &ino) != 2)
        return false;
    struct stat st{};
    return fstat(fd, &st) == 0 && st.st_dev == dev && st.st_ino == ino;
}

} // namespace

bool startedBySystemd() {
    if (const char* id = std::getenv("INVOCATION_ID"); id && *id)
        return true;
    const char* stream = std::getenv("JOURNAL_STREAM");
    return stream && *stream && (isJournalStream(2, stream) || isJournalStream(1, stream));
}

bool standardOutputIsJournal() {
    const char* stream = std::getenv("JOURNAL_STREAM");
    return stream && *stream && isJournalStream(1, stream);
}

} // namespace zw::platform
