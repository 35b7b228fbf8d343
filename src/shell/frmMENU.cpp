/*
 * Builds two context menus, one for the tray icon and one for the connection list, and exposes
 * their actions as members. It connects no signals: the code that uses the menus hooks the actions
 * and pops the menus up. The object owns both menus.
 */
#include "frmMENU.h"

#include "connections/ConnectionActions.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>

namespace zw::shell {
namespace {

// The pop-up menu's captions are the connection actions' own.
QString captionOf(const QString& caption) {
    // Looks the text up in the translation context of the connection actions, so one translation
    // serves both places. A caption without a translation comes back unchanged.
    return QCoreApplication::translate("zw::connections::ConnectionActions",
                                       caption.toUtf8().constData());
}

} // namespace

frmMENU::frmMENU(QObject* parent) : QObject(parent) {
    // A menu has no QObject parent of ours that is a widget; it is deleted in the destructor.
    mnuTray = new QMenu(QStringLiteral("ViewMenu"));
    mnuTray->setObjectName(QStringLiteral("mnuTray"));
    // The menu owns the action that addAction() makes, so the members are plain pointers, valid as
    // long as the menu.
    auto add = [this](const char* name, const QString& caption) {
        QAction* a = mnuTray->addAction(caption);
        a->setObjectName(QString::fromLatin1(name));
        return a;
    };
    mnuAbout = add("mnuAbout", tr("Zelk_PC監視2を開く(&O)"));
    mnuTool = add("mnuTool", tr("TOOL@ZELKを開く(&T)"));
    mnuAlertHistory = add("mnuAlertHistory", tr("警告履歴を開く(&H)"));
    mnuLine = mnuTray->addSeparator();
    mnuLine->setObjectName(QStringLiteral("mnuLine"));
    mnuEnd = add("mnuEnd", tr("Zelk_PC監視2を終了する(&X)"));
    mnuLine2 = mnuTray->addSeparator();
    mnuLine2->setObjectName(QStringLiteral("mnuLine2"));
    mnuweb = add("mnuweb", tr("Zelk Development Webサイト(&W)"));
    mnuVer = add("mnuVer", tr("バージョン情報(&A)"));

    PopMenu = new QMenu(QStringLiteral("PopMenu"));
    PopMenu->setObjectName(QStringLiteral("PopMenu"));
    auto addPop = [this](const char* name, const QString& caption) {
        QAction* a = PopMenu->addAction(caption);
        a->setObjectName(QString::fromLatin1(name));
        return a;
    };
    CloseConnection = addPop("CloseConnection", captionOf(connections::CloseConnectionCaption));
    CloseProgram = addPop("CloseProgram", captionOf(connections::CloseProgramCaption));
    AppListAdd = addPop("AppListAdd", captionOf(connections::AppListAddCaption));
    openProperties = addPop("openProperties", captionOf(connections::OpenPropertiesCaption));
}

frmMENU::~frmMENU() {
    // Deleting a menu deletes its actions and separators too, so no action is deleted by hand.
    delete mnuTray;
    delete PopMenu;
}

} // namespace zw::shell
