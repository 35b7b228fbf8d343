#pragma once

#include <QWidget>

class QTableView;

namespace zw::alert {

class AlertHistory;

// The window that lists the alerts of this run, newest first.
class frmAlertHistory : public QWidget {
    Q_OBJECT
public:
    explicit frmAlertHistory(AlertHistory& history, QWidget* parent = nullptr);

    QTableView* list() const { return list_; }

protected:
    // Each showing keeps the whole window on its screen's work area; the first one centres
    // it on the screen of the window it belongs to, or of the mouse pointer.
    void showEvent(QShowEvent* event) override;

private:
    void keepOnScreen();

    QTableView* list_;
    bool placed_ = false;
};

} // namespace zw::alert
