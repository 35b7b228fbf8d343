/*
 * Checks that the English catalogue matches the texts in the sources and that the program falls
 * back to Japanese where it has no English. A small XML reader turns a .ts file into a map keyed
 * by context and source text, which is compared with a freshly updated copy and with what the
 * application really shows. The real translation tools are run as child processes, and a test that
 * needs a missing one is skipped. Loaded translations act on the whole application, so each
 * AppTranslations object must live exactly as long as its language is wanted.
 */
#include "app/AppTranslations.h"
#include "app/UiLanguage.h"

#include "support/TempDir.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

#include <map>
#include <utility>

using namespace zw;
using zw::test::TempDir;

namespace {

// The paths in these macros are string literals supplied by the build.
const QString SourceDir = QStringLiteral(ZW_SOURCE_DIR);
const QString TreeCatalogue = SourceDir + QStringLiteral("/translations/zelkwatch_en.ts");
const QString BuiltCatalogues = QStringLiteral(ZW_TRANSLATIONS_DIR);

struct Entry {
    QString translation;
    bool finished = false;
};
// (context, source) -> its English.
using Catalogue = std::map<std::pair<QString, QString>, Entry>;

// A file that cannot be opened gives an empty map, which is why callers check the tree's catalogue
// for emptiness before relying on it.
Catalogue readCatalogue(const QString& path) {
    Catalogue out;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return out;
    QXmlStreamReader xml(&f);
    // Context and source are remembered across elements, because a .ts file names the context once
    // before its messages and puts each source before its translation.
    QString context;
    QString source;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("name")) {
            context = xml.readElementText();
        } else if (xml.name() == QLatin1String("source")) {
            source = xml.readElementText();
        } else if (xml.name() == QLatin1String("translation")) {
            // The attribute has to be read first: readElementText() moves the reader on to the end
            // tag, where the attributes are gone.
            const QString type = xml.attributes().value(QLatin1String("type")).toString();
            Entry e;
            e.translation = xml.readElementText();
            // "vanished" and "obsolete" entries are no texts of the program any more.
            if (type == QLatin1String("vanished") || type == QLatin1String("obsolete"))
                continue;
            // An entry with type="unfinished" or with empty text stays in the map but is not
            // finished, so callers can tell "no English yet" from "not in the catalogue".
            e.finished = type.isEmpty() && !e.translation.isEmpty();
            out[{context, source}] = e;
        }
    }
    // A parse error also ends the loop, since atEnd() is then true. Without this check a damaged
    // file would pass for a short catalogue.
    EXPECT_FALSE(xml.hasError()) << path.toStdString() << ": " << xml.errorString().toStdString();
    return out;
}

QString describe(const std::pair<QString, QString>& key) {
    return key.first + QStringLiteral(": \"") + key.second + QLatin1Char('"');
}

// Runs a program; its exit code, -1 when it could not start or did not end.
int run(const QString& program, const QStringList& args, const QProcessEnvironment& env = {}) {
    // With no environment given, the child inherits that of the test. Its error output is
    // forwarded, so a tool's own message appears beside the failed check.
    QProcess p;
    if (!env.isEmpty())
        p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(program, args);
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit)
        return -1;
    return p.exitCode();
}

// A macro and not a function, because GTEST_SKIP returns from the function it stands in, which has
// to be the test body.
#define REQUIRE_TOOL(path)                                                                         \
    do {                                                                                           \
        if (!QFileInfo(path).isExecutable())                                                       \
            GTEST_SKIP() << (path).toStdString() << " is missing (Debian: qt6-l10n-tools)";        \
    } while (false)

} // namespace

// The sources' texts as lupdate finds them today, with the same command the developers
// run, against the catalogue in the tree: every text in tr() has its English, and the
// catalogue holds nothing the sources no longer say.
TEST(EnglishCatalogue, HasEveryTextOfTheSourcesTranslated) {
    const QString lupdate = QStringLiteral(ZW_LUPDATE);
    REQUIRE_TOOL(lupdate);
    const Catalogue tree = readCatalogue(TreeCatalogue);
    ASSERT_FALSE(tree.empty()) << TreeCatalogue.toStdString();

    TempDir dir;
    const QString scratch = dir.file(QStringLiteral("zelkwatch_en.ts"));
    // The update script rewrites the file it is given, so it works on a copy and the catalogue in
    // the tree stays as it is.
    ASSERT_TRUE(QFile::copy(TreeCatalogue, scratch));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Makes the script use the same lupdate that was checked above.
    env.insert(QStringLiteral("LUPDATE"), lupdate);
    ASSERT_EQ(run(SourceDir + QStringLiteral("/scripts/update-translations"), {scratch}, env), 0);
    const Catalogue fresh = readCatalogue(scratch);

    // The comparison runs both ways: a key found just in the fresh copy is a text not yet taken
    // over, and a key found just in the tree is a text the sources have dropped. The English is
    // checked on the fresh entries, so new texts count as well.
    for (const auto& [key, entry] : fresh) {
        EXPECT_TRUE(tree.count(key))
            << "not in translations/zelkwatch_en.ts (run scripts/update-translations): "
            << describe(key).toStdString();
        EXPECT_TRUE(entry.finished) << "no English for " << describe(key).toStdString();
    }
    for (const auto& [key, entry] : tree)
        EXPECT_TRUE(fresh.count(key))
            << "no longer in the sources (run scripts/update-translations): "
            << describe(key).toStdString();
}

// The catalogue the build made, loaded as the program loads it: every text reads in
// English, placeholders kept.
TEST(EnglishCatalogue, TheBuiltCatalogueSpeaksEveryEntry) {
    // Has to stay alive through the loop, because translate() looks in the translations installed
    // at that moment.
    const app::AppTranslations english(app::UiLanguage::English, {BuiltCatalogues});
    ASSERT_TRUE(english.speaksLanguage()) << BuiltCatalogues.toStdString();
    const Catalogue tree = readCatalogue(TreeCatalogue);
    ASSERT_FALSE(tree.empty());
    for (const auto& [key, entry] : tree) {
        const QByteArray context = key.first.toUtf8();
        const QByteArray source = key.second.toUtf8();
        const QString shown = QCoreApplication::translate(context.constData(), source.constData());
        // Unfinished entries are not compared, as the source text is shown for them. The
        // placeholder check below still applies to them.
        if (entry.finished) {
            EXPECT_EQ(shown, entry.translation) << describe(key).toStdString();
        }
        // Presence is compared, not number: a "%1" used once in the source and twice in the
        // English passes, while a missing or added one fails.
        for (const char* placeholder : {"%1", "%2", "\n", "&"}) {
            EXPECT_EQ(shown.count(QLatin1String(placeholder)) > 0,
                      key.second.count(QLatin1String(placeholder)) > 0)
                << placeholder << " in " << describe(key).toStdString();
        }
    }
}

// A text the catalogue lacks, or whose English is not yet written, shows in Japanese,
// never empty: the build's lrelease keeps an unfinished entry out of the catalogue.
TEST(EnglishCatalogue, AnUntranslatedTextStaysJapanese) {
    const QString lrelease = QStringLiteral(ZW_LRELEASE);
    REQUIRE_TOOL(lrelease);
    TempDir dir;
    // Three cases are prepared: one text with English, one unfinished, and a third, 終了(&X), that
    // is not in the file at all. In XML the ampersand is written &amp;, so the lookups below use a
    // plain &.
    dir.write(
        QStringLiteral("zelkwatch_en.ts"),
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE TS>\n"
        "<TS version=\"2.1\" language=\"en\" sourcelanguage=\"ja\">\n<context>\n"
        "<name>zw::shell::frmMain</name>\n"
        "<message><source>開始(&amp;R)</source><translation>&amp;Start</translation></message>\n"
        "<message><source>停止(&amp;E)</source>"
        "<translation type=\"unfinished\"></translation></message>\n"
        "</context>\n</TS>\n");
    // The .qm goes into the same folder under the catalogue's name, where AppTranslations is told
    // to look.
    ASSERT_EQ(run(lrelease, {QStringLiteral("-silent"), dir.file(QStringLiteral("zelkwatch_en.ts")),
                             QStringLiteral("-qm"), dir.file(QStringLiteral("zelkwatch_en.qm"))}),
              0);
    const app::AppTranslations english(app::UiLanguage::English, {dir.path()});
    ASSERT_TRUE(english.speaksLanguage());
    EXPECT_EQ(QCoreApplication::translate("zw::shell::frmMain", "開始(&R)"), "&Start");
    EXPECT_EQ(QCoreApplication::translate("zw::shell::frmMain", "停止(&E)"), "停止(&E)");
    EXPECT_EQ(QCoreApplication::translate("zw::shell::frmMain", "終了(&X)"), "終了(&X)");
}

TEST(AppTranslations, JapaneseNeedsNoCatalogueAndEnglishIsLookedForInTurn) {
    // Stands for a folder without any catalogue. Each block below ends the life of its
    // translations, so that one case cannot colour the next.
    TempDir empty;
    {
        // Japanese is the language of the sources, so it counts as spoken with no file loaded,
        // even though the folder given holds an English catalogue.
        const app::AppTranslations japanese(app::UiLanguage::Japanese, {BuiltCatalogues});
        EXPECT_TRUE(japanese.speaksLanguage());
        EXPECT_TRUE(japanese.catalogue().isEmpty());
        EXPECT_EQ(QCoreApplication::translate("zw::shell::frmMain", "開始(&R)"), "開始(&R)");
    }
    {
        // The first folder has nothing to offer, so the search must go on to the second; the path
        // of the loaded file shows where it ended.
        const app::AppTranslations english(app::UiLanguage::English,
                                           {empty.path(), BuiltCatalogues});
        ASSERT_TRUE(english.speaksLanguage());
        EXPECT_EQ(QFileInfo(english.catalogue()).absolutePath(),
                  QFileInfo(BuiltCatalogues).absoluteFilePath());
    }
    {
        // With no catalogue found, the object reports failure but texts still show in Japanese.
        const app::AppTranslations missing(app::UiLanguage::English, {empty.path()});
        EXPECT_FALSE(missing.speaksLanguage());
        EXPECT_EQ(QCoreApplication::translate("zw::shell::frmMain", "開始(&R)"), "開始(&R)");
    }
    // The folder beside the program comes first, with "/translations" added, and the system folder
    // follows as given. The order matters because folders are searched in turn.
    EXPECT_EQ(
        app::translationFolders(QStringLiteral("/opt/zw"), QStringLiteral("/usr/share/t")),
        (QStringList{QStringLiteral("/opt/zw/translations"), QStringLiteral("/usr/share/t")}));
}
