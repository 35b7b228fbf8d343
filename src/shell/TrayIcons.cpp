/*
 * Paints the tray's monitor icons in code, without image files. The state picks two screen colours
 * and whether a magnifier is drawn, and the same drawing is repeated at six pixel sizes to fill
 * one QIcon. Nothing is cached, so each call paints the whole set again.
 */
#include "TrayIcons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace zw::shell {
namespace {

QPixmap drawMonitor(int size, const QColor& screenTop, const QColor& screenBottom, bool magnifier) {
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // Everything below is placed on a 32-unit grid: at size 16 the factor is 0.5, so the 28-wide
    // bezel covers 14 pixels.
    p.scale(size / 32.0, size / 32.0);
    // Stand and base.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(70, 70, 78));
    p.drawRect(QRectF(13, 23, 6, 4));
    p.drawRoundedRect(QRectF(8, 26.5, 16, 3), 1.2, 1.2);
    // Bezel.
    p.setBrush(QColor(45, 45, 52));
    p.drawRoundedRect(QRectF(2, 4, 28, 20), 2.5, 2.5);
    // Screen.
    QLinearGradient g(0, 6, 0, 22);
    g.setColorAt(0, screenTop);
    g.setColorAt(1, screenBottom);
    p.setBrush(g);
    p.drawRect(QRectF(4, 6, 24, 16));
    if (magnifier) {
        p.setPen(QPen(QColor(255, 255, 255, 230), 2.2));
        // Without this the ring would be filled with the screen's gradient.
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(14, 13), 4.5, 4.5);
        p.drawLine(QPointF(17.3, 16.3), QPointF(21.5, 20.5));
    }
    return pm;
}

QIcon build(const QColor& top, const QColor& bottom, bool magnifier) {
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64})
        icon.addPixmap(drawMonitor(size, top, bottom, magnifier));
    return icon;
}

} // namespace

QIcon trayIcon(TrayIcon which) {
    switch (which) {
    case TrayIcon::Idle:
        return build(QColor(150, 150, 156), QColor(110, 110, 116), false);
    case TrayIcon::Sessions:
        return build(QColor(120, 230, 255), QColor(20, 150, 230), false);
    case TrayIcon::BuiltIn:
        break;
    }
    return build(QColor(90, 130, 200), QColor(40, 70, 140), true);
}

} // namespace zw::shell
