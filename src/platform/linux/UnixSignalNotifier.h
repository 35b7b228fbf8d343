#pragma once

#include <QObject>

#include <initializer_list>

class QSocketNotifier;

namespace zw::platform {

// Turns SIGTERM/SIGINT/SIGHUP into a Qt signal on the UI thread (self-pipe).
// One instance per process.
class UnixSignalNotifier : public QObject {
    Q_OBJECT
public:
    explicit UnixSignalNotifier(std::initializer_list<int> signalNumbers,
                                QObject* parent = nullptr);
    ~UnixSignalNotifier() override;

signals:
    void received(int signal);

private:
    void drain();
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace zw::platform
