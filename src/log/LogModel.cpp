/*
 * Backs a Qt list view with a string list: every change is wrapped in the begin/end calls views
 * rely on to stay in step.
 */
#include "LogModel.h"

namespace zw::log {

int LogModel::rowCount(const QModelIndex& parent) const {
    // A flat list: a valid parent is a row, which has no children.
    return parent.isValid() ? 0 : int(lines_.size());
}

QVariant LogModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    // The tooltip repeats the line, so one too wide for the view can still be read whole.
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
        return lines_.at(index.row());
    return {};
}

void LogModel::append(const QString& line) {
    const int row = int(lines_.size());
    beginInsertRows({}, row, row);
    lines_.append(line);
    endInsertRows();
}

void LogModel::reset(const QStringList& lines) {
    beginResetModel();
    lines_ = lines;
    endResetModel();
}

} // namespace zw::log
