#pragma once

#include "PortCheck.h"
#include "ToolServices.h"

#include <QDateTime>
#include <QDialog>
#include <QFutureWatcher>
#include <QPointer>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <vector>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;

namespace zw::tools {

class GlobalAddressFetch;

// The network tools window: message send, port check, global address and the LAN machine
// list, one tab each. Every tool runs on a worker, so the window and its other tabs stay
// usable meanwhile; a tool that is still running is not started again. Each tab's status
// box says what its tool is doing and, after a failure, why. A tab's キャンセル button
// stops that tab's tool while it runs, and otherwise closes the window; closing the window
// (also Esc) deletes it and drops whatever is still running.
class frmMACHINE : public QDialog {
    Q_OBJECT
public:
    static inline const QString Caption = QStringLiteral("TOOL@ZELK");

    // Runs the load step: Text5 and Text6 empty, Text7 the computer name.
    frmMACHINE(ToolServices services, const QString& computerName, QWidget* parent = nullptr);
    ~frmMACHINE() override;

    QTabWidget* SSTab1 = nullptr;

    // Tab 0, メッセンジャ
    QGroupBox* Frame3 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QLineEdit* Text5 = nullptr;      // recipient
    QLineEdit* Text7 = nullptr;      // sender
    QPlainTextEdit* Text6 = nullptr; // message
    QPushButton* Command1 = nullptr; // send
    QLineEdit* txtSendStatus = nullptr;
    QPushButton* Command3 = nullptr;

    // Tab 1, ポートチェック
    QGroupBox* Frame2 = nullptr;
    QLineEdit* Text1 = nullptr; // the range: first port
    QLineEdit* Text2 = nullptr; // and last
    QPushButton* cmdScan = nullptr;
    QLineEdit* Text3 = nullptr;      // status
    QLabel* lblPorts = nullptr;      // what Text4 lists
    QPlainTextEdit* Text4 = nullptr; // ports in use, listeners marked
    QPushButton* Command4 = nullptr;

    // Tab 2, グローバルIP
    QGroupBox* Frame1 = nullptr;
    QPushButton* cmdGET = nullptr;
    QLineEdit* txtIPStatus = nullptr;
    QPlainTextEdit* TextIP = nullptr;
    QPushButton* Command5 = nullptr;

    // Tab 3, LANマシン
    QGroupBox* Frame4 = nullptr;
    QPushButton* Command2 = nullptr;
    QLineEdit* Text9 = nullptr;      // status
    QPlainTextEdit* Text8 = nullptr; // machines
    QPushButton* Command6 = nullptr;

    // A message box with the exclamation icon and the program's title; tests replace it.
    std::function<void(const QString& text)> warn;
    // The clock of the port check's timing; tests replace it.
    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTime(); };

    void Command1_Click(); // send the message
    void Command2_Click(); // list the LAN machines
    void cmdScan_Click();  // check the ports
    void cmdGET_Click();   // fetch the global address

    // The cancel button of a tab: stops its tool while it runs, else closes the window.
    void cancelOrClose(int tab);

    bool sending() const { return sending_; }
    bool lanRunning() const { return lanWatcher_.isRunning() && !lanWatcher_.isCanceled(); }
    bool portCheckRunning() const { return portWatcher_.isRunning() && !portWatcher_.isCanceled(); }
    bool fetching() const;

    // The lines of the last LAN list so far, and the open ports of the last check so far.
    const QStringList& lanLines() const { return lanLines_; }
    const std::vector<std::uint16_t>& openPorts() const { return openPorts_; }
    const std::vector<std::uint16_t>& listeningPorts() const { return listeningPorts_; }

signals:
    // Each tool's end; a cancelled run ends at once, without a result.
    void messageFinished(int status);
    void messageCancelled();
    void lanFinished();
    void portCheckFinished();
    void globalAddressFinished(bool answered);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildControls();
    void buildLayout();
    void orderFocus();
    void bindWorkers();
    QThreadPool* pool() const;
    void appendLine(QPlainTextEdit* box, const QString& line);

    ToolServices services_;
    bool sending_ = false;
    int sendRun_ = 0; // the send whose result is still wanted
    bool centred_ = false;
    QFutureWatcher<QString> lanWatcher_;
    QStringList lanLines_;
    QFutureWatcher<PortUse> portWatcher_;
    std::vector<std::uint16_t> openPorts_;
    std::vector<std::uint16_t> listeningPorts_;
    QDateTime portStart_;
    GlobalAddressFetch* fetch_ = nullptr;
};

} // namespace zw::tools
