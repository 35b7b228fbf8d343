#include "KernelConnectionEvents.h"

namespace zw::platform {

namespace {

class UnavailableEvents final : public ConnectionEventSource {
public:
    EventSourceStatus start() override {
        return {false, QStringLiteral("poll"),
                QStringLiteral("this build has no kernel connection events")};
    }
    ConnectionEventBatch take(std::size_t) override { return {}; }
    void setWakeup(std::function<void()>) override {}
};

} // namespace

std::unique_ptr<ConnectionEventSource> makeKernelConnectionEvents() {
    return std::make_unique<UnavailableEvents>();
}

} // namespace zw::platform
