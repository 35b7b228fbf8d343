/*
 * Counts connections per unregistered program and tells the caller which one came first. Ids are
 * remembered in two sets, the current generation and the one before, so memory stays bounded while
 * an id that keeps turning up is counted once.
 */
#include "UnregisteredPrograms.h"

namespace zw::connections {

size_t qHash(const UnregisteredProgram& p, size_t seed) noexcept {
    // Must agree with operator==: namespaces 5 and 9 compare equal for the same name and path, so
    // only "not 0" may enter the hash.
    return qHashMulti(seed, p.name, p.path, p.netns != 0);
}

UnregisteredPrograms::Seen UnregisteredPrograms::see(const UnregisteredProgram& program,
                                                     ConnectionId id, const QDateTime& now) {
    Seen seen;
    auto it = programs_.find(program);
    if (it == programs_.end()) {
        it = programs_.insert(program, {0, now});
        seen.first = true;
    }
    // The first connection counts even when it was seen before the program was registered.
    if (seen.first || !current_.contains(id)) {
        // A full set moves to last_, where its ids are still recognised.
        if (current_.size() >= MaxIdsPerGeneration)
            nextGeneration();
        if (seen.first || !last_.contains(id)) {
            ++it->count;
            seen.counted = true;
        }
        // An id found only in last_ is carried over here uncounted, so it outlives the next change
        // of generation.
        current_.insert(id);
    }
    seen.count = it->count;
    seen.firstTime = it->first;
    seen.place = it.key().place;
    return seen;
}

void UnregisteredPrograms::registered(const QString& name) {
    for (auto it = programs_.begin(); it != programs_.end();)
        it = it.key().name == name ? programs_.erase(it) : std::next(it);
}

void UnregisteredPrograms::nextGeneration() {
    last_ = std::exchange(current_, {});
}

void UnregisteredPrograms::clear() {
    programs_.clear();
    current_.clear();
    last_.clear();
}

} // namespace zw::connections
