#include "UiLanguage.h"

#include <QList>

namespace zw::app {
namespace {

// "en", "en_GB.UTF-8" and "en@quot" name English; the language is what comes before
// the territory, the codeset and the modifier.
bool isEnglish(const QByteArray& locale) {
    qsizetype end = 0;
    while (end < locale.size() && locale[end] != '_' && locale[end] != '.' && locale[end] != '@')
        ++end;
    return locale.left(end).toLower() == "en";
}

bool isCLocale(const QByteArray& locale) {
    return locale.isEmpty() || locale == "C" || locale == "POSIX" || locale.startsWith("C.");
}

} // namespace

UiLanguage uiLanguage(const std::function<QByteArray(const char*)>& env) {
    QByteArray locale;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        locale = env(name);
        if (!locale.isEmpty())
            break;
    }
    // As gettext does: the C locale asks for the program's own texts, whatever LANGUAGE says.
    if (isCLocale(locale))
        return UiLanguage::Japanese;
    for (const QByteArray& entry : env("LANGUAGE").split(':'))
        if (!entry.isEmpty())
            return isEnglish(entry) ? UiLanguage::English : UiLanguage::Japanese;
    return isEnglish(locale) ? UiLanguage::English : UiLanguage::Japanese;
}

} // namespace zw::app
