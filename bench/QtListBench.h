#pragma once

// Shared pieces of the launcher's Qt benchmarks on the offscreen
// platform: the application, the time-to-return and stall figures, and
// the list-view baseline the launcher's row widgets are measured against.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>

namespace qelbench {

// Made once and never destroyed: Qt's own globals may be gone before a
// static application would be.
inline QApplication& App()
{
    static QApplication* application = [] {
        static int argc = 1;
        static char name[] = "launcher_list_bench";
        static char* argv[] = {name, nullptr};
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        return new QApplication(argc, argv);
    }();
    return *application;
}

inline QPixmap Picture(int width, int height)
{
    QPixmap picture(width, height);
    picture.fill(Qt::darkGray);
    return picture;
}

// Time to return, the longest single build, and the longest gap between
// two turns of the event loop during a build: the stall the user sees. A
// 0 ms timer runs on every turn the build lets the loop take.
template <typename Build>
void Measure(benchmark::State& state, Build build)
{
    double longest = 0;
    double stall = 0;
    QElapsedTimer sinceTurn;
    QTimer turn;
    turn.setInterval(0);
    QObject::connect(&turn, &QTimer::timeout, [&] {
        stall = std::max(stall, double(sinceTurn.nsecsElapsed()) / 1e6);
        sinceTurn.restart();
    });
    for (auto _ : state) {
        turn.start();
        const auto start = std::chrono::steady_clock::now();
        sinceTurn.start();
        build();
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        stall = std::max(stall, double(sinceTurn.nsecsElapsed()) / 1e6);
        turn.stop();
        longest = std::max(longest, ms);
    }
    state.counters["longest_ms"] = longest;
    state.counters["stall_ms"] = stall;
}

struct ListRow {
    QString text;
    QIcon icon;
};

// A list view with the stock delegate showing the rows' text and icon,
// built and shown the way a panel would be.
inline void BuildListView(const std::vector<ListRow>& rows, QSize viewSize, QSize rowSize, QSize iconSize)
{
    QListView view;
    view.resize(viewSize);
    QStandardItemModel model;
    for (const ListRow& row : rows) {
        auto* item = new QStandardItem(row.icon, row.text);
        item->setSizeHint(rowSize);
        model.appendRow(item);
    }
    QStyledItemDelegate delegate;
    view.setItemDelegate(&delegate);
    view.setIconSize(iconSize);
    view.setModel(&model);
    view.show();
    QCoreApplication::processEvents();
}

} // namespace qelbench
