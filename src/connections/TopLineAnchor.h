#pragma once

#include <QObject>
#include <QPersistentModelIndex>

class QAbstractItemView;

namespace zw::connections {

// Keeps the line at the top of a list in place while lines above or below it come and go,
// so a list that changes underneath can still be read. While the user drags the scroll bar
// the drag decides.
class TopLineAnchor : public QObject {
    Q_OBJECT
public:
    explicit TopLineAnchor(QAbstractItemView& view);

private:
    void remember();
    void restore();

    QAbstractItemView& view_;
    QPersistentModelIndex top_;
    bool restoring_ = false;
};

} // namespace zw::connections
