#pragma once

#include "platform/ConnectionEvents.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace zw::platform {

// Where the cgroup2 hierarchy is mounted, from /proc/self/mountinfo's text: the pure v2
// mount or the hybrid layout's "unified" one; nullopt when there is none.
std::optional<QString> cgroup2Root(const QByteArray& mountinfo);

// Why the kernel programs cannot be loaded on this system, checked before trying (not
// privileged, no BTF, lockdown against reading kernel memory, no cgroup2); nullopt when
// nothing is known against them. The status is not running, with its reason.
std::optional<EventSourceStatus> kernelEventsObstacle();

} // namespace zw::platform
