#pragma once

#include "ScaleUnits.h"
#include "TrendSeries.h"

#include <QPixmap>
#include <QVariantMap>
#include <QWidget>
#include <cstdint>
#include <optional>

class QSettings;

namespace zw::display {

class TrendArea;

// A strip-recorder trend graph: the most recent samples as a line over a
// fixed grid, the newest at the right edge. It draws numbers between MinValue
// and MaxValue and knows nothing about where they come from.
//
// Lengths are in the control's measurement unit (ScaleMode: 1 twips, the
// default, 3 pixels, ...); grid spacings and step are kept in pixels and
// converted on the way in and out. Colours are 0x00BBGGRR or a system colour
// (high bit set, index in the low byte).
class graphMove : public QWidget {
    Q_OBJECT
public:
    explicit graphMove(QWidget* parent = nullptr);
    ~graphMove() override;

    // Properties. A set stores the value, emits PropertyChanged(name), and for
    // BackColor, BorderStyle, GridSpaceX, GridSpaceY and GridStep redraws.
    std::uint32_t BackColor() const { return backColor_; }
    void setBackColor(std::uint32_t colour);
    std::int16_t BorderStyle() const;
    void setBorderStyle(std::int16_t style);
    float GridSpaceX() const;
    void setGridSpaceX(float units);
    float GridSpaceY() const;
    void setGridSpaceY(float units);
    float GridStep() const;
    void setGridStep(float units);
    float MaxValue() const { return maxValue_; }
    void setMaxValue(float value);
    float MinValue() const { return minValue_; }
    void setMinValue(float value);
    // The drawing area's logical size. Read-only: a set fails (false) and changes nothing.
    float innerWidth() const;
    float innerHeight() const;
    [[nodiscard]] bool setInnerWidth(float);
    [[nodiscard]] bool setInnerHeight(float);
    std::int16_t ScaleMode() const { return scaleMode_; }
    // Codes 0 to 7; any other code is refused (false) and changes nothing.
    bool setScaleMode(std::int16_t mode);
    QString ToolTipText() const;
    void setToolTipText(const QString& text);
    std::int16_t MousePointer() const { return mousePointer_; }
    void setMousePointer(std::int16_t pointer);
    std::uint32_t GridColor() const { return gridColor_; }
    void setGridColor(std::uint32_t colour);
    std::uint32_t GraphColor() const { return graphColor_; }
    void setGraphColor(std::uint32_t colour);
    QPixmap MouseIcon() const { return mouseIcon_; }
    void setMouseIcon(const QPixmap& icon);
    bool HasDC() const { return true; }
    // The drawing area's persistent picture, where all drawing goes.
    QPaintDevice* hDC();
    WId hwnd() const { return effectiveWinId(); }

    // Appends one sample; false (and nothing changes) when it lies outside
    // [MinValue, MaxValue]. An accepted sample redraws the whole picture.
    bool setValue(float value);
    void Redraw();

    // Persistence: one named value per property; defaults are not written and
    // a missing key reads as its default. Loading does not redraw.
    void ReadProperties(const QVariantMap& store);
    QVariantMap WriteProperties() const;
    // The same on the current group of a settings store.
    void ReadProperties(const QSettings& store);
    void WriteProperties(QSettings& store) const;

    // The screen's twips per pixel (from its logical DPI at creation).
    const ScaleUnits& units() const { return units_; }
    void setTwipsPerPixel(double x, double y);

    const std::vector<float>& samples() const { return series_.samples(); }
    const QImage& picture() const;
    TrendArea* picTrend() const { return area_; }
    int redrawCount() const { return redraws_; }

    QSize sizeHint() const override;

signals:
    void Click();
    void DblClick();
    void MouseDown(short Button, short Shift, float X, float Y);
    void MouseMove(short Button, short Shift, float X, float Y);
    void MouseUp(short Button, short Shift, float X, float Y);
    // A property was set (the host's saved copy is out of date).
    void PropertyChanged(const QString& name);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    double uppX() const { return units_.unitsPerPixelX(convMode_); }
    double uppY() const { return units_.unitsPerPixelY(convMode_); }
    QSizeF logicalSize() const;
    QSize innerPixels() const;
    void changed(const char* name);
    void applyCursor();
    void InitProperties();

    TrendArea* area_ = nullptr;
    ScaleUnits units_;
    TrendSeries series_;
    std::uint32_t backColor_ = 0x8000000F;
    std::uint32_t graphColor_ = 0x00FF00;
    std::uint32_t gridColor_ = 0x008000;
    float gridSpaceXPx_ = 10;
    float gridSpaceYPx_ = 10;
    float gridStepPx_ = 2;
    float maxValue_ = 100;
    float minValue_ = 0;
    std::int16_t scaleMode_ = ScaleTwips;
    int convMode_ = ScaleTwips;      // last mode with a unit size: converts the spacings
    int areaMode_ = ScaleTwips;      // the drawing area's unit when it has no logical size
    std::optional<QSizeF> areaUser_; // a logical size set by loading or user mode
    std::int16_t mousePointer_ = 0;
    QPixmap mouseIcon_;
    int redraws_ = 0;
};

} // namespace zw::display
