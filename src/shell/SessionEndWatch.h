#pragma once

#include <QObject>

class QCoreApplication;

namespace zw::shell {

// Tells a real end of the desktop session from the requests that only look like
// one, and reports the real end once per run.
//
// A session manager's save request (commitDataRequest) comes for a plain save of
// the session as well as before a logout that may still be cancelled, so it ends
// nothing. The end is what follows a logout that went through: the session
// manager's "die", which Qt delivers as a Quit event to the application; SIGTERM
// or SIGHUP when the session's processes are torn down; logind announcing the
// shutdown of the system.
class SessionEndWatch : public QObject {
    Q_OBJECT
public:
    enum class Event {
        SaveRequested,  // the session manager asks to save (checkpoint or pending logout)
        QuitRequested,  // the platform asks the application to quit (session manager's die)
        TeardownSignal, // SIGTERM, SIGHUP or SIGINT
        SystemShutdown, // logind: the system is shutting down
    };

    explicit SessionEndWatch(QObject* parent = nullptr);

    // Takes the platform's Quit events of app as QuitRequested. The program's own
    // exit never sends one: it leaves the event loop directly.
    void watchQuitEvents(QCoreApplication& app);

    void handle(Event event);
    bool ended() const { return ended_; }

signals:
    void sessionEnded(); // once, at the first real end

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool ended_ = false;
};

} // namespace zw::shell
