#pragma once

#include "HelperClient.h"

#include "platform/ServerService.h"

#include <QSet>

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
    // between enumerations.
    ServiceStatus endSessions(const QString& uncClient, const QString& user) override;

private:
    std::shared_ptr<HelperClient> client_;
    std::mutex mutex_;
    std::set<std::pair<QString, QString>> clients_; // of the latest enumeration
    std::set<std::pair<QString, QString>> asked_;   // disconnects sent since
};

} // namespace zw::platform::helper
