/*
 * Sends a text message by running smbclient and turns its outcome and output into a MessageResult.
 * sendMessage() refuses unusable names, builds the command line, feeds the text to standard input
 * and then judges the run in a fixed order: not started, timed out, connection failed, delivery
 * failed, sent. The order matters because an exit code of 0 alone does not prove delivery.
 * failureOf() supplies the reason for failures that are not about the recipient's name.
 */
#include "LinuxMessageSender.h"
#include "BoundedProcess.h"
#include "SambaConfig.h"

#include "platform/LocaleText.h"

namespace zw::platform {

MessageResult LinuxMessageSender::failureOf(const QByteArray& output) {
    struct Reason {
        const char* status;
        MessageResult result;
    };
    static constexpr Reason reasons[] = {
        {"NT_STATUS_CONNECTION_REFUSED", MessageResult::Refused},
        {"NT_STATUS_HOST_UNREACHABLE", MessageResult::Unreachable},
        {"NT_STATUS_NETWORK_UNREACHABLE", MessageResult::Unreachable},
        {"NT_STATUS_IO_TIMEOUT", MessageResult::TimedOut},
    };
    // The first status in table order wins if the output holds several.
    for (const Reason& r : reasons)
        if (output.contains(r.status))
            return r.result;
    return MessageResult::Failed;
}

LinuxMessageSender::Options LinuxMessageSender::optionsFromStore(const QSettings& store) {
    Options o;
    o.configFile = sambaConfigFile(store);
    return o;
}

LinuxMessageSender::LinuxMessageSender() : LinuxMessageSender(Options{}) {}

LinuxMessageSender::LinuxMessageSender(Options options) : options_(std::move(options)) {}

MessageResult LinuxMessageSender::sendMessage(const QString& recipient, const QString& sender,
                                              const QString& text) {
    if (recipient.isEmpty() || recipient.contains(QChar(0)) || sender.contains(QChar(0)))
        return MessageResult::RecipientNotFound;
    ProcessRequest request;
    request.program = options_.smbclient;
    QStringList& args = request.arguments;
    // Joined to its option with "=", a recipient that begins with "-" remains a value.
    args = {QStringLiteral("--message=") + recipient, QStringLiteral("--no-pass")};
    if (!sender.isEmpty())
        args << QStringLiteral("--user=") + sender;
    args << sambaConfigArguments(options_.configFile);
    request.input = toLocaleBytes(text);
    // Puts both output streams into run.out, so the searches below find a status whichever stream
    // carried it.
    request.mergeChannels = true;
    request.timeoutMs = options_.timeoutMs;
    const ProcessResult run = runBounded(request);
    if (run.outcome == ProcessResult::Outcome::NotStarted)
        return MessageResult::Unavailable;
    if (run.outcome == ProcessResult::Outcome::TimedOut)
        return MessageResult::TimedOut;
    const QByteArray& out = run.out;
    // smbclient reports a refused message on its output but still exits with 0. A name it
    // cannot resolve fails the connection with one of the first statuses below, depending on
    // the name resolve order.
    if (out.contains("Connection to ")) {
        // "Connection to PC7 failed (Error NT_STATUS_NOT_FOUND)" ends here as RecipientNotFound;
        // with NT_STATUS_IO_TIMEOUT none of these match and failureOf() gives TimedOut.
        for (const char* notFound : {"NT_STATUS_INVALID_ADDRESS", "NT_STATUS_INVALID_PARAMETER",
                                     "NT_STATUS_NOT_FOUND", "NT_STATUS_BAD_NETWORK_NAME",
                                     "NT_STATUS_OBJECT_NAME_NOT_FOUND", "NT_STATUS_UNSUCCESSFUL"})
            if (out.contains(notFound))
                return MessageResult::RecipientNotFound;
        return failureOf(out);
    }
    // Reached only when the connection was made; an error reported by the message call itself
    // counts as a failure even with exit code 0.
    if (run.outcome != ProcessResult::Outcome::Exited || run.exitCode != 0 ||
        out.contains("cli_message returned"))
        return failureOf(out);
    return MessageResult::Sent;
}

} // namespace zw::platform
