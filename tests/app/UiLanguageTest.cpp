/*
 * Checks which of two languages is picked from the locale variables, and that Qt's own dialogs
 * then show their texts in it. The choice reads its variables through a callback, so the tests
 * feed it a map in place of the process environment. The dialog tests first build a QtTranslations
 * object, then create the widget and read the texts off its buttons and label. They depend on Qt's
 * catalogue files and skip themselves when the probe finds none.
 */
#include "app/UiLanguage.h"
#include "app/QtTranslations.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPushButton>
#include <gtest/gtest.h>

#include <map>
#include <string>

using namespace zw::app;

namespace {

using Environment = std::map<std::string, QByteArray>;

// A name missing from the map comes back as a null QByteArray, one mapped to "" as an empty but
// non-null one. Both count as unset: with LC_ALL "" and LC_MESSAGES "en_US.UTF-8" the answer is
// English.
UiLanguage languageOf(const Environment& env) {
    return uiLanguage([&env](const char* name) {
        const auto it = env.find(name);
        return it == env.end() ? QByteArray() : it->second;
    });
}

// Only the Japanese qtbase catalogue is probed; its presence is taken to mean that the whole
// package is installed.
bool haveQtCatalogues() {
    const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    return QFile::exists(dir + "/qtbase_ja.qm");
}

// GTEST_SKIP returns from the function it stands in, so this must be a macro used directly in a
// test body. In a helper function it would leave just the helper, and the test would run on
// without catalogues.
#define REQUIRE_QT_CATALOGUES()                                                                    \
    if (!haveQtCatalogues())                                                                       \
    GTEST_SKIP() << "Qt's translations (qt6-translations-l10n) are not installed"

} // namespace

TEST(UiLanguage, EnglishOnlyWhenTheUsersFirstLanguageIsEnglish) {
    constexpr auto Ja = UiLanguage::Japanese;
    constexpr auto En = UiLanguage::English;
    struct Case {
        const char* what;
        Environment env;
        UiLanguage language;
    };
    // Japanese is the fallback for whatever is not English. For "::en_GB:ja" with a Japanese LANG,
    // the two empty entries are passed over and en_GB decides; for "fr:en" the first entry is
    // French, so the later "en" no longer counts and the answer is Japanese.
    const Case cases[] = {
        {"no locale at all", {}, Ja},
        {"Japanese", {{"LANG", "ja_JP.UTF-8"}}, Ja},
        {"American English", {{"LANG", "en_US.UTF-8"}}, En},
        {"British English without codeset", {{"LANG", "en_GB"}}, En},
        {"English without territory", {{"LANG", "en"}}, En},
        {"English with a modifier", {{"LANG", "en_IE@euro"}}, En},
        {"another language", {{"LANG", "de_DE.UTF-8"}}, Ja},
        {"a language whose code begins like English", {{"LANG", "eo.UTF-8"}}, Ja},
        {"C", {{"LANG", "C"}}, Ja},
        {"POSIX", {{"LANG", "POSIX"}}, Ja},
        {"C.UTF-8", {{"LANG", "C.UTF-8"}}, Ja},
        {"LC_ALL before LANG", {{"LC_ALL", "en_US.UTF-8"}, {"LANG", "ja_JP.UTF-8"}}, En},
        {"LC_ALL=C before LANG", {{"LC_ALL", "C.UTF-8"}, {"LANG", "en_US.UTF-8"}}, Ja},
        {"LC_MESSAGES before LANG", {{"LC_MESSAGES", "en_US.UTF-8"}, {"LANG", "ja_JP.UTF-8"}}, En},
        {"LC_ALL before LC_MESSAGES",
         {{"LC_ALL", "ja_JP.UTF-8"}, {"LC_MESSAGES", "en_US.UTF-8"}},
         Ja},
        {"an empty LC_ALL counts as unset",
         {{"LC_ALL", ""}, {"LC_MESSAGES", "en_US.UTF-8"}, {"LANG", "ja_JP.UTF-8"}},
         En},
        {"LANGUAGE's first entry before the locale",
         {{"LANGUAGE", "en_US:ja"}, {"LANG", "ja_JP.UTF-8"}},
         En},
        {"LANGUAGE with Japanese first", {{"LANGUAGE", "ja:en"}, {"LANG", "en_US.UTF-8"}}, Ja},
        {"LANGUAGE with another language first",
         {{"LANGUAGE", "fr:en"}, {"LANG", "en_US.UTF-8"}},
         Ja},
        {"LANGUAGE's empty entries are skipped",
         {{"LANGUAGE", "::en_GB:ja"}, {"LANG", "ja_JP.UTF-8"}},
         En},
        {"an empty LANGUAGE leaves it to the locale",
         {{"LANGUAGE", ""}, {"LANG", "en_US.UTF-8"}},
         En},
        {"the C locale ignores LANGUAGE", {{"LANGUAGE", "en_US:en"}, {"LC_ALL", "C.UTF-8"}}, Ja},
        {"POSIX ignores LANGUAGE", {{"LANGUAGE", "en"}, {"LANG", "POSIX"}}, Ja},
        {"LANGUAGE without any locale", {{"LANGUAGE", "en"}}, Ja},
    };
    for (const Case& c : cases)
        EXPECT_EQ(languageOf(c.env), c.language) << c.what;
}

// A real message box, as the program's confirmations show it.
TEST(QtTranslations, MessageBoxButtonsSpeakTheUsersLanguage) {
    REQUIRE_QT_CATALOGUES();
    struct Case {
        const char* lang;
        const char* yes;
        const char* no;
    };
    const Case cases[] = {
        {"ja_JP.UTF-8", "はい(&Y)", "いいえ(&N)"},
        {"C.UTF-8", "はい(&Y)", "いいえ(&N)"},
        {"en_US.UTF-8", "&Yes", "&No"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lang);
        // Declared before the box, so it is destroyed after it, and built anew in each round so
        // that one language's texts are gone before the next is loaded.
        const QtTranslations qtTexts(languageOf({{"LANG", c.lang}}));
        ASSERT_TRUE(qtTexts.speaksLanguage());
        QMessageBox box(QMessageBox::Question, QStringLiteral("Zelk_PC監視2"),
                        QStringLiteral("ログをクリアしますか"), QMessageBox::Yes | QMessageBox::No);
        box.show();
        EXPECT_EQ(box.button(QMessageBox::Yes)->text(), QString::fromUtf8(c.yes));
        EXPECT_EQ(box.button(QMessageBox::No)->text(), QString::fromUtf8(c.no));
        box.close();
    }
}

// Qt's own file dialog, the one the log's save uses where the desktop offers none.
TEST(QtTranslations, SaveDialogSpeaksTheUsersLanguage) {
    REQUIRE_QT_CATALOGUES();
    struct Case {
        UiLanguage language;
        const char* save;
        const char* fileName;
    };
    const Case cases[] = {
        {UiLanguage::Japanese, "保存(&S)", "ファイル名(&N):"},
        {UiLanguage::English, "&Save", "File &name:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.save);
        const QtTranslations qtTexts(c.language);
        ASSERT_TRUE(qtTexts.speaksLanguage());
        QFileDialog dialog;
        // The texts are looked up among the dialog's child widgets, which exist only when Qt draws
        // the dialog itself. The option has to be set before the dialog is shown.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.show();
        const auto* buttons = dialog.findChild<QDialogButtonBox*>();
        ASSERT_NE(buttons, nullptr);
        const QPushButton* save = buttons->button(QDialogButtonBox::Save);
        ASSERT_NE(save, nullptr);
        EXPECT_EQ(save->text(), QString::fromUtf8(c.save));
        // The label is found by the object name Qt gives it inside its own dialog, so a Qt that
        // renames it fails at the null check below and not with a crash.
        const auto* label = dialog.findChild<QLabel*>(QStringLiteral("fileNameLabel"));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), QString::fromUtf8(c.fileName));
        dialog.close();
    }
}
