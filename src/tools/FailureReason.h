#pragma once

#include <QString>

namespace zw::tools {

// Why a network tool got no answer, in the words its window shows.
enum class FailureReason {
    Refused,     // the other side refused the connection
    Unreachable, // no route to it, or it does not answer on its network
    TimedOut,    // no answer in time
    NoResolver,  // the name could not be resolved: no name server answers, or none knows it
    Unavailable, // this system lacks what the tool needs
    Cancelled,   // the user stopped it
};

QString reasonText(FailureReason reason);
// A text with its reason after it in full-width brackets: "送信に失敗しました。（…）".
QString withReason(const QString& text, const QString& reason);

} // namespace zw::tools
