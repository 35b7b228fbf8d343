#pragma once

#include <QLabel>
#include <QList>
#include <QPointer>

#include <cstdint>

namespace zw::settings {

// A clickable patch of colour. It keeps the colour as the stored 0x00BBGGRR value, so a
// value it was given comes back unchanged when the user does not pick another one.
// Space or Enter opens the chooser as a click does; a frame shows when it has the focus.
class ColorSwatch : public QLabel {
    Q_OBJECT
public:
    explicit ColorSwatch(QWidget* parent = nullptr);

    std::int32_t colorRef() const { return ref_; }
    void setColorRef(std::int32_t ref);
    QColor color() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    std::int32_t ref_ = 0;
};

// Swatches that share one Tab stop, as radio buttons do: Tab reaches the one used last,
// and the arrow keys move among them.
class ColorSwatchGroup : public QObject {
    Q_OBJECT
public:
    explicit ColorSwatchGroup(QObject* parent = nullptr) : QObject(parent) {}

    void add(ColorSwatch* swatch);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void makeTabStop(const ColorSwatch* swatch);

    QList<QPointer<ColorSwatch>> swatches_;
};

} // namespace zw::settings
