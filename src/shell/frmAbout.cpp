#include "frmAbout.h"
#include "AppInfo.h"
#include "TrayIcons.h"

#include <QDesktopServices>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace zw::shell {

QString frmAbout::caption() {
    return tr("%1 （ﾊﾞｰｼﾞｮﾝ情報）").arg(shownProductName());
}

// Joins the parts without padding: 2, 0 and 5 give the product name followed by " Version.2.0.5".
QString frmAbout::versionLine() {
    return shownProductName() + QStringLiteral(" Version.") + QString::number(VersionMajor) +
           QLatin1Char('.') + QString::number(VersionMinor) + QLatin1Char('.') +
           QString::number(VersionRevision);
}

frmAbout::frmAbout(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmAbout"));
    // close() deletes the object, so it has to be created with new, and whoever keeps a pointer to
    // it needs one that notices the deletion.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(caption());

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setPixmap(trayIcon(TrayIcon::BuiltIn).pixmap(64, 64));

    lblVersion = new QLabel(versionLine(), this);
    lblVersion->setObjectName(QStringLiteral("lblVersion"));
    // The size is scaled from the label's own font, so 10 pt becomes 13 pt and the desktop's font
    // setting still counts.
    QFont big = lblVersion->font();
    big.setPointSizeF(big.pointSizeF() * 1.3);
    big.setBold(true);
    lblVersion->setFont(big);

    auto* terms = new QLabel(tr("このソフトウェアは無保証です。\n利用により生じたいかな"
                                "る損害についても責任を負いません。"),
                             this);
    terms->setObjectName(QStringLiteral("lblTerms"));
    auto* rights = new QLabel(QStringLiteral("Copyright (C) zelkwatch developers"), this);
    rights->setObjectName(QStringLiteral("lblRights"));

    auto* news = new QLabel(tr("最新情報"), this);
    auto* url = new QLabel(QStringLiteral("URL"), this);
    Label2 = new QLabel(this);
    Label2->setObjectName(QStringLiteral("Label2"));
    const QUrl page = webPageUrl();
    // Escaping keeps an address with "&" or a quote from breaking the href or the shown text;
    // "a&b" is written as "a&amp;b".
    Label2->setText(QStringLiteral("<a href=\"%1\">%2</a>")
                        .arg(page.toString().toHtmlEscaped(), page.toString().toHtmlEscaped()));
    Label2->setTextFormat(Qt::RichText);
    Label2->setTextInteractionFlags(Qt::TextBrowserInteraction);
    // With true the label would open the link itself and linkActivated would not be emitted.
    Label2->setOpenExternalLinks(false);
    connect(Label2, &QLabel::linkActivated, this,
            [](const QString& link) { QDesktopServices::openUrl(QUrl(link)); });

    cmdOK = new QPushButton(QStringLiteral("OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setDefault(true);
    connect(cmdOK, &QPushButton::clicked, this, &QDialog::close);

    // Makes a new separator on each call, since one widget can have only one place in a layout.
    auto line = [this] {
        auto* f = new QFrame(this);
        f->setFrameShape(QFrame::HLine);
        f->setFrameShadow(QFrame::Sunken);
        return f;
    };

    auto* top = new QGridLayout;
    top->addWidget(Image1, 0, 0, 2, 1, Qt::AlignTop);
    top->addWidget(lblVersion, 0, 1);
    top->addWidget(rights, 1, 1);
    auto* link = new QGridLayout;
    link->addWidget(news, 0, 0, 1, 2);
    link->addWidget(url, 1, 0);
    link->addWidget(Label2, 1, 1);
    link->setColumnStretch(1, 1);

    auto* v = new QVBoxLayout(this);
    v->addLayout(top);
    v->addWidget(line());
    v->addWidget(terms);
    v->addWidget(line());
    v->addLayout(link);
    v->addWidget(cmdOK, 0, Qt::AlignRight);
}

} // namespace zw::shell
