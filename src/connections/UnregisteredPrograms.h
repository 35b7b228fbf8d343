#pragma once

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>

#include <cstdint>

namespace zw::connections {

// Which connection a row, an event or an announcement is: the kernel's socket cookie, or
// where there is none the tuple's digest (a bit set that no cookie of a live socket has).
using ConnectionId = std::uint64_t;

// A program that is not registered, as the alert knows it: its name, path and network
// namespace (0: the program's own) with that namespace's name. Every other namespace is one
// place to it: a machine that makes a namespace per sandbox, container or test run would
// otherwise alert the same program again for each; the first one seen is the one named.
struct UnregisteredProgram {
    QString name;
    QString path;
    std::uint64_t netns = 0;
    QString place;
    bool operator==(const UnregisteredProgram& o) const {
        return name == o.name && path == o.path && (netns != 0) == (o.netns != 0);
    }
};
size_t qHash(const UnregisteredProgram& p, size_t seed = 0) noexcept;

// The unregistered programs of one run of the watch: the first connection of each raises
// the alert, the rest only add to its count. A rebuild lists a long connection again and
// again; it is counted once, as long as it shows up in every rebuild (or event batch) and
// never leaves for two of them.
class UnregisteredPrograms {
public:
    // What a connection of a program that is not registered comes to.
    struct Seen {
        bool first = false;    // the program's first: alert now
        bool counted = false;  // a connection not counted before
        std::size_t count = 0; // the program's connections this run
        QDateTime firstTime;
        QString place; // where it was first seen, when not in this namespace
    };
    // The most connection ids remembered per generation; more start a new one.
    static constexpr qsizetype MaxIdsPerGeneration = 65536;

    Seen see(const UnregisteredProgram& program, ConnectionId id, const QDateTime& now);
    // The program is registered: its next connection after it is unregistered alerts again.
    void registered(const QString& name);
    // A rebuild starts: connections not seen in this one or the last are new again.
    void nextGeneration();
    // The run is over.
    void clear();

    std::size_t programs() const { return std::size_t(programs_.size()); }

private:
    struct Counted {
        std::size_t count = 0;
        QDateTime first;
    };
    QHash<UnregisteredProgram, Counted> programs_;
    QSet<ConnectionId> current_;
    QSet<ConnectionId> last_;
};

} // namespace zw::connections
