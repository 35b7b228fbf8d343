#include "frmAlertHistory.h"
#include "AlertHistory.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace zw::alert {

frmAlertHistory::frmAlertHistory(AlertHistory& history, QWidget* parent)
    : QWidget(parent, Qt::Window), list_(new QTableView(this)) {
    setObjectName(QStringLiteral("frmAlertHistory"));
    setWindowTitle(tr("警告履歴"));
    list_->setObjectName(QStringLiteral("lstAlertHistory"));
    list_->setModel(&history);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setWordWrap(false);
    list_->verticalHeader()->hide();
    list_->verticalHeader()->setDefaultSectionSize(list_->fontMetrics().height() + 6);
    list_->horizontalHeader()->setStretchLastSection(false);
    list_->horizontalHeader()->setSectionResizeMode(AlertHistory::DetailColumn,
                                                    QHeaderView::Stretch);
    for (int c : {int(AlertHistory::TimeColumn), int(AlertHistory::KindColumn),
                  int(AlertHistory::SubjectColumn), int(AlertHistory::UserColumn),
                  int(AlertHistory::CountColumn)})
        list_->horizontalHeader()->setSectionResizeMode(c, QHeaderView::ResizeToContents);

    auto* close = new QPushButton(tr("閉じる(&C)"), this);
    close->setObjectName(QStringLiteral("cmdClose"));
    connect(close, &QPushButton::clicked, this, &QWidget::close);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(close);
    auto* v = new QVBoxLayout(this);
    v->addWidget(list_, 1);
    v->addLayout(buttons);
    resize(760, 360);
}

} // namespace zw::alert
