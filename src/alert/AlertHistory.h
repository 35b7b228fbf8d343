#pragma once

#include <QAbstractTableModel>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <cstdint>
#include <deque>

namespace zw::alert {

// Which alert: a program that is not registered, or someone on the shares.
enum class AlertKind { Application, Share };

// One line of the history: an alert and how often it came again in its round.
struct AlertRecord {
    QDateTime time; // of its first raising
    AlertKind kind = AlertKind::Application;
    QString subject; // the program or the computer
    QString detail;  // the program's path or the computer's address
    QString user;    // a share session's user
    int count = 1;
    QDateTime last; // of its latest repeat
    bool operator==(const AlertRecord&) const = default;
};

// The alerts of this run, newest first, at most `limit` of them. A share alert's round is
// one monitoring tick; an application alert's is the run of the watch: a repeat of the same
// kind, subject, detail and user within the open round adds to the count of its line instead
// of a new one.
class AlertHistory : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int Limit = 1000;
    enum Column {
        TimeColumn,
        KindColumn,
        SubjectColumn,
        DetailColumn,
        UserColumn,
        CountColumn,
        LastColumn,
        ColumnCount
    };

    explicit AlertHistory(int limit = Limit, QObject* parent = nullptr);

    void add(AlertKind kind, const QString& subject, const QString& detail, const QString& user,
             const QDateTime& time);
    // The count of the open round's line of this alert becomes count (a new line when it has
    // none, first raised at `first`); its latest time becomes `last`.
    void setCount(AlertKind kind, const QString& subject, const QString& detail,
                  const QString& user, int count, const QDateTime& first, const QDateTime& last);
    // The open round of this kind is over: its lines are final, and are handed to
    // roundClosed (oldest first).
    void closeRound(AlertKind kind);
    // Both kinds' rounds, at the end of the run.
    void closeRounds();

    const std::deque<AlertRecord>& records() const { return records_; }
    int limit() const { return limit_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    // The kind as files and the journal say it (not translated); and as the window says it.
    static QString kindName(AlertKind kind);
    static QString kindText(AlertKind kind);

signals:
    void roundClosed(const QList<zw::alert::AlertRecord>& records);

private:
    // Puts a new line on top (the oldest leaves when full) and opens it under key.
    void insertRecord(AlertRecord record, const QString& key);
    // The row of a line by its serial; -1 once it has left the history.
    int rowOf(std::uint64_t serial) const;

    int limit_;
    std::deque<AlertRecord> records_; // newest first
    std::uint64_t nextSerial_ = 0;    // the serial of records_.front() is nextSerial_ - 1
    // The open rounds: folding key -> serial of its line.
    QHash<QString, std::uint64_t> open_[2];
};

} // namespace zw::alert
