/*
 * Holds computer and user pairs and presents them as a two-column table. Changes go through
 * append, clear and removeAt, which notify the views, while rows() lets other code read the pairs
 * without model indexes.
 */
#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <vector>

namespace zw::share_monitor {

struct ComputerUser {
    QString computer;
    QString user;
    bool operator==(const ComputerUser&) const = default;
};

// Two columns, "コンピュータ" and "ユーザ": the session list and the disconnect queue.
class ComputerUserModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    void append(const ComputerUser& row);
    void clear();
    void removeAt(int row);
    // This is the live vector, so references and iterators into it may not survive append, clear
    // or removeAt.
    const std::vector<ComputerUser>& rows() const { return rows_; }

private:
    std::vector<ComputerUser> rows_;
};

} // namespace zw::share_monitor
