#include "ConnectionListModel.h"

#include <QStringList>

namespace zw::connections {

int ConnectionListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 0;
}

int ConnectionListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ConnectionListModel::data(const QModelIndex&, int) const { return {}; }

QVariant ConnectionListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    static const QStringList headers = {
        QStringLiteral("アプリケーション"), QStringLiteral("ローカルポート"),
        QStringLiteral("リモートホスト"),   QStringLiteral("リモートポート"),
        QStringLiteral("状態"),             QStringLiteral("パス"),
    };
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= headers.size())
        return {};
    return headers[section];
}

void ConnectionListModel::clear() {
    beginResetModel();
    endResetModel();
}

} // namespace zw::connections
