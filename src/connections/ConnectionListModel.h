#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <QVector>

#include <functional>

namespace zw::connections {

// One line of the connection list.
struct ConnectionItem {
    QString text;       // program file name, or "Unknown"
    QString localPort;  // decimal
    QString remoteHost; // host name, dotted address or the placeholder
    QString remotePort; // decimal
    QString state;      // state name
    QString path;       // full program path, or empty
    int tag = 0;        // index of the row in TcpConnections
    QString iconName;   // the desktop's icon of the program; empty when it has none
    bool operator==(const ConnectionItem&) const = default;
};

// The connection list: one row per TCP or UDP connection that is not listening, kept sorted.
class ConnectionListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    static constexpr int ColumnCount = 6;
    enum Role {
        TagRole = Qt::UserRole + 1, // int: the index in TcpConnections
        IconNameRole,               // QString
    };

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    // Sorting by the program name ascending is what the list starts with; the
    // header may choose another column.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    void clear();
    // Replaces every line; the lines are put in the current sort order.
    void setItems(QVector<ConnectionItem> items);
    const QVector<ConnectionItem>& items() const { return items_; }
    const ConnectionItem& item(int row) const { return items_.at(row); }
    void setRemoteHost(int row, const QString& host);
    // The row whose item holds this tag; -1 when none does.
    int rowOfTag(int tag) const;

    // The small icon of a line (a QIcon from the widget side); none when unset.
    void setDecorationProvider(std::function<QVariant(const ConnectionItem&)> provider);

private:
    void sortItems();

    QVector<ConnectionItem> items_;
    QHash<int, int> rowByTag_;
    int sortColumn_ = 0;
    Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
    std::function<QVariant(const ConnectionItem&)> decoration_;
};

// The six column texts of a line, in column order.
QStringList itemColumns(const ConnectionItem& item);

} // namespace zw::connections
