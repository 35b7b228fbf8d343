/*
 * Keeps log lines in one string list for Qt views; rows are added at the end or replaced whole, so
 * a row keeps its number until a reset.
 */
#pragma once

#include <QAbstractListModel>
#include <QStringList>

namespace zw::log {

// The lines of the on-screen event log, oldest first.
class LogModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    void append(const QString& line);
    void reset(const QStringList& lines);
    // A reference to the live list: a later append or reset shows through it.
    const QStringList& lines() const { return lines_; }
    int count() const { return int(lines_.size()); }

private:
    QStringList lines_;
};

} // namespace zw::log
