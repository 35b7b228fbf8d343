#pragma once

#include "platform/MessageSender.h"

#include <QString>

namespace zw::tools {

// The message send of the messenger tab, with the status numbers of the network
// management interface.
class MessageSend {
public:
    static constexpr int Success = 0;
    static constexpr int NameNotFound = 2273; // the recipient's name was not found
    static constexpr int NetworkError = 2136; // any other failure
    // Failures whose reason is known.
    static constexpr int NotSupported = 50;        // no message service on this system
    static constexpr int ConnectionRefused = 1225; // the recipient refused the connection
    static constexpr int HostUnreachable = 1232;   // no way to the recipient
    static constexpr int TimedOut = 1460;          // no answer in time

    // Sends text to recipient as from through the message service. A recipient that begins
    // with "-" is no computer name and is not found. May take seconds (a worker's job).
    static int NetMessageBufferSend(platform::MessageSender& service, const QString& recipient,
                                    const QString& from, const QString& text);
    // The message box text for a status: a failure with a known reason names it after
    // "送信に失敗しました。".
    static QString resultText(int status);
};

} // namespace zw::tools
