#include "SelectedLineHold.h"
#include "ConnectionListModel.h"

#include <QAbstractItemView>
#include <QItemSelectionModel>
#include <QPainter>
#include <QStyledItemDelegate>

namespace zw::connections {
namespace {

// Draws an ended line as a disabled one.
class EndedLineDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        if (index.data(ConnectionListModel::EndedRole).toBool()) {
            option->state &= ~QStyle::State_Enabled;
            option->palette.setCurrentColorGroup(QPalette::Disabled);
        }
    }
};

} // namespace

SelectedLineHold::SelectedLineHold(QAbstractItemView& view, ConnectionListModel& model)
    : QObject(&view), view_(view), model_(model) {
    view_.setItemDelegate(new EndedLineDelegate(&view_));
    endedShown_.setSingleShot(true);
    endedShown_.setInterval(EndedLineShown);
    connect(&endedShown_, &QTimer::timeout, this, &SelectedLineHold::letGo);
    connect(view_.selectionModel(), &QItemSelectionModel::currentChanged, this,
            &SelectedLineHold::follow);
    connect(view_.selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &SelectedLineHold::follow);
    connect(&model_, &ConnectionListModel::heldLineEnded, this, [this] { endedShown_.start(); });
    connect(&model_, &QAbstractItemModel::modelReset, this, &SelectedLineHold::follow);
}

void SelectedLineHold::setEndedLineShown(std::chrono::milliseconds shown) {
    endedShown_.setInterval(shown);
}

void SelectedLineHold::follow() {
    // The current line is held: it is the one the view would otherwise move away from when
    // it leaves the list.
    const QModelIndex current = view_.selectionModel()->currentIndex();
    std::optional<ConnectionKey> key;
    if (current.isValid() && current.row() < model_.rowCount())
        key = model_.item(current.row()).key;
    if (model_.heldLine() == key)
        return;
    endedShown_.stop();
    model_.holdLine(key);
    // An ended line let go is removed after the selection model has told of its change.
    QMetaObject::invokeMethod(this, [this] { model_.dropEndedLines(); }, Qt::QueuedConnection);
}

void SelectedLineHold::letGo() {
    // Emptied first, so that no other line becomes current when the ended one goes.
    if (const auto held = model_.heldLine(); held && model_.endedRowOf(*held) >= 0) {
        view_.selectionModel()->clear();
        model_.holdLine(std::nullopt);
        model_.dropEndedLines();
    }
}

} // namespace zw::connections
