#pragma once

#include <QLabel>

#include <cstdint>

namespace zw::settings {

// A clickable patch of colour. It keeps the colour as the stored 0x00BBGGRR value, so a
// value it was given comes back unchanged when the user does not pick another one.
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

private:
    std::int32_t ref_ = 0;
};

} // namespace zw::settings
