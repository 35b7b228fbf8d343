#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

namespace zw::shell {

// One running copy per user and data folder. A second copy asks the first to show
// its window and ends. The socket is only reachable by the same user.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(const QString& dataDir, QObject* parent = nullptr);

    // True when a running copy answered and took over.
    bool handOver(int timeoutMs = 1500) const;
    // Starts answering later copies. False when the socket cannot be created.
    bool listen();
    const QString& serverName() const { return name_; }

signals:
    void showRequested();

private:
    QString name_;
    QLocalServer* server_ = nullptr;
};

} // namespace zw::shell
