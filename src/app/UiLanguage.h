#pragma once

#include <QByteArray>
#include <functional>

namespace zw::app {

// The languages the windows speak: Japanese is the program's own, English is for users
// whose first language is English.
enum class UiLanguage { Japanese, English };

// The user's language as gettext finds it: the message locale is LC_ALL, else
// LC_MESSAGES, else LANG (the first that is set and not empty); LANGUAGE's first entry
// takes precedence over it, except in the C locale (C, POSIX, C.UTF-8 or none at all),
// which asks for no language and so gets Japanese. env reads one environment variable
// (empty when unset).
UiLanguage uiLanguage(const std::function<QByteArray(const char*)>& env);

} // namespace zw::app
