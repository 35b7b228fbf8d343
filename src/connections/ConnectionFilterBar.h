#pragma once

#include "ConnectionListFilter.h"

#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QTreeView;

namespace zw::connections {

class ConnectionListModel;

// The bar above the connection list: a find box, a box that hides closing connections and
// the count of lines shown and in all. Lines that do not match are hidden in the view, so
// the view's rows stay the model's rows. Ctrl+F in the window goes to the find box, Esc
// there empties it. Typing in the list looks for a program name.
class ConnectionFilterBar : public QWidget {
    Q_OBJECT
public:
    ConnectionFilterBar(QTreeView& view, ConnectionListModel& model, QWidget* parent = nullptr);

    QLineEdit* txtFilter = nullptr;
    QCheckBox* chkHideClosing = nullptr;
    QLabel* lblCount = nullptr;

    const ConnectionFilter& filter() const { return filter_; }
    int shownCount() const;
    int totalCount() const;

signals:
    void hideClosingChanged(bool hide);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyAll();
    void applyRows(int first, int last);
    void setHidden(int row, bool hide);
    void showCount();

    QTreeView& view_;
    ConnectionListModel& model_;
    ConnectionFilter filter_;
    int hidden_ = 0;
};

} // namespace zw::connections
