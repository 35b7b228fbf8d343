#pragma once

#include "TcpConnectionRow.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QVector>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

namespace zw::connections {

struct ListMerge;

// What makes a line the same connection from one rebuild to the next: the kernel's id of
// the socket together with its tuple (the id alone is zero where the system gives none).
struct ConnectionKey {
    std::uint64_t cookie = 0;
    std::array<std::uint8_t, 16> localAddr{};
    std::array<std::uint8_t, 16> remoteAddr{};
    std::uint16_t localPort = 0;
    std::uint16_t remotePort = 0;
    std::uint8_t protocol = 0;
    bool operator==(const ConnectionKey&) const = default;
};
size_t qHash(const ConnectionKey& key, size_t seed = 0) noexcept;

// One line of the connection list.
struct ConnectionItem {
    QString text;         // program file name, or "Unknown"
    QString localPort;    // decimal
    QString remoteHost;   // host name, dotted address or the placeholder
    QString remotePort;   // decimal
    QString state;        // state name
    QString path;         // full program path, or empty
    int tag = 0;          // index of the row in TcpConnections
    QString iconName;     // the desktop's icon of the program; empty when it has none
    ConnectionKey key;    // the connection's identity across rebuilds
    bool closing = false; // a TCP state on the way to closed (FIN_WAIT1 .. TIME_WAIT)
    bool ended = false;   // the held line whose connection has left the table; tag -1
    bool operator==(const ConnectionItem&) const = default;
};

// The state column of a line whose connection has ended while the user held it selected.
inline const QString EndedStateText =
    QStringLiteral(QT_TRANSLATE_NOOP("zw::connections::ConnectionListModel", "終了"));

// The connection list: one row per TCP or UDP connection that is not listening, kept sorted.
class ConnectionListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    static constexpr int ColumnCount = 6;
    enum Role {
        TagRole = Qt::UserRole + 1, // int: the index in TcpConnections
        IconNameRole,               // QString
        EndedRole,                  // bool: the line's connection has ended (shown greyed)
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
    // Makes the list the given lines as a change of the one shown: lines of the same
    // connection (key) stay where they are with their new texts and tag, gone ones are
    // removed and new ones inserted in sort order, so views keep selection and scrolling.
    // Gives back the lines it no longer needs, for the caller to free off the UI thread.
    // prepared: the pairing planned elsewhere (planListMerge against items() at revision());
    // ignored when the lines changed since.
    QVector<ConnectionItem> updateItems(QVector<ConnectionItem> items,
                                        const ListMerge* prepared = nullptr);
    // Counts every change of the lines.
    quint64 revision() const { return revision_; }
    const QVector<ConnectionItem>& items() const { return items_; }
    const ConnectionItem& item(int row) const { return items_.at(row); }
    void setRemoteHost(int row, const QString& host);
    // The row whose item holds this tag; -1 when none does.
    int rowOfTag(int tag) const;

    // The line the user holds (the selected one). When its connection leaves the table it
    // stays, marked ended, until it is no longer held, so the selection never passes on to
    // another connection.
    void holdLine(std::optional<ConnectionKey> key) { held_ = key; }
    // Removes the ended lines that are not held (any more).
    void dropEndedLines();
    const std::optional<ConnectionKey>& heldLine() const { return held_; }
    // The row of an ended line of this connection; -1 when there is none.
    int endedRowOf(const ConnectionKey& key) const;

    // What the list's bound left out of the table this list was built from.
    void setLeftOut(const LeftOutRows& leftOut);
    const LeftOutRows& leftOut() const { return leftOut_; }

signals:
    // The held line's connection has left the table; the line now shows it ended.
    void heldLineEnded(int row);
    void leftOutChanged();

public:
    // The small icon of a line (a QIcon from the widget side); none when unset.
    void setDecorationProvider(std::function<QVariant(const ConnectionItem&)> provider);

private:
    void sortItems();
    void reindexTags();
    // Where a line goes among the current ones: after those that sort before or equal.
    int insertPosition(const ConnectionItem& item) const;
    // By the sort column alone, and with the table order among equals.
    bool sortsBefore(const ConnectionItem& a, const ConnectionItem& b) const;
    bool linesBefore(const ConnectionItem& a, const ConnectionItem& b) const;

    QVector<ConnectionItem> items_;
    QVector<int> rowByTag_; // by tag (a slot of TcpConnections): the row, or -1
    quint64 revision_ = 0;
    int sortColumn_ = 0;
    Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
    std::function<QVariant(const ConnectionItem&)> decoration_;
    std::optional<ConnectionKey> held_;
    LeftOutRows leftOut_;
};

// The six column texts of a line, in column order.
QStringList itemColumns(const ConnectionItem& item);

} // namespace zw::connections
