#include "frmApp.h"
#include "AppDictionary.h"

#include <QAction>
#include <QCloseEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace zw::connections {

frmApp::frmApp(AppDictionary& list, QWidget* parent) : QWidget(parent), list_(list) {
    setObjectName(QStringLiteral("frmApp"));
    setWindowTitle(tr("アプリケーションリスト(*.exe)ビューワ"));
    setAttribute(Qt::WA_DeleteOnClose);
    rtxtAppList = new QPlainTextEdit(this);
    rtxtAppList->setObjectName(QStringLiteral("rtxtAppList"));
    rtxtAppList->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Entries hold no tabs: Tab goes on to the buttons, as in the other windows.
    rtxtAppList->setTabChangesFocus(true);
    cmdOK = new QPushButton(QStringLiteral("Ok"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdNG = new QPushButton(tr("キャンセル"), this);
    cmdNG->setObjectName(QStringLiteral("cmdNG"));

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdNG);
    auto* v = new QVBoxLayout(this);
    v->addWidget(rtxtAppList, 1);
    v->addLayout(buttons);
    resize(420, 360);

    connect(cmdOK, &QPushButton::clicked, this, &frmApp::accept);
    connect(cmdNG, &QPushButton::clicked, this, &QWidget::close);
    // Esc is the cancel button, from any control of the window.
    auto* cancel = new QAction(this);
    cancel->setShortcut(QKeySequence(Qt::Key_Escape));
    cancel->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(cancel, &QAction::triggered, cmdNG, &QPushButton::click);
    addAction(cancel);
    load();
}

void frmApp::load() {
    ensureAppListFile(QFileInfo(list_.defaultFile()).absolutePath());
    rtxtAppList->setPlainText(appListViewerText(readAppListRecords(list_.listFile())));
}

void frmApp::accept() {
    writeAppListViewerText(list_.listFile(), rtxtAppList->toPlainText());
    list_.WriteCache2(QString()); // reload only
    close();
}

void frmApp::unload() {
    unloading_ = true;
    close();
}

void frmApp::closeEvent(QCloseEvent* event) {
    // Closing the window by its frame is a cancel: the main window comes back as well.
    if (!unloading_ && showMain)
        showMain();
    event->accept();
}

} // namespace zw::connections
