/*
 * Shows the news column: a stack of a list, a loading page and a notice for when there is no news.
 * NewsViewQt builds the page once, shows the loading page on request and fills the list when a
 * model arrives; CreateWidget has to run before PrepareToShow, which uses the page's widgets. A
 * row starts as an empty frame and builds its labels at its first paint, or earlier when its form
 * is asked for. Until then its height comes from one hidden measuring row that the rows under the
 * same parent share, and the heights found there are passed on to the labels built later. Titles
 * and bodies from the feed are sanitized before they are measured or shown.
 */
#include "launcher/views/NewsViewQt.h"

#include <memory>

#include <QCoreApplication>
#include <QDateTime>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QScrollBar>
#include <QSpacerItem>
#include <QStackedWidget>
#include <QUrl>
#include <QVBoxLayout>

#include "hv/common/Assert.h"
#include "launcher/utils/FormBuilding.h"
#include "launcher/utils/QTSafeGuard.h"
#include "launcher/utils/ViewUtils.h"
#include "launcher/widgets/Labels.h"
#include "launcher/widgets/LinkButton.h"
#include "launcher/widgets/RichText.h"

namespace launcher {

using hv::common::SharedPtr;
using utils::HorizontalSpacer;
using utils::kMaxWidgetSize;
using utils::Named;
using utils::NamedLayout;
using utils::VerticalSpacer;

namespace {

// Debug override numbers: the simulated date and its switch.
constexpr uint32_t kSimulatedDateOn = 16;
constexpr uint32_t kSimulatedYear = 5;
constexpr uint32_t kSimulatedMonth = 4;
constexpr uint32_t kSimulatedDay = 3;

// Looks the key up in the NewsView context; Qt returns the key itself when no translation is
// found.
QString NewsText(const char* key)
{
    return QCoreApplication::translate("NewsView", key);
}

const char* const kListStyle =
    "QListView\n{\n\tbackground-color: rgba(0, 0, 0, 0);\n\tborder: 0px;\n}\n"
    "QListView::item\n{\n}\n";

} // namespace

// The order in which pages join the stack gives them their index: the list is 0, the loading page
// 1 and the notice 2. The page constants NewsViewQt switches by have to follow that order.
void Ui_NewsView::setupUi(QWidget* NewsView)
{
    NewsView->setObjectName(QStringLiteral("NewsView"));
    NewsView->resize(267, 300);
    NewsView->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Minimum);
    NewsView->setMinimumSize(267, 0);
    // Minimum and maximum width are both 267, so the column grows in height only.
    NewsView->setMaximumSize(267, kMaxWidgetSize);
    NewsView->setFont(QFont(QStringLiteral("Arial"), 11));
    NewsView->setStyleSheet(QStringLiteral("QWidget#NewsView\n{\n\tbackground: rgba(81,124,149,153);\n}\n"));
    verticalLayout = NamedLayout<QVBoxLayout>(NewsView, "verticalLayout", 0, QMargins(0, 0, 0, 10));

    // An empty strip, 53 pixels high, that keeps the caption below the top edge.
    widget_2 = Named<QWidget>(NewsView, "widget_2");
    widget_2->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    widget_2->setMinimumSize(0, 53);
    widget_2->setMaximumSize(kMaxWidgetSize, 53);
    verticalLayout->addWidget(widget_2);

    widget = Named<QWidget>(NewsView, "widget");
    widget->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    widget->setMinimumSize(0, 43);
    widget->setMaximumSize(kMaxWidgetSize, 43);
    verticalLayout_2 = NamedLayout<QVBoxLayout>(widget, "verticalLayout_2", 0, QMargins(15, 0, 15, 0));
    label = Named<widgets::Caption>(widget, "label");
    verticalLayout_2->addWidget(label);
    verticalLayout->addWidget(widget);

    myNewsStack = Named<QStackedWidget>(NewsView, "myNewsStack");
    myNewsStack->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    myNewsStack->setStyleSheet(QStringLiteral(
        "QWidget#myNewsStack\n{\n\tborder-top-color: black;\n\tborder-top-width: 1px;\n\tborder-top-style: solid;\n"
        "\tborder-bottom-color: black;\n\tborder-bottom-width: 1px;\n\tborder-bottom-style: solid;\n}"));

    // Made without a parent: the stack takes ownership when the page is added to it. The same goes
    // for the two pages below.
    myNewsPage = Named<QWidget>(nullptr, "myNewsPage");
    verticalLayout_3 = NamedLayout<QVBoxLayout>(myNewsPage, "verticalLayout_3", 0, QMargins());
    myNewsListWidget = Named<QListWidget>(myNewsPage, "myNewsListWidget");
    myNewsListWidget->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    myNewsListWidget->setMinimumSize(0, 0);
    myNewsListWidget->setMaximumSize(kMaxWidgetSize, kMaxWidgetSize);
    myNewsListWidget->setContextMenuPolicy(Qt::PreventContextMenu);
    myNewsListWidget->setStyleSheet(QString::fromLatin1(kListStyle) + QString::fromLatin1(utils::kScrollBarStyle));
    // Always on, so the width left for the rows does not change when the list grows past its
    // height.
    myNewsListWidget->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    myNewsListWidget->setSelectionMode(QAbstractItemView::NoSelection);
    // Rows differ in height with their texts; scrolling by item would jump a whole row at a time.
    myNewsListWidget->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    verticalLayout_3->addWidget(myNewsListWidget);
    myNewsStack->addWidget(myNewsPage);

    myNewsLoadingPage = Named<QWidget>(nullptr, "myNewsLoadingPage");
    verticalLayout_4 = NamedLayout<QVBoxLayout>(myNewsLoadingPage, "verticalLayout_4", 0, QMargins());
    // This spacer and the one added after the label share the spare height, which keeps the ring
    // and its text in the middle.
    verticalLayout_4->addItem(VerticalSpacer());
    widget_3 = Named<QWidget>(myNewsLoadingPage, "widget_3");
    horizontalLayout = NamedLayout<QHBoxLayout>(widget_3, "horizontalLayout", 0, QMargins());
    myLoadingLabel = Named<widgets::LoadingLabel>(widget_3, "myLoadingLabel");
    myLoadingLabel->setMinimumSize(32, 32);
    myLoadingLabel->setMaximumSize(32, 32);
    horizontalLayout->addWidget(myLoadingLabel);
    verticalLayout_4->addWidget(widget_3);
    label_2 = Named<widgets::Label>(myNewsLoadingPage, "label_2");
    label_2->setStyleSheet(QStringLiteral("color: white;"));
    label_2->setAlignment(Qt::AlignCenter);
    verticalLayout_4->addWidget(label_2);
    verticalLayout_4->addItem(VerticalSpacer());
    myNewsStack->addWidget(myNewsLoadingPage);

    page = Named<QWidget>(nullptr, "page");
    verticalLayout_5 = NamedLayout<QVBoxLayout>(page, "verticalLayout_5", 0, QMargins());
    verticalLayout_5->addItem(VerticalSpacer());
    widget_5 = Named<QWidget>(page, "widget_5");
    verticalLayout_6 = NamedLayout<QVBoxLayout>(widget_5, "verticalLayout_6", 5, QMargins(10, 0, 10, 0));
    label_3 = Named<widgets::AlertCaption>(widget_5, "label_3");
    label_3->setStyleSheet(QStringLiteral("color: white;"));
    label_3->setAlignment(Qt::AlignCenter);
    verticalLayout_6->addWidget(label_3);
    label_4 = Named<widgets::AlertText>(widget_5, "label_4");
    label_4->setStyleSheet(QStringLiteral("color: white;"));
    label_4->setAlignment(Qt::AlignCenter);
    verticalLayout_6->addWidget(label_4);
    widget_6 = Named<QWidget>(widget_5, "widget_6");
    horizontalLayout_3 = NamedLayout<QHBoxLayout>(widget_6, "horizontalLayout_3", 0, QMargins());
    horizontalLayout_3->addItem(HorizontalSpacer());
    mySupportButton = Named<widgets::LinkButton>(widget_6, "mySupportButton");
    horizontalLayout_3->addWidget(mySupportButton);
    horizontalLayout_3->addItem(HorizontalSpacer());
    verticalLayout_6->addWidget(widget_6);
    verticalLayout_5->addWidget(widget_5);
    verticalLayout_5->addItem(VerticalSpacer());
    myNewsStack->addWidget(page);

    verticalLayout->addWidget(myNewsStack);

    // Comes after the last label is made, since it writes to them all.
    retranslateUi(NewsView);
    // The list page is only the initial state; PrepareToShow moves on to the loading page.
    myNewsStack->setCurrentIndex(0);
    QMetaObject::connectSlotsByName(NewsView);
}

// Sets texts only and creates nothing, so it can run again for another language. The texts are
// those of the translators installed at the time of the call.
void Ui_NewsView::retranslateUi(QWidget* NewsView)
{
    NewsView->setWindowTitle(NewsText(utils::QTLocalization::kPlaceholderKey));
    label->setText(NewsText("NewsView.Caption"));
    myLoadingLabel->setText(NewsText(utils::QTLocalization::kPlaceholderKey));
    label_2->setText(NewsText("NewsView.LoadingLabel"));
    label_3->SetText(NewsText("NewsView.AlertCaption"));
    label_4->setText(NewsText("NewsView.AlertText"));
    mySupportButton->SetText(NewsText("NewsView.SupportButton"));
}

// Does both halves at once. NewsItemWidget calls them apart instead: setupRow in its constructor
// and setupContent in Build.
void Ui_NewsItemView::setupUi(QWidget* NewsItemView)
{
    setupRow(NewsItemView);
    setupContent(NewsItemView);
}

// Touches only the row widget itself and makes no children, which keeps a row that is never
// painted cheap.
void Ui_NewsItemView::setupRow(QWidget* NewsItemView)
{
    NewsItemView->setObjectName(QStringLiteral("NewsItemView"));
    NewsItemView->resize(260, 84);
    NewsItemView->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The width is fixed at 260 and the height is open up to 500. LayOutHidden relies on that
    // maximum width when it sizes a hidden row.
    NewsItemView->setMinimumSize(260, 0);
    NewsItemView->setMaximumSize(260, 500);
    NewsItemView->setContextMenuPolicy(Qt::NoContextMenu);
}

namespace {

// A wrapped text of a row whose height the measuring row already found:
// the shown row's layout would lay the text out again for each hint it
// asks. The column gives the label its width whatever these hints, as
// long as no word is wider than it.
class MeasuredLabel : public widgets::Label {
public:
    using widgets::Label::Label;

    // Holds while the text and the font stay as they are now.
    void SetMeasured(int width, int height)
    {
        // Text and font are kept with the size: Known compares them on each question, so a later
        // change of either drops the measure without anyone having to reset it.
        m_text = text();
        m_font = font();
        m_width = width;
        m_height = height;
    }

    QSize sizeHint() const override { return Known() ? QSize(m_width, m_height) : widgets::Label::sizeHint(); }
    QSize minimumSizeHint() const override
    {
        return Known() ? QSize(m_width, m_height) : widgets::Label::minimumSizeHint();
    }
    int heightForWidth(int width) const override
    {
        // The height belongs to one width only; for another width the label works it out itself.
        return Known() && width == m_width ? m_height : widgets::Label::heightForWidth(width);
    }

private:
    // A width of -1 means nothing has been measured yet, and the label behaves like its base
    // class.
    bool Known() const { return m_width >= 0 && text() == m_text && font() == m_font; }

    QString m_text;
    QFont m_font;
    int m_width = -1;
    int m_height = 0;
};

} // namespace

// Fills the row set up by setupRow. Of the row's 260 pixels, the right margin takes 10 and the
// picture column 33, which leaves 217 for the column of texts.
void Ui_NewsItemView::setupContent(QWidget* NewsItemView)
{
    horizontalLayout = NamedLayout<QHBoxLayout>(NewsItemView, "horizontalLayout", 0, QMargins());

    myNewsItemBackground = Named<QWidget>(NewsItemView, "myNewsItemBackground");
    myNewsItemBackground->setContextMenuPolicy(Qt::NoContextMenu);
    horizontalLayout_2 =
        NamedLayout<QHBoxLayout>(myNewsItemBackground, "horizontalLayout_2", 0, QMargins(0, 9, 10, 0));

    widget = Named<QWidget>(myNewsItemBackground, "widget");
    widget->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Equal minimum and maximum keep this column at 33 pixels: a left margin of 4, the picture's
    // 24 and 5 to spare.
    widget->setMinimumSize(33, 0);
    widget->setMaximumSize(33, 100000);
    widget->setContextMenuPolicy(Qt::NoContextMenu);
    verticalLayout = NamedLayout<QVBoxLayout>(widget, "verticalLayout", 0, QMargins(4, 0, 0, 0));
    myPictureLabel = Named<QLabel>(widget, "myPictureLabel");
    myPictureLabel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    myPictureLabel->setMinimumSize(24, 17);
    myPictureLabel->setMaximumSize(24, 17);
    myPictureLabel->setContextMenuPolicy(Qt::NoContextMenu);
    verticalLayout->addWidget(myPictureLabel);
    // Takes the spare height below the picture, so the picture stays level with the title.
    verticalLayout->addItem(new QSpacerItem(20, 0, QSizePolicy::Minimum, QSizePolicy::Expanding));
    horizontalLayout_2->addWidget(widget);

    widget_2 = Named<QWidget>(myNewsItemBackground, "widget_2");
    widget_2->setContextMenuPolicy(Qt::NoContextMenu);
    verticalLayout_2 = NamedLayout<QVBoxLayout>(widget_2, "verticalLayout_2", 0, QMargins());
    // Title and body must both be made as MeasuredLabel: Build casts them back to that type to
    // hand over their sizes.
    myTitleLabel = Named<MeasuredLabel>(widget_2, "myTitleLabel");
    // Not Fixed: a layout caps a Fixed label at its size hint, which QLabel
    // takes for wrapped text at a width of its own choosing, so a long title
    // lost lines and sat centred in the taller space the row kept for it.
    myTitleLabel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    myTitleLabel->setContextMenuPolicy(Qt::NoContextMenu);
    myTitleLabel->setStyleSheet(QStringLiteral("font-size: 11px;\ncolor: white;\nfont-weight: bold;"));
    myTitleLabel->setWordWrap(true);
    verticalLayout_2->addWidget(myTitleLabel);
    myDateLabel = Named<widgets::Label>(widget_2, "myDateLabel");
    myDateLabel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    myDateLabel->setStyleSheet(QStringLiteral("font-size: 9px;\ncolor: #ccc;\nfont-weight: bold;"));
    verticalLayout_2->addWidget(myDateLabel);
    myBodyLabel = Named<MeasuredLabel>(widget_2, "myBodyLabel");
    myBodyLabel->setContextMenuPolicy(Qt::NoContextMenu);
    myBodyLabel->setStyleSheet(QStringLiteral("font-size: 11px;\ncolor: white;\nfont-weight: normal;"));
    myBodyLabel->setAlignment(Qt::AlignLeading | Qt::AlignLeft | Qt::AlignTop);
    myBodyLabel->setWordWrap(true);
    // What the row has to spare goes below the body text, never between the
    // title's lines and the date.
    verticalLayout_2->addWidget(myBodyLabel, 1);
    horizontalLayout_2->addWidget(widget_2);
    horizontalLayout->addWidget(myNewsItemBackground);

    retranslateUi(NewsItemView);
    QMetaObject::connectSlotsByName(NewsItemView);
}

// Placeholder texts only: Build replaces those of the title, date and body through ShowTexts, and
// sets a pixmap in place of the empty picture text.
void Ui_NewsItemView::retranslateUi(QWidget* NewsItemView)
{
    NewsItemView->setWindowTitle(QString());
    myPictureLabel->setText(QString());
    myTitleLabel->setText(QStringLiteral("<p><span style=\" font-weight:600;\">Title</span></p>"));
    myDateLabel->setText(QStringLiteral("Date"));
    myBodyLabel->setText(QStringLiteral("<p style=\" font-family:'Arial';\">Content</p>"));
}

namespace {

// The object name by which rows find the shared measuring row. It has to differ from the name
// setupRow gives to ordinary rows.
constexpr const char* kMeasureName = "NewsItemMeasure";

} // namespace

// Keeps the item and sets up the bare frame. The labels follow in Build, so the item has to stay
// unchanged between measuring and building for the measured heights to match.
NewsItemWidget::NewsItemWidget(QWidget* parent, SharedPtr<models::NewsItemModel> item, bool stripe,
                               SharedPtr<controllers::DebugOverrides> debugOverrides)
    : QWidget(parent), m_stripe(stripe), m_item(std::move(item)), m_debugOverrides(std::move(debugOverrides))
{
    // Checked on the member, as the argument has been moved from. The item must not be null, and
    // its kind is 0, 1 or 2, the values Build chooses picture and background by.
    HV_ASSERT(m_item->sourceKind >= 0 && m_item->sourceKind <= 2);
    m_ui.setupRow(this);
}

NewsItemWidget::~NewsItemWidget() = default;

// Builds the contents on demand, so a caller gets finished labels even for a row that was never
// painted. That is why a const method casts its constness away.
const Ui_NewsItemView& NewsItemWidget::Form() const
{
    if (!m_built) {
        auto* self = const_cast<NewsItemWidget*>(this);
        self->Build();
        // Sized to its contents as a row built at once would be; a row the
        // list placed keeps the list's size.
        if (!isVisible())
            self->adjustSize();
    }
    return m_ui;
}

bool NewsItemWidget::event(QEvent* event)
{
    // Built before its first paint, so that the same pass paints its
    // contents: rows never scrolled to are never built.
    if (event->type() == QEvent::Paint && !m_built)
        Build();
    return QWidget::event(event);
}

void NewsItemWidget::Build()
{
    // Set first, so that a paint event or a call of Form during the building does not start a
    // second one.
    m_built = true;
    m_twitter = QPixmap(QStringLiteral(":newssymbols/twitter"));
    m_news = QPixmap(QStringLiteral(":newssymbols/news"));
    m_sticky = QPixmap(QStringLiteral(":newssymbols/sticky"));
    m_ui.setupContent(this);
    const int kind = m_item->sourceKind;
    // Kind 1 shows the twitter picture, 2 the sticky one, and the remaining value 0 the news one.
    m_ui.myPictureLabel->setPixmap(kind == 1 ? m_twitter : kind == 2 ? m_sticky : m_news);
    connect(m_ui.myBodyLabel, &QLabel::linkActivated, this, &NewsItemWidget::SlotLinkClicked);
    // A sticky row has a background of its own in either shade. Another row gets one only when
    // striped and otherwise lets the page's colour through.
    if (kind == 2) {
        m_ui.myNewsItemBackground->setStyleSheet(
            m_stripe ? QStringLiteral("#myNewsItemBackground{background: rgba(85,98,108,192);}")
                     : QStringLiteral("#myNewsItemBackground{background: rgba(65,78,88,192);}"));
    } else if (m_stripe) {
        m_ui.myNewsItemBackground->setStyleSheet(
            QStringLiteral("#myNewsItemBackground{background: rgba(81,124,149,128);}"));
    }
    // The texts go in before the sizes below: SetMeasured remembers the text it finds, and a later
    // setText would make the measure void.
    ShowTexts(*m_item);
    const std::pair<QLabel*, Measured> measured[] = {{m_ui.myTitleLabel, m_measuredTitle},
                                                     {m_ui.myBodyLabel, m_measuredBody}};
    // A negative width marks a text without a usable measure; its label then works out its own
    // size.
    for (const auto& [label, size] : measured) {
        if (size.width < 0)
            continue;
        // Polished first: its sheet sets the font the measure had.
        label->ensurePolished();
        // The cast holds because setupContent makes both labels as MeasuredLabel.
        static_cast<MeasuredLabel*>(label)->SetMeasured(size.width, size.height);
    }
    // Qt leaves children added to a widget that is already visible hidden until they are shown.
    utils::ShowBuiltContents(this);
}

namespace {

// Feeds are outside text: only the small tag list reaches the labels.
QString TitleMarkup(const models::NewsItemModel& item)
{
    return utils::SanitizeRichText(utils::StringToQString(item.title));
}

QString BodyText(const models::NewsItemModel& item)
{
    return utils::SanitizeRichText(utils::StringToQString(item.description));
}

// The style block is put in front after the sanitizing, so it does not have to pass the tag list.
QString BodyMarkup(const models::NewsItemModel& item)
{
    return QStringLiteral("<style type=\"text/css\">a{color: #e6d575; text-decoration: none;}</style>") +
           BodyText(item);
}

} // namespace

// The format is set to rich text outright; by default QLabel guesses from the text, and a title
// without tags would be taken as plain.
void NewsItemWidget::ShowTexts(const models::NewsItemModel& item)
{
    m_ui.myTitleLabel->setTextFormat(Qt::RichText);
    m_ui.myBodyLabel->setTextFormat(Qt::RichText);
    m_ui.myTitleLabel->setText(TitleMarkup(item));
    m_ui.myBodyLabel->setText(BodyMarkup(item));
    m_ui.myDateLabel->setText(GetDateText(item.date));
}

// Adds up the heights the three labels need at their present widths, so the row has to be laid out
// first. Labels needing 28, 12 and 56 give 28 + 12 + 56 + 18 = 114.
QSize NewsItemWidget::TextsSizeHint() const
{
    const auto needed = [](const QLabel* label) { return label->heightForWidth(label->width()); };
    return QSize(50, needed(m_ui.myTitleLabel) + needed(m_ui.myDateLabel) + needed(m_ui.myBodyLabel) + 18);
}

void NewsItemWidget::LayOutHidden()
{
    // Hidden labels are not placed by their layouts: placed here, top down,
    // each layout at its widget's size.
    resize(maximumWidth(), height());
    // MeasureTexts switches the layouts off, and a layout that is off ignores activate(). All are
    // switched on before the first one is activated.
    for (QLayout* l : Layouts())
        l->setEnabled(true);
    for (QLayout* l : Layouts())
        l->activate();
}

// The row's own layout comes first. LayOutHidden depends on that order, since activating an outer
// layout gives the inner widgets the size their own layouts then divide.
std::vector<QLayout*> NewsItemWidget::Layouts()
{
    std::vector<QLayout*> layouts{layout()};
    for (QWidget* child : findChildren<QWidget*>()) {
        if (child->layout() != nullptr)
            layouts.push_back(child->layout());
    }
    return layouts;
}

// Runs on the hidden measuring row for the item of another row. It returns that row's size hint
// and leaves the heights of title and body in the members, where GetItemSizeHint picks them up.
QSize NewsItemWidget::MeasureTexts(const models::NewsItemModel& item)
{
    // A negative width says that the column widths have to be taken afresh, at first use and after
    // a text that did not fit.
    if (m_titleWidth < 0) {
        const SharedPtr<models::NewsItemModel> blank(new models::NewsItemModel());
        // Blank texts, so that no long word widens the columns while their normal widths are read.
        ShowTexts(*blank);
        LayOutHidden();
        m_titleWidth = m_ui.myTitleLabel->width();
        m_dateWidth = m_ui.myDateLabel->width();
        m_bodyWidth = m_ui.myBodyLabel->width();
        // Both measures are made for one label at one width, so they are replaced whenever the
        // widths are read again.
        m_titleMeasure = std::make_unique<widgets::RichLabelMeasure>(*m_ui.myTitleLabel, m_titleWidth);
        m_bodyMeasure = std::make_unique<widgets::RichLabelMeasure>(*m_ui.myBodyLabel, m_bodyWidth);
        // The kept date heights were worked out for the former width.
        m_dateSizes.clear();
        // Each new text asks the hidden row for a layout on a later turn:
        // not needed for the measures below. Off until the row is laid
        // out again.
        for (QLayout* l : Layouts())
            l->setEnabled(false);
    }
    // Feeds repeat their few date phrases: each measured once.
    const QString dateText = GetDateText(item.date);
    auto date = m_dateSizes.constFind(dateText);
    if (date == m_dateSizes.constEnd()) {
        m_ui.myDateLabel->setText(dateText);
        // The width kept here is the least the phrase needs; it is compared with the column's
        // width below. The height is the one at the column's width.
        date = m_dateSizes.insert(dateText, QSize(m_ui.myDateLabel->minimumSizeHint().width(),
                                                  m_ui.myDateLabel->heightForWidth(m_dateWidth)));
    }
    const int title = m_titleMeasure->HeightFor(TitleMarkup(item));
    const bool titleFits = m_titleMeasure->Fits();
    // Measured without the link style: a colour and an underline take no
    // room, and the sheet is parsed again for every text.
    const int body = m_bodyMeasure->HeightFor(BodyText(item));
    // Kept together with the width, as MeasuredLabel gives the height back only for the same
    // width.
    m_measuredTitle = {m_titleWidth, title};
    m_measuredBody = {m_bodyWidth, body};
    if (!titleFits || !m_bodyMeasure->Fits() || date->width() > m_dateWidth) {
        // The heights found assume the normal columns, which this text breaks. Without a measure,
        // the labels of the row built later size themselves.
        m_measuredTitle = m_measuredBody = Measured();
        // A word wider than its column widens it: laid out in full.
        ShowTexts(item);
        LayOutHidden();
        const QSize size = TextsSizeHint();
        // The long word may have widened the columns, and the layouts are on again. The next item
        // therefore starts over with blank texts.
        m_titleWidth = -1;
        return size;
    }
    // The same sum as in TextsSizeHint, from measured heights; the two have to stay alike, or rows
    // measured in different ways would get different room for the same texts.
    return QSize(50, title + date->height() + body + 18);
}

// Has two ways to the same answer. A row not yet built that has a parent asks the measuring row
// and stays unbuilt; a row already built, or one without a parent, is laid out and measured
// itself.
QSize NewsItemWidget::GetItemSizeHint() const
{
    // Measured on one built row under the same parent, so with the same
    // fonts, kept hidden and laid out at the row's width: the widths a
    // shown row's labels have.
    QWidget* parent = parentWidget();
    if (!m_built && parent != nullptr) {
        // Direct children only, so that the row found shares this row's parent and its inherited
        // fonts. It belongs to no list item, so clearing the list leaves it in place for the next
        // update.
        auto* measure = parent->findChild<NewsItemWidget*>(QLatin1String(kMeasureName), Qt::FindDirectChildrenOnly);
        if (measure == nullptr) {
            measure = new NewsItemWidget(parent, m_item, false, m_debugOverrides);
            measure->setObjectName(QLatin1String(kMeasureName));
            // Hidden explicitly before it is built, so it stays hidden when its parent is shown
            // and never appears among the rows.
            measure->hide();
            measure->Build();
        }
        // The measuring row may date from an earlier row, and the date phrase it measures depends
        // on these overrides.
        measure->m_debugOverrides = m_debugOverrides;
        const QSize size = measure->MeasureTexts(*m_item);
        auto* self = const_cast<NewsItemWidget*>(this);
        // Kept for this row's own Build, which passes them to its labels so that the texts are not
        // laid out again for each hint.
        self->m_measuredTitle = measure->m_measuredTitle;
        self->m_measuredBody = measure->m_measuredBody;
        return size;
    }
    auto* self = const_cast<NewsItemWidget*>(this);
    if (!m_built)
        self->Build();
    // A visible row has been placed by its list; a hidden one has to be laid out here before its
    // labels have widths to measure with.
    if (!isVisible())
        self->LayOutHidden();
    return TextsSizeHint();
}

namespace {

// The local date, worked out once a minute: the zone's rules are looked up
// for every local date, and every row asks. Days and zone changes begin on
// a whole minute.
QDate Today()
{
    // No present-day minute is -1, so the first call on a thread works the date out. Each thread
    // has its own pair, which needs no lock.
    thread_local qint64 minute = -1;
    thread_local QDate today;
    // Whole minutes since the epoch: 120500 ms gives 2, and so does each value up to 179999.
    const qint64 now = QDateTime::currentMSecsSinceEpoch() / 60000;
    if (now != minute) {
        // Kept for the minute read before it: a minute that ended while it
        // was worked out is worked out again.
        today = QDate::currentDate();
        minute = now;
    }
    return today;
}

} // namespace

// With the simulated date switched on, today is replaced by the three override numbers. They may
// not form a real date, which DateTextFrom allows for.
QString NewsItemWidget::GetDateText(const models::NewsDate& date) const
{
    QDate today = Today();
    if (m_debugOverrides && m_debugOverrides->GetBool(kSimulatedDateOn))
        today = QDate(m_debugOverrides->GetInteger(kSimulatedYear), m_debugOverrides->GetInteger(kSimulatedMonth),
                      m_debugOverrides->GetInteger(kSimulatedDay));
    return DateTextFrom(today, date);
}

// Picks the phrase by days first, then by calendar year and month. With 15 March 2024 as today, 10
// March gives 5 days, 10 February is 34 days back and gives last month, 10 January gives 2 months,
// 20 December 2023 gives last year, and a date in 2022 gives 2 years.
QString NewsItemWidget::DateTextFrom(const QDate& today, const models::NewsDate& date)
{
    const QDate published(static_cast<int>(date.Year()), static_cast<int>(date.Month()),
                          static_cast<int>(date.Day()));
    // An unreadable date (or a debug date that is none) counts as today.
    const qint64 days = published.isValid() && today.isValid() ? published.daysTo(today) : 0;
    const int year = static_cast<int>(date.Year());
    const int month = static_cast<int>(date.Month());
    const char* key = nullptr;
    qint64 number = -1;
    // A date in the future counts as today as well.
    if (days <= 0) {
        key = "NewsView.DateLabel.Today";
    } else if (days == 1) {
        key = "NewsView.DateLabel.Yesterday";
    } else if (days < today.daysInMonth()) {
        // The limit is the length of today's month, so an earlier day of this month always ends
        // here. It also goes before the year: on 10 January, 20 December reads as 21 days and not
        // as last year.
        key = "NewsView.DateLabel.Days";
        number = days;
    } else if (year == today.year() - 1) {
        // Calendar years are compared, not spans of 365 days, so a date a few months back can
        // already be last year.
        key = "NewsView.DateLabel.LastYear";
    } else if (year != today.year()) {
        key = "NewsView.DateLabel.Years";
        number = today.year() - year;
    } else if (month == today.month() - 1) {
        key = "NewsView.DateLabel.LastMonth";
    } else {
        // At least 2 here: the same month was caught by the day limit and the month before by the
        // branch above.
        key = "NewsView.DateLabel.Months";
        number = today.month() - month;
    }
    QString text = NewsText(key);
    // The number stays -1 for the phrases that have none, and their text is left as translated.
    if (number >= 0)
        text.replace(QStringLiteral("__REPLACEME__"), QString::number(number));
    return text;
}

void NewsItemWidget::SlotLinkClicked(const QString& aLinkText)
{
    // Links in a feed are normally percent-encoded already, so they are read that way first; the
    // looser reading of QUrl's constructor is only the second try.
    QUrl url = QUrl::fromEncoded(aLinkText.toLocal8Bit());
    if (!url.isValid())
        url = QUrl(aLinkText);
    utils::OpenWebLink(url);
}

// Makes no widget yet. Until CreateWidget has run, m_page is null and a news update is dropped.
NewsViewQt::NewsViewQt(SharedPtr<controllers::DebugOverrides> debugOverrides,
                       SharedPtr<controllers::Configuration> configuration, SharedPtr<controllers::Game> game)
    : m_debugOverrides(std::move(debugOverrides)),
      m_configuration(std::move(configuration)),
      m_game(std::move(game))
{
}

NewsViewQt::~NewsViewQt() = default;

// Builds the page on the first call; later calls return the same page and ignore their parent
// argument.
QWidget* NewsViewQt::CreateWidget(QWidget* parent)
{
    if (m_page != nullptr)
        return m_page;
    m_page = new QWidget(parent);
    m_ui.setupUi(m_page);
    m_ui.mySupportButton->SetLink(utils::StringToQString(m_configuration->supportUrl));
    m_ui.myNewsListWidget->horizontalScrollBar()->setContextMenuPolicy(Qt::NoContextMenu);
    m_ui.myNewsListWidget->verticalScrollBar()->setContextMenuPolicy(Qt::NoContextMenu);
    // The ring turns only while its page is seen: not under the rows or the
    // notice, nor while the game page is away.
    connect(m_ui.myNewsStack, &QStackedWidget::currentChanged, this, [this] { UpdateRing(); });
    // Held weakly, because the watcher is tied to the page and a call may come after the view is
    // gone. A strong pointer in the callback would keep the view alive.
    const auto view = std::make_shared<const hv::common::WeakPtr<NewsViewQt>>(GetSharedPtr());
    new utils::EventWatcher(m_page, [view](QEvent* event) {
        // The stack's signal does not fire when the whole page is hidden or shown, so those two
        // events are watched as well.
        if (event->type() != QEvent::Hide && event->type() != QEvent::Show)
            return;
        if (const SharedPtr<NewsViewQt> self = view->Lock())
            self->UpdateRing();
    });
    return m_page;
}

void NewsViewQt::PrepareToShow()
{
    m_ui.myLoadingLabel->Start();
    m_ui.myNewsStack->setCurrentIndex(kLoadingPage);
    // Called explicitly, because the stack sends no signal when the loading page was already
    // current. It also stops the ring started above if the page is not on screen.
    UpdateRing();
}

// Compares whether the ring should turn with whether it does, and acts only on a difference, so
// repeated calls do not restart the animation. The page must have been created.
void NewsViewQt::UpdateRing()
{
    const bool seen = m_ui.myNewsStack->currentIndex() == kLoadingPage && m_page->isVisible();
    const bool turning = m_ui.myLoadingLabel->Animation()->state() == QAbstractAnimation::Running;
    if (seen && !turning)
        m_ui.myLoadingLabel->Start();
    else if (!seen && turning)
        m_ui.myLoadingLabel->Stop();
}

void NewsViewQt::NewsModelUpdated(SharedPtr<models::NewsModel> model)
{
    if (!utils::CallInGuiThread(this, &NewsViewQt::NewsModelUpdated, model))
        return;
    if (m_page == nullptr)
        return;
    // No items means the notice page; rows from an earlier update stay in the list behind it.
    if (model->items.Count() == 0) {
        m_ui.myNewsStack->setCurrentIndex(kNoticePage);
        return;
    }
    QListWidget* list = m_ui.myNewsListWidget;
    // Painting and the list's signals are held back while the rows are replaced, and both are
    // restored at the end.
    list->setUpdatesEnabled(false);
    list->blockSignals(true);
    // Deletes the old items together with the row widgets set on them.
    list->clear();
    m_ui.myNewsStack->setCurrentIndex(kListPage);
    // Hidden while it fills: a shown list lays out every row again on each
    // turn of the loop below, so the fill took the square of the rows.
    const bool shown = !list->isHidden();
    list->hide();
    for (uint32_t i = 0; i < model->items.Count(); ++i) {
        auto* listItem = new QListWidgetItem(nullptr, QListWidgetItem::Type);
        // Rows with an even index are striped, starting with the first.
        auto* row = new NewsItemWidget(list, model->items.At(i), i % 2 == 0, m_debugOverrides);
        list->addItem(listItem);
        // Has to come before the size hint is asked for: setItemWidget moves the row to the list's
        // viewport, and the measuring row is looked up under the row's parent at that moment.
        list->setItemWidget(listItem, row);
        listItem->setSizeHint(row->GetItemSizeHint());
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    // Puts back the list's own hidden state as read with isHidden(). isVisible() would also be
    // false when merely the page around the list is off screen, and the list would then stay
    // hidden.
    list->setVisible(shown);
    list->setUpdatesEnabled(true);
    list->blockSignals(false);
}

} // namespace launcher
