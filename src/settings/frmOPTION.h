#pragma once

#include "OptionsHost.h"

#include <QColorDialog>
#include <QDialog>
#include <QPointer>

#include <array>
#include <cstdint>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace zw::settings {

class ColorSwatch;
class SettingsStore;

// The options dialog. Opening it re-reads both list files and the settings file into the
// store; OK stores every control back and writes the three files; キャンセル stores nothing.
// It deletes itself when it closes, so every opening starts from the files again.
class frmOPTION : public QDialog {
    Q_OBJECT
public:
    frmOPTION(SettingsStore& store, OptionsHost host, QWidget* parent = nullptr);
    ~frmOPTION() override;

    // The entries of cmbTIME, in seconds.
    static QStringList intervalEntries();
    // The light grey of the recommended and default background: red, green and blue 192.
    static constexpr std::int32_t RecommendedBackColor = 12632256;

    QCheckBox* ckPCOK = nullptr;
    std::array<QLineEdit*, 20> txtPC{};
    QCheckBox* ckPCNG = nullptr;
    std::array<QLineEdit*, 20> txtPC2{};
    QCheckBox* chOPEN = nullptr;
    QCheckBox* Check1 = nullptr;
    QCheckBox* Check2 = nullptr;
    QCheckBox* Check3 = nullptr;
    QCheckBox* Check4 = nullptr;
    QCheckBox* Check5 = nullptr;
    QCheckBox* Check6 = nullptr;
    QCheckBox* cheAppO = nullptr;
    QComboBox* Combo1 = nullptr;
    QComboBox* cmbTIME = nullptr;
    std::array<ColorSwatch*, 2> lblCOLOR{};
    // Says why OK did not store, when the interval is not one the watch can use.
    QLabel* lblTIMEError = nullptr;
    QPushButton* Command1 = nullptr; // OK
    QPushButton* Command2 = nullptr; // キャンセル
    QPushButton* Command3 = nullptr; // 推奨設定
    QPushButton* Command5 = nullptr; // デフォルト

    // The section headers, in the order " 起動設定", " ログ設定", " ディスプレイ設定",
    // " 詳細設定", then the allow and the deny list.
    std::array<QLabel*, 6> sectionLabels{};

    // The colour chooser while it is open (window-modal, so the dialog never waits on it).
    QColorDialog* colorChooser() const { return chooser_; }

    // Closes the dialog without storing anything and without showing the main window:
    // what a left click on the tray icon does.
    void unload();

    // Escape and the window's close button: the same as キャンセル.
    void reject() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    void buildLayout();
    void setTabOrderByPosition();
    void load();
    void storeAndClose(); // Command1
    void cancel();        // Command2
    void recommended();   // Command3
    void defaultColors(); // Command5
    void chooseColor(int i);
    void updateInterfaceLabel();
    bool intervalAcceptable();

    SettingsStore& store_;
    OptionsHost host_;
    QPointer<QColorDialog> chooser_;
    bool closing_ = false;
};

} // namespace zw::settings
