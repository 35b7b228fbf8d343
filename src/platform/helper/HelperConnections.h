#pragma once

#include "HelperClient.h"

#include "platform/ProcessControl.h"
#include "platform/SocketOwners.h"
#include "platform/TcpTableSource.h"

#include <memory>

namespace zw::platform::helper {

// Socket owners: this user's own processes from /proc, the others from the helper.
class HelperSocketOwners : public SocketOwners {
public:
    HelperSocketOwners(std::shared_ptr<HelperClient> client, std::unique_ptr<SocketOwners> local);
    // Blocks on the helper: call it on a worker, as the direct one.
    std::vector<SocketOwner> owners(const std::vector<std::uint64_t>& inodes) override;

private:
    std::shared_ptr<HelperClient> client_;
    std::unique_ptr<SocketOwners> local_;
};

// Program paths and ending programs: directly where this user may, else through the
// helper, which re-checks the pid, its start time and its program.
class HelperProcessControl : public ProcessControl {
public:
    HelperProcessControl(std::shared_ptr<HelperClient> client,
                         std::unique_ptr<ProcessControl> local);
    std::optional<QString> executablePath(std::uint32_t pid) const override;
    EndResult endProgram(const ProgramTarget& target, std::chrono::milliseconds grace) override;

private:
    std::shared_ptr<HelperClient> client_;
    std::unique_ptr<ProcessControl> local_;
};

// The TCP table read directly (any user may), connections cut through the helper.
class HelperTcpTable : public TcpTableSource {
public:
    HelperTcpTable(std::shared_ptr<HelperClient> client, std::unique_ptr<TcpTableSource> local);
    std::optional<std::vector<TcpTableRow>> readTcpTable() override;
    std::optional<TcpTableCount> readTcpTableBounded(std::size_t keepRows,
                                                     std::chrono::milliseconds bound) override;
    std::optional<TcpChangeMark> changeMark() override;
    bool destroyConnection(const TcpTableRow& row) override;
    EndWatchStatus watchEndedSockets() override;
    EndedSockets takeEndedSockets(std::size_t keep) override;

private:
    std::shared_ptr<HelperClient> client_;
    std::unique_ptr<TcpTableSource> local_;
};

} // namespace zw::platform::helper
