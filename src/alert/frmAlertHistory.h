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

private:
    QTableView* list_;
};

} // namespace zw::alert
