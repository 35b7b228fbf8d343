#pragma once

#include "UiLanguage.h"

#include <QStringList>
#include <QTranslator>

namespace zw::app {

// The program's own texts in the language of its windows. Japanese is what the sources
// say and needs no catalogue; English comes from zelkwatch_en.qm, looked for in the
// folders in turn. A text the catalogue lacks stays Japanese (Qt falls back to the
// source). Installed into the application for as long as the object lives.
class AppTranslations {
public:
    AppTranslations(UiLanguage language, const QStringList& folders);

    // False when the language needs a catalogue and none of the folders holds it.
    bool speaksLanguage() const { return speaks_; }
    // The catalogue's file, empty when none is loaded.
    QString catalogue() const { return translator_.filePath(); }

private:
    QTranslator translator_;
    bool speaks_ = true;
};

// Where the catalogues are: translations/ beside the executable (a build tree), then the
// installed folder.
QStringList translationFolders(const QString& applicationDir, const QString& installedDir);

} // namespace zw::app
