/*
 * Checks the cache dictionary of host names against real files in a temporary directory. The
 * fixture writes a settings file, builds a dictionary on it and on dns.ini, and counts the calls
 * of a stub resolver, so that a hit and a miss can be told apart. Cases preload a cache, ask with
 * CheckDictionary, save with WriteCache and compare the entries or the exact bytes on disk. A
 * preloaded file is written before make(), since the entries are expected without any further load
 * call.
 */
#include "share_monitor/CDictionary.h"

#include "support/TempDir.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QSettings>
#include <gtest/gtest.h>

using namespace zw::share_monitor;
using zw::test::TempDir;

namespace {

class CDictionaryTest : public ::testing::Test {
protected:
    // The per-user store of the test, never the real user's. A new file each time: QSettings
    // keeps what it read of a file for the whole process.
    QSettings& store(const QByteArray& ini = {}) {
        // The file is written before the QSettings is made, so that its first read finds the keys.
        // Assigning settings destroys the QSettings of the previous call: a reference from an
        // earlier store() dangles after the next store() or make().
        const QString name = QStringLiteral("user%1.conf").arg(++stores);
        dir.write(name, ini);
        settings = std::make_unique<QSettings>(dir.file(name), QSettings::IniFormat);
        return *settings;
    }
    std::unique_ptr<CDictionary> make(const QByteArray& ini = {}) {
        return std::make_unique<CDictionary>(store(ini), dir.path(), [this](const QString& a) {
            ++lookups;
            return a == QLatin1String("10.0.0.9") ? QStringLiteral("new.lan") : a;
        });
    }
    void cacheFile(const QByteArray& bytes) { dir.write(QStringLiteral("dns.ini"), bytes); }
    QByteArray linesOf(int n) {
        QByteArray b;
        for (int i = 0; i < n; ++i)
            b += "10.1." + QByteArray::number(i / 256) + "." + QByteArray::number(i % 256) + ",h" +
                 QByteArray::number(i) + "\r\n";
        return b;
    }

    // Declared before settings and so destroyed after it.
    TempDir dir;
    std::unique_ptr<QSettings> settings;
    int lookups = 0;
    int stores = 0;
};

} // namespace

TEST_F(CDictionaryTest, MaxSizeFromTheStore) {
    struct Case {
        const char* setting; // null: missing
        int maxSize;
    };
    // 1000 is the default for a missing key only. Text that is no number, or a value outside the
    // signed 16-bit range such as 32768, gives 0 instead. Halves round to the even neighbour: 12.5
    // becomes 12 and 13.5 becomes 14.
    const Case cases[] = {{nullptr, 1000},    {"250", 250},     {"abc", 0},
                          {"40000", 0},       {"32767", 32767}, {"32768", 0},
                          {"-32768", -32768}, {"12.5", 12},     {"13.5", 14},
                          {"1e3", 1000},      {"", 0}};
    for (const Case& c : cases) {
        const QByteArray ini =
            c.setting ? QByteArray("[dns]\nMaxSize=") + c.setting + "\n" : QByteArray();
        EXPECT_EQ(make(ini)->MaxSize(), c.maxSize) << (c.setting ? c.setting : "missing");
    }
}

TEST_F(CDictionaryTest, AFullCacheAnswersButKeepsNothing) {
    // 1000 lines fill the default MaxSize exactly, so the next miss finds no room.
    cacheFile(linesOf(1000));
    auto d = make();
    const auto before = d->entries();
    EXPECT_EQ(d->CheckDictionary(QStringLiteral("10.0.0.9")), QStringLiteral("new.lan"));
    EXPECT_EQ(d->entries(), before);
    // A hit neither looks up nor moves the entry.
    EXPECT_EQ(d->CheckDictionary(QStringLiteral("10.1.0.5")), QStringLiteral("h5"));
    EXPECT_EQ(lookups, 1);
    EXPECT_EQ(d->entries(), before);
}

TEST_F(CDictionaryTest, ALoadBeyondMaxSizeIsCutAtTheFirstMiss) {
    cacheFile(linesOf(10));
    auto d = make("[dns]\nMaxSize=4\n");
    EXPECT_EQ(d->count(), 10); // no bound while loading
    // The miss cuts the ten entries from the back to four, h0 to h3. The new answer finds the
    // cache full and is not kept.
    d->CheckDictionary(QStringLiteral("10.0.0.9"));
    EXPECT_EQ(d->count(), 4);
    EXPECT_EQ(d->entries().back(),
              (CDictionary::Entry{QStringLiteral("10.1.0.3"), QStringLiteral("h3")}));
}

TEST_F(CDictionaryTest, MaxSizeZeroOrNegativeEmptiesTheCacheAtTheFirstMiss) {
    // "x" is no number and counts as 0, while -3 stays negative. Both must behave alike: a hit
    // leaves the three entries, the first miss drops them and still returns its answer.
    for (const QByteArray& size : {QByteArray("x"), QByteArray("-3")}) {
        cacheFile(linesOf(3));
        auto d = make("[dns]\nMaxSize=" + size + "\n");
        EXPECT_EQ(d->CheckDictionary(QStringLiteral("10.1.0.1")), QStringLiteral("h1"));
        EXPECT_EQ(d->count(), 3);
        EXPECT_EQ(d->CheckDictionary(QStringLiteral("10.0.0.9")), QStringLiteral("new.lan"));
        EXPECT_EQ(d->count(), 0);
    }
}

TEST_F(CDictionaryTest, FailedLookUpsAreCachedToo) {
    auto d = make();
    EXPECT_EQ(d->CheckDictionary(QStringLiteral("10.0.0.1")), QStringLiteral("10.0.0.1"));
    // The unresolved address was stored with itself as the name, so asking again is a hit and
    // lookups stays at 1.
    EXPECT_EQ(d->CheckDictionary(QStringLiteral("10.0.0.1")), QStringLiteral("10.0.0.1"));
    EXPECT_EQ(lookups, 1);
}

TEST_F(CDictionaryTest, TheFirstOfDuplicateLinesWinsAndIsWrittenOnce) {
    cacheFile("10.0.0.1,first\r\n10.0.0.2,two\r\n10.0.0.1,second\r\n");
    auto d = make();
    EXPECT_EQ(d->CheckDictionary(QStringLiteral("10.0.0.1")), QStringLiteral("first"));
    ASSERT_TRUE(d->WriteCache());
    EXPECT_EQ(dir.read(QStringLiteral("dns.ini")),
              QByteArray("10.0.0.1,first\r\n10.0.0.2,two\r\n"));
}

TEST_F(CDictionaryTest, WriteCacheKeepsFileOrderThenMisses) {
    // The input mixes LF and CRLF, a blank line, blanks around fields, a quoted comma and a line
    // without a name. Written back, line ends are CRLF, the blank line is gone, quotes stay where
    // the comma needs them, and the lone address gets an empty second field.
    cacheFile("10.0.0.5,e\n10.0.0.3,c\r\n\r\n  10.0.0.4 , \"d, the host\" \r\n10.0.0.7\r\n");
    auto d = make();
    ASSERT_TRUE(d->WriteCache());
    EXPECT_EQ(dir.read(QStringLiteral("dns.ini")),
              QByteArray("10.0.0.5,e\r\n10.0.0.3,c\r\n10.0.0.4,\"d, the host\"\r\n10.0.0.7,\r\n"));
    // Misses are appended in the order they were asked, not sorted: .9 comes before .8.
    d->CheckDictionary(QStringLiteral("10.0.0.9"));
    d->CheckDictionary(QStringLiteral("10.0.0.8"));
    ASSERT_TRUE(d->WriteCache());
    EXPECT_TRUE(dir.read(QStringLiteral("dns.ini"))
                    .endsWith("10.0.0.7,\r\n10.0.0.9,new.lan\r\n10.0.0.8,10.0.0.8\r\n"));
}

TEST_F(CDictionaryTest, TheLocalFileIsCreatedButNeverOverwrittenAndFilenameIsFollowed) {
    auto d = make();
    EXPECT_TRUE(dir.exists(QStringLiteral("dns.ini")));
    EXPECT_EQ(d->fileName(), dir.file(QStringLiteral("dns.ini")));

    // The second dictionary gets Filename, so it must load from and save to that file. dns.ini
    // already exists by then and has to keep its bytes.
    dir.write(QStringLiteral("other/cache.txt"), "10.9.9.9,elsewhere\r\n");
    cacheFile("10.0.0.1,local\r\n");
    auto e = make("[dns]\nFilename=" + dir.file(QStringLiteral("other/cache.txt")).toUtf8() + "\n");
    EXPECT_EQ(e->CheckDictionary(QStringLiteral("10.9.9.9")), QStringLiteral("elsewhere"));
    EXPECT_EQ(lookups, 0);
    EXPECT_EQ(dir.read(QStringLiteral("dns.ini")), QByteArray("10.0.0.1,local\r\n"));
    e->CheckDictionary(QStringLiteral("10.0.0.9"));
    ASSERT_TRUE(e->WriteCache());
    EXPECT_EQ(dir.read(QStringLiteral("other/cache.txt")),
              QByteArray("10.9.9.9,elsewhere\r\n10.0.0.9,new.lan\r\n"));
}

TEST_F(CDictionaryTest, CommaSeparatedInputRule) {
    struct Case {
        const char* line;
        QStringList fields;
    };
    // Blanks are trimmed outside quotes and kept inside. Text between a closing quote and the next
    // comma is dropped, an unclosed quote runs to the end of the line, and a trailing comma yields
    // one more, empty field.
    const Case cases[] = {
        {"a,b", {QStringLiteral("a"), QStringLiteral("b")}},
        {"  a  ,  b  ", {QStringLiteral("a"), QStringLiteral("b")}},
        {"\"a,b\" , c", {QStringLiteral("a,b"), QStringLiteral("c")}},
        {"\" spaced \",x", {QStringLiteral(" spaced "), QStringLiteral("x")}},
        {"\"x\"junk,y", {QStringLiteral("x"), QStringLiteral("y")}},
        {"\"open", {QStringLiteral("open")}},
        {"a", {QStringLiteral("a")}},
        {"a,", {QStringLiteral("a"), QString()}},
        {"a,b,c", {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CDictionary::readFields(QString::fromLatin1(c.line)), c.fields) << c.line;
}

TEST_F(CDictionaryTest, AHundredThousandLines) {
    cacheFile(linesOf(100000));
    QElapsedTimer t;
    t.start();
    auto d = make();
    // No miss occurs in this case, so MaxSize never cuts the load and the file comes back byte for
    // byte.
    EXPECT_EQ(d->count(), 100000);
    EXPECT_LT(t.elapsed(), 5000);
    EXPECT_EQ(d->CheckDictionary(QStringLiteral("10.1.255.255")), QStringLiteral("h65535"));
    ASSERT_TRUE(d->WriteCache());
    EXPECT_EQ(dir.read(QStringLiteral("dns.ini")), linesOf(100000));
}

TEST_F(CDictionaryTest, RandomBytesLoadAndWriteBackReadably) {
    // The bytes differ from run to run, so the checks below state properties of the result, not
    // fixed contents.
    QByteArray noise(64 * 1024, '\0');
    auto* rng = QRandomGenerator::global();
    for (char& c : noise)
        c = char(rng->bounded(256));
    cacheFile(noise);
    auto d = make();
    const auto loaded = d->entries();
    EXPECT_GT(loaded.size(), 0u);
    // Whatever was loaded is written as one line per entry, each of at most two fields.
    ASSERT_TRUE(d->WriteCache());
    const QString written = QString::fromUtf8(dir.read(QStringLiteral("dns.ini")));
    ASSERT_TRUE(written.endsWith(QStringLiteral("\r\n")));
    // The last line end is chopped first, or split() would add an empty string and the count would
    // be one too high.
    const QStringList lines = written.chopped(2).split(QStringLiteral("\r\n"));
    EXPECT_EQ(lines.size(), qsizetype(loaded.size()));
    for (const QString& line : lines) {
        EXPECT_FALSE(line.contains(QLatin1Char('\n')) || line.contains(QLatin1Char('\r')));
        EXPECT_LE(CDictionary::readFields(line).size(), 2);
    }
    EXPECT_LE(make()->count(), int(loaded.size()));
}

TEST_F(CDictionaryTest, HostileHostNamesCannotAddLines) {
    // Built without make() because this case needs its own resolver, one that answers with line
    // ends, commas and quotes.
    auto d = std::make_unique<CDictionary>(store(), dir.path(), [](const QString&) {
        return QStringLiteral("evil.lan\r\n10.0.0.66,bank.example, \"x\"");
    });
    d->CheckDictionary(QStringLiteral("10.0.0.1"));
    ASSERT_TRUE(d->WriteCache());
    EXPECT_EQ(dir.read(QStringLiteral("dns.ini")),
              QByteArray("10.0.0.1,\"evil.lan\\x0D\\x0A10.0.0.66,bank.example, \\x22x\\x22\"\r\n"));
    // The escapes are undone on loading: one entry comes back, with exactly the text the resolver
    // gave.
    auto back = make();
    ASSERT_EQ(back->count(), 1);
    EXPECT_EQ(back->entries()[0].second,
              QStringLiteral("evil.lan\r\n10.0.0.66,bank.example, \"x\""));
}
