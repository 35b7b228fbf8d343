#pragma once

#include <QObject>

namespace zw::platform {

// logind's PrepareForShutdown on the system bus: reports the start of a system
// shutdown or reboot. Without a system bus or logind it stays silent.
class LogindShutdown : public QObject {
    Q_OBJECT
public:
    explicit LogindShutdown(QObject* parent = nullptr);

signals:
    void shutdownStarting();

private slots:
    void prepareForShutdown(bool starting);
};

} // namespace zw::platform
