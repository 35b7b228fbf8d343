#pragma once

#include "platform/MessageSender.h"

#include <QMutex>
#include <QMutexLocker>

#include <vector>

namespace zw::platform {

// Records every message and answers with messageResult. Safe to use from the worker thread
// that sends while the test thread reads.
class FakeMessageSender : public MessageSender {
public:
    struct Message {
        QString recipient, sender, text;
    };

    std::vector<Message> messages() const {
        QMutexLocker l(&mutex_);
        return messages_;
    }
    MessageResult messageResult = MessageResult::Sent;

    MessageResult sendMessage(const QString& recipient, const QString& sender,
                              const QString& text) override {
        QMutexLocker l(&mutex_);
        messages_.push_back({recipient, sender, text});
        return messageResult;
    }

private:
    mutable QMutex mutex_;
    std::vector<Message> messages_;
};

} // namespace zw::platform
