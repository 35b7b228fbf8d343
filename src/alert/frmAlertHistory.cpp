/*
 * Shows the alert history in a read-only table with a close button. The table reads straight from
 * the model passed in, so new and changed lines appear through the model's signals. Each show runs
 * keepOnScreen(), which centres the window the first time and later only pulls it back into the
 * work area; placed_ tells the two cases apart.
 */
#include "frmAlertHistory.h"
#include "AlertHistory.h"
#include "ScreenFit.h"

#include <QAction>
#include <QCursor>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QTableView>
#include <QVBoxLayout>

namespace zw::alert {

frmAlertHistory::frmAlertHistory(AlertHistory& history, QWidget* parent)
    : QWidget(parent, Qt::Window), list_(new QTableView(this)) {
    setObjectName(QStringLiteral("frmAlertHistory"));
    setWindowTitle(tr("警告履歴"));
    list_->setObjectName(QStringLiteral("lstAlertHistory"));
    // The view does not take ownership of the model.
    list_->setModel(&history);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setWordWrap(false);
    // A path keeps its start and its program's name when the column is narrow.
    list_->setTextElideMode(Qt::ElideMiddle);
    list_->verticalHeader()->hide();
    // The row height follows the font, with 6 pixels to spare.
    list_->verticalHeader()->setDefaultSectionSize(list_->fontMetrics().height() + 6);
    list_->horizontalHeader()->setStretchLastSection(false);
    // This column takes the width that the others, sized to their contents, leave over.
    list_->horizontalHeader()->setSectionResizeMode(AlertHistory::DetailColumn,
                                                    QHeaderView::Stretch);
    for (int c : {int(AlertHistory::TimeColumn), int(AlertHistory::KindColumn),
                  int(AlertHistory::SubjectColumn), int(AlertHistory::UserColumn),
                  int(AlertHistory::CountColumn), int(AlertHistory::LastColumn)})
        list_->horizontalHeader()->setSectionResizeMode(c, QHeaderView::ResizeToContents);

    auto* close = new QPushButton(tr("閉じる(&C)"), this);
    close->setObjectName(QStringLiteral("cmdClose"));
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    auto* escape = new QAction(this);
    escape->setShortcut(QKeySequence(Qt::Key_Escape));
    // Escape works wherever the focus is inside this window, the table included, but not from the
    // parent's own widgets.
    escape->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QAction::triggered, this, &QWidget::close);
    addAction(escape);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(close);
    auto* v = new QVBoxLayout(this);
    v->addWidget(list_, 1);
    v->addLayout(buttons);
    // Wide enough for both times and a path beside them; kept on screen when shown.
    resize(980, 380);
}

void frmAlertHistory::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    keepOnScreen();
}

void frmAlertHistory::keepOnScreen() {
    // A window already placed stays on its own screen. A new one tries the parent's screen, then
    // the one under the cursor, then the primary one.
    QScreen* screen = placed_ ? this->screen() : nullptr;
    if (!screen && parentWidget())
        screen = parentWidget()->screen();
    if (!screen)
        screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    // placed_ is left as it was, so a later show can still place the window for the first time.
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    // Before the window is first mapped its frame is unknown: room for a title bar is kept.
    QRect frame = frameGeometry();
    const QRect inner = geometry();
    // The margins are the thickness of the window's decorations on each side.
    QMargins margins(inner.left() - frame.left(), inner.top() - frame.top(),
                     frame.right() - inner.right(), frame.bottom() - inner.bottom());
    if (margins.isNull()) {
        // A font height of 16 reserves 32 pixels above the contents.
        const int title = fontMetrics().height() * 2;
        margins = QMargins(0, title, 0, 0);
        frame = inner.marginsAdded(margins);
    }
    // Centred before the fitting, which then corrects a frame too large for the area: one 980 wide
    // on a work area of 800 shrinks to 800.
    if (!placed_)
        frame.moveCenter(area.center());
    const QRect fitted = fitInside(frame, area);
    // resize() takes the size without decorations while move() places the frame's corner, so the
    // margins come off the size only.
    resize(fitted.size().shrunkBy(margins));
    move(fitted.topLeft());
    placed_ = true;
}

} // namespace zw::alert
