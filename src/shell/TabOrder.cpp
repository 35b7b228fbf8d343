#include "TabOrder.h"

#include <QList>
#include <QWidget>

#include <algorithm>

namespace zw::shell {

void orderTabsByPosition(QWidget* window) {
    struct Stop {
        QWidget* widget;
        QPoint at;
    };
    QList<Stop> stops;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        // A widget that passes its focus on (a list's viewport) is reached through the list.
        if (w->isWindow() || w->focusProxy() || !w->isVisibleTo(window) ||
            !(w->focusPolicy() & Qt::TabFocus))
            continue;
        stops.append({w, w->mapTo(window, QPoint(0, 0))});
    }
    std::stable_sort(stops.begin(), stops.end(),
                     [](const Stop& a, const Stop& b) { return a.at.y() < b.at.y(); });
    // Rows: each starts with the highest control not yet placed.
    const int rowSlack = window->fontMetrics().height() / 2;
    for (auto row = stops.begin(); row != stops.end();) {
        const int top = row->at.y();
        const auto next = std::find_if(
            row, stops.end(), [top, rowSlack](const Stop& s) { return s.at.y() - top > rowSlack; });
        std::stable_sort(row, next,
                         [](const Stop& a, const Stop& b) { return a.at.x() < b.at.x(); });
        row = next;
    }
    for (qsizetype i = 1; i < stops.size(); ++i)
        QWidget::setTabOrder(stops[i - 1].widget, stops[i].widget);
}

} // namespace zw::shell
