/*
 * Builds the main window's traffic graph with its size and starting properties set before the
 * first Redraw.
 */
#include "MainGraph.h"
#include "graphMove.h"

namespace zw::display {

graphMove* makeGraphMove2(QWidget* parent) {
    auto* g = new graphMove(parent);
    g->setObjectName(QStringLiteral("graphMove2"));
    const ScaleUnits& u = g->units();
    // Twips become pixels through the widget's own units: at 15 twips per pixel, 6930 x 585 gives
    // 462 x 39.
    g->setFixedSize(qRound(6930 / u.twipsPerPixelX()), qRound(585 / u.twipsPerPixelY()));
    g->ReadProperties(QVariantMap{{QStringLiteral("BackColor"), 0u},
                                  {QStringLiteral("MaxValue"), 100000.0f},
                                  {QStringLiteral("innerWidth"), 6870.0f},
                                  {QStringLiteral("innerHeight"), 525.0f}});
    g->Redraw();
    return g;
}

} // namespace zw::display
