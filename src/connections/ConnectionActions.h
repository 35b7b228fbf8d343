#pragma once

#include "TcpConnectionRow.h"

#include "log/LogEvent.h"
#include "platform/FileProperties.h"
#include "platform/ProcessControl.h"
#include "platform/TcpTableSource.h"

#include <QObject>
#include <QThreadPool>

#include <chrono>
#include <functional>
#include <optional>

namespace zw::connections {

class ConnectionMonitor;

// The pop-up menu's designed captions and the captions while it is shown.
inline const QString CloseConnectionCaption =
    QStringLiteral(QT_TRANSLATE_NOOP("zw::connections::ConnectionActions", "切断する(&D)"));
inline const QString CloseProgramCaption = QStringLiteral(
    QT_TRANSLATE_NOOP("zw::connections::ConnectionActions", "アプリケーションを閉じる(&E)"));
inline const QString AppListAddCaption = QStringLiteral(
    QT_TRANSLATE_NOOP("zw::connections::ConnectionActions", "アプリケーションを登録する(&T)"));
inline const QString OpenPropertiesCaption =
    QStringLiteral(QT_TRANSLATE_NOOP("zw::connections::ConnectionActions", "プロパティ(&R)"));

QString cutMessage(const QString& name, bool ok);
// The cut's failure when the clicked connection has left the table: it says so.
QString cutGoneMessage(const QString& name);
QString endMessage(const QString& name, bool ok);
QString registerMessage(const QString& name, bool ok);
// The kernel's record of a listed connection, as cutting it and ending its owner name it.
platform::TcpTableRow tableRowOf(const TcpConnectionRow& row);

// The clicked connection. The row is a copy, so a rebuild between the click and the
// chosen action cannot turn the action onto another connection.
struct Selection {
    QString SelectedPath;
    int SelectedRow = 0;
    std::uint32_t SelectedPid = 0;
    std::uint64_t SelectedStart = 0; // the owner's start when it was listed; 0: unknown
    TcpConnectionRow row;
    QString itemText; // the list's text: the program name or "Unknown"
    QString itemPath; // the path column
};

// The question asked before a program is ended, and what it is about.
struct EndQuestion {
    QString text;
    QString name; // as the list shows it
    QString path;
    std::uint32_t pid = 0;
    bool rootsProcess = false;  // the connection was made by root
    bool othersProcess = false; // ... by another user than the one asking
    std::uint32_t ownerUid = 0;
};
// The question for this selection. userId: the asking user's id; nullopt: not known.
EndQuestion endQuestion(const Selection& selection, std::optional<std::uint32_t> userId);

// The four actions on a connection of the list.
class ConnectionActions : public QObject {
    Q_OBJECT
public:
    ConnectionActions(ConnectionMonitor& monitor, platform::TcpTableSource& tcpTable,
                      platform::ProcessControl& processes, platform::FileProperties* properties,
                      QObject* parent = nullptr);
    ~ConnectionActions() override;

    // Shows a message with an OK button and the program's title.
    std::function<void(const QString& text)> inform;
    // Our own properties window, for when no file manager answers.
    std::function<void(const QString& path)> showOwnProperties;
    // Asked before a program is ended; false ends nothing. Empty: not asked.
    std::function<bool(const EndQuestion& question)> confirmEnd;
    // Every cut, end and registration with its result, for the event log.
    std::function<void(const log::LogEvent& event)> record;
    // The user who acts, so that another user's or root's process is named as such.
    std::optional<std::uint32_t> userId;
    // How long a program gets to end after SIGTERM before it is killed.
    std::chrono::milliseconds endGrace{3000};

    // A click on a line of the list (its model row): the selection follows it. False when
    // the line is no connection to act on (no line there, or one that ended and was not the
    // selected connection); the selection then stays as it was.
    bool selectItem(int modelRow);
    const Selection& selection() const { return selection_; }

    struct MenuState {
        QString closeConnection;
        QString closeProgram;
        QString appListAdd;
        bool closeProgramEnabled = false;
        bool closeConnectionEnabled = true; // greyed out on a UDP row
    };
    // The captions and the greyed item for the current selection.
    MenuState menuState() const;
    // GetFileNameFromPath of the selected path.
    QString selectedName() const;
    // Whether the selected connection is still in the current table (same tuple, same
    // cookie).
    bool selectionListed() const;
    // The model row that now lists the selected connection; -1 when none does.
    int selectionModelRow() const;

    // Cuts one TCP connection; false for an empty row, a UDP row or when the system refuses.
    // Blocks.
    bool DeleteTcpConnection(const TcpConnectionRow& row);

    // Cuts the selected connection off the UI thread; the message follows when it is done.
    void CloseConnection();
    // Ends the selected program off the UI thread; the message follows when it is done.
    void CloseProgram();
    void AppListAdd();
    void openProperties();
    // The desktop's properties window of a file, else our own.
    void ShowFileProperties(const QString& path);

    bool endRunning() const { return endRunning_; }

signals:
    void programEndFinished(bool ok);
    void connectionCutFinished(bool ok);

private:
    void tell(const QString& text);
    bool listed(const TcpConnectionRow& row) const;
    void recordAction(log::ActionKind action, log::ActionResult result, const QString& name,
                      const TcpConnectionRow& row);

    ConnectionMonitor& monitor_;
    platform::TcpTableSource& tcpTable_;
    platform::ProcessControl& processes_;
    platform::FileProperties* properties_;
    Selection selection_;
    bool endRunning_ = false;
    bool cutRunning_ = false;
    QThreadPool pool_;
};

} // namespace zw::connections
