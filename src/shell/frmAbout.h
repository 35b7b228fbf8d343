#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

namespace zw::shell {

// The version window. It deletes itself on close, so every opening loads it afresh.
class frmAbout : public QDialog {
    Q_OBJECT
public:
    explicit frmAbout(QWidget* parent = nullptr);

    QLabel* lblVersion = nullptr;
    QLabel* Label2 = nullptr; // the link
    QLabel* Image1 = nullptr;
    QPushButton* cmdOK = nullptr;

    static QString versionLine();
    static QString caption();
};

} // namespace zw::shell
