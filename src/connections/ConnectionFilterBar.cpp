/*
 * Narrows the connection list by hiding rows in the tree view, while the model keeps all of its
 * rows. The text box and the check box write into filter_ and run applyAll over the whole model;
 * inserted or changed rows pass through applyRows for their range only. hidden_ is a running count
 * of the hidden rows from which the label is worked out, so hiding has to go through setHidden.
 * The bar also watches the view's key presses to steer its search by typing.
 */
#include "ConnectionFilterBar.h"
#include "ConnectionListModel.h"
#include "TopLineAnchor.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QShortcut>
#include <QTreeView>

namespace zw::connections {

// Both references are kept, so view and model must outlive the bar. The view has to show this
// model directly, without a sorting proxy between them, because model row numbers are handed to
// the view unchanged.
ConnectionFilterBar::ConnectionFilterBar(QTreeView& view, ConnectionListModel& model,
                                         QWidget* parent)
    : QWidget(parent), view_(view), model_(model) {
    setObjectName(QStringLiteral("ConnectionFilterBar"));
    txtFilter = new QLineEdit(this);
    txtFilter->setObjectName(QStringLiteral("txtConnectionFilter"));
    txtFilter->setClearButtonEnabled(true);
    txtFilter->setPlaceholderText(
        tr("検索 (アプリケーション・パス・ホスト・ポート・状態)  Ctrl+F"));
    chkHideClosing = new QCheckBox(tr("終了処理中の接続を隠す"), this);
    chkHideClosing->setObjectName(QStringLiteral("chkHideClosing"));
    chkHideClosing->setToolTip(tr("TIME_WAIT などの閉じかけた接続を一覧に出さない"));
    lblCount = new QLabel(this);
    lblCount->setObjectName(QStringLiteral("lblConnectionCount"));
    lblCount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(txtFilter, 1);
    row->addWidget(chkHideClosing);
    row->addWidget(lblCount);

    connect(txtFilter, &QLineEdit::textChanged, this, [this](const QString& text) {
        filter_.text = text;
        applyAll();
    });
    connect(chkHideClosing, &QCheckBox::toggled, this, [this](bool hide) {
        filter_.hideClosing = hide;
        applyAll();
        // Sent after the rows are filtered, so a slot already sees the new counts.
        emit hideClosingChanged(hide);
    });

    // Bound to the window that holds the view at this moment, so the view must already sit in its
    // final window for the shortcut to work there.
    auto* find =
        new QShortcut(QKeySequence::Find, view_.window(), nullptr, nullptr, Qt::WindowShortcut);
    connect(find, &QShortcut::activated, this, [this] {
        txtFilter->setFocus(Qt::ShortcutFocusReason);
        txtFilter->selectAll();
    });
    // Active only while the text box itself has the focus; elsewhere Escape keeps its usual
    // meaning.
    auto* clear = new QShortcut(Qt::Key_Escape, txtFilter, nullptr, nullptr, Qt::WidgetShortcut);
    connect(clear, &QShortcut::activated, txtFilter, &QLineEdit::clear);

    connect(&model_, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) {
                applyRows(first, last);
                showCount();
            });
    // Counted before the removal, while the view can still tell which of these rows are hidden. If
    // rows 2 to 4 go and only row 3 was hidden, hidden_ drops by 1. The label waits for
    // rowsRemoved, since rowCount() still includes them here.
    connect(&model_, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex&, int first, int last) {
                for (int r = first; r <= last; ++r)
                    if (view_.isRowHidden(r, {}))
                        --hidden_;
            });
    connect(&model_, &QAbstractItemModel::rowsRemoved, this, &ConnectionFilterBar::showCount);
    connect(&model_, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
                applyRows(topLeft.row(), bottomRight.row());
                showCount();
            });
    connect(&model_, &QAbstractItemModel::modelReset, this, &ConnectionFilterBar::applyAll);
    connect(&model_, &QAbstractItemModel::layoutChanged, this, &ConnectionFilterBar::applyAll);
    // The label also shows leftOut(), which can change without any row changing.
    connect(&model_, &ConnectionListModel::leftOutChanged, this, &ConnectionFilterBar::showCount);

    view_.installEventFilter(this);
    new TopLineAnchor(view_);
    // Takes in the rows the model held before the signals were connected.
    applyAll();
}

int ConnectionFilterBar::totalCount() const {
    return model_.rowCount();
}

int ConnectionFilterBar::shownCount() const {
    return model_.rowCount() - hidden_;
}

// The early return keeps hidden_ exact: hiding a row that is already hidden must not count it
// twice.
void ConnectionFilterBar::setHidden(int row, bool hide) {
    if (view_.isRowHidden(row, {}) == hide)
        return;
    view_.setRowHidden(row, {}, hide);
    hidden_ += hide ? 1 : -1;
}

void ConnectionFilterBar::applyRows(int first, int last) {
    for (int r = first; r <= last; ++r)
        setHidden(r, !filter_.matches(model_.item(r)));
}

void ConnectionFilterBar::applyAll() {
    // A reset forgets what the view hid; count again from the view itself.
    hidden_ = 0;
    for (int r = 0; r < model_.rowCount(); ++r)
        if (view_.isRowHidden(r, {}))
            ++hidden_;
    // For an empty model the range is 0 to -1 and the loop does not run.
    applyRows(0, model_.rowCount() - 1);
    showCount();
    // The current line may have been hidden; keep a visible one in sight.
    const QModelIndex current = view_.currentIndex();
    if (current.isValid() && !view_.isRowHidden(current.row(), {}))
        view_.scrollTo(current);
}

void ConnectionFilterBar::showCount() {
    lblCount->setText(connectionCountText(shownCount(), totalCount(), model_.leftOut()));
}

// Only moves the current cell and passes the event on, so the same key press then starts the
// view's search in the first column.
bool ConnectionFilterBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &view_ && event->type() == QEvent::KeyPress) {
        // The view's search by typing looks in the current column; a program is looked for
        // by its name, the first column.
        const auto* key = static_cast<QKeyEvent*>(event);
        // "a" and Shift+A count as typing; Ctrl+C and the arrow keys do not.
        const bool typing = !key->text().isEmpty() && key->text().at(0).isPrint() &&
                            !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
        const QModelIndex current = view_.currentIndex();
        // NoUpdate moves the current cell without changing which lines are selected.
        if (typing && current.isValid() && current.column() != 0)
            view_.selectionModel()->setCurrentIndex(current.siblingAtColumn(0),
                                                    QItemSelectionModel::NoUpdate);
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace zw::connections
