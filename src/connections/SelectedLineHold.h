#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>

class QAbstractItemView;

namespace zw::connections {

class ConnectionListModel;

// Keeps the selection of the connection list on what the user chose. The selected line is
// held in the model: when its connection ends the line stays, greyed and marked ended, until
// the user selects another line or EndedLineShown passes; then the selection becomes empty
// and the line goes. The selection never passes to another connection, and the view does
// not scroll on its own.
class SelectedLineHold : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds EndedLineShown{5000};

    SelectedLineHold(QAbstractItemView& view, ConnectionListModel& model);

    // How long an ended line stays selected (tests shorten it).
    void setEndedLineShown(std::chrono::milliseconds shown);

private:
    void follow();
    void letGo();

    QAbstractItemView& view_;
    ConnectionListModel& model_;
    QTimer endedShown_;
};

} // namespace zw::connections
