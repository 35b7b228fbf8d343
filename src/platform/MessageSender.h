#pragma once

#include <QString>

namespace zw::platform {

enum class MessageResult {
    Sent,
    RecipientNotFound, // no machine answers to the name
    Refused,           // the machine refused the connection (no message service there)
    Unreachable,       // no route to the machine, or it does not answer on its network
    TimedOut,          // no answer within the send's time bound
    Unavailable,       // this system has no way to send messages
    Failed,            // any other failure
};

// Directed messages to a machine on the network, as the messenger tab sends them. Needs no
// privileges. Implementations are safe to call from several threads.
class MessageSender {
public:
    virtual ~MessageSender() = default;

    // Sends a directed message to a machine. May take seconds: call it on a worker thread.
    virtual MessageResult sendMessage(const QString& recipient, const QString& sender,
                                      const QString& text) = 0;
};

} // namespace zw::platform
