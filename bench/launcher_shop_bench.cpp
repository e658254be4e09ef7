// The rewards shop's list on Qt's offscreen platform: building 50 reward
// rows against a list view with a delegate showing the same content, and
// the refresh of every row on one balance change.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QListView>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>

#include "hv/common/SharedPtr.h"
#include "launcher/controllers/Session.h"
#include "launcher/views/RewardsViewQt.h"

namespace {

// Made once and never destroyed: Qt's own globals may be gone before a
// static application would be.
QApplication& App()
{
    static QApplication* application = [] {
        static int argc = 1;
        static char name[] = "launcher_shop_bench";
        static char* argv[] = {name, nullptr};
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        return new QApplication(argc, argv);
    }();
    return *application;
}

std::vector<hv::common::SharedPtr<launcher::models::RewardModel>> Rewards(int n)
{
    std::vector<hv::common::SharedPtr<launcher::models::RewardModel>> rewards;
    for (int i = 0; i < n; ++i) {
        const hv::common::SharedPtr<launcher::models::RewardModel> reward(new launcher::models::RewardModel());
        reward->name = hv::common::String("Reward ") + uint32_t(i);
        reward->description = "A reward that the programme gives for units, with a line of text about it.";
        reward->value = uint32_t(10 * i);
        reward->purchased.Set(i % 7 == 0);
        rewards.push_back(reward);
    }
    return rewards;
}

QPixmap Picture()
{
    QPixmap picture(200, 170);
    picture.fill(Qt::darkGray);
    return picture;
}

// Time to return and the longest single build, the stall the user sees.
template <typename Build>
void Measure(benchmark::State& state, Build build)
{
    double longest = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        build();
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        longest = std::max(longest, ms);
    }
    state.counters["longest_ms"] = longest;
}

void BM_ShopRows_Build(benchmark::State& state)
{
    App();
    const hv::common::SharedPtr<launcher::controllers::Session> session(new launcher::controllers::Session());
    session->GetUserInfo().balance->balance.Set(250);
    const auto rewards = Rewards(int(state.range(0)));
    const QPixmap loading = Picture();
    Measure(state, [&] {
        QWidget page;
        page.resize(540, 600);
        QVBoxLayout* rows = new QVBoxLayout(&page);
        rows->setSpacing(1);
        for (const auto& reward : rewards)
            rows->addWidget(new launcher::RewardsItemWidget(&page, reward, session, loading, true));
        page.show();
        QCoreApplication::processEvents();
    });
}
BENCHMARK(BM_ShopRows_Build)->Arg(50)->Unit(benchmark::kMillisecond);

void BM_ListViewDelegate_Build(benchmark::State& state)
{
    App();
    const auto rewards = Rewards(int(state.range(0)));
    const QIcon icon(Picture());
    Measure(state, [&] {
        QListView view;
        view.resize(540, 600);
        QStandardItemModel model;
        for (const auto& reward : rewards) {
            auto* item = new QStandardItem(icon, QString::fromStdString(reward->name.ToStdString()) + QLatin1Char('\n') +
                                                     QString::fromStdString(reward->description.ToStdString()) +
                                                     QLatin1Char(' ') + QString::number(reward->value));
            item->setSizeHint(QSize(524, 65));
            model.appendRow(item);
        }
        QStyledItemDelegate delegate;
        view.setItemDelegate(&delegate);
        view.setIconSize(QSize(57, 50));
        view.setModel(&model);
        view.show();
        QCoreApplication::processEvents();
    });
}
BENCHMARK(BM_ListViewDelegate_Build)->Arg(50)->Unit(benchmark::kMillisecond);

// One balance change: every row recomputes its state and redraws its mark.
void BM_ShopRows_BalanceRefresh(benchmark::State& state)
{
    App();
    const hv::common::SharedPtr<launcher::controllers::Session> session(new launcher::controllers::Session());
    const auto rewards = Rewards(int(state.range(0)));
    QWidget page;
    page.resize(540, 4000);
    QVBoxLayout* layout = new QVBoxLayout(&page);
    std::vector<launcher::RewardsItemWidget*> rows;
    for (const auto& reward : rewards) {
        rows.push_back(new launcher::RewardsItemWidget(&page, reward, session, Picture(), true));
        layout->addWidget(rows.back());
    }
    page.show();
    QCoreApplication::processEvents();
    uint32_t balance = 0;
    Measure(state, [&] {
        balance = (balance + 37) % 600;
        session->GetUserInfo().balance->balance.Set(balance);
        for (launcher::RewardsItemWidget* row : rows)
            row->QtSlotRefresh();
        QCoreApplication::processEvents();
    });
}
BENCHMARK(BM_ShopRows_BalanceRefresh)->Arg(50)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
