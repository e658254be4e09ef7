#pragma once

#include <QDate>
#include <QHash>
#include <QObject>
#include <QPixmap>
#include <QSize>
#include <QWidget>

#include <memory>
#include <vector>

#include "hv/common/SharedPtr.h"
#include "launcher/controllers/Configuration.h"
#include "launcher/controllers/DebugOverrides.h"
#include "launcher/controllers/GameLink.h"
#include "launcher/models/OnlineModels.h"
#include "launcher/views/ViewQt.h"

class QLayout;
class QListWidget;
class QSpacerItem;
class QStackedWidget;
class QVBoxLayout;
class QHBoxLayout;
class QLabel;

namespace launcher {

namespace widgets {
class AlertCaption;
class AlertText;
class Caption;
class Label;
class LinkButton;
class LoadingLabel;
class RichLabelMeasure;
} // namespace widgets

class Ui_NewsView {
public:
    QVBoxLayout* verticalLayout = nullptr;
    QWidget* widget_2 = nullptr;
    QWidget* widget = nullptr;
    QVBoxLayout* verticalLayout_2 = nullptr;
    widgets::Caption* label = nullptr;
    QStackedWidget* myNewsStack = nullptr;
    QWidget* myNewsPage = nullptr;
    QVBoxLayout* verticalLayout_3 = nullptr;
    QListWidget* myNewsListWidget = nullptr;
    QWidget* myNewsLoadingPage = nullptr;
    QVBoxLayout* verticalLayout_4 = nullptr;
    QWidget* widget_3 = nullptr;
    QHBoxLayout* horizontalLayout = nullptr;
    widgets::LoadingLabel* myLoadingLabel = nullptr;
    widgets::Label* label_2 = nullptr;
    QWidget* page = nullptr;
    QVBoxLayout* verticalLayout_5 = nullptr;
    QWidget* widget_5 = nullptr;
    QVBoxLayout* verticalLayout_6 = nullptr;
    widgets::AlertCaption* label_3 = nullptr;
    widgets::AlertText* label_4 = nullptr;
    QWidget* widget_6 = nullptr;
    QHBoxLayout* horizontalLayout_3 = nullptr;
    widgets::LinkButton* mySupportButton = nullptr;

    void setupUi(QWidget* NewsView);
    void retranslateUi(QWidget* NewsView);
};

class Ui_NewsItemView {
public:
    QHBoxLayout* horizontalLayout = nullptr;
    QWidget* myNewsItemBackground = nullptr;
    QHBoxLayout* horizontalLayout_2 = nullptr;
    QWidget* widget = nullptr;
    QVBoxLayout* verticalLayout = nullptr;
    QLabel* myPictureLabel = nullptr;
    QWidget* widget_2 = nullptr;
    QVBoxLayout* verticalLayout_2 = nullptr;
    widgets::Label* myTitleLabel = nullptr;
    widgets::Label* myDateLabel = nullptr;
    widgets::Label* myBodyLabel = nullptr;

    void setupUi(QWidget* NewsItemView);
    // The two halves of setupUi: the row's own properties, then its tree.
    void setupRow(QWidget* NewsItemView);
    void setupContent(QWidget* NewsItemView);
    void retranslateUi(QWidget* NewsItemView);
};

// One news row: the source's symbol, the title, the date counted back from
// today and the body, whose links open in the browser. The row's contents
// are built when it is first painted (or its form is asked for): a long
// list builds only the rows scrolled into view. Until then its size is
// measured on a built row kept hidden beside it.
class NewsItemWidget : public QWidget {
    Q_OBJECT
public:
    NewsItemWidget(QWidget* parent, hv::common::SharedPtr<models::NewsItemModel> item, bool stripe,
                   hv::common::SharedPtr<controllers::DebugOverrides> debugOverrides);
    ~NewsItemWidget() override;

    // The height of the texts at the widths the row's layout gives them.
    QSize GetItemSizeHint() const;
    // Counted from the debug date when the overrides ask for one.
    QString GetDateText(const models::NewsDate& date) const;
    static QString DateTextFrom(const QDate& today, const models::NewsDate& date);

    // Builds the contents first when they are not yet.
    const Ui_NewsItemView& Form() const;
    bool IsBuilt() const { return m_built; }

public Q_SLOTS:
    void SlotLinkClicked(const QString& aLinkText);

protected:
    bool event(QEvent* event) override;

private:
    void Build();
    void ShowTexts(const models::NewsItemModel& item);
    QSize TextsSizeHint() const;
    void LayOutHidden();
    std::vector<QLayout*> Layouts();
    QSize MeasureTexts(const models::NewsItemModel& item);

    // The label widths of a laid out row whose texts have no word wider
    // than their column: measured once on the measuring row.
    int m_titleWidth = -1;
    int m_dateWidth = -1;
    int m_bodyWidth = -1;
    std::unique_ptr<widgets::RichLabelMeasure> m_titleMeasure;
    std::unique_ptr<widgets::RichLabelMeasure> m_bodyMeasure;
    // Per date text: the date label's minimum width and its height.
    QHash<QString, QSize> m_dateSizes;

    // The title's and the body's height at their column's width, as the
    // measuring row found them for this row's texts (width -1: unknown).
    struct Measured {
        int width = -1;
        int height = 0;
    };
    Measured m_measuredTitle;
    Measured m_measuredBody;

    bool m_stripe = false;
    bool m_built = false;
    QPixmap m_twitter;
    QPixmap m_news;
    QPixmap m_sticky;
    Ui_NewsItemView m_ui;
    hv::common::SharedPtr<models::NewsItemModel> m_item;
    hv::common::SharedPtr<controllers::DebugOverrides> m_debugOverrides;
};

// The news column of the game page: a loading ring until the game page
// hands over the filled news, then the rows, or a notice with the support
// link when there are none.
class NewsViewQt : public QObject, public hv::common::IntrusivePtrBase<NewsViewQt>, public ViewQt {
    Q_OBJECT
public:
    enum Page { kListPage = 0, kLoadingPage = 1, kNoticePage = 2 };

    NewsViewQt(hv::common::SharedPtr<controllers::DebugOverrides> debugOverrides,
               hv::common::SharedPtr<controllers::Configuration> configuration,
               hv::common::SharedPtr<controllers::Game> game);
    ~NewsViewQt() override;

    QWidget* CreateWidget(QWidget* parent) override;
    void PrepareToShow() override;
    // From any thread.
    void NewsModelUpdated(hv::common::SharedPtr<models::NewsModel> model);

    const Ui_NewsView& Form() const { return m_ui; }

private:
    void UpdateRing();

    QWidget* m_page = nullptr;
    Ui_NewsView m_ui;
    hv::common::SharedPtr<controllers::DebugOverrides> m_debugOverrides;
    hv::common::SharedPtr<controllers::Configuration> m_configuration;
    hv::common::SharedPtr<controllers::Game> m_game;
};

} // namespace launcher
