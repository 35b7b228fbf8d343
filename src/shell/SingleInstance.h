#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

namespace zw::shell {

// One running copy per user and data folder. A second copy asks the first to show
// its window and ends; a headless first copy says that it has none. The socket is only reachable by
// the same user.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(const QString& dataDir, QObject* parent = nullptr);

    enum class HandOver {
        NoneRunning,     // nobody answered: this copy runs
        WindowShown,     // a windowed copy runs and shows its window
        HeadlessRunning, // a copy without windows (--headless) runs; it has nothing to show
    };
    // Asks a running copy to show its window.
    HandOver handOver(int timeoutMs = 1500) const;
    // Starts answering later copies. False when the socket cannot be created. A
    // headless copy answers that it has no window to show.
    bool listen(bool headless = false);
    const QString& serverName() const { return name_; }

signals:
    void showRequested();

private:
    QString name_;
    QLocalServer* server_ = nullptr;
};

} // namespace zw::shell
