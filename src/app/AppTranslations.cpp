/*
 * Installs the English catalogue from the first folder where it loads, and leaves Japanese without
 * one.
 */
#include "AppTranslations.h"

#include <QCoreApplication>
#include <QDir>

namespace zw::app {

AppTranslations::AppTranslations(UiLanguage language, const QStringList& folders) {
    if (language == UiLanguage::Japanese)
        return;
    speaks_ = false;
    // The first catalogue that loads ends the search, even if installing it fails; when none
    // loads, speaks_ stays false.
    for (const QString& folder : folders) {
        if (translator_.load(QStringLiteral("zelkwatch_en"), folder)) {
            speaks_ = QCoreApplication::installTranslator(&translator_);
            return;
        }
    }
}

QStringList translationFolders(const QString& applicationDir, const QString& installedDir) {
    return {QDir(applicationDir).filePath(QStringLiteral("translations")), installedDir};
}

} // namespace zw::app
