// Renders the menu entry of an unpacked package the way a desktop menu finds it: the
// icon by its theme name through the hicolor theme, beside the entry's name.
// Usage: zw_icon_preview ROOT SIZE OUT.png

#include <QApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QSettings>
#include <QTextStream>
#include <QWidget>

// Exit status 2 means a wrong argument count, 1 a missing icon or an image that could not be
// written, 0 a saved image.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    QTextStream err(stderr);
    // The program name counts as an argument, so three user arguments make four.
    if (args.size() != 4) {
        err << "usage: zw_icon_preview ROOT SIZE OUT.png\n";
        return 2;
    }
    const QString root = args[1];
    const int size = args[2].toInt();

    QSettings entry(root + QStringLiteral("/usr/share/applications/zelkwatch.desktop"),
                    QSettings::IniFormat);
    entry.beginGroup(QStringLiteral("Desktop Entry"));
    const QString iconName = entry.value(QStringLiteral("Icon")).toString();
    const QString name = entry.value(QStringLiteral("Name[ja]")).toString();
    const QString english = entry.value(QStringLiteral("Name")).toString();

    // The search paths are replaced before the lookup, so an icon the running system has in its
    // own theme folders cannot stand in for one the package lacks.
    QIcon::setThemeSearchPaths({root + QStringLiteral("/usr/share/icons")});
    QIcon::setThemeName(QStringLiteral("hicolor"));
    const QIcon icon = QIcon::fromTheme(iconName);
    if (icon.isNull()) {
        err << "no icon named " << iconName << " in the hicolor theme under " << root << "\n";
        return 1;
    }

    QWidget item;
    item.setAutoFillBackground(true);
    item.setStyleSheet(QStringLiteral("background: #f4f4f4; color: #202020;"));
    auto* layout = new QHBoxLayout(&item);
    // Margins, gap and text grow with the icon. For SIZE 128 the margins are 32 with 64 on the
    // right, the gap is 36 and the text 25 pixels high; for 48 the text would be 9, so the floor
    // of 12 applies.
    layout->setContentsMargins(size / 4, size / 4, size / 2, size / 4);
    layout->setSpacing(size / 4 + 4);
    auto* picture = new QLabel(&item);
    picture->setPixmap(icon.pixmap(QSize(size, size)));
    layout->addWidget(picture);
    auto* text = new QLabel(QStringLiteral("<b>%1</b><br>%2").arg(name, english), &item);
    QFont font = text->font();
    font.setPixelSize(std::max(12, size / 5));
    text->setFont(font);
    layout->addWidget(text);
    item.adjustSize();
    // grab() renders the widget without showing it, and save() picks the image format from the
    // file suffix.
    if (!item.grab().save(args[3])) {
        err << "cannot write " << args[3] << "\n";
        return 1;
    }
    return 0;
}
