/*
 * Keeps the properties and samples of a trend graph and renders them into the picture of a child
 * drawing area. An accepted sample goes into series_, then Redraw has plotTrend lay out grid and
 * curve in logical units and maps the result to pixels. Spacings are stored in pixels and
 * converted with convMode_; the logical extent is areaUser_ when set, otherwise the pixel size
 * converted with areaMode_. Loading and the setters that do not redraw leave the picture as it was
 * until the next Redraw.
 */
#include "graphMove.h"
#include "OleColor.h"
#include "TrendArea.h"
#include "TrendPlot.h"

#include <QPainter>
#include <QSettings>
#include <cmath>

namespace zw::display {
namespace {

// Default size of a new control, and of its drawing area inside the border.
constexpr double DefaultWidthTwips = 2775;
constexpr double DefaultHeightTwips = 1695;
// At 15 twips per pixel the default 2775 x 1695 is 185 x 113 pixels; two border pixels on each
// side leave 181 x 109, which is 2715 x 1635 twips.
constexpr float DefaultInnerWidth = 2715;
constexpr float DefaultInnerHeight = 1635;

// Code 0 does not get here, as applyCursor handles it; 99 without an icon ends in the default
// arrow.
Qt::CursorShape cursorShape(int pointer) {
    switch (pointer) {
    case 2:
        return Qt::CrossCursor;
    case 3:
        return Qt::IBeamCursor;
    case 5:
    case 15:
        return Qt::SizeAllCursor;
    case 6:
        return Qt::SizeBDiagCursor;
    case 7:
        return Qt::SizeVerCursor;
    case 8:
        return Qt::SizeFDiagCursor;
    case 9:
        return Qt::SizeHorCursor;
    case 10:
        return Qt::UpArrowCursor;
    case 11:
        return Qt::WaitCursor;
    case 12:
        return Qt::ForbiddenCursor;
    case 13:
        return Qt::BusyCursor;
    case 14:
        return Qt::WhatsThisCursor;
    default:
        return Qt::ArrowCursor;
    }
}

std::uint32_t colourValue(const QVariant& v) {
    // Going through 64 bits keeps the high bit of system colours. A value stored as a negative
    // 32-bit number gives the same bits: -2147483633 becomes 0x8000000F.
    return std::uint32_t(v.toLongLong() & 0xffffffff);
}

// Pixel of a logical coordinate: the unit cell it falls in.
double toPixel(double logical, int pixels, double extent) {
    // The small addend stops a quotient a hair under a whole number from losing a pixel. With 181
    // pixels for 2715 units, 150 gives 10 and 149 gives floor(9.93) = 9. extent must not be 0;
    // Redraw checks that first.
    return std::floor(logical * pixels / extent + 1e-6);
}

} // namespace

graphMove::graphMove(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("graphMove"));
    // Must come before sizeHint(), which divides by the twips per pixel.
    units_ = ScaleUnits::fromDpi(logicalDpiX(), logicalDpiY());
    area_ = new TrendArea(this);
    connect(area_, &TrendArea::Click, this, &graphMove::Click);
    connect(area_, &TrendArea::DblClick, this, &graphMove::DblClick);
    connect(area_, &TrendArea::MouseDown, this, &graphMove::MouseDown);
    connect(area_, &TrendArea::MouseMove, this, &graphMove::MouseMove);
    connect(area_, &TrendArea::MouseUp, this, &graphMove::MouseUp);
    InitProperties();
    resize(sizeHint());
    // A widget not yet shown gets its resize event later, so the first picture is drawn here.
    Redraw();
}

graphMove::~graphMove() = default;

void graphMove::InitProperties() {
    gridSpaceXPx_ = 10;
    gridSpaceYPx_ = 10;
    gridStepPx_ = 2;
    maxValue_ = 100;
    minValue_ = 0;
    areaMode_ = convMode_;
    // Without a fixed logical size, logicalSize() follows the pixel size.
    areaUser_.reset();
    series_ = TrendSeries();
    gridColor_ = 0x008000;
}

QSize graphMove::sizeHint() const {
    return QSize(qRound(DefaultWidthTwips / units_.twipsPerPixelX()),
                 qRound(DefaultHeightTwips / units_.twipsPerPixelY()));
}

void graphMove::changed(const char* name) {
    emit PropertyChanged(QString::fromLatin1(name));
}

void graphMove::setBackColor(std::uint32_t colour) {
    backColor_ = colour;
    // The signal precedes the redraw, so a directly connected slot still finds the old picture.
    changed("BackColor");
    Redraw();
}

std::int16_t graphMove::BorderStyle() const {
    return std::int16_t(area_->borderStyle());
}

void graphMove::setBorderStyle(std::int16_t style) {
    area_->setBorderStyle(style);
    changed("BorderStyle");
    // A changed border gives the area a new, unfilled picture, so this redraw is required.
    Redraw();
}

float graphMove::GridSpaceX() const {
    // The stored 10 pixels read as 150 in twips at 15 per pixel, and as 7.5 in points; changing
    // the unit leaves the pixel count alone.
    return float(gridSpaceXPx_ * uppX());
}
float graphMove::GridSpaceY() const {
    return float(gridSpaceYPx_ * uppY());
}
float graphMove::GridStep() const {
    return float(gridStepPx_ * uppY());
}

void graphMove::setGridSpaceX(float units) {
    gridSpaceXPx_ = float(units / uppX());
    changed("GridSpaceX");
    Redraw();
}

void graphMove::setGridSpaceY(float units) {
    gridSpaceYPx_ = float(units / uppY());
    changed("GridSpaceY");
    Redraw();
}

void graphMove::setGridStep(float units) {
    gridStepPx_ = float(units / uppY());
    changed("GridStep");
    Redraw();
}

void graphMove::setMaxValue(float value) {
    // Samples already accepted are kept and not checked again; the new limit counts from the next
    // setValue and Redraw.
    maxValue_ = value;
    changed("MaxValue");
}

void graphMove::setMinValue(float value) {
    minValue_ = value;
    changed("MinValue");
}

QSize graphMove::innerPixels() const {
    // Works from this widget's own size because the area gets its geometry only in Redraw.
    const int b = area_->borderWidth();
    return QSize(qMax(0, width() - 2 * b), qMax(0, height() - 2 * b));
}

QSizeF graphMove::logicalSize() const {
    // A fixed logical size wins over the pixels: resizing then stretches the drawing instead of
    // showing more units.
    if (areaUser_)
        return *areaUser_;
    const QSize px = innerPixels();
    return QSizeF(px.width() * units_.unitsPerPixelX(areaMode_),
                  px.height() * units_.unitsPerPixelY(areaMode_));
}

float graphMove::innerWidth() const {
    return float(logicalSize().width());
}
float graphMove::innerHeight() const {
    return float(logicalSize().height());
}
bool graphMove::setInnerWidth(float) {
    return false;
}
bool graphMove::setInnerHeight(float) {
    return false;
}

bool graphMove::setScaleMode(std::int16_t mode) {
    if (mode < ScaleUser || mode > ScaleCentimeters)
        return false;
    scaleMode_ = mode;
    if (ScaleUnits::hasUnitSize(mode)) {
        convMode_ = mode;
        areaMode_ = mode;
        areaUser_.reset();
    } else {
        // User mode keeps the current size as the logical size.
        areaUser_ = logicalSize();
    }
    // Mouse coordinates also keep the former logical size until the next Redraw passes the new one
    // to the area.
    changed("ScaleMode");
    return true;
}

QString graphMove::ToolTipText() const {
    return area_->toolTip();
}

void graphMove::setToolTipText(const QString& text) {
    area_->setToolTip(text);
    changed("ToolTipText");
}

void graphMove::applyCursor() {
    // Unsetting lets the area inherit the cursor of its parent widget.
    if (mousePointer_ == 0)
        area_->unsetCursor();
    else if (mousePointer_ == 99 && !mouseIcon_.isNull())
        area_->setCursor(QCursor(mouseIcon_));
    else
        area_->setCursor(cursorShape(mousePointer_));
}

void graphMove::setMousePointer(std::int16_t pointer) {
    mousePointer_ = pointer;
    applyCursor();
    changed("MousePointer");
}

void graphMove::setMouseIcon(const QPixmap& icon) {
    mouseIcon_ = icon;
    applyCursor();
    changed("MouseIcon");
}

void graphMove::setGridColor(std::uint32_t colour) {
    // Shows with the next Redraw, as does a new graph colour.
    gridColor_ = colour;
    changed("GridColor");
}

void graphMove::setGraphColor(std::uint32_t colour) {
    graphColor_ = colour;
    changed("GraphColor");
}

QPaintDevice* graphMove::hDC() {
    // The pointer outlives a change of picture size, since the image is assigned in place, but the
    // next Redraw paints over what was drawn through it.
    return &area_->picture();
}
const QImage& graphMove::picture() const {
    return area_->picture();
}

void graphMove::setTwipsPerPixel(double x, double y) {
    // Spacings keep their pixel counts, so their values in units change with the new scale.
    units_ = ScaleUnits(x, y);
}

bool graphMove::setValue(float value) {
    const QSizeF size = logicalSize();
    // Converted as in Redraw, so the buffer grows to fit the drawn width: 2715 / 30 = 90.5 lets
    // the highest index reach 91, which is 92 samples.
    const float step = float(gridStepPx_ * uppY());
    if (!series_.setValue(value, minValue_, maxValue_, float(size.width()), step))
        return false;
    Redraw();
    return true;
}

void graphMove::Redraw() {
    // Counts calls, including those that return early.
    ++redraws_;
    // The drawing area fills the control even before it is shown (no resize event yet).
    area_->setGeometry(rect());
    // A hidden area has had no resize event, so its picture is sized here. When the event does
    // arrive the size already matches and the drawing survives.
    area_->ensurePicture(innerPixels());
    const QSizeF size = logicalSize();
    area_->setLogicalSize(size);
    // Only schedules a paint, so it may come before the drawing below.
    area_->update();
    QImage& img = area_->picture();
    if (img.isNull())
        return;
    img.fill(oleColor(backColor_, palette()));
    const double w = size.width(), h = size.height();
    // Checked after the fill, so an empty extent still shows plain background; toPixel divides by
    // these values.
    if (w == 0 || h == 0 || !std::isfinite(w) || !std::isfinite(h))
        return;

    TrendFrame frame;
    frame.width = w;
    frame.height = h;
    frame.gridX = gridSpaceXPx_ * uppX();
    frame.gridY = gridSpaceYPx_ * uppY();
    frame.step = gridStepPx_ * uppY();
    frame.minValue = minValue_;
    frame.maxValue = maxValue_;
    // On overflow the lists come back empty and only the background remains.
    const TrendPicture pic = plotTrend(frame, series_.samples());

    const int pw = img.width(), ph = img.height();
    auto px = [&](double x) { return toPixel(x, pw, w); };
    auto py = [&](double y) { return toPixel(y, ph, h); };

    QPainter p(&img);
    // Width 0 is a cosmetic pen, one pixel wide. The grid is drawn first so that the curve lies
    // over it.
    p.setPen(QPen(oleColor(gridColor_, palette()), 0));
    QVarLengthArray<QLineF, 128> lines;
    for (int y : pic.horizontal)
        lines.append(QLineF(0, py(y), px(w), py(y)));
    for (int x : pic.vertical)
        lines.append(QLineF(px(x), 0, px(x), py(h)));
    p.drawLines(lines.constData(), int(lines.size()));

    if (pic.curve.isEmpty())
        return;
    lines.clear();
    for (const QLineF& l : pic.curve)
        lines.append(QLineF(px(l.x1()), py(l.y1()), px(l.x2()), py(l.y2())));
    p.setPen(QPen(oleColor(graphColor_, palette()), 0));
    p.drawLines(lines.constData(), int(lines.size()));
}

void graphMove::resizeEvent(QResizeEvent*) {
    Redraw();
}

void graphMove::showEvent(QShowEvent*) {
    Redraw();
}

void graphMove::ReadProperties(const QVariantMap& s) {
    auto get = [&s](const char* key, const QVariant& def) {
        return s.value(QString::fromLatin1(key), def);
    };
    backColor_ = colourValue(get("BackColor", qint64(0x8000000F)));
    // Can replace the picture with an unfilled one, so a Redraw has to follow loading.
    area_->setBorderStyle(get("BorderStyle", 1).toInt());
    // Spacings are stored in pixels, so they need no conversion and do not depend on the ScaleMode
    // read below.
    gridSpaceXPx_ = get("GridSpaceX", 10.0f).toFloat();
    gridSpaceYPx_ = get("GridSpaceY", 10.0f).toFloat();
    gridStepPx_ = get("GridStep", 2.0f).toFloat();
    maxValue_ = get("MaxValue", 100.0f).toFloat();
    minValue_ = get("MinValue", 0.0f).toFloat();
    // The loaded size stays fixed whatever the pixel size, until setScaleMode gets a code with a
    // unit size.
    areaUser_ = QSizeF(get("innerWidth", DefaultInnerWidth).toFloat(),
                       get("innerHeight", DefaultInnerHeight).toFloat());
    const int mode = get("ScaleMode", int(ScaleTwips)).toInt();
    // An unknown code leaves both modes as they were; code 0 sets only scaleMode_.
    if (mode >= ScaleUser && mode <= ScaleCentimeters) {
        scaleMode_ = std::int16_t(mode);
        if (ScaleUnits::hasUnitSize(mode))
            convMode_ = mode;
    }
    setMouseIcon(get("MouseIcon", QPixmap()).value<QPixmap>());
    mousePointer_ = std::int16_t(get("MousePointer", 0).toInt());
    // setMouseIcon applied the cursor with the former pointer code, so it is applied again.
    applyCursor();
    area_->setToolTip(get("ToolTipText", QString()).toString());
    graphColor_ = colourValue(get("GraphColor", qint64(0x00FF00)));
    gridColor_ = colourValue(get("GridColor", qint64(0x008000)));
}

QVariantMap graphMove::WriteProperties() const {
    QVariantMap s;
    // The default tests below must match the defaults in ReadProperties, or an omitted key would
    // load as another value.
    auto put = [&s](const char* key, const QVariant& value, bool isDefault) {
        if (!isDefault)
            s.insert(QString::fromLatin1(key), value);
    };
    put("BackColor", uint(backColor_), backColor_ == 0x8000000F);
    put("BorderStyle", int(BorderStyle()), BorderStyle() == 1);
    put("GridSpaceX", gridSpaceXPx_, gridSpaceXPx_ == 10);
    put("GridSpaceY", gridSpaceYPx_, gridSpaceYPx_ == 10);
    put("GridStep", gridStepPx_, gridStepPx_ == 2);
    put("MaxValue", maxValue_, maxValue_ == 100);
    put("MinValue", minValue_, minValue_ == 0);
    const float w = innerWidth(), h = innerHeight();
    put("innerWidth", w, w == DefaultInnerWidth);
    put("innerHeight", h, h == DefaultInnerHeight);
    put("ScaleMode", int(scaleMode_), scaleMode_ == ScaleTwips);
    put("MouseIcon", QVariant::fromValue(mouseIcon_), mouseIcon_.isNull());
    put("MousePointer", int(mousePointer_), mousePointer_ == 0);
    put("ToolTipText", ToolTipText(), ToolTipText().isEmpty());
    put("GraphColor", uint(graphColor_), graphColor_ == 0x00FF00);
    put("GridColor", uint(gridColor_), gridColor_ == 0x008000);
    return s;
}

namespace {
// The QSettings overloads handle only these keys, so a new property belongs here as well as in
// both map methods.
const char* const PropertyKeys[] = {"BackColor",   "BorderStyle", "GridSpaceX", "GridSpaceY",
                                    "GridStep",    "MaxValue",    "MinValue",   "innerWidth",
                                    "innerHeight", "ScaleMode",   "MouseIcon",  "MousePointer",
                                    "ToolTipText", "GraphColor",  "GridColor"};
} // namespace

void graphMove::ReadProperties(const QSettings& store) {
    QVariantMap s;
    for (const char* key : PropertyKeys) {
        const QString k = QString::fromLatin1(key);
        // A missing key must stay out of the map: an invalid value inserted for it would hide the
        // default.
        if (store.contains(k))
            s.insert(k, store.value(k));
    }
    ReadProperties(s);
}

void graphMove::WriteProperties(QSettings& store) const {
    // The map decides which keys differ from their defaults; keys of the group that are not in
    // PropertyKeys are left alone.
    const QVariantMap s = WriteProperties();
    // A key left from an earlier save would no longer read as the default.
    for (const char* key : PropertyKeys) {
        const QString k = QString::fromLatin1(key);
        if (s.contains(k))
            store.setValue(k, s.value(k));
        else
            store.remove(k);
    }
}

} // namespace zw::display
