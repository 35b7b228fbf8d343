#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// Shared pieces of the fuzz targets: a scratch folder for readers that take a path, and a
// check that stops the run with a message (a finding) when a property does not hold.

#define ZW_FUZZ_CHECK(cond)                                                                        \
    do {                                                                                           \
        if (!(cond)) {                                                                             \
            std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, #cond);       \
            std::abort();                                                                          \
        }                                                                                          \
    } while (false)

namespace zw::fuzz {

inline QByteArray bytesOf(const std::uint8_t* data, std::size_t size) {
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

// One folder for the whole run, removed at exit.
inline QString scratchDir() {
    static const QTemporaryDir dir;
    return dir.path();
}

inline QString scratchFile(const QString& name) {
    return scratchDir() + QLatin1Char('/') + name;
}

inline void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ZW_FUZZ_CHECK(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ZW_FUZZ_CHECK(f.write(bytes) == bytes.size());
}

// Reads a size-prefixed piece of the input: the next byte gives the length (0..255).
class Cursor {
public:
    Cursor(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool empty() const { return off_ >= size_; }
    std::uint8_t byte() { return off_ < size_ ? data_[off_++] : 0; }
    QByteArray chunk() {
        const std::size_t want = byte();
        const std::size_t n = want < size_ - off_ ? want : size_ - off_;
        QByteArray out(reinterpret_cast<const char*>(data_ + off_), qsizetype(n));
        off_ += n;
        return out;
    }
    QByteArray rest() {
        QByteArray out(reinterpret_cast<const char*>(data_ + off_), qsizetype(size_ - off_));
        off_ = size_;
        return out;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t off_ = 0;
};

} // namespace zw::fuzz
