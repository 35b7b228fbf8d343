/*
 * Builds a read-only form of a file's details and can give the same form back as plain text. The
 * constructor fills the rows from one QFileInfo, apart from the permissions, which permissionText
 * looks up by path itself. The values are taken once, so an open dialog does not follow later
 * changes to the file. The form layout is the only record of the rows, and rows() reads its labels
 * back.
 */
#include "FilePropertiesDialog.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QLocale>
#include <QVBoxLayout>

namespace zw::connections {
namespace {

// A file system that records no birth time yields an invalid QDateTime, which shows as a dash.
QString timeText(const QDateTime& t) {
    return t.isValid() ? t.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")) : QStringLiteral("-");
}

} // namespace

QString permissionText(const QString& path) {
    const QFile::Permissions p = QFileInfo(path).permissions();
    // The order of this table is the order of the output: owner, group, other, each as r, w, x.
    // Mode 0644 gives "rw-r--r--". Set-user-ID, set-group-ID and sticky bits have no entry, so
    // 4755 reads the same as 0755.
    const std::pair<QFileDevice::Permission, char> bits[] = {
        {QFileDevice::ReadOwner, 'r'}, {QFileDevice::WriteOwner, 'w'}, {QFileDevice::ExeOwner, 'x'},
        {QFileDevice::ReadGroup, 'r'}, {QFileDevice::WriteGroup, 'w'}, {QFileDevice::ExeGroup, 'x'},
        {QFileDevice::ReadOther, 'r'}, {QFileDevice::WriteOther, 'w'}, {QFileDevice::ExeOther, 'x'},
    };
    QString out;
    for (const auto& [bit, c] : bits)
        out += (p & bit) ? QLatin1Char(c) : QLatin1Char('-');
    return out;
}

FilePropertiesDialog::FilePropertiesDialog(const QString& path, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FilePropertiesDialog"));
    const QFileInfo fi(path);
    setWindowTitle(tr("%1 のプロパティ").arg(fi.fileName()));
    form_ = new QFormLayout;
    auto add = [this](const QString& label, const QString& value) {
        auto* v = new QLabel(value, this);
        v->setTextInteractionFlags(Qt::TextSelectableByMouse);
        form_->addRow(label, v);
    };
    add(tr("名前"), fi.fileName());
    add(tr("場所"), fi.absolutePath());
    // The existence test keeps a missing file from showing as one of zero bytes.
    add(tr("サイズ"),
        fi.exists() ? QLocale().formattedDataSize(fi.size()) + tr(" (%1 バイト)").arg(fi.size())
                    : QStringLiteral("-"));
    add(tr("所有者"), fi.owner() + QLatin1Char(':') + fi.group());
    add(tr("アクセス権"), fi.exists() ? permissionText(path) : QStringLiteral("-"));
    add(tr("作成日時"), timeText(fi.birthTime()));
    add(tr("更新日時"), timeText(fi.lastModified()));
    add(tr("アクセス日時"), timeText(fi.lastRead()));

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    auto* v = new QVBoxLayout(this);
    // The form was created without a parent; adding it here hands it to the dialog's layout, which
    // then owns it.
    v->addLayout(form_);
    v->addWidget(buttons);
}

QStringList FilePropertiesDialog::rows() const {
    QStringList out;
    for (int r = 0; r < form_->rowCount(); ++r) {
        // The cast gives null for a widget that is not a QLabel, and that side of the line is then
        // left empty.
        auto* label = qobject_cast<QLabel*>(form_->itemAt(r, QFormLayout::LabelRole)->widget());
        auto* value = qobject_cast<QLabel*>(form_->itemAt(r, QFormLayout::FieldRole)->widget());
        out << (label ? label->text() : QString()) + QStringLiteral(": ") +
                   (value ? value->text() : QString());
    }
    return out;
}

// Shows the dialog without blocking and returns at once. The returned pointer is valid only until
// the dialog closes, by the OK button as well, since closing deletes it.
FilePropertiesDialog* FilePropertiesDialog::open(const QString& path, QWidget* parent) {
    auto* d = new FilePropertiesDialog(path, parent);
    d->setAttribute(Qt::WA_DeleteOnClose);
    d->show();
    return d;
}

} // namespace zw::connections
