// The game page's news column on Qt's offscreen platform: the panel filled
// with 100 items against a list view with a delegate showing the same
// content (the symbol, the stripes, the bold title, the date and the body
// as rich text with its links, each row measured by its own document). The
// panel lets the event loop run between rows, so its stall is one row while
// the list view's is the whole build.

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
#include "launcher/widgets/RichText.h"

namespace {

using hv::common::SharedPtr;
namespace models = launcher::models;

SharedPtr<models::NewsModel> News(int n)
{
    const SharedPtr<models::NewsModel> news(new models::NewsModel());
    for (int i = 0; i < n; ++i) {
        const SharedPtr<models::NewsItemModel> item(new models::NewsItemModel());
        item->title = hv::common::String("News item ") + uint32_t(i);
        // Every body its own, as a feed's are.
        item->description = hv::common::String("A line of news number ") + uint32_t(i) +
                            " about the programme, with <b>bold</b> words and "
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
    const QPixmap symbols[] = {QPixmap(QStringLiteral(":newssymbols/news")),
                               QPixmap(QStringLiteral(":newssymbols/twitter")),
                               QPixmap(QStringLiteral(":newssymbols/sticky"))};
    // The panel's font; the markup gives the sizes.
    const QFont font(QStringLiteral("Arial"), 11);
    std::vector<qelbench::RichListRow> rows;
    for (uint32_t i = 0; i < news->items.Count(); ++i) {
        const SharedPtr<models::NewsItemModel>& item = news->items.At(i);
        const QString html =
            QStringLiteral("<style type=\"text/css\">a{color: #e6d575; text-decoration: none;}</style>"
                           "<div style=\"font-size: 11px; color: white; font-weight: bold;\">") +
            launcher::utils::SanitizeRichText(QString::fromStdString(item->title.ToStdString())) +
            QStringLiteral("</div><div style=\"font-size: 9px; color: #ccc; font-weight: bold;\">") +
            launcher::NewsItemWidget::DateTextFrom(QDate(2026, 12, 28), item->date).toHtmlEscaped() +
            QStringLiteral("</div><div style=\"font-size: 11px; color: white;\">") +
            launcher::utils::SanitizeRichText(QString::fromStdString(item->description.ToStdString())) +
            QStringLiteral("</div>");
        const bool stripe = i % 2 == 0;
        const QColor background = item->sourceKind == 2 ? (stripe ? QColor(85, 98, 108, 192) : QColor(65, 78, 88, 192))
                                  : stripe              ? QColor(81, 124, 149, 128)
                                                        : QColor();
        rows.push_back({html, symbols[item->sourceKind], background});
    }
    qelbench::Measure(state, [&] { qelbench::BuildRichListView(rows, font, QSize(267, 600), 251); });
}
BENCHMARK(BM_NewsListViewDelegate_Build)->Arg(100)->Unit(benchmark::kMillisecond);

} // namespace
