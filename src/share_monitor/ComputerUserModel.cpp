/*
 * Serves a vector of computer and user pairs to Qt's views as a flat table. Each change to rows_
 * stands between the model's begin and end calls, which attached views need to keep their rows and
 * selections in step.
 */
#include "ComputerUserModel.h"

namespace zw::share_monitor {

int ComputerUserModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is a cell, and cells have no children; reporting rows for one would turn the
    // table into a tree.
    return parent.isValid() ? 0 : int(rows_.size());
}

int ComputerUserModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 2;
}

QVariant ComputerUserModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    const auto& r = rows_[size_t(index.row())];
    return index.column() == 0 ? r.computer : r.user;
}

QVariant ComputerUserModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    if (section == 0)
        return tr("コンピュータ");
    if (section == 1)
        return tr("ユーザ");
    return {};
}

void ComputerUserModel::append(const ComputerUser& row) {
    const int n = int(rows_.size());
    // First and last are inclusive, so n, n announces one new row after the present ones.
    beginInsertRows({}, n, n);
    rows_.push_back(row);
    endInsertRows();
}

void ComputerUserModel::clear() {
    // Clearing an empty list sends no needless reset to the views.
    if (rows_.empty())
        return;
    beginResetModel();
    rows_.clear();
    endResetModel();
}

void ComputerUserModel::removeAt(int row) {
    if (row < 0 || row >= int(rows_.size()))
        return;
    beginRemoveRows({}, row, row);
    rows_.erase(rows_.begin() + row);
    endRemoveRows();
}

} // namespace zw::share_monitor
