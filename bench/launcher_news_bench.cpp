// The game page's news column on Qt's offscreen platform: the panel filled
// with 100 items against a list view with a delegate showing the same
// content. The panel lets the event loop run between rows, so its stall is
// one row while the list view's is the whole build.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "QtListBench.h"

#include "hv/common/SharedPtr.h"
#include "launcher/ViewFactories.h"
#include "launcher/controllers/Configuration.h"
#include "launcher/controllers/DebugOverrides.h"
#include "launcher/views/NewsViewQt.h"

namespace {

using hv::common::SharedPtr;
namespace models = launcher::models;

SharedPtr<models::NewsModel> News(int n)
{
    const SharedPtr<models::NewsModel> news(new models::NewsModel());
    for (int i = 0; i < n; ++i) {
        const SharedPtr<models::NewsItemModel> item(new models::NewsItemModel());
        item->title = hv::common::String("News item ") + uint32_t(i);
        item->description = "A line of news about the programme, with <b>bold</b> words and "
                            "<a href=\"https://news.example.org/item\">a link</a> to read on.";
        item->date = models::NewsDate(2026, uint32_t(1 + i % 12), uint32_t(1 + i % 28), 12, 0, 0);
        item->sourceKind = i % 3;
        news->items.Add(item);
    }
    return news;
}

void BM_NewsPanel_Build(benchmark::State& state)
{
    qelbench::App();
    static const bool registered = [] {
        launcher::RegisterViewFactories();
        return true;
    }();
    static_cast<void>(registered);
    const std::string overridesPath = "/tmp/launcher_news_bench-" + std::to_string(::getpid()) + ".yml";
    const SharedPtr<launcher::controllers::DebugOverrides> overrides(
        new launcher::controllers::DebugOverrides(hv::common::String(overridesPath.c_str())));
    const SharedPtr<launcher::controllers::Configuration> configuration(new launcher::controllers::Configuration());
    const SharedPtr<models::NewsModel> news = News(int(state.range(0)));
    qelbench::Measure(state, [&] {
        QWidget page;
        page.resize(320, 600);
        const SharedPtr<launcher::NewsViewQt> panel(
            new launcher::NewsViewQt(overrides, configuration, SharedPtr<launcher::controllers::Game>()));
        QWidget* widget = panel->CreateWidget(&page);
        widget->resize(page.size());
        page.show();
        panel->NewsModelUpdated(news);
        QCoreApplication::processEvents();
    });
    ::unlink(overridesPath.c_str());
}
BENCHMARK(BM_NewsPanel_Build)->Arg(100)->Unit(benchmark::kMillisecond);

void BM_NewsListViewDelegate_Build(benchmark::State& state)
{
    qelbench::App();
    const SharedPtr<models::NewsModel> news = News(int(state.range(0)));
    const QIcon icon(qelbench::Picture(16, 16));
    std::vector<qelbench::ListRow> rows;
    for (uint32_t i = 0; i < news->items.Count(); ++i) {
        const SharedPtr<models::NewsItemModel>& item = news->items.At(i);
        rows.push_back({QString::fromStdString(item->title.ToStdString()) + QLatin1Char('\n') +
                            launcher::NewsItemWidget::DateTextFrom(QDate(2026, 12, 28), item->date) +
                            QLatin1Char('\n') + QString::fromStdString(item->description.ToStdString()),
                        icon});
    }
    qelbench::Measure(state,
                      [&] { qelbench::BuildListView(rows, QSize(320, 600), QSize(304, 80), QSize(16, 16)); });
}
BENCHMARK(BM_NewsListViewDelegate_Build)->Arg(100)->Unit(benchmark::kMillisecond);

} // namespace
