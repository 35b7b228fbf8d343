/*
 * Keeps the alerts as a table model, newest in front, and folds repeats within an open round into
 * one line. Rows shift with each insertion, so a line is found again by its serial, which stays
 * the same: open_ maps a folding key to a serial and rowOf() turns that into the present row.
 * Closing a round ends the folding and passes copies of its lines on, while the lines themselves
 * stay in the table.
 */
#include "AlertHistory.h"

#include <algorithm>

namespace zw::alert {
namespace {

// The null character between the parts keeps "ab", "c" apart from "a", "bc". The kind is not part
// of the key because each kind has its own hash.
QString foldingKey(const QString& subject, const QString& detail, const QString& user) {
    return subject + QChar(0) + detail + QChar(0) + user;
}

} // namespace

// A limit below 1 becomes 1, so that insertRecord() does not remove a line from an empty deque.
AlertHistory::AlertHistory(int limit, QObject* parent)
    : QAbstractTableModel(parent), limit_(std::max(1, limit)) {}

QString AlertHistory::kindName(AlertKind kind) {
    return kind == AlertKind::Share ? QStringLiteral("共有アクセス")
                                    : QStringLiteral("アプリケーション");
}

QString AlertHistory::kindText(AlertKind kind) {
    return kind == AlertKind::Share ? tr("共有アクセス") : tr("アプリケーション");
}

int AlertHistory::rowOf(std::uint64_t serial) const {
    // Serials in the deque are consecutive: with nextSerial_ at 10, serial 9 is row 0 and serial 7
    // is row 2. A line that has left gives a distance of at least records_.size().
    const std::uint64_t back = nextSerial_ - 1 - serial;
    return back < records_.size() ? int(back) : -1;
}

void AlertHistory::add(AlertKind kind, const QString& subject, const QString& detail,
                       const QString& user, const QDateTime& time) {
    QHash<QString, std::uint64_t>& open = open_[int(kind)];
    const QString key = foldingKey(subject, detail, user);
    if (const auto it = open.constFind(key); it != open.constEnd()) {
        // The limit can push a line out while its key is still open. The repeat then becomes a new
        // line, and insertRecord() replaces the old serial under the key.
        if (const int row = rowOf(*it); row >= 0) {
            AlertRecord& r = records_[std::size_t(row)];
            ++r.count;
            r.last = time;
            // The line keeps its row on a repeat, so only the two neighbouring columns that
            // changed are announced.
            emit dataChanged(index(row, CountColumn), index(row, LastColumn));
            return;
        }
    }
    insertRecord({time, kind, subject, detail, user, 1, time}, key);
}

void AlertHistory::setCount(AlertKind kind, const QString& subject, const QString& detail,
                            const QString& user, int count, const QDateTime& first,
                            const QDateTime& last) {
    QHash<QString, std::uint64_t>& open = open_[int(kind)];
    const QString key = foldingKey(subject, detail, user);
    if (const auto it = open.constFind(key); it != open.constEnd()) {
        if (const int row = rowOf(*it); row >= 0) {
            AlertRecord& r = records_[std::size_t(row)];
            // The count is replaced, not added to, so the caller passes the total for the round.
            r.count = count;
            r.last = last;
            emit dataChanged(index(row, CountColumn), index(row, LastColumn));
            return;
        }
    }
    insertRecord({first, kind, subject, detail, user, count, last}, key);
}

void AlertHistory::insertRecord(AlertRecord record, const QString& key) {
    // The oldest line goes before the new one comes, so the size never passes limit_, and each
    // change has its own begin and end call as views expect.
    if (int(records_.size()) >= limit_) {
        const int last = int(records_.size()) - 1;
        beginRemoveRows({}, last, last);
        records_.pop_back();
        endRemoveRows();
    }
    QHash<QString, std::uint64_t>& open = open_[int(record.kind)];
    beginInsertRows({}, 0, 0);
    records_.push_front(std::move(record));
    // The serial has to advance with every push_front, or rowOf() would point at the wrong lines.
    open.insert(key, nextSerial_++);
    endInsertRows();
}

void AlertHistory::closeRound(AlertKind kind) {
    QHash<QString, std::uint64_t>& open = open_[int(kind)];
    if (open.isEmpty())
        return;
    QList<std::uint64_t> serials = open.values();
    // Cleared before the signal, so that an alert added by a receiver starts a new round.
    open.clear();
    // QHash has no useful order; serials grow with each new line, so ascending order is oldest
    // first.
    std::sort(serials.begin(), serials.end());
    QList<AlertRecord> closed;
    closed.reserve(serials.size());
    for (const std::uint64_t serial : serials)
        if (const int row = rowOf(serial); row >= 0)
            closed.append(records_[std::size_t(row)]);
    // No signal is sent when all lines of the round have already left the history.
    if (!closed.isEmpty())
        emit roundClosed(closed);
}

void AlertHistory::closeRounds() {
    closeRound(AlertKind::Application);
    closeRound(AlertKind::Share);
}

int AlertHistory::rowCount(const QModelIndex& parent) const {
    // Lines of a table have no children, so a valid parent has no rows.
    return parent.isValid() ? 0 : int(records_.size());
}

int AlertHistory::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant AlertHistory::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(records_.size()))
        return {};
    const AlertRecord& r = records_[std::size_t(index.row())];
    if (role == Qt::TextAlignmentRole && index.column() == CountColumn)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    // The tooltip gives the same text as the cell, which helps where the view elides it.
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    switch (index.column()) {
    case TimeColumn:
        return r.time.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
    case KindColumn:
        return kindText(r.kind);
    case SubjectColumn:
        return r.subject;
    case DetailColumn:
        return r.detail;
    case UserColumn:
        return r.user;
    case CountColumn:
        return r.count;
    case LastColumn:
        return r.last.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
    default:
        return {};
    }
}

QVariant AlertHistory::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case TimeColumn:
        return tr("時刻");
    case KindColumn:
        return tr("種類");
    case SubjectColumn:
        return tr("アプリケーション / コンピュータ");
    case DetailColumn:
        return tr("パス / アドレス");
    case UserColumn:
        return tr("ユーザ");
    case CountColumn:
        return tr("回数");
    case LastColumn:
        return tr("最後");
    default:
        return {};
    }
}

} // namespace zw::alert
