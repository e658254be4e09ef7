// The rewards shop's list on Qt's offscreen platform: building 50 reward
// rows against a list view with a delegate showing the same content, and
// the refresh of every row on one balance change.

#include <benchmark/benchmark.h>

#include <QVBoxLayout>

#include <vector>

#include "QtListBench.h"

#include "hv/common/SharedPtr.h"
#include "launcher/controllers/Session.h"
#include "launcher/views/RewardsViewQt.h"

namespace {

using qelbench::App;
using qelbench::Measure;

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
    return qelbench::Picture(200, 170);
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
    std::vector<qelbench::ListRow> rows;
    for (const auto& reward : rewards)
        rows.push_back({QString::fromStdString(reward->name.ToStdString()) + QLatin1Char('\n') +
                            QString::fromStdString(reward->description.ToStdString()) + QLatin1Char(' ') +
                            QString::number(reward->value),
                        icon});
    Measure(state, [&] { qelbench::BuildListView(rows, QSize(540, 600), QSize(524, 65), QSize(57, 50)); });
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
