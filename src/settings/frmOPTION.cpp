/*
 * Builds the options dialog in code, fills it from the store and writes it back on OK. The
 * constructor makes the controls, lays them out and then loads them; from there on the buttons
 * drive everything. Until OK the edits live in the controls alone, apart from the interface text,
 * which eventFilter also sends to the host when the focus leaves Combo1. The ways of closing set
 * closing_ first, so that the loss of focus on closing does not send that text once more. The
 * host's callbacks are optional and are tested before they are called.
 */
#include "frmOPTION.h"
#include "ColorRef.h"
#include "ColorSwatch.h"
#include "ComputerList.h"
#include "SettingsStore.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFocusEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace zw::settings {
namespace {

// Returns the widget it was given, so a control can be created, named and assigned in one
// expression.
template <typename T> T* named(T* w, const QString& name) {
    w->setObjectName(name);
    return w;
}

// Widths follow the font, so the dialog grows with a larger font instead of cutting text.
int textWidth(const QWidget* w, const QString& sample) {
    return w->fontMetrics().horizontalAdvance(sample);
}

std::uint8_t bit(const QCheckBox* box) {
    return box->isChecked() ? 1 : 0;
}

// Slot 0 holds the "OK" or "NG" mark and slot k the text of box k - 1, so box 0 goes to slot 1 and
// box 19 to slot 20. Every slot is overwritten, and an empty box stores an empty text.
void fillList(ComputerList& list, const QCheckBox* inForce,
              const std::array<QLineEdit*, 20>& boxes) {
    list[0] = inForce->isChecked() ? QStringLiteral("OK") : QStringLiteral("NG");
    for (size_t k = 1; k < list.size(); ++k)
        list[k] = boxes[k - 1]->text();
}

// itemsRead counts slot 0 too: with 3 items read, slots 1 and 2 go to boxes 0 and 1. The second
// bound keeps the loop inside the list when the count is larger.
void showList(const ComputerList& list, int itemsRead, QCheckBox* inForce,
              const std::array<QLineEdit*, 20>& boxes) {
    inForce->setChecked(isInForce(list));
    // Only the slots the file filled; a box whose slot the file does not reach stays empty.
    for (int k = 1; k < itemsRead && k < int(list.size()); ++k)
        boxes[size_t(k - 1)]->setText(list[size_t(k)]);
}

} // namespace

// Gives 10, 15, 20 and so on up to and including 60, eleven entries in all.
QStringList frmOPTION::intervalEntries() {
    QStringList out;
    for (int s = 10; s <= 60; s += 5)
        out << QString::number(s);
    return out;
}

// The dialog must be created with new, because WA_DeleteOnClose makes it delete itself. The store
// is held by reference and must outlive it. The order of the three calls is fixed: buildLayout
// places the widgets buildControls made, and load writes into them.
frmOPTION::frmOPTION(SettingsStore& store, OptionsHost host, QWidget* parent)
    : QDialog(parent), store_(store), host_(std::move(host)) {
    setObjectName(QStringLiteral("frmOPTION"));
    setWindowTitle(tr("オプション"));
    setAttribute(Qt::WA_DeleteOnClose);
    buildControls();
    buildLayout();
    load();
}

frmOPTION::~frmOPTION() {
    // Destruction moves the focus; that must not reach the main window any more.
    closing_ = true;
    // The child widgets are deleted later, by the base class, when this part of the object is
    // already gone. Without the filter, Combo1 has no more business with the dialog by then.
    Combo1->removeEventFilter(this);
}

void frmOPTION::buildControls() {
    auto check = [this](const char* name, const QString& caption) {
        return named(new QCheckBox(caption, this), QString::fromLatin1(name));
    };
    ckPCOK = check("ckPCOK", tr("許可設定を有効にする"));
    ckPCNG = check("ckPCNG", tr("拒否設定を有効にする"));
    chOPEN = check("chOPEN", tr("起動時に画面表示"));
    Check1 = check("Check1", tr("起動時に監視を開始"));
    Check4 = check("Check4", tr("終了時にログ自動保存"));
    Check2 = check("Check2", tr("通信パケット量を監視"));
    Check6 = check("Check6", tr("常に手前に表示"));
    Check3 = check("Check3", tr("侵入時に音を鳴らす"));
    Check5 = check("Check5", tr("別ウィンドウによる通知"));
    cheAppO = check("cheAppO", tr("アプリケーション監視"));

    // Room for a dotted address, the longest usual entry.
    const int boxWidth = textWidth(this, QStringLiteral("000.000.000.000")) + 10;
    // Fills one list of boxes. The object names count from 0 and the accessible names from 1, as
    // do the numbers shown beside the boxes: txtPC_0 is read out as number 1.
    auto boxes = [&](std::array<QLineEdit*, 20>& out, const char* name, const QString& list) {
        for (size_t i = 0; i < out.size(); ++i) {
            auto* e =
                named(new QLineEdit(this), QStringLiteral("%1_%2").arg(QLatin1String(name)).arg(i));
            e->setMinimumWidth(boxWidth);
            e->setAccessibleName(QStringLiteral("%1 %2").arg(list).arg(i + 1));
            out[i] = e;
        }
    };
    boxes(txtPC, "txtPC", tr("許可マシン"));
    boxes(txtPC2, "txtPC2", tr("拒否マシン"));

    // Both lists take typed text: the stored value is whatever the box shows.
    auto combo = [this](const char* name) {
        auto* c = named(new QComboBox(this), QString::fromLatin1(name));
        c->setEditable(true);
        // Without this, pressing Enter in the box would add the typed text to the drop-down list.
        c->setInsertPolicy(QComboBox::NoInsert);
        c->setCompleter(nullptr); // no silent completion: what is typed is what is stored
        return c;
    };
    Combo1 = combo("Combo1");
    // The width follows the 28 characters set below and not the longest entry, so a long interface
    // name cannot widen the dialog.
    Combo1->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    Combo1->setMinimumContentsLength(28);
    Combo1->installEventFilter(this);
    cmbTIME = combo("cmbTIME");
    cmbTIME->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    cmbTIME->setMinimumContentsLength(3);
    // Whole seconds only: a sign, a fraction, a leading zero or a sixth digit cannot be
    // typed or pasted. Too large a number and an empty box are refused by OK.
    cmbTIME->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[1-9][0-9]{0,4}")), cmbTIME));
    lblTIMEError = named(new QLabel(this), QStringLiteral("lblTIMEError"));
    lblTIMEError->setWordWrap(true);
    {
        QPalette pal = lblTIMEError->palette();
        pal.setColor(QPalette::WindowText, QColor(0xc0, 0, 0));
        lblTIMEError->setPalette(pal);
    }
    lblTIMEError->hide();
    // The message goes away as soon as the interval is edited; the next OK judges the new text.
    connect(cmbTIME, &QComboBox::editTextChanged, lblTIMEError, &QWidget::hide);

    auto* swatches = new ColorSwatchGroup(this);
    for (size_t i = 0; i < lblCOLOR.size(); ++i) {
        lblCOLOR[i] = named(new ColorSwatch(this), QStringLiteral("lblCOLOR_%1").arg(i));
        swatches->add(lblCOLOR[i]);
        // i is captured by value, because the loop variable is gone by the time a swatch is
        // clicked.
        connect(lblCOLOR[i], &ColorSwatch::clicked, this, [this, i] { chooseColor(int(i)); });
    }
    lblCOLOR[0]->setAccessibleName(tr("背景色"));
    lblCOLOR[1]->setAccessibleName(tr("文字色"));

    auto button = [this](const char* name, const QString& caption) {
        return named(new QPushButton(caption, this), QString::fromLatin1(name));
    };
    Command1 = button("Command1", QStringLiteral("&OK")); // shown as "OK", Alt+O presses it
    Command2 = button("Command2", tr("キャンセル"));
    Command3 = button("Command3", tr("推奨設定(&E)"));
    Command5 = button("Command5", tr("デフォルト"));
    Command1->setDefault(true);
    // The caption has no letter of its own to underline; Alt+D works all the same.
    Command5->setShortcut(QKeySequence(Qt::ALT | Qt::Key_D));
    Command5->setToolTip(Command5->shortcut().toString(QKeySequence::NativeText));
    connect(Command1, &QPushButton::clicked, this, &frmOPTION::storeAndClose);
    connect(Command2, &QPushButton::clicked, this, &frmOPTION::cancel);
    connect(Command3, &QPushButton::clicked, this, &frmOPTION::recommended);
    connect(Command5, &QPushButton::clicked, this, &frmOPTION::defaultColors);

    const char* sectionNames[] = {"lblStart",  "lblLog",   "lblDisplay",
                                  "lblDetail", "lblAllow", "lblDeny"};
    const QString sectionTexts[] = {
        tr(" 起動設定"),
        tr(" ログ設定"),
        tr(" ディスプレイ設定"),
        tr(" 詳細設定"),
        tr(" 許可マシンリスト（PC名／IPアドレス）"),
        tr(" 拒否マシンリスト（PC名／IPアドレス）"),
    };
    // The index ties name, text and label together, and buildLayout picks its headers by the same
    // numbers, 0 for the start section up to 5 for the deny list. A change of order must be made
    // in all of these places.
    for (size_t i = 0; i < sectionLabels.size(); ++i) {
        auto* l = named(new QLabel(sectionTexts[i], this), QString::fromLatin1(sectionNames[i]));
        // A filled bar marks where a group begins.
        l->setAutoFillBackground(true);
        QPalette pal = l->palette();
        pal.setColor(QPalette::Window, pal.color(QPalette::Highlight));
        pal.setColor(QPalette::WindowText, pal.color(QPalette::HighlightedText));
        l->setPalette(pal);
        l->setMargin(2);
        sectionLabels[i] = l;
    }
}

void frmOPTION::buildLayout() {
    // A section: its header bar, then its controls from the top.
    auto section = [this](size_t header, std::initializer_list<QWidget*> widgets) {
        auto* v = new QVBoxLayout;
        v->setSpacing(4);
        v->addWidget(sectionLabels[header]);
        for (QWidget* w : widgets)
            v->addWidget(w);
        v->addStretch();
        return v;
    };

    auto* interval = new QHBoxLayout;
    interval->addWidget(new QLabel(tr("ログ間隔"), this));
    interval->addWidget(cmbTIME);
    interval->addWidget(new QLabel(tr("秒"), this));
    interval->addStretch();
    auto* logSection = section(1, {});
    // A section made without widgets holds its header at index 0 and the stretch at index 1.
    // Inserting at 1, 2 and 3 puts the rows between them in this order and leaves the stretch
    // last, which keeps the rows at the top.
    logSection->insertLayout(1, interval);
    logSection->insertWidget(2, Check4);
    logSection->insertWidget(3, Check2);

    auto* colors = new QGridLayout;
    colors->addWidget(new QLabel(tr("背景色"), this), 0, 0);
    colors->addWidget(lblCOLOR[0], 0, 1, Qt::AlignLeft);
    colors->addWidget(new QLabel(tr("文字色"), this), 1, 0);
    colors->addWidget(lblCOLOR[1], 1, 1, Qt::AlignLeft);
    colors->setColumnStretch(2, 1);
    auto* displaySection = section(2, {});
    // As in the log section, the inserted rows go between the header and the stretch.
    displaySection->insertLayout(1, colors);
    displaySection->insertWidget(2, Check6);

    auto* sections = new QHBoxLayout;
    sections->setSpacing(6);
    sections->addLayout(section(0, {chOPEN, Check1}));
    sections->addLayout(logSection);
    sections->addLayout(displaySection);
    sections->addLayout(section(3, {Check3, Check5, cheAppO}));

    auto* card = new QHBoxLayout;
    card->addWidget(new QLabel(tr("監視対象ネットワークカード"), this));
    card->addWidget(Combo1, 1);

    // Lays out one machine list: a head row with the title bar and its check box, then the twenty
    // boxes in five rows of four, each with its number on the left.
    auto list = [this](size_t header, QCheckBox* inForce, const std::array<QLineEdit*, 20>& boxes) {
        auto* g = new QGridLayout;
        g->setHorizontalSpacing(4);
        g->setVerticalSpacing(3);
        constexpr int Columns = 4;
        auto* head = new QHBoxLayout;
        head->addWidget(sectionLabels[header], 1);
        head->addSpacing(8);
        head->addWidget(inForce);
        g->addLayout(head, 0, 0, 1, Columns * 2);
        for (int i = 0; i < int(boxes.size()); ++i) {
            // Row 0 is the head, and each box takes two grid columns, one for the number and one
            // for the box. For i = 6 this gives row 2 and column 4, so the number 7 stands in
            // column 4 and its box in column 5.
            const int row = 1 + i / Columns;
            const int col = (i % Columns) * 2;
            auto* number = new QLabel(QString::number(i + 1), this);
            number->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            number->setBuddy(boxes[size_t(i)]);
            g->addWidget(number, row, col);
            g->addWidget(boxes[size_t(i)], row, col + 1);
            g->setColumnStretch(col + 1, 1);
        }
        return g;
    };

    // The buttons stand in a column on the right, which keeps the dialog low enough for a
    // small screen at a large font.
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(Command1);
    buttons->addWidget(Command2);
    buttons->addStretch();
    buttons->addWidget(Command3);
    buttons->addWidget(Command5);

    auto* left = new QVBoxLayout;
    left->addLayout(sections);
    left->addWidget(lblTIMEError);
    left->addLayout(card);
    left->addLayout(list(4, ckPCOK, txtPC));
    left->addLayout(list(5, ckPCNG, txtPC2));

    auto* root = new QHBoxLayout(this);
    root->addLayout(left, 1);
    root->addLayout(buttons);

    setTabOrderByPosition();

    // Start at the least size that shows every text whole: the boxes' usual width
    // (seventeen characters) would make the dialog too wide for a small screen.
    resize(root->minimumSize());
}

void frmOPTION::setTabOrderByPosition() {
    // The sections from left to right, each from the top; then the interface, both lists
    // row by row, and the button column.
    QList<QWidget*> order{chOPEN, Check1, cmbTIME, Check4,  Check2, lblCOLOR[0], lblCOLOR[1],
                          Check6, Check3, Check5,  cheAppO, Combo1, ckPCOK};
    for (QLineEdit* e : txtPC)
        order << e;
    order << ckPCNG;
    for (QLineEdit* e : txtPC2)
        order << e;
    order << Command1 << Command2 << Command3 << Command5;
    // setTabOrder links just two widgets, so the whole chain is made pair by pair, from the front
    // to the back. A new control must be put into the list above to get its place in the chain.
    for (qsizetype i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
    chOPEN->setFocus(Qt::OtherFocusReason);
}

// Fills the controls from the files and the store. Each editable combo box gets its entries first
// and its text last, because adding entries to an empty combo box selects the first one and would
// replace the text.
void frmOPTION::load() {
    Combo1->clear();
    if (host_.interfaceEntries)
        Combo1->addItems(host_.interfaceEntries());
    QString card = store_.values.NetworkCard;
    // With no card stored, the box starts with the label the host gives, if it has one.
    if (card.isEmpty() && host_.interfaceLabel)
        card = host_.interfaceLabel();
    Combo1->setEditText(card);

    // These counts tell showList how many slots came from the file; they start at 0, which leaves
    // the boxes alone.
    int allowRead = 0;
    int denyRead = 0;
    ReadComputerList(store_.allowListPath(), store_.AllowList, &allowRead);
    ReadComputerList(store_.denyListPath(), store_.DenyList, &denyRead);
    showList(store_.AllowList, allowRead, ckPCOK, txtPC);
    showList(store_.DenyList, denyRead, ckPCNG, txtPC2);

    // After the warning the loading goes on, and the controls show what the store holds.
    if (store_.ReadSettings() != ReadResult::Ok && host_.warn)
        host_.warn(tr("読み込みエラー"));
    const Settings& s = store_.values;

    cmbTIME->clear();
    cmbTIME->addItems(intervalEntries());
    cmbTIME->setEditText(s.WatchInterval);

    chOPEN->setChecked(leadingNumber(s.ShowAtStart) == 1);
    // Only 1 counts as on. The file may hold any number up to 255; a 2 shows as unchecked, and OK
    // then stores 0.
    Check1->setChecked(s.WatchAtStart == 1);
    Check2->setChecked(s.TrafficWatch == 1);
    Check3->setChecked(s.BeepOnIntrusion == 1);
    Check4->setChecked(s.AutoSaveLog == 1);
    Check5->setChecked(s.AlertPopup == 1);
    Check6->setChecked(s.AlwaysOnTop == 1);
    cheAppO->setChecked(s.AppWatch == 1);

    lblCOLOR[0]->setColorRef(s.LogBackColor);
    lblCOLOR[1]->setColorRef(s.LogForeColor);
}

// Decides whether OK may go on. A usable interval is written back to the box as a plain number,
// and that text is what storeAndClose stores. Otherwise the message names both limits, and the
// text is selected so that typing replaces it.
bool frmOPTION::intervalAcceptable() {
    const auto seconds = watchIntervalSeconds(cmbTIME->currentText());
    if (seconds) {
        cmbTIME->setEditText(QString::number(*seconds));
        return true;
    }
    lblTIMEError->setText(tr("ログ間隔は %1 から %2 までの秒数で入力してください。")
                              .arg(MinWatchIntervalSeconds)
                              .arg(MaxWatchIntervalSeconds));
    lblTIMEError->show();
    cmbTIME->setFocus(Qt::OtherFocusReason);
    cmbTIME->lineEdit()->selectAll();
    return false;
}

// Copies the controls to the store, writes the files, tells the host and closes. The interval
// check comes first, so a refused interval leaves the store and the files as they were and the
// dialog open.
void frmOPTION::storeAndClose() {
    // Nothing is stored while the interval would stop the watch or keep a core busy.
    if (!intervalAcceptable())
        return;

    fillList(store_.AllowList, ckPCOK, txtPC);
    WriteComputerList(store_.allowListPath(), store_.AllowList);
    fillList(store_.DenyList, ckPCNG, txtPC2);
    WriteComputerList(store_.denyListPath(), store_.DenyList);

    Settings& s = store_.values;
    s.ShowAtStart = chOPEN->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
    s.WatchAtStart = bit(Check1);
    s.TrafficWatch = bit(Check2);
    s.BeepOnIntrusion = bit(Check3);
    s.AutoSaveLog = bit(Check4);
    s.AlertPopup = bit(Check5);
    s.AlwaysOnTop = bit(Check6);
    s.AppWatch = bit(cheAppO);

    const QString card = Combo1->currentText();
    // The main window gets the text even when the focus never left Combo1, for instance after
    // Alt+O.
    if (host_.setInterfaceLabel)
        host_.setInterfaceLabel(card);
    s.NetworkCard = card;

    // intervalAcceptable has already put the checked number into the box, so the text is taken
    // over without another test.
    s.WatchInterval = cmbTIME->currentText();
    if (host_.setIntervalLabel)
        host_.setIntervalLabel(tr("監視間隔 : %1 秒").arg(s.WatchInterval));

    s.LogBackColor = lblCOLOR[0]->colorRef();
    s.LogForeColor = lblCOLOR[1]->colorRef();

    if (!store_.WriteSettings() && host_.warn) {
        // The dialog can be deleted while warn runs. The QPointer then turns null, and no member,
        // host_ included, may be used after that.
        const QPointer<frmOPTION> self(this);
        host_.warn(tr("INIファイル書き込みエラー"));
        if (!self)
            return; // unloaded from the tray while the message was up
    }

    if (host_.setAlwaysOnTop)
        host_.setAlwaysOnTop(s.AlwaysOnTop == 1);

    closing_ = true;
    // done closes the dialog, which leads to its deletion, so the callback is copied to a local
    // first. After done no member is used, and the main window appears once the dialog is closed.
    const auto show = host_.showMainWindow;
    QDialog::done(Accepted);
    if (show)
        show();
}

// Leaves the store and the files alone. With Escape the focus can still be in Combo1, and closing_
// keeps the text typed there from reaching the main window during the close.
void frmOPTION::cancel() {
    closing_ = true;
    const auto show = host_.showMainWindow;
    QDialog::done(Rejected);
    if (show)
        show();
}

void frmOPTION::reject() {
    cancel();
}

// Differs from cancel in one point: showMainWindow is not called.
void frmOPTION::unload() {
    closing_ = true;
    QDialog::done(Rejected);
}

// Changes the controls only, so nothing is stored before OK. Check6, cheAppO, the network card and
// both machine lists keep what they show.
void frmOPTION::recommended() {
    cmbTIME->setEditText(QStringLiteral("10"));
    chOPEN->setChecked(false);
    Check1->setChecked(true);
    Check2->setChecked(true);
    Check3->setChecked(false);
    Check4->setChecked(false);
    Check5->setChecked(true);
    defaultColors();
}

void frmOPTION::defaultColors() {
    // The three colour bytes are 192 each: 192 + 192 * 256 + 192 * 65536 = 12632256. The 0 for the
    // text is black.
    lblCOLOR[0]->setColorRef(RecommendedBackColor);
    lblCOLOR[1]->setColorRef(0);
}

// Opens the colour dialog for swatch i, 0 for the background and 1 for the text. While one is
// open, a further call just brings it to the front, so there are never two.
void frmOPTION::chooseColor(int i) {
    if (chooser_) {
        chooser_->raise();
        chooser_->activateWindow();
        return;
    }
    // Every opening starts on black with sixteen black custom colours; nothing the user
    // picked last time is offered again.
    for (int c = 0; c < QColorDialog::customCount(); ++c)
        QColorDialog::setCustomColor(c, QColor(0, 0, 0));
    auto* dlg = named(new QColorDialog(QColor(0, 0, 0), this), QStringLiteral("colorChooser"));
    // The chooser deletes itself when it closes, which sets chooser_ to null and lets the next
    // click open a new one.
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    connect(dlg, &QColorDialog::colorSelected, this,
            [this, i](const QColor& c) { lblCOLOR[size_t(i)]->setColorRef(refFromColor(c)); });
    chooser_ = dlg;
    // open returns at once; the colour arrives later through colorSelected. That signal is not
    // sent on cancelling, so the swatch then keeps its colour.
    dlg->open();
}

void frmOPTION::updateInterfaceLabel() {
    if (host_.setInterfaceLabel)
        host_.setInterfaceLabel(Combo1->currentText());
}

// Passes the text of Combo1 to the main window when the user leaves the box, for example with Tab
// or a click on another control. The event is only watched: it goes on to the base class in every
// case, so the combo box still handles its own loss of focus.
bool frmOPTION::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Combo1 && event->type() == QEvent::FocusOut && !closing_) {
        // Opening the drop-down list or switching to another program is not leaving the box.
        switch (static_cast<QFocusEvent*>(event)->reason()) {
        case Qt::PopupFocusReason:
        case Qt::ActiveWindowFocusReason:
        case Qt::MenuBarFocusReason:
            break;
        default:
            updateInterfaceLabel();
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace zw::settings
