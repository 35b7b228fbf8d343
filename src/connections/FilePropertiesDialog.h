#pragma once

#include <QDialog>

class QFormLayout;

namespace zw::connections {

// A small properties window of a file, for desktops without a file manager that
// shows one: name, folder, size, owner, permissions and times.
class FilePropertiesDialog : public QDialog {
    Q_OBJECT
public:
    explicit FilePropertiesDialog(const QString& path, QWidget* parent = nullptr);

    // The label texts in the dialog's order, for tests.
    QStringList rows() const;

    // Opens a dialog for path that deletes itself when closed.
    static FilePropertiesDialog* open(const QString& path, QWidget* parent = nullptr);

private:
    QFormLayout* form_ = nullptr;
};

// "rwxr-xr-x" for a file's permissions.
QString permissionText(const QString& path);

} // namespace zw::connections
