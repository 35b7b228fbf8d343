#pragma once

#include <QByteArray>
#include <QString>

namespace zw::reporting {

// DIR/zelkwatch.prom, replaced whole on every write: the text goes to a hidden file beside
// it (not matched by the textfile collector's "*.prom") that is then renamed over it, so
// a reader never sees half a file.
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
    QByteArray pathBytes_;
    QByteArray tempBytes_;
};

} // namespace zw::reporting
