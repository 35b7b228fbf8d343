#pragma once

#include <QStatusBar>

class QLabel;

namespace zw::shell {

// The main window's status bar. Its message is shown by a label that wraps onto more
// lines instead of cutting the text off, and whose tooltip holds the whole text; the
// message itself (showMessage, currentMessage) behaves as in any status bar.
class StatusLine : public QStatusBar {
    Q_OBJECT
public:
    explicit StatusLine(QWidget* parent = nullptr);

    QLabel* label() const { return label_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void shown(const QString& text);

    QLabel* label_;
};

} // namespace zw::shell
