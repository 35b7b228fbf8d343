#pragma once

#include <QByteArray>
#include <QString>

namespace zw::reporting {

// DIR/zelkwatch.prom, replaced whole on every write: the text goes to a new hidden file of a
// random name beside it (not matched by the textfile collector's "*.prom") that is then
// renamed over it, so a reader never sees half a file. Run as root, a folder that another
// user may write is refused (Failed), as the data folder is.
class MetricsFile {
public:
    enum class Result { Written, NoFolder, Failed };

    explicit MetricsFile(QString dir);

    Result write(const QByteArray& text);
    QString path() const { return path_; }
    const QString& dir() const { return dir_; }

private:
    QString dir_;
    QString path_;
    QByteArray dirBytes_;
};

} // namespace zw::reporting
