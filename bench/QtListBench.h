#pragma once

// Shared pieces of the launcher's Qt benchmarks on the offscreen
// platform: the application, the time-to-return and stall figures, and
// the list-view baseline the launcher's row widgets are measured against.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QPainter>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTextDocument>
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

// A row drawn by RichListDelegate: a symbol, a rich text (as the row's
// labels show it, fonts and colours in its markup) and a background.
struct RichListRow {
    QString html;
    QPixmap symbol;
    QColor background;
};

enum RichRowRole { kRichHtmlRole = Qt::UserRole + 1, kRichSymbolRole, kRichBackgroundRole };

// The text column of a rich row starts after the symbol's column and ends
// before the right margin, as the news rows lay theirs out.
constexpr int kRichTextLeft = 33;
constexpr int kRichTextRight = 10;
constexpr int kRichTop = 9;

inline void SetUpRichDocument(QTextDocument& document, const QFont& font, const QString& html, qreal width)
{
    document.setUndoRedoEnabled(false);
    document.setDocumentMargin(0);
    document.setDefaultFont(font);
    document.setHtml(html);
    document.setTextWidth(width);
}

// Paints each row's rich text through a document laid out at the row's
// width: what a delegate does to show markup with links and styles.
class RichListDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        painter->save();
        const QColor background = index.data(kRichBackgroundRole).value<QColor>();
        if (background.isValid())
            painter->fillRect(option.rect, background);
        painter->drawPixmap(option.rect.x() + 4, option.rect.y() + kRichTop,
                            index.data(kRichSymbolRole).value<QPixmap>());
        QTextDocument document;
        SetUpRichDocument(document, option.font, index.data(kRichHtmlRole).toString(),
                          option.rect.width() - kRichTextLeft - kRichTextRight);
        painter->translate(option.rect.x() + kRichTextLeft, option.rect.y() + kRichTop);
        document.drawContents(painter, QRectF(0, 0, document.textWidth(), option.rect.height() - kRichTop));
        painter->restore();
    }
};

// A list view whose rows are measured once, each by its own document at
// the view's text width, as it is filled, and painted by RichListDelegate.
inline void BuildRichListView(const std::vector<RichListRow>& rows, const QFont& font, QSize viewSize,
                              int rowWidth)
{
    QListView view;
    view.setFont(font);
    view.resize(viewSize);
    view.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    QStandardItemModel model;
    for (const RichListRow& row : rows) {
        QTextDocument document;
        SetUpRichDocument(document, font, row.html, rowWidth - kRichTextLeft - kRichTextRight);
        auto* item = new QStandardItem();
        item->setData(row.html, kRichHtmlRole);
        item->setData(row.symbol, kRichSymbolRole);
        item->setData(row.background, kRichBackgroundRole);
        item->setSizeHint(QSize(rowWidth, int(document.size().height()) + kRichTop + 9));
        model.appendRow(item);
    }
    RichListDelegate delegate;
    view.setItemDelegate(&delegate);
    view.setModel(&model);
    view.show();
    QCoreApplication::processEvents();
}

// A reward as a shop row shows it: picture, bold name, description
// wrapped below it, and on the right the state text with the price and
// the units icon.
struct ShopListRow {
    QPixmap picture;
    QString name;
    QString description;
    QString state;
    QString price;
};

// Draws ShopListRow data with the painter's text calls, on the rows'
// gradient.
class ShopListDelegate : public QStyledItemDelegate {
public:
    ShopListDelegate(const std::vector<ShopListRow>& rows, QPixmap units) : m_rows(rows), m_units(std::move(units))
    {
        m_bold.setBold(true);
        m_bold.setPixelSize(11);
        m_plain.setPixelSize(11);
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const ShopListRow& row = m_rows[size_t(index.row())];
        const QRect r = option.rect;
        painter->save();
        QLinearGradient gradient(r.topLeft(), r.topRight());
        gradient.setColorAt(0, QColor(30, 30, 30));
        gradient.setColorAt(1, QColor(161, 161, 161));
        painter->fillRect(r, gradient);
        painter->drawPixmap(r.x() + 10, r.y() + 5, row.picture);
        painter->setPen(Qt::white);
        const QRect texts(r.x() + 90, r.y() + 5, r.width() - 90 - 140, r.height() - 10);
        painter->setFont(m_bold);
        const int nameHeight = painter->fontMetrics().height();
        painter->drawText(texts.x(), texts.y(), texts.width(), nameHeight, Qt::AlignLeft | Qt::AlignTop, row.name);
        painter->setFont(m_plain);
        painter->drawText(texts.adjusted(0, nameHeight, 0, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                          row.description);
        painter->setFont(m_bold);
        const QRect mark(r.right() - 138, r.y() + 20, 136, 25);
        painter->drawText(mark.adjusted(8, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, row.state);
        const int iconX = mark.right() - m_units.width() - 5;
        painter->drawPixmap(iconX, mark.center().y() - m_units.height() / 2, m_units);
        painter->drawText(QRect(mark.x(), mark.y(), iconX - 3 - mark.x(), mark.height()),
                          Qt::AlignRight | Qt::AlignVCenter, row.price);
        painter->restore();
    }

private:
    const std::vector<ShopListRow>& m_rows;
    QPixmap m_units;
    QFont m_bold;
    QFont m_plain;
};

inline void BuildShopListView(const std::vector<ShopListRow>& rows, const QPixmap& units, QSize viewSize,
                              QSize rowSize)
{
    QListView view;
    view.resize(viewSize);
    QStandardItemModel model;
    for (size_t i = 0; i < rows.size(); ++i) {
        auto* item = new QStandardItem();
        item->setSizeHint(rowSize);
        model.appendRow(item);
    }
    ShopListDelegate delegate(rows, units);
    view.setItemDelegate(&delegate);
    view.setModel(&model);
    view.show();
    QCoreApplication::processEvents();
}

} // namespace qelbench
