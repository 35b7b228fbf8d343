// Applying a rebuild of the connection list on the UI thread: 2,000 lines of which 10
// changed (5 gone, 5 new, the table slots of the rest shifted), as a change of the lines
// shown against refilling the list, in the same run. Once on the model alone, once with
// the list view laid out and painted after each apply (offscreen).
// zw_bench_connection_list [rounds]
#include "connections/ConnectionListMerge.h"
#include "connections/ConnectionListModel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTextStream>
#include <QTreeView>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

using namespace zw::connections;

namespace {

ConnectionItem lineFor(int id, int tag) {
    ConnectionItem i;
    i.text = QStringLiteral("program%1").arg(id % 40);
    i.path = QStringLiteral("/usr/lib/program%1/bin/program%1").arg(id % 40);
    i.localPort = QString::number(30000 + id);
    i.remoteHost = QStringLiteral("host%1.example.net").arg(id % 300);
    i.remotePort = QStringLiteral("443");
    i.state = id % 7 == 0 ? QStringLiteral("TIME_WAIT") : QStringLiteral("ESTABLISHED");
    i.closing = id % 7 == 0;
    i.tag = tag;
    i.key.cookie = std::uint64_t(100000 + id);
    i.key.localPort = std::uint16_t(30000 + id);
    i.key.remotePort = 443;
    return i;
}

// The lines of ids in table order.
QVector<ConnectionItem> linesOf(const std::vector<int>& ids) {
    QVector<ConnectionItem> out;
    out.reserve(qsizetype(ids.size()));
    for (std::size_t t = 0; t < ids.size(); ++t)
        out.append(lineFor(ids[t], int(t)));
    return out;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

struct Figures {
    std::vector<double> inPlace, full;
};

// Alternates between two tables ten lines apart, each applied both ways; with views, each
// model has a view of its own, scrolled to the middle with a current line.
Figures run(int rounds, bool withViews) {
    std::vector<int> a(2000), b;
    for (int i = 0; i < 2000; ++i)
        a[std::size_t(i)] = i;
    b = a;
    // 5 gone from the middle of the table (the slots after them shift), 5 new at its end.
    b.erase(b.begin() + 500, b.begin() + 505);
    for (int i = 0; i < 5; ++i)
        b.push_back(5000 + i);
    const QVector<ConnectionItem> tables[] = {linesOf(a), linesOf(b)};

    ConnectionListModel inPlace, full;
    inPlace.setItems(tables[0]);
    full.setItems(tables[0]);
    std::unique_ptr<QTreeView> views[2];
    if (withViews) {
        ConnectionListModel* models[] = {&inPlace, &full};
        for (int k = 0; k < 2; ++k) {
            views[k] = std::make_unique<QTreeView>();
            views[k]->setUniformRowHeights(true);
            views[k]->setRootIsDecorated(false);
            views[k]->resize(900, 300);
            views[k]->setModel(models[k]);
            views[k]->show();
            views[k]->setCurrentIndex(models[k]->index(700, 0));
        }
    }
    // The rebuild hands over lines of its own, made on the worker, and their pairing with
    // the lines shown.
    ListMerge prepared;
    auto timed = [&prepared](QTreeView* view, ConnectionListModel& model,
                             const QVector<ConnectionItem>& next,
                             const std::function<void(QVector<ConnectionItem>)>& apply) {
        QVector<ConnectionItem> fresh;
        fresh.reserve(next.size());
        for (const ConnectionItem& i : next)
            fresh.append(lineFor(int(i.key.cookie - 100000), i.tag));
        prepared = planListMerge(model.items(), fresh);
        prepared.revision = model.revision();
        QElapsedTimer t;
        t.start();
        apply(std::move(fresh));
        if (view) {
            view->indexAt(QPoint(1, 1)); // lays the lines out
            view->viewport()->repaint();
        }
        return double(t.nsecsElapsed()) / 1e6;
    };
    Figures f;
    for (int r = 0; r < rounds; ++r) {
        const QVector<ConnectionItem>& next = tables[(r + 1) % 2];
        // The lines handed back are freed on the worker, as the monitor does.
        // The pairing with the lines shown is made on the worker too, as the monitor does.
        QVector<ConnectionItem> spent;
        f.inPlace.push_back(
            timed(views[0].get(), inPlace, next, [&](QVector<ConnectionItem> lines) {
                spent = inPlace.updateItems(std::move(lines), &prepared);
            }));
        spent.clear();
        f.full.push_back(timed(views[1].get(), full, next, [&](QVector<ConnectionItem> lines) {
            full.setItems(std::move(lines));
        }));
    }
    return f;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 200;
    QTextStream out(stdout);

    const Figures model = run(rounds, false);
    const Figures shown = run(rounds, true);

    auto report = [&out](const char* what, const Figures& f) {
        const double in = median(f.inPlace), whole = median(f.full);
        out << what << ": in place " << in << " ms, refill " << whole << " ms median over "
            << f.inPlace.size() << " applies; ratio " << in / whole << "\n";
    };
    out << "2,000 lines, 10 changed (5 gone, 5 new), on the UI thread\n";
    report("model alone", model);
    report("with the list view laid out and painted", shown);
    return 0;
}
