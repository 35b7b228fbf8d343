/*
 * Picks an icon for each line from its path and icon name, looking up a name only once and keeping
 * the result in byName_ for later lines.
 */
#include "ConnectionIcons.h"

#include <QApplication>
#include <QFileInfo>
#include <QStyle>

#include <memory>

namespace zw::connections {

ConnectionIcons::ConnectionIcons() {
    QStyle* style = QApplication::style();
    PicQuestion = style->standardIcon(QStyle::SP_MessageBoxQuestion);
    genericProgram = QIcon::fromTheme(QStringLiteral("application-x-executable"),
                                      style->standardIcon(QStyle::SP_FileIcon));
}

QIcon ConnectionIcons::icon(const ConnectionItem& item) {
    if (item.path.isEmpty())
        return PicQuestion;
    if (item.iconName.isEmpty())
        return genericProgram;
    auto it = byName_.find(item.iconName);
    if (it == byName_.end()) {
        QIcon icon = genericProgram;
        const QFileInfo file(item.iconName);
        if (file.isAbsolute()) {
            if (file.isFile())
                icon = QIcon(item.iconName);
        } else if (QIcon::hasThemeIcon(item.iconName)) {
            icon = QIcon::fromTheme(item.iconName);
        }
        // A name that leads to no file or theme icon is kept too, with the generic icon, so it is
        // not looked up again.
        it = byName_.insert(item.iconName, icon);
    }
    return *it;
}

void ConnectionIcons::install(ConnectionListModel& model) {
    // Shared because std::function copies its callable: the copies then use one cache, which lives
    // as long as the provider.
    auto icons = std::make_shared<ConnectionIcons>();
    model.setDecorationProvider(
        [icons](const ConnectionItem& item) { return QVariant::fromValue(icons->icon(item)); });
}

} // namespace zw::connections
