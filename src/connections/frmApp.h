#pragma once

#include <QWidget>

#include <functional>

class QPlainTextEdit;
class QPushButton;

namespace zw::connections {

class AppDictionary;

// The application list viewer: the registry file as text, saved by Ok.
class frmApp : public QWidget {
    Q_OBJECT
public:
    explicit frmApp(AppDictionary& list, QWidget* parent = nullptr);

    QPlainTextEdit* rtxtAppList = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdNG = nullptr;

    // Shows the main window again; called when the viewer closes by its buttons.
    std::function<void()> showMain;

    // Unloads the viewer without saving and without showing the main window.
    void unload();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void load();
    void accept();

    AppDictionary& list_;
    bool unloading_ = false;
};

} // namespace zw::connections
