#include "shell/Startup.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace zw::shell;
using zw::test::TempDir;

TEST(UptimeText, ShowsTheLastTwoDigitsOfEachField) {
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "00:00:00"},
        {3723000, "01:02:03"},
        {((5 * 24 + 3) * 3600 + 4 * 60 + 5) * 1000LL, "23:04:05"},
        // Past 24.8 days a 32-bit tick count turns negative; the 64-bit clock does not.
        {30LL * 24 * 3600 * 1000 + 999, "20:00:00"},
        {999, "00:00:00"},
    };
    for (const auto& [ms, text] : cases)
        EXPECT_EQ(UptimeText(ms),
                  QStringLiteral("Windows起動の経過時間 ") + QString::fromUtf8(text))
            << ms;
}

TEST(Manifest, Has21LinesAndNoFinalLineEnd) {
    const QByteArray text = manifestText("zelkwatch");
    const auto lines = text.split('\n');
    ASSERT_EQ(lines.size(), 21);
    for (int i = 0; i < 20; ++i)
        EXPECT_TRUE(lines[i].endsWith('\r')) << i;
    EXPECT_EQ(lines[0], "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r");
    EXPECT_EQ(lines[3], "  name=\"zelkwatch.exe\"\r");
    EXPECT_EQ(lines[7], "<description></description>\r");
    EXPECT_EQ(lines[15], "      publicKeyToken=\"6595b64144ccf1df\"\r");
    EXPECT_EQ(lines[20], "</assembly>");
}

TEST(Manifest, IsWrittenOnceAndNeverWhereItCannotBe) {
    TempDir dir;
    EXPECT_EQ(WriteManifest(dir.path(), "zelkwatch"), ManifestResult::Written);
    EXPECT_EQ(dir.read("zelkwatch.exe.MANIFEST"), manifestText("zelkwatch"));
    EXPECT_EQ(WriteManifest(dir.path(), "zelkwatch"), ManifestResult::AlreadyThere);
    EXPECT_EQ(WriteManifest(dir.file("no/such/folder"), "zelkwatch"), ManifestResult::CannotWrite);
}

TEST(ShowAtStart, ShowsForOneOrForNoNumber) {
    const std::pair<const char*, bool> cases[] = {{"1", true},   {"", true},    {"abc", true},
                                                  {" 1 ", true}, {"1.0", true}, {"0", false},
                                                  {"2", false},  {"-1", false}, {"0.5", false}};
    for (const auto& [text, shown] : cases)
        EXPECT_EQ(showAtStart(QString::fromUtf8(text)), shown) << text;
}
