#pragma once

#include "HelperClient.h"

#include "platform/ServerService.h"

#include <QSet>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <utility>

namespace zw::platform::helper {

// The file server's sessions, open files and disconnects through the privileged helper.
class HelperServerService : public ServerService {
public:
    explicit HelperServerService(std::shared_ptr<HelperClient> client);

    // Blocks until the helper answers: call it on a worker thread, as for the direct one.
    ServerSnapshot enumerate() override;
    // Returns at once: the request goes out without waiting for the answer, once per client
    // between enumerations; Pending until the helper answers, then what it answered (it
    // answers once the client's server processes are gone).
    ServiceStatus endSessions(const QString& uncClient, const QString& user) override;

private:
    std::shared_ptr<HelperClient> client_;
    std::mutex mutex_;
    std::set<std::pair<QString, QString>> clients_; // of the latest enumeration
    // Disconnects sent since, each with the helper's answer once it came.
    std::map<std::pair<QString, QString>, std::shared_ptr<std::atomic<ServiceStatus>>> asked_;
};

} // namespace zw::platform::helper
