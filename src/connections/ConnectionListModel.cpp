#include "ConnectionListModel.h"
#include "ConnectionMonitor.h"

#include <QCoreApplication>
#include <QStringList>

#include <algorithm>

namespace zw::connections {
namespace {

const QString& column(const ConnectionItem& item, int c) {
    switch (c) {
    case 0:
        return item.text;
    case 1:
        return item.localPort;
    case 2:
        return item.remoteHost;
    case 3:
        return item.remotePort;
    case 4:
        return item.state;
    default:
        return item.path;
    }
}

int compareColumn(const ConnectionItem& a, const ConnectionItem& b, int c) {
    switch (c) {
    case 1:
        return a.localPort.toInt() - b.localPort.toInt();
    case 3:
        return a.remotePort.toInt() - b.remotePort.toInt();
    default: {
        const QString& x = column(a, c);
        const QString& y = column(b, c);
        // Like the list control: letter case does not order, except to break a tie.
        const int folded = x.compare(y, Qt::CaseInsensitive);
        return folded != 0 ? folded : x.compare(y, Qt::CaseSensitive);
    }
    }
}

} // namespace

QStringList itemColumns(const ConnectionItem& item) {
    return {item.text, item.localPort, item.remoteHost, item.remotePort, item.state, item.path};
}

int ConnectionListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(items_.size());
}

int ConnectionListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ConnectionListModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const ConnectionItem& it = items_.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        // The placeholder stays as it is in the application log; the list shows it translated.
        if (index.column() == 2 && it.remoteHost == ResolvingPlaceholder)
            return QCoreApplication::translate("zw::connections::ConnectionListModel",
                                               ResolvingPlaceholder.toUtf8().constData());
        return column(it, index.column());
    case Qt::DecorationRole:
        if (index.column() == 0 && decoration_)
            return decoration_(it);
        return {};
    case Qt::TextAlignmentRole:
        if (index.column() == 1 || index.column() == 3)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    case TagRole:
        return it.tag;
    case IconNameRole:
        return it.iconName;
    default:
        return {};
    }
}

QVariant ConnectionListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    const QStringList headers = {
        tr("アプリケーション"), tr("ローカルポート"), tr("リモートホスト"),
        tr("リモートポート"),   tr("状態"),           tr("パス"),
    };
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= headers.size())
        return {};
    return headers[section];
}

void ConnectionListModel::sortItems() {
    const int by = sortColumn_;
    const bool ascending = sortOrder_ == Qt::AscendingOrder;
    std::stable_sort(items_.begin(), items_.end(),
                     [by, ascending](const ConnectionItem& a, const ConnectionItem& b) {
                         const int c = compareColumn(a, b, by);
                         if (c != 0)
                             return ascending ? c < 0 : c > 0;
                         return a.tag < b.tag; // table order among equals
                     });
    rowByTag_.clear();
    for (qsizetype r = 0; r < items_.size(); ++r)
        rowByTag_.insert(items_[r].tag, int(r));
}

void ConnectionListModel::sort(int column, Qt::SortOrder order) {
    if (column < 0 || column >= ColumnCount)
        return;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    QVector<int> tags;
    for (const QModelIndex& i : before)
        tags << items_.at(i.row()).tag;
    sortColumn_ = column;
    sortOrder_ = order;
    sortItems();
    QModelIndexList after;
    for (qsizetype k = 0; k < before.size(); ++k)
        after << index(rowOfTag(tags[k]), before[k].column());
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void ConnectionListModel::clear() {
    if (items_.isEmpty())
        return;
    beginResetModel();
    items_.clear();
    rowByTag_.clear();
    endResetModel();
}

void ConnectionListModel::setItems(QVector<ConnectionItem> items) {
    beginResetModel();
    items_ = std::move(items);
    sortItems();
    endResetModel();
}

void ConnectionListModel::setRemoteHost(int row, const QString& host) {
    if (row < 0 || row >= items_.size() || items_[row].remoteHost == host)
        return;
    items_[row].remoteHost = host;
    const QModelIndex i = index(row, 2);
    emit dataChanged(i, i, {Qt::DisplayRole, Qt::ToolTipRole});
}

int ConnectionListModel::rowOfTag(int tag) const {
    return rowByTag_.value(tag, -1);
}

void ConnectionListModel::setDecorationProvider(
    std::function<QVariant(const ConnectionItem&)> provider) {
    decoration_ = std::move(provider);
    if (!items_.isEmpty())
        emit dataChanged(index(0, 0), index(int(items_.size()) - 1, 0), {Qt::DecorationRole});
}

} // namespace zw::connections
