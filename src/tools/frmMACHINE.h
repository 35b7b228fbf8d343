#pragma once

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

// The network tools window: message send, open-port check, global address and the LAN
// machine list, one tab each. Every tool runs on a worker, so the window and its other
// tabs stay usable meanwhile; a tool that is still running is not started again. Closing
// the window (any キャンセル button) deletes it and drops whatever is still running.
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
    QPushButton* Command3 = nullptr;

    // Tab 1, ポートチェック
    QGroupBox* Frame2 = nullptr;
    QLineEdit* Text1 = nullptr; // shows the range only
    QLineEdit* Text2 = nullptr;
    QPushButton* cmdScan = nullptr;
    QLineEdit* Text3 = nullptr;      // status
    QPlainTextEdit* Text4 = nullptr; // open ports
    QPushButton* Command4 = nullptr;

    // Tab 2, グローバルIP
    QGroupBox* Frame1 = nullptr;
    QPushButton* cmdGET = nullptr;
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

    bool sending() const { return sending_; }
    bool lanRunning() const { return lanWatcher_.isRunning(); }
    bool portCheckRunning() const { return portWatcher_.isRunning(); }
    bool fetching() const;

    // The lines of the last LAN list so far, and the open ports of the last check so far.
    const QStringList& lanLines() const { return lanLines_; }
    const std::vector<std::uint16_t>& openPorts() const { return openPorts_; }

signals:
    void messageFinished(int status);
    void lanFinished();
    void portCheckFinished();
    void globalAddressFinished(bool answered);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildControls();
    void buildLayout();
    void bindWorkers();
    QThreadPool* pool() const;
    void appendLine(QPlainTextEdit* box, const QString& line);

    ToolServices services_;
    bool sending_ = false;
    bool centred_ = false;
    QFutureWatcher<QString> lanWatcher_;
    QStringList lanLines_;
    QFutureWatcher<std::uint16_t> portWatcher_;
    std::vector<std::uint16_t> openPorts_;
    QDateTime portStart_;
    GlobalAddressFetch* fetch_ = nullptr;
};

} // namespace zw::tools
