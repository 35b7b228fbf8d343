#pragma once

#include "UiLanguage.h"

#include <QTranslator>

namespace zw::app {

// Qt's own texts (the buttons of message boxes, the file dialog) in the language of
// the program's windows, from the catalogues Qt installs (Debian: qt6-translations-l10n).
// Installed into the application for as long as the object lives (QTranslator removes
// itself when it ends).
class QtTranslations {
public:
    explicit QtTranslations(UiLanguage language);

    // False when Qt's catalogue for the language is missing: Qt then speaks English.
    bool speaksLanguage() const { return speaks_; }

private:
    QTranslator translator_;
    bool speaks_ = true;
};

} // namespace zw::app
