// The rewards shop's list on Qt's offscreen platform: building 50 reward
// rows in the shop's scroll area against a list view with a delegate
// showing the same content (picture, bold name, wrapped description, the
// state with price and units icon on the rows' gradient), building them all
// on screen at once, and the refresh of every row on one balance change.

#include <benchmark/benchmark.h>

#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "QtListBench.h"

#include "hv/common/Localization.h"
#include "hv/common/SharedPtr.h"
#include "launcher/controllers/Session.h"
#include "launcher/utils/ViewUtils.h"
#include "launcher/views/RewardsViewQt.h"

namespace {

using qelbench::Measure;

// The application with the launcher's English texts, as the shop shows its
// rows and as the delegate below draws them: without a translator the
// state column holds the texts' keys, wider than any of the texts.
QApplication& App()
{
    static QApplication& application = [&]() -> QApplication& {
        QApplication& made = qelbench::App();
        const hv::common::SharedPtr<hv::common::Localization> table(new hv::common::Localization());
        table->Load(hv::common::String(QEL_LAUNCHER_RESOURCES "../loc/en-US_loc.txt"), hv::common::String());
        QCoreApplication::installTranslator(new launcher::utils::QTLocalization(table));
        return made;
    }();
    return application;
}

// The balance the built rows are shown against.
constexpr uint32_t kBalance = 250;

// The rows' texts and prices of one list; `round` gives every row a name,
// description and price that no other round shows, so that nothing the
// rows keep by their contents is there yet.
std::vector<hv::common::SharedPtr<launcher::models::RewardModel>> Rewards(int n, uint32_t round = 0)
{
    std::vector<hv::common::SharedPtr<launcher::models::RewardModel>> rewards;
    for (int i = 0; i < n; ++i) {
        const hv::common::SharedPtr<launcher::models::RewardModel> reward(new launcher::models::RewardModel());
        reward->name = hv::common::String("Reward ") + uint32_t(i) + (round == 0 ? "" : " of round ") +
                       (round == 0 ? hv::common::String() : hv::common::String() + round);
        reward->description = hv::common::String("A reward that the programme gives for units, with a line of text about it") +
                              (round == 0 ? hv::common::String(".") : hv::common::String(", ") + round + ".");
        reward->value = uint32_t(10 * i) + 1000 * round;
        reward->purchased.Set(i % 7 == 0);
        rewards.push_back(reward);
    }
    return rewards;
}

QPixmap Picture()
{
    return qelbench::Picture(200, 170);
}

// Fifty rows in a column on the given widget, shown and painted; when
// settled, the event loop also turns until no row on screen waits to build
// its own widgets.
void BuildRows(benchmark::State& state, bool scrolled, bool settled = false, bool fresh = false)
{
    App();
    const hv::common::SharedPtr<launcher::controllers::Session> session(new launcher::controllers::Session());
    session->GetUserInfo().balance->balance.Set(kBalance);
    auto rewards = Rewards(int(state.range(0)));
    const QPixmap loading = Picture();
    uint32_t round = 0;
    Measure(state, [&] {
        if (fresh) {
            state.PauseTiming();
            rewards = Rewards(int(state.range(0)), ++round);
            state.ResumeTiming();
        }
        QScrollArea view;
        QWidget page;
        QWidget* window = scrolled ? static_cast<QWidget*>(&view) : &page;
        window->resize(540, 600);
        QWidget* content = &page;
        if (scrolled) {
            view.setWidgetResizable(true);
            content = new QWidget();
            view.setWidget(content);
        }
        QVBoxLayout* rows = new QVBoxLayout(content);
        rows->setSpacing(1);
        if (scrolled)
            rows->setContentsMargins(0, 0, 0, 0);
        std::vector<launcher::RewardsItemWidget*> made;
        for (const auto& reward : rewards) {
            made.push_back(new launcher::RewardsItemWidget(content, reward, session, loading, true));
            rows->addWidget(made.back());
        }
        window->show();
        QCoreApplication::processEvents();
        const auto waiting = [&] {
            return std::any_of(made.begin(), made.end(), [](const launcher::RewardsItemWidget* row) {
                return row->IsBuildQueued() && !row->visibleRegion().isEmpty();
            });
        };
        for (int turn = 0; settled && turn < 1000 && waiting(); ++turn)
            QCoreApplication::processEvents();
        // SHOP_SHOT=prefix keeps what the list shows, to compare the looks
        // of two builds of the rows.
        if (const char* shot = std::getenv("SHOP_SHOT"))
            window->grab().save(QString::fromUtf8(shot) +
                                (scrolled ? (settled ? "_settled" : "_build") : "_allseen") + ".png");
    });
}

// The shop's list: the rows in a scroll area the size of the list view
// below, as the shop holds them.
void BM_ShopRows_Build(benchmark::State& state)
{
    BuildRows(state, true);
}
BENCHMARK(BM_ShopRows_Build)->Arg(50)->Unit(benchmark::kMillisecond);

// The shop's list until no row on screen waits for a later turn: rows
// build their widgets only when the pointer, a press or the keyboard
// needs them, so this is the first paint and what it leaves queued.
void BM_ShopRows_BuildSettled(benchmark::State& state)
{
    BuildRows(state, true, true);
}
BENCHMARK(BM_ShopRows_BuildSettled)->Arg(50)->Unit(benchmark::kMillisecond);

// Every row on screen at once: a page as tall as the list, without a
// scroll area. The cost of building and painting all rows.
void BM_ShopRows_BuildAllSeen(benchmark::State& state)
{
    BuildRows(state, false);
}
BENCHMARK(BM_ShopRows_BuildAllSeen)->Arg(50)->Unit(benchmark::kMillisecond);

// The same with texts and prices never shown before: the first showing of
// a game's rewards.
void BM_ShopRows_BuildAllSeenFresh(benchmark::State& state)
{
    BuildRows(state, false, false, true);
}
BENCHMARK(BM_ShopRows_BuildAllSeenFresh)->Arg(50)->Unit(benchmark::kMillisecond);

// The delegate's rows of the list below, by the rewards' texts and prices.
std::vector<qelbench::ShopListRow> DelegateRows(int n)
{
    const auto rewards = Rewards(n);
    const QPixmap picture = Picture().scaledToWidth(57, Qt::SmoothTransformation);
    std::vector<qelbench::ShopListRow> rows;
    for (const auto& reward : rewards)
        rows.push_back({picture, QString::fromStdString(reward->name.ToStdString()),
                        QString::fromStdString(reward->description.ToStdString()),
                        reward->purchased.Get()     ? QStringLiteral("Owned")
                        : reward->value <= kBalance ? QStringLiteral("Redeem now")
                                                    : QStringLiteral("You need"),
                        QString::number(reward->value)});
    return rows;
}

// The list view as tall as the shop's list: it paints the rows on screen.
void BM_ListViewDelegate_Build(benchmark::State& state)
{
    App();
    const auto rows = DelegateRows(int(state.range(0)));
    const QPixmap units(QStringLiteral(":/icons/tarvounits_15"));
    Measure(state, [&] { qelbench::BuildShopListView(rows, units, QSize(540, 600), QSize(524, 65)); });
}
BENCHMARK(BM_ListViewDelegate_Build)->Arg(50)->Unit(benchmark::kMillisecond);

// The list view tall enough for every row, as the shop's page of all rows
// on screen: both paint all fifty.
void BM_ListViewDelegate_BuildAllSeen(benchmark::State& state)
{
    App();
    const auto rows = DelegateRows(int(state.range(0)));
    const QPixmap units(QStringLiteral(":/icons/tarvounits_15"));
    const int height = 66 * int(rows.size()) + 4;
    Measure(state, [&] { qelbench::BuildShopListView(rows, units, QSize(540, height), QSize(524, 65)); });
}
BENCHMARK(BM_ListViewDelegate_BuildAllSeen)->Arg(50)->Unit(benchmark::kMillisecond);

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
    // Settled first: the rows built by the first paint lay out and paint
    // again on later turns, which is the page's build and not a refresh.
    for (int turn = 0; turn < 5; ++turn)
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
