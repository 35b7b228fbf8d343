/*
 * Keeps the lines sorted and turns each rebuild of the connection table into row changes that
 * views can follow. updateItems does the main work: it pairs old and new lines by key, then
 * removes, updates in place, moves and inserts, in that order, since each step counts on the rows
 * the one before left. rowByTag_ is derived from items_ and has to be rebuilt by reindexTags when
 * rows or tags change. revision_ rises when the lines change, so a plan prepared earlier can be
 * recognised as stale. A line named by holdLine outlives its connection until it is released and
 * dropEndedLines runs.
 */
#include "ConnectionListModel.h"
#include "ConnectionListMerge.h"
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
        // Ports compare as numbers, so 80 sorts before 443, which text order would reverse. The
        // difference of two port numbers cannot overflow an int.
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
        if (index.column() == 4 && it.ended)
            return QCoreApplication::translate("zw::connections::ConnectionListModel",
                                               EndedStateText.toUtf8().constData());
        return column(it, index.column());
    case Qt::DecorationRole:
        // The provider is called anew for each request, so a slow one would hold up painting.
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
    case EndedRole:
        return it.ended;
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

// Descending turns the test round instead of negating it: equal lines must come before each other
// in neither order, as the sort algorithms require.
bool ConnectionListModel::sortsBefore(const ConnectionItem& a, const ConnectionItem& b) const {
    const int c = compareColumn(a, b, sortColumn_);
    return sortOrder_ == Qt::AscendingOrder ? c < 0 : c > 0;
}

// The tag breaks ties upwards in both orders, since only sortsBefore looks at the direction.
bool ConnectionListModel::linesBefore(const ConnectionItem& a, const ConnectionItem& b) const {
    if (sortsBefore(a, b))
        return true;
    if (sortsBefore(b, a))
        return false;
    return a.tag < b.tag; // table order among equals
}

void ConnectionListModel::sortItems() {
    std::stable_sort(
        items_.begin(), items_.end(),
        [this](const ConnectionItem& a, const ConnectionItem& b) { return linesBefore(a, b); });
    reindexTags();
}

// Lines with tags 4, 0 and -1 give rowByTag_ the values 1, -1, -1, -1, 0: a slot for each tag up
// to the highest, and none for the -1.
void ConnectionListModel::reindexTags() {
    int size = 0;
    for (const ConnectionItem& i : items_)
        size = std::max(size, i.tag + 1);
    rowByTag_.fill(-1, size);
    for (qsizetype r = 0; r < items_.size(); ++r)
        if (items_[r].tag >= 0)
            rowByTag_[items_[r].tag] = int(r);
}

int ConnectionListModel::insertPosition(const ConnectionItem& item) const {
    const auto at = std::upper_bound(
        items_.cbegin(), items_.cend(), item,
        [this](const ConnectionItem& x, const ConnectionItem& y) { return sortsBefore(x, y); });
    return int(at - items_.cbegin());
}

void ConnectionListModel::sort(int column, Qt::SortOrder order) {
    if (column < 0 || column >= ColumnCount)
        return;
    // A prepared plan pairs lines by row, so a new order makes it as stale as new lines would.
    ++revision_;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Read after the signal, because views may make persistent indexes of their own while handling
    // it.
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
    ++revision_;
    beginResetModel();
    items_.clear();
    rowByTag_.clear();
    endResetModel();
}

void ConnectionListModel::setItems(QVector<ConnectionItem> items) {
    ++revision_;
    beginResetModel();
    items_ = std::move(items);
    sortItems();
    endResetModel();
}

QVector<ConnectionItem> ConnectionListModel::updateItems(QVector<ConnectionItem> incoming,
                                                         const ListMerge* prepared) {
    // Nothing left, or nothing shown to keep: a plain clear or fill.
    if (incoming.isEmpty() &&
        (!held_ || std::none_of(items_.cbegin(), items_.cend(),
                                [this](const ConnectionItem& i) { return i.key == *held_; }))) {
        // A held line that is still in the list prevents this: it has to pass through the steps
        // below to stay as an ended one.
        clear();
        return {};
    }
    if (items_.isEmpty()) {
        setItems(std::move(incoming));
        return {};
    }
    ++revision_;
    // revision_ has just gone up, so a plan made at 7 is good when revision_ is now 8. The size is
    // checked too, since match is indexed by row.
    const bool usable =
        prepared && prepared->revision == revision_ - 1 && prepared->match.size() == items_.size();
    const ListMerge plan = usable ? *prepared : planListMerge(items_, incoming);
    QVector<int> match = plan.match;
    QVector<bool> changed = plan.changed;
    // The held line stays when its connection is gone, marked ended.
    constexpr int KeptEnded = -2;
    bool heldEnded = false;
    if (held_)
        for (qsizetype r = 0; r < match.size(); ++r)
            if (match[r] < 0 && items_[r].key == *held_) {
                // KeptEnded is not -1, so the removal below passes over the line. One that had
                // ended in an earlier update is kept as well, but not announced a second time.
                match[r] = KeptEnded;
                heldEnded = !items_[r].ended;
            }

    // Gone lines, a run of neighbours at a time, from the bottom so rows above stay valid.
    for (int last = int(match.size()) - 1; last >= 0;) {
        if (match[last] != -1) {
            --last;
            continue;
        }
        int first = last;
        while (first > 0 && match[first - 1] == -1)
            --first;
        beginRemoveRows({}, first, last);
        items_.remove(first, last - first + 1);
        // match and changed shrink along with items_, so one row number stays good for all three.
        match.remove(first, last - first + 1);
        changed.remove(first, last - first + 1);
        endRemoveRows();
        last = first - 1;
    }

    // Lines that stay take their new texts and tag where they are. A changed tag alone
    // is not shown, so it tells no view.
    QVector<ConnectionKey> resorted; // their sort column's text changed
    int changedFirst = -1;
    // Neighbouring changed rows go out as one range, and end is the first row past it. With rows 3
    // and 4 changed and 5 not, flushChanged(5) announces 3 to 4.
    auto flushChanged = [this, &changedFirst](int end) {
        if (changedFirst < 0)
            return;
        emit dataChanged(index(changedFirst, 0), index(end - 1, ColumnCount - 1));
        changedFirst = -1;
    };
    for (int r = 0; r < int(items_.size()); ++r) {
        ConnectionItem& now = items_[r];
        if (match[r] == KeptEnded) {
            if (now.ended) {
                flushChanged(r);
                continue;
            }
            now.ended = true;
            now.tag = -1; // no slot of TcpConnections holds it any more
            now.state = EndedStateText;
            if (changedFirst < 0)
                changedFirst = r;
            continue;
        }
        ConnectionItem& next = incoming[match[r]];
        const bool shownChange = changed[r];
        // Compared before the swap, while now still has the old text. The key is noted and not the
        // row, because the moves below shift rows.
        if (shownChange && compareColumn(now, next, sortColumn_) != 0)
            resorted.append(next.key);
        // Unchanged texts stay as they are; the caller frees what is handed back.
        now.tag = next.tag;
        if (shownChange)
            std::swap(now, next);
        if (shownChange) {
            if (changedFirst < 0)
                changedFirst = r;
        } else {
            flushChanged(r);
        }
    }
    flushChanged(int(items_.size()));

    // A line whose sort text changed moves to its place among the others.
    for (const ConnectionKey& key : resorted) {
        const auto at = std::find_if(items_.cbegin(), items_.cend(),
                                     [&key](const ConnectionItem& i) { return i.key == key; });
        const int from = int(at - items_.cbegin());
        // Taken out to find its place among the others, then put back, because beginMoveRows has
        // to be called while the rows are still unmoved.
        ConnectionItem moving = items_.takeAt(from);
        const int to = insertPosition(moving);
        items_.insert(from, std::move(moving));
        if (to == from)
            continue;
        // to counts the rows without the moving line, beginMoveRows counts them with it: a move
        // from 1 to 3 passes 4 as the destination, while a move up needs no shift.
        beginMoveRows({}, from, from, {}, to > from ? to + 1 : to);
        items_.move(from, to);
        endMoveRows();
    }

    // New lines in sort order, each run that shares a place inserted at once, from the
    // bottom so places above stay valid.
    QVector<ConnectionItem> added;
    added.reserve(plan.added.size());
    for (int i : plan.added)
        added.append(std::move(incoming[i]));
    std::stable_sort(
        added.begin(), added.end(),
        [this](const ConnectionItem& a, const ConnectionItem& b) { return linesBefore(a, b); });
    // The places refer to the list before any insertion. With places 2, 2 and 5, the line at 5
    // goes in first, then the other two together as rows 2 and 3.
    QVector<int> places;
    places.reserve(added.size());
    for (const ConnectionItem& item : added)
        places.append(insertPosition(item));
    for (int last = int(added.size()) - 1; last >= 0;) {
        int first = last;
        while (first > 0 && places[first - 1] == places[last])
            --first;
        const int at = places[last];
        beginInsertRows({}, at, at + (last - first));
        for (int k = first; k <= last; ++k)
            items_.insert(at + (k - first), std::move(added[k]));
        endInsertRows();
        last = first - 1;
    }
    // Done after the last row change and before heldLineEnded, so a receiver of that signal can
    // already use rowOfTag.
    reindexTags();
    if (heldEnded)
        emit heldLineEnded(endedRowOf(*held_));
    return incoming;
}

// Searched by key, since an ended line has tag -1 and rowOfTag cannot find it.
int ConnectionListModel::endedRowOf(const ConnectionKey& key) const {
    for (qsizetype r = 0; r < items_.size(); ++r)
        if (items_[r].ended && items_[r].key == key)
            return int(r);
    return -1;
}

// A line held until now has to be released through holdLine first, or it stays. Going from the
// bottom keeps the rows still to be visited in place.
void ConnectionListModel::dropEndedLines() {
    for (int r = int(items_.size()) - 1; r >= 0; --r) {
        if (!items_[r].ended || (held_ && items_[r].key == *held_))
            continue;
        ++revision_;
        beginRemoveRows({}, r, r);
        items_.remove(r);
        // The lines below have moved up by one, and the tag index has to agree before views hear
        // that the removal is done.
        reindexTags();
        endRemoveRows();
    }
}

void ConnectionListModel::setLeftOut(const LeftOutRows& leftOut) {
    if (leftOut == leftOut_)
        return;
    leftOut_ = leftOut;
    emit leftOutChanged();
}

void ConnectionListModel::setRemoteHost(int row, const QString& host) {
    if (row < 0 || row >= items_.size() || items_[row].remoteHost == host)
        return;
    // A prepared plan was compared with the old host text, so it must not be used after this.
    ++revision_;
    items_[row].remoteHost = host;
    const QModelIndex i = index(row, 2);
    emit dataChanged(i, i, {Qt::DisplayRole, Qt::ToolTipRole});
}

// A tag past the end of the index gives -1, as do an unused slot and the -1 of an ended line.
int ConnectionListModel::rowOfTag(int tag) const {
    return tag >= 0 && tag < rowByTag_.size() ? rowByTag_[tag] : -1;
}

void ConnectionListModel::setDecorationProvider(
    std::function<QVariant(const ConnectionItem&)> provider) {
    // Icons appear in column 0 alone, so only that column is announced, and only when there are
    // lines to redraw.
    decoration_ = std::move(provider);
    if (!items_.isEmpty())
        emit dataChanged(index(0, 0), index(int(items_.size()) - 1, 0), {Qt::DecorationRole});
}

} // namespace zw::connections
