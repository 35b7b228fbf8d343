#include "QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>

namespace zw::app {

QtTranslations::QtTranslations(UiLanguage language) {
    // Qt's own texts are English; its English catalogue is empty and does not load.
    if (language == UiLanguage::English)
        return;
    // Every Qt module the program uses (Core, Gui, Widgets, Network, DBus) is in qtbase; the
    // qt_ja bundle would also need the catalogue of every other module to be there.
    speaks_ = translator_.load(QStringLiteral("qtbase_ja"),
                               QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
              QCoreApplication::installTranslator(&translator_);
}

} // namespace zw::app
