#pragma once

#include <QImage>
#include <QSizeF>
#include <QWidget>

namespace zw::display {

// The graph's drawing area (picTrend): a persistent picture behind an optional
// sunken one-pixel border with an inner edge. It raises the mouse events with
// button and modifier masks and coordinates in its logical units.
class TrendArea : public QWidget {
    Q_OBJECT
public:
    explicit TrendArea(QWidget* parent = nullptr);

    // 0: none, 1: fixed single (two pixels on each side).
    void setBorderStyle(int style);
    int borderStyle() const { return borderStyle_; }
    int borderWidth() const { return borderStyle_ == 1 ? 2 : 0; }
    // The pixels inside the border.
    QSize innerSize() const;

    // The logical size that the inner pixels stand for (mouse coordinates).
    void setLogicalSize(QSizeF size) { logical_ = size; }

    // Makes the picture the given size (a new picture when it changes).
    void ensurePicture(QSize size);

    // The persistent picture, kept at the inner size; drawing goes here.
    QImage& picture() { return picture_; }
    const QImage& picture() const { return picture_; }

signals:
    void Click();
    void DblClick();
    void MouseDown(short Button, short Shift, float X, float Y);
    void MouseMove(short Button, short Shift, float X, float Y);
    void MouseUp(short Button, short Shift, float X, float Y);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    QPointF toUnits(QPointF pixel) const;

    QImage picture_;
    QSizeF logical_;
    int borderStyle_ = 1;
    bool afterDouble_ = false;
};

} // namespace zw::display
