#include "launcher/views/RewardsViewQt.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmapCache>
#include <QPalette>
#include <QPointer>
#include <QScrollArea>
#include <QSignalMapper>
#include <QStyle>
#include <QStyleOption>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <qdrawutil.h>

#include <algorithm>
#include <deque>
#include <optional>
#include <unordered_map>

#include "hv/common/Assert.h"
#include "hv/common/Logger.h"
#include "launcher/utils/FormBuilding.h"
#include "launcher/utils/QTSafeGuard.h"
#include "launcher/utils/Sound.h"
#include "launcher/utils/ViewUtils.h"
#include "launcher/widgets/Buttons.h"
#include "launcher/widgets/Labels.h"
#include "launcher/widgets/LinkButton.h"
#include "launcher/widgets/PageContainers.h"


namespace launcher {

using hv::common::ScopedLock;
using hv::common::SharedPtr;
using hv::common::String;
using utils::kMaxWidgetSize;
using utils::Named;
using utils::NamedLayout;

namespace {

constexpr const char* kContext = "RewardsView";
constexpr const char* kRowContext = "RewardView";
constexpr const char* kWarningContext = "RewardsNotCurrentGameWarningView";

// The reward row's button picture, in pixels.
constexpr int kStateTextX = 8;
constexpr int kTextToPrice = 6;
constexpr int kPriceToIcon = 3;
constexpr int kIconRightMargin = 5;
// The height the form fixes for the button and the owned label.
constexpr int kStateHeight = 25;

QSpacerItem* Spacer(int w, int h, QSizePolicy::Policy horizontal, QSizePolicy::Policy vertical)
{
    return new QSpacerItem(w, h, horizontal, vertical);
}

QString Latin(const char* text)
{
    return QString::fromLatin1(text);
}

// Remote addresses open only as web links, through the shell's helper.
void OpenDownload(const String& address)
{
    const QUrl url(utils::StringToQString(address), QUrl::TolerantMode);
    if (!utils::OpenWebLink(url))
        HV_LOG_ERROR << "Not opening the download " << utils::AddressForLog(address);
}

struct PlatformTab {
    const char* code;
    const char* word;
};
constexpr PlatformTab kPlatformTabs[] = {{"PC", "pc"},         {"MAC", "mac"},   {"XBOX360", "xbox"},
                                         {"PS3", "ps3"},       {"ONLIVE", "onlive"}, {"FB", "facebook"}};

QString PlatformTabStyle(const char* word)
{
    return QStringLiteral("QToolButton::checked {padding: 1px;\tborder-width: 1;\tborder-image: "
                          "url(:/button/platform_tab_checked) 1 1 1 1;image: url(:/icons/reward_platform_%1_dark); "
                          "image-position: top center;}QToolButton {padding: 1px;\tborder-width: 1;\tborder-image: "
                          "url(:/button/platform_tab_unchecked) 1 1 1 1;image: url(:/icons/reward_platform_%1_light); "
                          "image-position: top center;}")
        .arg(Latin(word));
}

QString ArrowStyle(const char* image)
{
    return QStringLiteral("QPushButton:!hover\n{\nborder-image: url(:/button/%1) 0 0 0 0 ;\nbackground-color: "
                          "rgba(255, 255, 255, 0);\n}\n\nQPushButton:hover\n{\nborder-image: url(:/button/%1_hover) 0 "
                          "0 0 0 ;\nbackground-color: rgba(255, 255, 255, 0);\n}")
        .arg(Latin(image));
}

const char* const kFramedBox = "\tborder-width: 1;\n\tborder-image: url(:/background/settings) 1 1 1 1;\n}";
const char* const kListGradient =
    "qlineargradient(spread:pad, x1:0, y1:0, x2:1, y2:0, stop:0 rgba(30, 30, 30, 255), stop:1 rgba(161, 161, 161, "
    "255))";

} // namespace

// ---------------------------------------------------------------- forms

void Ui_RewardsView::setupUi(QWidget* RewardsView)
{
    if (RewardsView->objectName().isEmpty())
        RewardsView->setObjectName(QStringLiteral("RewardsView"));
    RewardsView->resize(800, 600);
    RewardsView->setMinimumSize(800, 600);
    RewardsView->setMaximumSize(800, 600);
    RewardsView->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Minimum);
    QPalette palette;
    const QBrush black(QColor(0, 0, 0, 255), Qt::SolidPattern);
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        for (QPalette::ColorRole role : {QPalette::Button, QPalette::Base, QPalette::Window})
            palette.setBrush(group, role, black);
    }
    RewardsView->setPalette(palette);
    RewardsView->setWindowTitle(QString());
    RewardsView->setAutoFillBackground(false);
    RewardsView->setStyleSheet(QString());

    verticalLayout = NamedLayout<QVBoxLayout>(RewardsView, "verticalLayout", 0, QMargins(0, 0, 0, 0));
    verticalLayout->setSizeConstraint(QLayout::SetDefaultConstraint);
    verticalSpacer = Spacer(20, 0, QSizePolicy::Minimum, QSizePolicy::Expanding);
    verticalLayout->addItem(verticalSpacer);

    widget_3 = Named<QWidget>(RewardsView, "widget_3");
    widget_3->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    horizontalLayout_4 = NamedLayout<QHBoxLayout>(widget_3, "horizontalLayout_4", 0, QMargins(0, 0, 0, 0));
    horizontalSpacer_3 = Spacer(0, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
    horizontalLayout_4->addItem(horizontalSpacer_3);

    myRewardsViewBackground = Named<QWidget>(widget_3, "myRewardsViewBackground");
    myRewardsViewBackground->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Minimum);
    myRewardsViewBackground->setMinimumSize(540, 0);
    myRewardsViewBackground->setMaximumSize(540, kMaxWidgetSize);
    myRewardsViewBackground->setLayoutDirection(Qt::LeftToRight);
    myRewardsViewBackground->setStyleSheet(QString());
    gridLayout = NamedLayout<QGridLayout>(myRewardsViewBackground, "gridLayout", 0, QMargins(0, 0, 0, 0));

    myPlatformBarWidget = Named<QWidget>(myRewardsViewBackground, "myPlatformBarWidget");
    myPlatformBarWidget->setMinimumSize(0, 26);
    myPlatformBarWidget->setStyleSheet(
        QStringLiteral("QWidget#myPlatformBarWidget {\n") + Latin(kFramedBox) +
        QStringLiteral("\n\nQToolButton::checked {\n\tpadding: 1px;\n\tborder-width: 1;\n\tborder-image: "
                       "url(:/button/platform_tab_checked) 1 1 1 1;\n}\n\n\nQToolButton {\n\tpadding: "
                       "1px;\n\tborder-width: 1;\n\tborder-image: url(:/button/platform_tab_unchecked) 1 1 1 "
                       "1;\n}\n\n\n\n"));
    horizontalLayout = NamedLayout<QHBoxLayout>(myPlatformBarWidget, "horizontalLayout", 0, QMargins(0, 0, 0, 0));
    horizontalSpacer_5 = Spacer(8, 20, QSizePolicy::Fixed, QSizePolicy::Minimum);
    horizontalLayout->addItem(horizontalSpacer_5);
    label_2 = Named<QLabel>(myPlatformBarWidget, "label_2");
    label_2->setPixmap(QPixmap(QStringLiteral(":/logo/tarvo")));
    horizontalLayout->addWidget(label_2);
    horizontalSpacer = Spacer(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
    horizontalLayout->addItem(horizontalSpacer);
    widgets::TabButton** tabs[] = {&myPlatformButton1, &myPlatformButton2, &myPlatformButton3,
                                   &myPlatformButton4, &myPlatformButton5, &myPlatformButton6};
    for (int i = 0; i < 6; ++i) {
        const QByteArray name = "myPlatformButton" + QByteArray::number(i + 1);
        widgets::TabButton* tab = Named<widgets::TabButton>(myPlatformBarWidget, name.constData());
        tab->setMinimumSize(67, 43);
        tab->setText(QString());
        tab->setCheckable(true);
        horizontalLayout->addWidget(tab);
        *tabs[i] = tab;
    }
    myPlatformButton1->setChecked(true);
    myPlatformButton1->setIconSize(QSize(17, 23));
    myPlatformButton1->setStyleSheet(QStringLiteral("image: url(:/icons/reward_platform_mac);\nimage-position: top center;"));
    gridLayout->addWidget(myPlatformBarWidget, 0, 0, 1, 2);

    myGamesCoverFlowWidget = Named<QWidget>(myRewardsViewBackground, "myGamesCoverFlowWidget");
    myGamesCoverFlowWidget->setMinimumSize(0, 130);
    myGamesCoverFlowWidget->setStyleSheet(
        QStringLiteral("QWidget#myGamesCoverFlowWidget {\n\tbackground-image: url(:/background/rewards_products);\n}"));
    myGamesCoverFlowLeftBtn = Named<QPushButton>(myGamesCoverFlowWidget, "myGamesCoverFlowLeftBtn");
    myGamesCoverFlowLeftBtn->setGeometry(0, 30, 40, 68);
    myGamesCoverFlowLeftBtn->setMinimumSize(25, 57);
    myGamesCoverFlowLeftBtn->setStyleSheet(ArrowStyle("rewards_product_left"));
    myGamesCoverFlowRightBtn = Named<QPushButton>(myGamesCoverFlowWidget, "myGamesCoverFlowRightBtn");
    myGamesCoverFlowRightBtn->setGeometry(500, 30, 40, 68);
    myGamesCoverFlowRightBtn->setMinimumSize(25, 57);
    myGamesCoverFlowRightBtn->setStyleSheet(ArrowStyle("rewards_product_right"));
    myProductToneWidget = Named<QWidget>(myGamesCoverFlowWidget, "myProductToneWidget");
    myProductToneWidget->setGeometry(-1, -1, 541, 131);
    myProductToneWidget->setStyleSheet(QStringLiteral("background-image: url(:/background/rewards_products_tone);"));
    myProductToneWidget->raise();
    myGamesCoverFlowLeftBtn->raise();
    myGamesCoverFlowRightBtn->raise();
    gridLayout->addWidget(myGamesCoverFlowWidget, 2, 0, 1, 2);

    myGameInfoWidget = Named<QWidget>(myRewardsViewBackground, "myGameInfoWidget");
    myGameInfoWidget->setMinimumSize(0, 63);
    myGameInfoWidget->setMaximumSize(kMaxWidgetSize, 63);
    myGameInfoWidget->setStyleSheet(QStringLiteral("QWidget#myGameInfoWidget {\n") + Latin(kFramedBox));
    verticalLayout_4 = NamedLayout<QVBoxLayout>(myGameInfoWidget, "verticalLayout_4", 3, QMargins(17, 10, 23, 10));
    widget = Named<QWidget>(myGameInfoWidget, "widget");
    horizontalLayout_2 = NamedLayout<QHBoxLayout>(widget, "horizontalLayout_2", -1, QMargins(0, 0, 0, 0));
    myGameNameLabel = Named<widgets::Caption>(widget, "myGameNameLabel");
    myGameNameLabel->setStyleSheet(QString());
    myGameNameLabel->setText(QString());
    horizontalLayout_2->addWidget(myGameNameLabel);
    myUBalanceLabel = Named<QLabel>(widget, "myUBalanceLabel");
    myUBalanceLabel->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    myUBalanceLabel->setText(QStringLiteral("TextLabel"));
    myUBalanceLabel->setAlignment(Qt::AlignBottom | Qt::AlignLeading | Qt::AlignLeft);
    horizontalLayout_2->addWidget(myUBalanceLabel);
    verticalLayout_4->addWidget(widget);
    widget_4 = Named<QWidget>(myGameInfoWidget, "widget_4");
    horizontalLayout_3 = NamedLayout<QHBoxLayout>(widget_4, "horizontalLayout_3", 5, QMargins(0, 0, 0, 0));
    myNotOwnedTriangle = Named<QLabel>(widget_4, "myNotOwnedTriangle");
    myNotOwnedTriangle->setMinimumSize(14, 13);
    myNotOwnedTriangle->setPixmap(QPixmap(QStringLiteral(":/icons/not_owned_game_warning_triangle")));
    horizontalLayout_3->addWidget(myNotOwnedTriangle);
    myNotOwnedLabel = Named<widgets::Caption>(widget_4, "myNotOwnedLabel");
    myNotOwnedLabel->setStyleSheet(QStringLiteral("color: rgb(255,255,255);\nfont-size: 13px;\nfont-weight: normal;"));
    myNotOwnedLabel->setAlignment(Qt::AlignBottom | Qt::AlignLeading | Qt::AlignLeft);
    horizontalLayout_3->addWidget(myNotOwnedLabel);
    horizontalSpacer_2 = Spacer(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
    horizontalLayout_3->addItem(horizontalSpacer_2);
    verticalLayout_4->addWidget(widget_4);
    verticalSpacer_3 = Spacer(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding);
    verticalLayout_4->addItem(verticalSpacer_3);
    gridLayout->addWidget(myGameInfoWidget, 3, 0, 1, 2);

    myRewardsScrollArea = Named<QScrollArea>(myRewardsViewBackground, "myRewardsScrollArea");
    myRewardsScrollArea->setMinimumSize(0, 280);
    myRewardsScrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    myRewardsScrollArea->setWidgetResizable(true);
    myRewardsScrollArea->setStyleSheet(
        QStringLiteral("QScrollArea {\n\tbackground-color: rgba(0, 0, 0, 0);\n\tborder: 0px;\n}\n\nQScrollArea::item "
                       "{\n}\n\n") +
        Latin(utils::kScrollBarStyle));
    myRewardsList = new QWidget();
    myRewardsList->setObjectName(QStringLiteral("myRewardsList"));
    // Each sheet names its own widget: the list's gradient is its own.
    myRewardsList->setStyleSheet(QStringLiteral("QWidget#myRewardsList {\n\tbackground-color: ") + Latin(kListGradient) +
                                 QStringLiteral(";\n}"));
    myRewardsList->setGeometry(0, 0, 540, 280);
    myRewardsScrollArea->setWidget(myRewardsList);
    gridLayout->addWidget(myRewardsScrollArea, 4, 0, 1, 2);

    myLowerPaneWidget = Named<QWidget>(myRewardsViewBackground, "myLowerPaneWidget");
    myLowerPaneWidget->setStyleSheet(QStringLiteral("QWidget#myLowerPaneWidget {\n") + Latin(kFramedBox) +
                                     QStringLiteral("\n"));
    horizontalLayout_5 = NamedLayout<QHBoxLayout>(myLowerPaneWidget, "horizontalLayout_5", -1, QMargins(15, 10, 18, 10));
    myBuyThisGameButton = Named<widgets::PushButton>(myLowerPaneWidget, "myBuyThisGameButton");
    myBuyThisGameButton->setMinimumSize(121, 25);
    myBuyThisGameButton->setStyleSheet(QStringLiteral("padding-left: 5px;\npadding-right: 5px;"));
    horizontalLayout_5->addWidget(myBuyThisGameButton);
    horizontalSpacer_4 = Spacer(0, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
    horizontalLayout_5->addItem(horizontalSpacer_4);
    myCloseButton = Named<widgets::PushButton>(myLowerPaneWidget, "myCloseButton");
    myCloseButton->setMinimumSize(121, 25);
    myCloseButton->setStyleSheet(QString());
    horizontalLayout_5->addWidget(myCloseButton);
    gridLayout->addWidget(myLowerPaneWidget, 5, 0, 1, 2);

    horizontalLayout_4->addWidget(myRewardsViewBackground);
    horizontalSpacer_6 = Spacer(0, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
    horizontalLayout_4->addItem(horizontalSpacer_6);
    verticalLayout->addWidget(widget_3);

    widget_2 = Named<QWidget>(RewardsView, "widget_2");
    verticalLayout_3 = NamedLayout<QVBoxLayout>(widget_2, "verticalLayout_3", 0, QMargins(0, 0, 0, 0));
    verticalSpacer_2 = Spacer(20, 0, QSizePolicy::Minimum, QSizePolicy::Expanding);
    verticalLayout_3->addItem(verticalSpacer_2);
    verticalLayout->addWidget(widget_2);

    retranslateUi(RewardsView);
    QMetaObject::connectSlotsByName(RewardsView);
}

void Ui_RewardsView::retranslateUi(QWidget*)
{
    myGamesCoverFlowLeftBtn->setText(QString());
    myGamesCoverFlowRightBtn->setText(QString());
    label_2->setText(QString());
    myNotOwnedTriangle->setText(QString());
    myNotOwnedLabel->setText(utils::Tr(kContext, "RewardsView.NotOwnedGameWarning"));
    myBuyThisGameButton->setText(utils::Tr(kContext, "RewardsView.BuyThisGameButton"));
    myCloseButton->setText(utils::Tr(kContext, "AllViews.Close.Text"));
}

namespace {

// What the form's sheets gave the row's texts under the launcher's sheet:
// its Arial, eleven pixels, in white; the name in bold, as the launcher's
// labels are.
QFont RowFont(bool bold)
{
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(11);
    font.setBold(bold);
    return font;
}

// The list's gradient (kListGradient) as a brush.
QLinearGradient ListGradient()
{
    QLinearGradient gradient(0, 0, 1, 0);
    gradient.setCoordinateMode(QGradient::ObjectBoundingMode);
    gradient.setSpread(QGradient::PadSpread);
    gradient.setColorAt(0, QColor(30, 30, 30, 255));
    gradient.setColorAt(1, QColor(161, 161, 161, 255));
    return gradient;
}

// A description label that remembers its heights for widths while its
// text and font stay: a row's layouts ask the same widths several times,
// and each answer lays the wrapped text out again.
class MemoLabel : public QLabel {
public:
    using QLabel::QLabel;
    int heightForWidth(int width) const override
    {
        if (myText != text() || myFont != font()) {
            myText = text();
            myFont = font();
            myHeights.clear();
        }
        for (const auto& [w, h] : myHeights) {
            if (w == width)
                return h;
        }
        const int height = QLabel::heightForWidth(width);
        myHeights.emplace_back(width, height);
        return height;
    }

private:
    mutable QString myText;
    mutable QFont myFont;
    mutable std::vector<std::pair<int, int>> myHeights;
};

} // namespace

namespace {

// A row background of the given size: every row of a size shows the same
// picture, and stretching the frame's picture smoothly over the row was
// most of a row's paint, so it is drawn once for each size and shared. The
// gradient makes it opaque, so it shows over any ground as if drawn there.
void PaintRowBackground(QPainter& target, const QRect& area, qreal ratio)
{
    // The last one drawn is kept at hand: nearly every paint asks for it.
    static QSize lastSize;
    static qreal lastRatio = 0;
    static QPixmap* const last = new QPixmap();
    if (area.size() == lastSize && ratio == lastRatio && !last->isNull()) {
        target.drawPixmap(area.topLeft(), *last);
        return;
    }
    const QString key =
        QStringLiteral("reward-row-background:%1x%2@%3").arg(area.width()).arg(area.height()).arg(ratio);
    QPixmap drawn;
    if (!QPixmapCache::find(key, &drawn)) {
        // Loaded once, on the GUI thread.
        static const QPixmap* const lines = new QPixmap(QStringLiteral(":/background/up_down_1px_gray"));
        QImage image(area.size() * ratio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        const QRect whole(QPoint(), area.size());
        painter.fillRect(whole, ListGradient());
        // A one-pixel frame cut from the picture's edges and stretched, as a
        // sheet's border image is drawn.
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QMargins edge(1, 1, 1, 1);
        qDrawBorderPixmap(&painter, whole, edge, *lines, lines->rect(), edge, QTileRules(Qt::StretchTile));
        painter.end();
        // With no pixel left clear, the pixmap takes an opaque format: each
        // row's paint copies it instead of blending it.
        drawn = QPixmap::fromImage(std::move(image));
        QPixmapCache::insert(key, drawn);
    }
    lastSize = area.size();
    lastRatio = ratio;
    *last = drawn;
    target.drawPixmap(area.topLeft(), drawn);
}

// The hash of the application's sheet, worked out again only when the
// sheet is another.
size_t SheetHash()
{
    static QString sheet;
    static size_t hash = 0;
    const QString now = static_cast<QApplication*>(QCoreApplication::instance())->styleSheet();
    if (now.constData() != sheet.constData() || now.size() != sheet.size()) {
        sheet = now;
        hash = qHash(sheet);
    }
    return hash;
}

void PaintPlus(QPainter& painter, const QRect& area)
{
    static const QPixmap* const plus = new QPixmap(QStringLiteral(":/misc/rewards_plus"));
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    qDrawBorderPixmap(&painter, area, QMargins(), *plus, plus->rect(), QMargins(), QTileRules(Qt::StretchTile));
    painter.restore();
}

} // namespace

void RewardRowBackground::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    PaintRowBackground(painter, rect(), devicePixelRatioF());
}

void RewardPlusButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    PaintPlus(painter, rect());
}

void Ui_RewardItemView::setupUi(QWidget* RewardItemView)
{
    setupRow(RewardItemView);
    setupContent(RewardItemView);
}

void Ui_RewardItemView::setupRow(QWidget* RewardItemView)
{
    if (RewardItemView->objectName().isEmpty())
        RewardItemView->setObjectName(QStringLiteral("RewardItemView"));
    RewardItemView->resize(524, 65);
    RewardItemView->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    RewardItemView->setMinimumSize(0, 0);
    RewardItemView->setMaximumSize(10000, 10000);
    // A row of a list is no window: a title would only make Qt give it a
    // window's data and tell its accessibility of the change.
    if (RewardItemView->isWindow())
        RewardItemView->setWindowTitle(QString());
    RewardItemView->setAutoFillBackground(true);
}

void Ui_RewardItemView::setupContent(QWidget* RewardItemView)
{
    horizontalLayout = NamedLayout<QHBoxLayout>(RewardItemView, "horizontalLayout", 0, QMargins(0, 0, 0, 0));
    myRewardsItemViewBackground = Named<RewardRowBackground>(RewardItemView, "myRewardsItemViewBackground");
    myRewardsItemViewBackground->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    myRewardsItemViewBackground->setMinimumSize(0, 65);
    myRewardsItemViewBackground->setMaximumSize(1000, 65);
    horizontalLayout_2 =
        NamedLayout<QHBoxLayout>(myRewardsItemViewBackground, "horizontalLayout_2", 0, QMargins(0, 0, 0, 0));
    widget_4 = Named<QWidget>(myRewardsItemViewBackground, "widget_4");
    widget_4->setMinimumSize(524, 0);
    widget_4->setMaximumSize(524, kMaxWidgetSize);
    horizontalLayout_3 = new QHBoxLayout(widget_4);
    horizontalLayout_3->setObjectName(QStringLiteral("horizontalLayout_3"));
    {
        const QMargins margins = horizontalLayout_3->contentsMargins();
        horizontalLayout_3->setContentsMargins(margins.left(), 0, 2, 0);
    }

    widget_3 = Named<QWidget>(widget_4, "widget_3");
    widget_3->setMinimumSize(85, 0);
    widget_3->setMaximumSize(85, kMaxWidgetSize);
    verticalLayout_3 = NamedLayout<QVBoxLayout>(widget_3, "verticalLayout_3", 0, QMargins(10, 5, 0, 5));
    myPictureLabel = Named<widgets::ClickableLabel>(widget_3, "myPictureLabel");
    myPictureLabel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    myPictureLabel->setMinimumSize(57, 50);
    myPictureLabel->setMaximumSize(65, 55);
    myPictureLabel->setText(QStringLiteral("Image"));
    verticalLayout_3->addWidget(myPictureLabel);
    verticalSpacer = Spacer(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding);
    verticalLayout_3->addItem(verticalSpacer);
    horizontalLayout_3->addWidget(widget_3);

    widget = Named<QWidget>(widget_4, "widget");
    widget->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
    verticalLayout = NamedLayout<QVBoxLayout>(widget, "verticalLayout", 0, QMargins(5, 5, 10, 5));
    myTitleLabel = Named<QLabel>(widget, "myTitleLabel");
    myTitleLabel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    myTitleLabel->setFont(RowFont(true));
    utils::SetTextColour(myTitleLabel, Qt::white);
    myTitleLabel->setText(QStringLiteral("Name of reward"));
    verticalLayout->addWidget(myTitleLabel);
    myDescLabel = Named<MemoLabel>(widget, "myDescLabel");
    myDescLabel->setFont(RowFont(false));
    utils::SetTextColour(myDescLabel, Qt::white);
    QSizePolicy descPolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    descPolicy.setVerticalStretch(1);
    myDescLabel->setSizePolicy(descPolicy);
    myDescLabel->setText(QStringLiteral("Description of reward"));
    myDescLabel->setAlignment(Qt::AlignTop | Qt::AlignLeading | Qt::AlignLeft);
    myDescLabel->setWordWrap(true);
    verticalLayout->addWidget(myDescLabel);
    horizontalLayout_3->addWidget(widget);

    widget_2 = Named<QWidget>(widget_4, "widget_2");
    widget_2->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    verticalLayout_2 = NamedLayout<QVBoxLayout>(widget_2, "verticalLayout_2", 0, QMargins(0, 0, 0, 0));
    myRedeemButton = Named<widgets::PushButton>(widget_2, "myRedeemButton");
    myRedeemButton->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    myRedeemButton->setMinimumSize(0, 25);
    myRedeemButton->setMaximumSize(1000000, 25);
    verticalLayout_2->addWidget(myRedeemButton);
    myOwnedLabel = Named<QLabel>(widget_2, "myOwnedLabel");
    myOwnedLabel->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    myOwnedLabel->setMinimumSize(0, 25);
    myOwnedLabel->setMaximumSize(10000, 25);
    // The grey frame of a game the user owns is drawn by the label itself.
    utils::SetTextColour(myOwnedLabel, QColor(QStringLiteral("grey")));
    verticalLayout_2->addWidget(myOwnedLabel);
    horizontalLayout_3->addWidget(widget_2);
    widget->raise();
    widget_3->raise();
    widget_2->raise();

    horizontalLayout_2->addWidget(widget_4);
    horizontalSpacer = Spacer(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
    horizontalLayout_2->addItem(horizontalSpacer);
    horizontalLayout->addWidget(myRewardsItemViewBackground);

    retranslateUi(RewardItemView);
    QMetaObject::connectSlotsByName(RewardItemView);
}

void Ui_RewardItemView::retranslateUi(QWidget*)
{
    myRedeemButton->setText(QString());
    myOwnedLabel->setText(QString());
}

void Ui_CompactRewardItemView::setupUi(QWidget* CompactRewardItemView)
{
    if (CompactRewardItemView->objectName().isEmpty())
        CompactRewardItemView->setObjectName(QStringLiteral("CompactRewardItemView"));
    CompactRewardItemView->resize(460, 23);
    CompactRewardItemView->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    CompactRewardItemView->setMinimumSize(100, 23);
    CompactRewardItemView->setMaximumSize(1000000, 28);
    CompactRewardItemView->setWindowTitle(QString());
    CompactRewardItemView->setAutoFillBackground(false);
    CompactRewardItemView->setStyleSheet(QString());
    horizontalLayout = NamedLayout<QHBoxLayout>(CompactRewardItemView, "horizontalLayout", 0, QMargins(0, 0, 0, 0));
    myBackground = Named<QWidget>(CompactRewardItemView, "myBackground");
    myBackground->setStyleSheet(QStringLiteral("QWidget#myBackground\n{\n\tbackground-color: rgba(0, 0, 0, 128);\n}"));
    horizontalLayout_2 = NamedLayout<QHBoxLayout>(myBackground, "horizontalLayout_2", 10, QMargins(5, 0, 15, 0));
    myTitleLabel = Named<widgets::Label>(myBackground, "myTitleLabel");
    myTitleLabel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // The form's "font-style: bold" is no such value: the weight is meant.
    myTitleLabel->setStyleSheet(QStringLiteral(
        "#myTitleLabel {\n\tfont-size: 11px;\n\tfont-weight: bold;\n\tcolor: white;\n}\n\n#myTitleLabel:disabled "
        "{\n\tcolor: #aaa;\n}"));
    myTitleLabel->setText(QStringLiteral("Reward Title"));
    horizontalLayout_2->addWidget(myTitleLabel);
    horizontalSpacer = Spacer(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum);
    horizontalLayout_2->addItem(horizontalSpacer);
    myOwnedIcon = Named<QLabel>(myBackground, "myOwnedIcon");
    myOwnedIcon->setEnabled(true);
    myOwnedIcon->setMinimumSize(11, 11);
    myOwnedIcon->setMaximumSize(11, 11);
    myOwnedIcon->setText(QStringLiteral("Check"));
    horizontalLayout_2->addWidget(myOwnedIcon);
    myValueLabel = Named<widgets::Label>(myBackground, "myValueLabel");
    myValueLabel->setStyleSheet(QStringLiteral(
        "#myValueLabel {\n\tfont-size: 11px;\n\tfont-weight: bold;\n\tcolor: white;\n}\n\n#myValueLabel:disabled "
        "{\n\tcolor: #aaa;\n}"));
    myValueLabel->setText(QStringLiteral("10"));
    myValueLabel->setAlignment(Qt::AlignVCenter | Qt::AlignLeading | Qt::AlignLeft);
    horizontalLayout_2->addWidget(myValueLabel);
    horizontalLayout->addWidget(myBackground);
    QMetaObject::connectSlotsByName(CompactRewardItemView);
}

void Ui_RewardsNotCurrentGameWarningView::setupUi(QWidget* RewardsNotCurrentGameWarningView)
{
    QWidget* view = RewardsNotCurrentGameWarningView;
    if (view->objectName().isEmpty())
        view->setObjectName(QStringLiteral("RewardsNotCurrentGameWarningView"));
    view->resize(920, 471);
    view->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    view->setWindowTitle(QString());
    horizontalLayout = NamedLayout<QHBoxLayout>(view, "horizontalLayout", 0, QMargins(0, 0, 0, 0));
    myRedeemNotActiveGameBackgroundLargeWidget = Named<QWidget>(view, "myRedeemNotActiveGameBackgroundLargeWidget");
    myRedeemNotActiveGameBackgroundLargeWidget->setStyleSheet(QStringLiteral(
        "QWidget#myRedeemNotActiveGameBackgroundLargeWidget {\n\tbackground-color: rgba(0, 0, 0, 128);\n}"));
    gridLayout = new QGridLayout(myRedeemNotActiveGameBackgroundLargeWidget);
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    myRedeemNotActiveGameBackgroundWidget =
        Named<QWidget>(myRedeemNotActiveGameBackgroundLargeWidget, "myRedeemNotActiveGameBackgroundWidget");
    myRedeemNotActiveGameBackgroundWidget->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    myRedeemNotActiveGameBackgroundWidget->setMinimumSize(600, 70);
    myRedeemNotActiveGameBackgroundWidget->setMaximumSize(600, kMaxWidgetSize);
    myRedeemNotActiveGameBackgroundWidget->setStyleSheet(
        QStringLiteral("QWidget#myRedeemNotActiveGameBackgroundWidget {\n\tborder-image: url(:/background/minor-issue) "
                       "1 1 1 1;\n\tborder-width: 1;\n}"));
    horizontalLayout_2 = new QHBoxLayout(myRedeemNotActiveGameBackgroundWidget);
    horizontalLayout_2->setObjectName(QStringLiteral("horizontalLayout_2"));
    {
        const QMargins m = horizontalLayout_2->contentsMargins();
        horizontalLayout_2->setContentsMargins(m.left(), m.top(), 15, m.bottom());
    }
    verticalLayout = new QVBoxLayout();
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    label = Named<widgets::AlertText>(myRedeemNotActiveGameBackgroundWidget, "label");
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    label->setStyleSheet(QString());
    label->setWordWrap(true);
    verticalLayout->addWidget(label);
    verticalSpacer = Spacer(20, 1, QSizePolicy::Minimum, QSizePolicy::Fixed);
    verticalLayout->addItem(verticalSpacer);
    horizontalLayout_2->addLayout(verticalLayout);
    {
        const QMargins m = verticalLayout->contentsMargins();
        verticalLayout->setContentsMargins(m.left(), m.top(), m.right(), 0);
    }
    for (widgets::PushButton** button : {&myCancelButton, &myRedeemButton}) {
        *button = Named<widgets::PushButton>(myRedeemNotActiveGameBackgroundWidget,
                                              button == &myCancelButton ? "myCancelButton" : "myRedeemButton");
        (*button)->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
        (*button)->setMinimumSize(79, 45);
        (*button)->setMaximumSize(kMaxWidgetSize, 45);
        (*button)->setStyleSheet(QStringLiteral("QPushButton {\n\tpadding: 5px\n}"));
        horizontalLayout_2->addWidget(*button);
    }
    gridLayout->addWidget(myRedeemNotActiveGameBackgroundWidget, 0, 0, 1, 1);
    horizontalLayout->addWidget(myRedeemNotActiveGameBackgroundLargeWidget);
    retranslateUi(view);
    QMetaObject::connectSlotsByName(view);
}

void Ui_RewardsNotCurrentGameWarningView::retranslateUi(QWidget*)
{
    label->setText(utils::Tr(kWarningContext, "RewardsView.NotCurrentGameWarning"));
    myCancelButton->setText(utils::Tr(kWarningContext, "RewardsView.NotCurrentGameWarning.CancelButton"));
    myRedeemButton->setText(utils::Tr(kWarningContext, "RewardsView.NotCurrentGameWarning.RedeemButton"));
}

// ---------------------------------------------------------------- bridge

void SlotBridge::RegisterText()
{
    static const int registered = qRegisterMetaType<hv::common::String>("hv::common::String");
    (void)registered;
}

void SlotBridge::Bind(hv::common::Signal1<String>& source)
{
    source.Subscribe(hv::common::WeakPtr<SlotBridge>(GetSharedPtr()), &SlotBridge::Forward);
}

void SlotBridge::Forward(String text)
{
    Q_EMIT QtSignal(text);
}

// ---------------------------------------------------------------- reward rows

namespace {

// A built row with placeholder texts, never shown: the size every row of
// the shop reports before it is built. Its height and widths are fixed by
// the form, so no reward's texts change them. Made once, on the GUI thread.
const QWidget& RowTemplate()
{
    static QWidget* const row = [] {
        auto* made = new QWidget();
        Ui_RewardItemView form;
        form.setupUi(made);
        made->ensurePolished();
        return made;
    }();
    return *row;
}

// The plus over the picture, as every built row has it.
RewardPlusButton* AddPlus(Ui_RewardItemView& ui)
{
    auto* plus = Named<RewardPlusButton>(ui.myRewardsItemViewBackground, "myPlusButton");
    plus->setGeometry(12, 32, 14, 14);
    plus->raise();
    return plus;
}

// Clears what hides a child made under a widget not shown yet, for every
// descendant not hidden on purpose: laid out as a shown row's are, and
// painted by render().
void UnhideDescendants(QWidget* root)
{
    for (QWidget* child : root->findChildren<QWidget*>()) {
        if (!child->testAttribute(Qt::WA_WState_ExplicitShowHide))
            child->setVisible(true);
    }
}

// A built row that is never shown, filled with the reward of each row not
// built yet and drawn into that row's paint: creating, showing and
// destroying a row's widgets is most of what a row costs, and a shown list
// otherwise paid it for every row on screen before its first paint ended.
// Its own window: nothing it lays out reaches the list. Made once, on the
// GUI thread.
class RewardRowStamp : public QWidget {
public:
    RewardRowStamp()
    {
        myForm.setupUi(this);
        // The width a built row scales its picture to: its label's before
        // the first layout.
        myPictureWidth = myForm.myPictureLabel->width();
        AddPlus(myForm);
        myForm.myTitleLabel->setTextFormat(Qt::PlainText);
        myForm.myDescLabel->setTextFormat(Qt::PlainText);
        // Sized as the list sizes a row: a window's layout would also work
        // out the window's least size, and ask every text for it.
        layout()->setSizeConstraint(QLayout::SetNoConstraint);
        UnhideDescendants(this);
        myLayouts = findChildren<QLayout*>();
        // Parents before children, as findChildren lists them.
        for (QWidget* child : findChildren<QWidget*>()) {
            if (child->layout() != nullptr)
                myLaidOut.push_back(child);
        }
    }

    // Takes the look the row inherits, then lays the filled form out as
    // the row's own would be.
    void Prepare(const QWidget& row)
    {
        // A window never shown is never active: it paints with its inactive
        // colours, which are made the ones the row paints with. Worked out
        // again only when the row's palette or activity changed.
        const QPalette& rowLook = row.palette();
        const bool active = row.isActiveWindow();
        if (rowLook.cacheKey() != myLookFrom || active != myLookActive || palette().cacheKey() != myLookSet) {
            QPalette look = rowLook;
            if (active) {
                for (int role = 0; role < QPalette::NColorRoles; ++role) {
                    const auto r = QPalette::ColorRole(role);
                    look.setBrush(QPalette::Inactive, r, look.brush(QPalette::Active, r));
                }
            }
            if (palette() != look)
                setPalette(look);
            myLookFrom = rowLook.cacheKey();
            myLookActive = active;
            myLookSet = palette().cacheKey();
            // The colours themselves: a list made anew brings palettes of
            // new keys but the same colours.
            size_t hash = 0;
            for (int group = 0; group < QPalette::NColorGroups; ++group) {
                for (int role = 0; role < QPalette::NColorRoles; ++role) {
                    const QBrush& brush = palette().brush(QPalette::ColorGroup(group), QPalette::ColorRole(role));
                    hash = qHashMulti(hash, brush.color().rgba64(), int(brush.style()));
                }
            }
            myLookHash = hash;
        }
        if (font() != row.font())
            setFont(row.font());
        if (isEnabled() != row.isEnabled())
            setEnabled(row.isEnabled());
        if (size() != row.size())
            resize(row.size());
    }

    // The layouts of a window never shown are not told that hints below
    // them changed: every layout and every cached hint is dropped here,
    // children first, then each is placed, parents first. Laying the form
    // out was most of a row's paint, and asked the wrapped description for
    // its sizes each time, although with a one-line name and the state
    // column at its width every row of a size gets the same geometry
    // whatever its texts: the name's and description's widths only set the
    // least width of the text column, which takes what the fixed picture
    // and state columns leave it. The layouts stay off between two changes
    // of what the geometry hangs on, so that a text set meanwhile places
    // nothing.
    // Forced, it lays out also a shared shape: the button or label a row
    // shows may not have been shown when the shape was laid out, and a
    // widget hidden meanwhile keeps no place of its own.
    void LayOut(bool force = false)
    {
        Shape shape = ShapeNow();
        // Which of the redeem button and the owned label a row shows moves
        // nothing: they take turns at the state column's corner, at the
        // size their least and largest sizes fix.
        if (!force && myShared && shape == myShape)
            return;
        for (QLayout* layout : myLayouts)
            layout->setEnabled(true);
        UnhideDescendants(this);
        for (QLayout* layout : myLayouts)
            layout->invalidate();
        for (auto it = myLaidOut.rbegin(); it != myLaidOut.rend(); ++it)
            (*it)->updateGeometry();
        layout()->activate();
        for (QWidget* widget : myLaidOut)
            widget->layout()->activate();
        for (QLayout* layout : myLayouts)
            layout->setEnabled(false);
        myShape = std::move(shape);
        // The text column takes the rest of the row only while that rest is
        // no narrower than the state column: narrower, the columns share
        // the shortfall by their least widths, and those hang on the texts.
        const int stateWidth = myForm.myRedeemButton->maximumWidth();
        myShared = myShape.titleHeight < 2 * myForm.myTitleLabel->fontMetrics().lineSpacing() &&
                   myForm.widget_2->width() == stateWidth && myForm.widget->width() >= stateWidth &&
                   myForm.widget_3->width() == myForm.widget_3->maximumWidth();
    }

    struct Ground {
        QPixmap pixmap;
        // Where the button draws its icon; null for the label, or when the
        // probe found no such place.
        std::optional<QPoint> iconAt;
    };

    // Whether a row with these values gets the geometry laid out last:
    // then the form need not be filled for its paint.
    bool Shares(int stateWidth, int frame, QSize picture, const QString& title) const
    {
        return myShared && ShapeWith(stateWidth, frame, picture, title) == myShape;
    }

    // The state column's button (enabled or not) or owned label at its
    // place, over the row's background, without its picture: the same for
    // every row of a shape, so drawn once and shared. For the button, also
    // where it draws an icon of the given size, found by drawing a probe.
    // Where the state column's button or label stands: the one shown gives
    // it, as both take turns at one place.
    QRect StatePlace() const
    {
        const QWidget* shown = myForm.myRedeemButton->isVisibleTo(this) ? static_cast<QWidget*>(myForm.myRedeemButton)
                                                                          : myForm.myOwnedLabel;
        return QRect(shown->mapTo(this, QPoint()), shown->size());
    }

    // Null when it is not drawn yet and the widget is not the one shown.
    const Ground* StateGround(bool button, bool enabled, QSize icon)
    {
        QWidget* widget = button ? static_cast<QWidget*>(myForm.myRedeemButton) : myForm.myOwnedLabel;
        const QRect place = StatePlace();
        const GroundKey key{button,        enabled,    widget->isEnabled(), icon,       place,
                            myForm.myOwnedLabel->frameStyle(), myLookHash, style(),         SheetHash()};
        for (const auto& [known, ground] : myGrounds) {
            if (known == key)
                return &ground;
        }
        if (!widget->isVisibleTo(this))
            return nullptr;
        const QRect background(myForm.myRewardsItemViewBackground->mapTo(this, QPoint()),
                               myForm.myRewardsItemViewBackground->size());
        const qreal ratio = devicePixelRatioF();
        const auto draw = [&](const QPixmap& picture) {
            QImage image(place.size() * ratio, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(ratio);
            image.fill(Qt::transparent);
            {
                QPainter painter(&image);
                PaintRowBackground(painter, background.translated(-place.topLeft()), ratio);
            }
            if (button) {
                myForm.myRedeemButton->setIcon(picture.isNull() ? QIcon() : QIcon(picture));
                myForm.myRedeemButton->setIconSize(icon);
            } else {
                myForm.myOwnedLabel->setPixmap(picture);
            }
            widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
            return image;
        };
        // Drawn with the state's own switch; the form's icon, picture and
        // switch are put back after.
        const QIcon icon0 = myForm.myRedeemButton->icon();
        const QSize iconSize0 = myForm.myRedeemButton->iconSize();
        const QPixmap picture0 = myForm.myOwnedLabel->pixmap();
        const bool enabled0 = myForm.myRedeemButton->isEnabled();
        if (button)
            myForm.myRedeemButton->setEnabled(enabled);
        Ground ground;
        ground.pixmap = QPixmap::fromImage(draw(QPixmap()));
        if (button && !icon.isEmpty()) {
            QPixmap probe(icon);
            const QColor mark(18, 52, 86);
            probe.fill(mark);
            const QImage probed = draw(probe);
            QRect hit;
            for (int y = 0; y < probed.height(); ++y) {
                for (int x = 0; x < probed.width(); ++x) {
                    if (probed.pixel(x, y) == mark.rgba())
                        hit |= QRect(x, y, 1, 1);
                }
            }
            // Only an icon drawn whole and as it is can be drawn this way.
            if (hit.size() == icon * ratio)
                ground.iconAt = hit.topLeft() / ratio;
        }
        myForm.myRedeemButton->setEnabled(enabled0);
        myForm.myRedeemButton->setIcon(icon0);
        myForm.myRedeemButton->setIconSize(iconSize0);
        myForm.myOwnedLabel->setPixmap(picture0);
        // A run that changes sheets and palettes without end keeps no more
        // than the last few.
        if (myGrounds.size() >= 64)
            myGrounds.clear();
        myGrounds.emplace_back(key, std::move(ground));
        return &myGrounds.back().second;
    }

    Ui_RewardItemView& Form() { return myForm; }
    // The colours of the palette the hidden row paints with.
    size_t LookHash() const { return myLookHash; }
    QString& DrawnFrom() { return myDrawnFrom; }
    int PictureWidth() const { return myPictureWidth; }

    static RewardRowStamp& Get()
    {
        static RewardRowStamp* const stamp = new RewardRowStamp();
        return *stamp;
    }

private:
    // What the form's geometry hangs on besides its texts. The name's
    // height stands for the name: more lines, or a taller fallback font,
    // move the description down.
    struct Shape {
        QSize size;
        QFont font;
        qint64 palette = 0;
        bool enabled = true;
        const QStyle* style = nullptr;
        QString sheet;
        int stateWidth = 0;
        int frame = 0;
        QSize picture;
        int titleHeight = 0;
        bool operator==(const Shape&) const = default;
    };

    Shape ShapeNow() const
    {
        return ShapeWith(myForm.myRedeemButton->maximumWidth(), myForm.myOwnedLabel->frameStyle(),
                         myForm.myPictureLabel->pixmap().size(), myForm.myTitleLabel->text());
    }

    Shape ShapeWith(int stateWidth, int frame, QSize picture, const QString& title) const
    {
        Shape shape;
        shape.size = size();
        shape.font = font();
        shape.palette = qint64(myLookHash);
        shape.enabled = isEnabled();
        shape.style = style();
        shape.sheet = static_cast<QApplication*>(QCoreApplication::instance())->styleSheet();
        shape.stateWidth = stateWidth;
        shape.frame = frame;
        shape.picture = picture;
        shape.titleHeight = TitleHeight(title);
        return shape;
    }

    // As the label measures itself for its size hint. A name of one line
    // that the font draws itself, without a fallback font, is one line of
    // the font high: measured once, not laid out for every row.
    int TitleHeight(const QString& title) const
    {
        const QFontMetrics metrics = myForm.myTitleLabel->fontMetrics();
        const auto measured = [&](const QString& text) {
            return metrics.boundingRect(0, 0, 2000, 2000, Qt::AlignLeft, text).height();
        };
        for (const QChar c : title) {
            if (c.unicode() < 0x20 || c.unicode() == 0x85 || c.unicode() == 0x2028 || c.unicode() == 0x2029 ||
                c.isSurrogate() || !metrics.inFont(c))
                return measured(title);
        }
        if (myOneLineFont != myForm.myTitleLabel->font() || myOneLineHeight < 0) {
            myOneLineFont = myForm.myTitleLabel->font();
            myOneLineHeight = measured(QStringLiteral("x"));
        }
        return myOneLineHeight;
    }

    struct GroundKey {
        bool button = false;
        bool enabled = false;
        bool widgetEnabled = false;
        QSize icon;
        QRect place;
        int frame = 0;
        size_t look = 0;
        const QStyle* style = nullptr;
        size_t sheet = 0;
        bool operator==(const GroundKey&) const = default;
    };
    // Few: one per shape, state kind and switch.
    std::vector<std::pair<GroundKey, Ground>> myGrounds;

    Ui_RewardItemView myForm;
    QString myDrawnFrom;
    qint64 myLookFrom = 0;
    bool myLookActive = false;
    qint64 myLookSet = 0;
    size_t myLookHash = 0;
    Shape myShape;
    // The height of a name of one line in the font it was measured for.
    mutable QFont myOneLineFont;
    mutable int myOneLineHeight = -1;
    // Whether rows of myShape share the geometry laid out last.
    bool myShared = false;
    int myPictureWidth = 0;
    QList<QLayout*> myLayouts;
    std::vector<QWidget*> myLaidOut;
};

// Rows the pointer entered, waiting for their own widgets: built on the
// next turns of the event loop, as many as a few milliseconds of each turn
// allow. A row gone meanwhile is skipped.
class RowBuildQueue {
public:
    static RowBuildQueue& Get()
    {
        static RowBuildQueue* const queue = new RowBuildQueue();
        return *queue;
    }

    // The row under the pointer goes first.
    void AddFirst(RewardsItemWidget* row)
    {
        myRows.emplace_front(row);
        if (!myTimer.isActive())
            myTimer.start();
    }

private:
    RowBuildQueue()
    {
        myTimer.setInterval(0);
        QObject::connect(&myTimer, &QTimer::timeout, [this] { BuildNext(); });
    }

    void BuildNext()
    {
        // Well under a frame: the list's relayout and repaint after the
        // builds come on top.
        constexpr qint64 kTurnNs = 4'000'000;
        QElapsedTimer turn;
        turn.start();
        while (!myRows.empty() && turn.nsecsElapsed() < kTurnNs) {
            const QPointer<RewardsItemWidget> row = myRows.front();
            myRows.pop_front();
            if (row != nullptr && !row->IsBuilt())
                row->Form();
        }
        if (myRows.empty())
            myTimer.stop();
    }

    std::deque<QPointer<RewardsItemWidget>> myRows;
    QTimer myTimer;
};

} // namespace

RewardsItemWidget::RewardsItemWidget(QWidget* parent, SharedPtr<models::RewardModel> reward,
                                     SharedPtr<controllers::Session> session, QPixmap loadingImage, bool gameOwned)
    : QWidget(parent), myGameOwned(gameOwned), myReward(std::move(reward)), mySession(std::move(session))
{
    ScopedLock lock(myMutex);
    myUi.setupRow(this);
    // Until it is built, the row takes the keyboard for its controls.
    setFocusPolicy(Qt::TabFocus);
    // Until it is built the row paints every pixel itself, its own
    // background only where the row's background picture leaves room:
    // filling the whole row first was a tenth of showing a list.
    if (!isWindow())
        setAttribute(Qt::WA_OpaquePaintEvent);
    myImageBridge = SharedPtr<SlotBridge>(new SlotBridge(this, &RewardsItemWidget::QtSlotImageChanged));
    myImageBridge->Bind(myReward->image.Changed);
    const String image = myReward->image.Get();
    if (image.IsEmpty())
        myPicture = loadingImage;
    else
        myPendingImage = utils::StringToQString(image);
    QtSlotRefresh();
    // No adjustSize(): the form already sizes the row 524 by 65, its height
    // is fixed, and its width is the list layout's; asking the wrapped
    // description for its height here took a third of building a list.
}

RewardsItemWidget::~RewardsItemWidget() = default;

const Ui_RewardItemView& RewardsItemWidget::Form() const
{
    if (!myBuilt)
        const_cast<RewardsItemWidget*>(this)->Build();
    return myUi;
}

void RewardsItemWidget::SetRedeemEnabled(bool enabled)
{
    myRedeemEnabled = enabled;
    if (myBuilt)
        myUi.myRedeemButton->setEnabled(enabled);
    else
        update();
}

// Built or not, a row reports the template's sizes: the form fixes them
// whatever the texts, and a built row's own layout would measure its
// wrapped description again whenever the list asks.
QSize RewardsItemWidget::sizeHint() const
{
    return RowTemplate().sizeHint();
}

QSize RewardsItemWidget::minimumSizeHint() const
{
    return RowTemplate().minimumSizeHint();
}

// The background fixes a row's height whatever its width, though the
// wrapped description inside asks for a height for each width: a list
// whose rows said so laid every row out again for each width it tried.
bool RewardsItemWidget::hasHeightForWidth() const
{
    return false;
}

int RewardsItemWidget::heightForWidth(int width) const
{
    return RowTemplate().heightForWidth(width);
}

bool RewardsItemWidget::event(QEvent* event)
{
    if (!myBuilt) {
        switch (event->type()) {
        case QEvent::Paint:
            // Painted as a built row, or built now for the same pass to
            // paint its contents.
            if (PaintUnbuilt(static_cast<QPaintEvent*>(event)->region()))
                return true;
            Build();
            break;
        case QEvent::Enter:
            // Its buttons answer the pointer from the next turn.
            if (!myBuildQueued) {
                myBuildQueued = true;
                RowBuildQueue::Get().AddFirst(this);
            }
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: {
            Build();
            // The press came to the row: it and the rest of the click go on
            // to the widget now under the pointer.
            const auto* mouse = static_cast<QMouseEvent*>(event);
            if (QWidget* child = childAt(mouse->position().toPoint())) {
                myPressTarget = child;
                ForwardMouse(*mouse);
                return true;
            }
            break;
        }
        case QEvent::FocusIn: {
            // Tabbed to, or given the focus by its window taking it: the
            // focus goes on to the row's own first (or, going back, last)
            // control, which shows it.
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            Build();
            std::vector<QWidget*> controls;
            for (QWidget* control : findChildren<QWidget*>()) {
                if (control->isVisibleTo(this) && control->isEnabled() && (control->focusPolicy() & Qt::TabFocus) != 0)
                    controls.push_back(control);
            }
            if (!controls.empty()) {
                (reason == Qt::BacktabFocusReason ? controls.back() : controls.front())->setFocus(reason);
                return true;
            }
            break;
        }
        default:
            break;
        }
    } else if (myPressTarget != nullptr &&
               (event->type() == QEvent::MouseMove || event->type() == QEvent::MouseButtonRelease)) {
        ForwardMouse(*static_cast<QMouseEvent*>(event));
        if (event->type() == QEvent::MouseButtonRelease)
            myPressTarget = nullptr;
        return true;
    }
    return QWidget::event(event);
}

void RewardsItemWidget::ForwardMouse(const QMouseEvent& mouse)
{
    QWidget* target = myPressTarget;
    QMouseEvent forwarded(mouse.type(), target->mapFrom(this, mouse.position()), mouse.scenePosition(),
                          mouse.globalPosition(), mouse.button(), mouse.buttons(), mouse.modifiers(),
                          mouse.pointingDevice());
    QCoreApplication::sendEvent(target, &forwarded);
}

namespace {

// Where a widget of the hidden row lies in it.
QRect PlaceInStamp(const QWidget& widget, const QWidget& stamp)
{
    return QRect(widget.mapTo(&stamp, QPoint()), widget.size());
}

// Clips a paint to what of a widget of the hidden row shows: its
// ancestors cut off what lies outside them, a long name's label, say.
class ClipToShown {
public:
    ClipToShown(QPainter& painter, const QWidget& widget, const QWidget& stamp) : myPainter(painter)
    {
        const QRect place = PlaceInStamp(widget, stamp);
        QRect shown = place & stamp.rect();
        for (const QWidget* up = widget.parentWidget(); up != nullptr && up != &stamp; up = up->parentWidget())
            shown &= PlaceInStamp(*up, stamp);
        myClipped = shown != place;
        if (myClipped) {
            myPainter.save();
            myPainter.setClipRect(shown, Qt::IntersectClip);
        }
    }
    ~ClipToShown()
    {
        if (myClipped)
            myPainter.restore();
    }
    ClipToShown(const ClipToShown&) = delete;
    ClipToShown& operator=(const ClipToShown&) = delete;

private:
    QPainter& myPainter;
    bool myClipped = false;
};

// A plain-text label of the hidden row as its own paint draws it, through
// its style, at its place in the row being painted.
void PaintLabelText(QPainter& painter, const QLabel& label, const QRect& place, const QString& text)
{
    const Qt::LayoutDirection direction = text.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
    // The label keeps tab expansion and wrapping beside its alignment.
    int flags = int(QStyle::visualAlignment(direction, label.alignment())) | Qt::TextExpandTabs |
                (direction == Qt::LeftToRight ? Qt::TextForceLeftToRight : Qt::TextForceRightToLeft);
    if (label.wordWrap())
        flags |= Qt::TextWordWrap;
    const int margin = label.margin();
    const QRect area =
        label.contentsRect().adjusted(margin, margin, -margin, -margin).translated(place.topLeft());
    painter.save();
    painter.setFont(label.font());
    label.style()->drawItemText(&painter, area, flags, label.palette(), label.isEnabled(), text,
                                label.foregroundRole());
    painter.restore();
}

// The same over the row's background, from a picture of both kept for
// the text, its place and its look: rows often share their texts, and
// laying a wrapped text out was most of what painting a row cost. Drawn
// over the background it stands on, the picture holds the pixels the
// label's own paint gives there.
// What a text picture of PaintLabelTextOver hangs on.
struct TextPictureKey {
    QString text;
    QFont font;
    QRgb colour = 0;
    int flags = 0;
    bool enabled = true;
    QRect place;
    QRect background;
    qreal ratio = 1;
    const QStyle* style = nullptr;
    size_t sheet = 0;
    bool operator==(const TextPictureKey&) const = default;
};

struct TextPictureKeyHash {
    size_t operator()(const TextPictureKey& key) const
    {
        return qHashMulti(0, key.text, key.colour, key.flags, key.place.x(), key.place.y(), key.place.width(),
                          key.place.height(), key.background.x(), key.background.width(), key.sheet);
    }
};

// The same over the row's background, which the painter has drawn
// already, from a picture of both kept for the text, its place and its
// look: rows often share their texts, and laying a wrapped text out was
// most of what painting a row cost. Drawn over the background it stands
// on, the picture holds the pixels the label's own paint gives there. A
// text seen the first time is drawn straight onto the row, which gives the
// same pixels: a game's rewards shown the first time have texts of their
// own, and drawing each one's picture first cost more than its layout.
// The picture is made when the text shows again. Kept for the last texts
// shown, on the GUI thread only.
void PaintLabelTextOver(QPainter& painter, const QLabel& label, const QRect& place, const QString& text,
                        const QRect& background, qreal ratio)
{
    // A null picture: seen once.
    static auto* const pictures = new std::unordered_map<TextPictureKey, QPixmap, TextPictureKeyHash>();
    constexpr size_t kKept = 1024;
    TextPictureKey key{text,
                       label.font(),
                       label.palette().color(label.foregroundRole()).rgba(),
                       int(label.alignment()) | (label.wordWrap() ? Qt::TextWordWrap : 0),
                       label.isEnabled(),
                       place,
                       background,
                       ratio,
                       label.style(),
                       SheetHash()};
    auto found = pictures->find(key);
    if (found == pictures->end()) {
        if (pictures->size() >= kKept)
            pictures->clear();
        pictures->emplace(std::move(key), QPixmap());
        painter.save();
        painter.setClipRect(place, Qt::IntersectClip);
        PaintLabelText(painter, label, place, text);
        painter.restore();
        return;
    }
    if (found->second.isNull()) {
        QImage image(place.size() * ratio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        QPainter picture(&image);
        PaintRowBackground(picture, background.translated(-place.topLeft()), ratio);
        PaintLabelText(picture, label, QRect(QPoint(), place.size()), text);
        picture.end();
        found->second = QPixmap::fromImage(std::move(image));
    }
    painter.drawPixmap(place.topLeft(), found->second);
}

// A label's picture as its own paint draws it.
void PaintLabelPixmap(QPainter& painter, const QLabel& label, const QRect& place, QPixmap picture)
{
    if (picture.isNull())
        return;
    if (!label.isEnabled()) {
        QStyleOption option;
        option.initFrom(&label);
        picture = label.style()->generatedIconPixmap(QIcon::Disabled, picture, &option);
    }
    const int margin = label.margin();
    const QRect area =
        label.contentsRect().adjusted(margin, margin, -margin, -margin).translated(place.topLeft());
    label.style()->drawItemPixmap(&painter, area, int(QStyle::visualAlignment(label.layoutDirection(), label.alignment())),
                                  picture);
}

} // namespace

bool RewardsItemWidget::PaintUnbuilt(const QRegion& region)
{
    QPainter painter(this);
    // render() places widgets in device pixels: only an untransformed paint
    // is drawn this way.
    const QRegion shown = region & rect();
    const QTransform toDevice = painter.deviceTransform();
    if (toDevice.type() > QTransform::TxTranslate) {
        PaintOwnBackground(painter, shown);
        return false;
    }
    RewardRowStamp& stamp = RewardRowStamp::Get();
    stamp.Prepare(*this);
    {
        ScopedLock lock(myMutex);
        LoadPendingPicture();
    }
    Ui_RewardItemView& form = stamp.Form();
    const Mark& mark = StateMark();
    const QPixmap picture = ScaledPicture(stamp.PictureWidth());
    const QString title = utils::StringToQString(myReward->name);
    const bool button = myGameOwned && (m_state == kRedeemNow || m_state == kDownload);
    const bool enabled = button ? myRedeemEnabled && stamp.isEnabled() : stamp.isEnabled();
    const int frame = myGameOwned ? QFrame::Box | QFrame::Plain : QFrame::NoFrame;
    // Rows of one shape share the hidden row's layout: then the row's own
    // texts, picture and mark are drawn at its places, and the state
    // column's button or label from one drawing of it per shape. Otherwise
    // the hidden row is filled and laid out for this row first.
    const RewardRowStamp::Ground* ground = nullptr;
    if (stamp.Shares(mark.width, frame, picture.size(), title))
        ground = stamp.StateGround(button, enabled, mark.picture.size());
    if (ground == nullptr || (button && !ground->iconAt)) {
        PaintOwnBackground(painter, shown);
        // Filled and laid out for this row, and drawn as its widgets draw
        // themselves. Only what the paint shows: the last row of a list is
        // mostly below it. render() places the region's corner at the offset.
        Fill(form, &stamp, stamp.DrawnFrom());
        ShowPicture(form, stamp.PictureWidth());
        stamp.LayOut(true);
        stamp.render(&painter, toDevice.map(shown.boundingRect().topLeft()), shown, QWidget::DrawChildren);
        // The next row of this shape draws from its state column's drawing.
        if (stamp.Shares(mark.width, frame, picture.size(), title))
            stamp.StateGround(button, enabled, mark.picture.size());
        return true;
    }
    const QRect background = PlaceInStamp(*form.myRewardsItemViewBackground, stamp);
    const qreal ratio = devicePixelRatioF();
    PaintOwnBackground(painter, shown.subtracted(QRegion(background & rect())));
    {
        const ClipToShown clip(painter, *form.myRewardsItemViewBackground, stamp);
        PaintRowBackground(painter, background, ratio);
    }
    {
        const ClipToShown clip(painter, *form.myPictureLabel, stamp);
        PaintLabelPixmap(painter, *form.myPictureLabel, PlaceInStamp(*form.myPictureLabel, stamp), picture);
    }
    {
        const ClipToShown clip(painter, *form.myTitleLabel, stamp);
        PaintLabelTextOver(painter, *form.myTitleLabel, PlaceInStamp(*form.myTitleLabel, stamp), title, background,
                           ratio);
    }
    {
        const ClipToShown clip(painter, *form.myDescLabel, stamp);
        PaintLabelTextOver(painter, *form.myDescLabel, PlaceInStamp(*form.myDescLabel, stamp),
                           utils::StringToQString(myReward->description), background, ratio);
    }
    if (const QWidget* plus = stamp.findChild<QWidget*>(QStringLiteral("myPlusButton"))) {
        const ClipToShown clip(painter, *plus, stamp);
        PaintPlus(painter, PlaceInStamp(*plus, stamp));
    }
    const QRect place = stamp.StatePlace();
    {
        const ClipToShown clip(painter, *form.widget_2, stamp);
        painter.drawPixmap(place.topLeft(), ground->pixmap);
        if (button) {
            // An icon of one picture gives that picture in its own size.
            painter.drawPixmap(place.topLeft() + *ground->iconAt,
                               enabled && mark.picture.devicePixelRatio() == ratio
                                   ? mark.picture
                                   : QIcon(mark.picture).pixmap(mark.picture.size(),
                                                                enabled ? QIcon::Normal : QIcon::Disabled));
        } else {
            PaintLabelPixmap(painter, *form.myOwnedLabel, place, mark.picture);
        }
    }
    return true;
}

// What the widget's own background paint gives there: its fill and a
// sheet's background.
void RewardsItemWidget::PaintOwnBackground(QPainter& painter, const QRegion& region) const
{
    if (region.isEmpty() || !testAttribute(Qt::WA_OpaquePaintEvent))
        return;
    if (autoFillBackground()) {
        const QBrush brush = palette().brush(backgroundRole());
        if (brush.style() == Qt::TexturePattern || brush.gradient() != nullptr) {
            painter.save();
            painter.setClipRegion(region, Qt::IntersectClip);
            painter.fillRect(region.boundingRect(), brush);
            painter.restore();
        } else {
            for (const QRect& part : region)
                painter.fillRect(part, brush);
        }
    }
    if (testAttribute(Qt::WA_StyledBackground)) {
        painter.save();
        painter.setClipRegion(region, Qt::IntersectClip);
        QStyleOption option;
        option.initFrom(this);
        style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
        painter.restore();
    }
}

void RewardsItemWidget::Build()
{
    ScopedLock lock(myMutex);
    myBuilt = true;
    // The row's own controls take the keyboard from here, in its place.
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    myUi.setupContent(this);
    // The service's texts are shown as they are, never as markup.
    myUi.myTitleLabel->setTextFormat(Qt::PlainText);
    myUi.myDescLabel->setTextFormat(Qt::PlainText);
    LoadPendingPicture();
    ShowPicture(myUi, myUi.myPictureLabel->width());
    RewardPlusButton* plus = AddPlus(myUi);
    connect(plus, &QAbstractButton::clicked, this, &RewardsItemWidget::QtSlotPlusClicked);
    connect(myUi.myPictureLabel, &widgets::ClickableLabel::clicked, this, &RewardsItemWidget::QtSlotPlusClicked);
    connect(myUi.myRedeemButton, &QPushButton::clicked, this, &RewardsItemWidget::QtSlotRedeemClicked);
    myUi.myRedeemButton->SetPlayClickSound(false);
    Fill(myUi, this, myDrawnFrom);
    utils::ShowBuiltContents(this);
}

void RewardsItemWidget::Fill(Ui_RewardItemView& ui, QWidget* root, QString& drawnFrom)
{
    ui.myTitleLabel->setText(utils::StringToQString(myReward->name));
    ui.myDescLabel->setText(utils::StringToQString(myReward->description));
    ui.myOwnedLabel->setFrameStyle(myGameOwned ? QFrame::Box | QFrame::Plain : QFrame::NoFrame);
    ui.myRedeemButton->setEnabled(myRedeemEnabled);
    DrawState(ui, root, drawnFrom);
}

RewardsItemWidget::State RewardsItemWidget::StateOf(bool purchased, const String& downloadUrl, uint32_t value,
                                                    uint32_t balance)
{
    if (purchased)
        return downloadUrl.IsEmpty() ? kOwned : kDownload;
    return value <= balance ? kRedeemNow : kYouNeed;
}

void RewardsItemWidget::LoadPendingPicture()
{
    if (!myPendingImage.isNull()) {
        myPicture = QPixmap(myPendingImage);
        myPendingImage = QString();
    }
}

void RewardsItemWidget::ShowPicture(Ui_RewardItemView& ui, int width)
{
    ui.myPictureLabel->setPixmap(ScaledPicture(width));
}

QPixmap RewardsItemWidget::ScaledPicture(int width) const
{
    if (myPicture.isNull())
        return QPixmap();
    // The rows of a list mostly show the same loading picture: scaled once.
    const QString key = QStringLiteral("reward-row:%1:%2").arg(myPicture.cacheKey()).arg(width);
    QPixmap scaled;
    if (!QPixmapCache::find(key, &scaled)) {
        scaled = myPicture.scaledToWidth(width, Qt::SmoothTransformation);
        QPixmapCache::insert(key, scaled);
    }
    return scaled;
}

void RewardsItemWidget::QtSlotRefresh()
{
    if (!utils::CallInGuiThread(this, &RewardsItemWidget::QtSlotRefresh))
        return;
    // The flag first: the address is written before it is set.
    const bool purchased = myReward->purchased.Get();
    const String download = purchased ? myReward->downloadUrl : String();
    const uint32_t balance = mySession->GetUserInfo().balance->balance.Get();
    const State state = StateOf(purchased, download, myReward->value, balance);
    const bool changed = state != m_state;
    m_state = state;
    // A row not built yet draws its state when it is.
    if (myBuilt)
        DrawState(myUi, this, myDrawnFrom);
    else if (changed)
        update();
}

const RewardsItemWidget::Mark& RewardsItemWidget::StateMark()
{
    static const char* const kTexts[] = {"RewardsView.RedeemNow", "RewardsView.YouNeed", "RewardsView.Owned",
                                         "RewardsView.Download"};
    // Every row and every refresh measures the same texts in the same font:
    // measured again only when the translations change. Kept for the whole
    // run, on the GUI thread only.
    static const QFont* const font = [] {
        auto* made = new QFont(QStringLiteral("Arial"));
        made->setBold(true);
        made->setPixelSize(11);
        return made;
    }();
    static const QFontMetrics* const fontMetrics = new QFontMetrics(*font);
    const QFontMetrics& metrics = *fontMetrics;
    QString texts[std::size(kTexts)];
    for (size_t i = 0; i < std::size(kTexts); ++i)
        texts[i] = utils::Tr(kRowContext, kTexts[i]);
    // The texts' widest width and each text drawn once, as the mark draws
    // it, for the texts and mark height they were made for.
    struct StateTexts {
        QString joined;
        int widest = 0;
        int height = 0;
        std::vector<QPixmap> drawn;
    };
    static auto* const stateTexts = new StateTexts();
    const QString joined = texts[0] + QChar(0) + texts[1] + QChar(0) + texts[2] + QChar(0) + texts[3];
    if (joined != stateTexts->joined) {
        int w = 0;
        for (const QString& text : texts)
            w = std::max(w, metrics.horizontalAdvance(text));
        stateTexts->joined = joined;
        stateTexts->widest = w;
        stateTexts->drawn.clear();
    }
    const int widest = stateTexts->widest;
    static const int fourDigits = metrics.horizontalAdvance(QStringLiteral("0000"));
    // The state text sits on the left, the price with the units icon on
    // the right. Fifty pixels beside the widest text hold only two digits
    // in this font, so the column also makes room for a price of four
    // digits (this row's own when longer): every row of a page keeps one
    // width and the price never touches the text.
    // Loaded once: a load looks the file up again for every row.
    static const QPixmap* const unitsIcon = new QPixmap(QStringLiteral(":/icons/tarvounits_15"));
    static const QPixmap* const checkIcon = new QPixmap(QStringLiteral(":/icons/light-green-check"));
    const QPixmap& units = *unitsIcon;
    const QString value = QString::number(myReward->value);
    const int valueWidth = metrics.horizontalAdvance(value);
    const int priceRoom = std::max(fourDigits, valueWidth);
    const int width = widest + std::max(50, kStateTextX + kTextToPrice + priceRoom + kPriceToIcon + units.width() +
                                                kIconRightMargin);
    // A balance change refreshes every row, and most keep their state.
    const QString from = joined + QChar(0) + QString::number(m_state) + QChar(0) + value + QChar(0) +
                         QString::number(width) + QChar(myGameOwned ? u'o' : u'-');
    if (from == myMark.from)
        return myMark;
    myMark.from = from;
    myMark.width = width;
    // Rows of the same state and price share their mark.
    const QString key = QStringLiteral("reward-mark:") + from;
    if (QPixmapCache::find(key, &myMark.picture))
        return myMark;

    // Drawn at the size the form fixes, whatever the button's size before
    // its first layout.
    const int height = kStateHeight;
    const int y = height / 2 + metrics.overlinePos() / 2 - 1;
    const auto begin = [&](QPixmap& drawn) {
        drawn.fill(Qt::transparent);
        auto painter = std::make_unique<QPainter>(&drawn);
        painter->setPen(Qt::white);
        painter->setFont(*font);
        return painter;
    };
    // Each state text on its own clear picture as wide as the widest text
    // and its margins, which the mark always is: copied onto the clear mark,
    // it gives the pixels drawing it there gave, and drawing it was most of
    // a mark. Font, pen and pixel ratio never change, so the texts and the
    // height are all it hangs on.
    if (stateTexts->drawn.empty() || stateTexts->height != height) {
        stateTexts->drawn.clear();
        for (const QString& text : texts) {
            QPixmap drawn(kStateTextX + widest + kStateTextX, height);
            begin(drawn)->drawText(kStateTextX, y, text);
            stateTexts->drawn.push_back(drawn);
        }
        stateTexts->height = height;
    }
    QPixmap picture(width, height);
    {
        const std::unique_ptr<QPainter> drawing = begin(picture);
        QPainter& painter = *drawing;
        if (myGameOwned)
            painter.drawPixmap(0, 0, stateTexts->drawn[size_t(m_state - 1)]);
        if (m_state == kRedeemNow || m_state == kYouNeed) {
            const int iconX = picture.width() - units.width() - kIconRightMargin;
            painter.drawPixmap(iconX, picture.height() / 2 - units.height() / 2, units);
            painter.drawText(iconX - kPriceToIcon - valueWidth, y, value);
        } else {
            const QPixmap& check = *checkIcon;
            painter.drawPixmap(picture.width() - check.width() - kIconRightMargin,
                               picture.height() / 2 - check.height() / 2, check);
        }
    }
    myMark.picture = picture;
    QPixmapCache::insert(key, picture);
    return myMark;
}

void RewardsItemWidget::DrawState(Ui_RewardItemView& ui, QWidget* root, QString& drawnFrom)
{
    const Mark& mark = StateMark();
    const int width = mark.width;
    // Unchanged sizes and sheets are not set again: each set lays out or
    // polishes the row anew, and a balance change refreshes every row.
    for (QWidget* w : {static_cast<QWidget*>(ui.myRedeemButton), static_cast<QWidget*>(ui.myOwnedLabel)}) {
        if (w->minimumWidth() != width || w->maximumWidth() != width) {
            w->setMinimumWidth(width);
            w->setMaximumWidth(width);
        }
    }

    if (mark.from == drawnFrom)
        return;
    drawnFrom = mark.from;
    const QPixmap& picture = mark.picture;
    ui.myRedeemButton->setIcon(QIcon(picture));
    ui.myRedeemButton->setIconSize(picture.size());
    ui.myOwnedLabel->setPixmap(picture);
    const bool button = myGameOwned && (m_state == kRedeemNow || m_state == kDownload);
    if (button == ui.myRedeemButton->isVisibleTo(root) && button != ui.myOwnedLabel->isVisibleTo(root))
        return;
    // Showing a widget lays out every shown ancestor at once, up to the
    // list of all rows, and a balance change swaps the two in most rows:
    // swapped with their column's layout off, the column placed alone, and
    // the ancestors follow on one later pass.
    QLayout* column = ui.verticalLayout_2;
    const bool shown = ui.widget_2->isVisible();
    if (shown)
        column->setEnabled(false);
    ui.myRedeemButton->setVisible(button);
    ui.myOwnedLabel->setVisible(!button);
    if (shown) {
        column->setEnabled(true);
        column->activate();
    }
}

void RewardsItemWidget::QtSlotRedeemClicked()
{
    SignalRedeemClicked.Emit(myReward);
}

void RewardsItemWidget::QtSlotPlusClicked()
{
    SignalPictureClicked.Emit(myReward);
}

void RewardsItemWidget::QtSlotImageChanged(String aNewImage)
{
    if (!utils::CallInGuiThread(this, &RewardsItemWidget::QtSlotImageChanged, aNewImage))
        return;
    ScopedLock lock(myMutex);
    if (!myBuilt) {
        // Shown by the next paint, built or not.
        myPendingImage = utils::StringToQString(aNewImage);
        update();
        return;
    }
    myPicture = QPixmap(utils::StringToQString(aNewImage));
    ShowPicture(myUi, myUi.myPictureLabel->width());
    update();
}

CompactRewardItemWidget::CompactRewardItemWidget(SharedPtr<models::RewardModel> reward, unsigned int balance)
    : myReward(std::move(reward))
{
    myUi.setupUi(this);
    myCheck = QPixmap(QStringLiteral(":/icons/light-green-check"));
    myUi.myTitleLabel->setTextFormat(Qt::PlainText);
    myUi.myTitleLabel->setText(utils::StringToQString(myReward->name));
    myUi.myOwnedIcon->hide();
    myUi.myOwnedIcon->setPixmap(myCheck);
    myUi.myValueLabel->setText(QString::number(myReward->value) +
                               QStringLiteral(" <img src=\":/icons/tarvounits_15a\">"));
    const bool purchased = myReward->purchased.Get();
    myUi.myValueLabel->setVisible(!purchased);
    myUi.myOwnedIcon->setVisible(purchased);
    if (!purchased && balance < myReward->value)
        setEnabled(false);
}

// ---------------------------------------------------------------- cover flow

ProductButton::ProductButton(QWidget* parent, SharedPtr<models::GameModel> game, QPixmap loadingImage)
    : QPushButton(parent), myGame(std::move(game)), myLoadingImage(std::move(loadingImage))
{
    setStyleSheet(QStringLiteral("background-color: rgba(255, 255, 255, 0); "));
    const String packShot = myGame->packShot.Get();
    setIcon(QIcon(packShot.IsEmpty() ? myLoadingImage : QPixmap(utils::StringToQString(packShot))));
    myImageBridge = SharedPtr<SlotBridge>(new SlotBridge(this, &ProductButton::QtSlotImageUpdated));
    myImageBridge->Bind(myGame->packShot.Changed);
    myCode = myGame->code;
}

void ProductButton::QtSlotImageUpdated(String aNewImage)
{
    if (!utils::CallInGuiThread(this, &ProductButton::QtSlotImageUpdated, aNewImage))
        return;
    setIcon(QIcon(QPixmap(utils::StringToQString(aNewImage))));
}

ProductSelectionList::ProductSelectionList(Ui_RewardsView* ui, SharedPtr<controllers::Achievement> achievement,
                                           QPixmap loadingImage)
    : myAchievement(std::move(achievement)), myUi(ui), myLoadingImage(std::move(loadingImage))
{
}

ProductSelectionList::~ProductSelectionList() = default;

void ProductSelectionList::Init()
{
    myItemSize = myUi->myGamesCoverFlowWidget->height();
    myMapper = new QSignalMapper(this);
    connect(myMapper, SIGNAL(mappedString(const QString&)), this, SLOT(QtSlotProductSelected(const QString&)));
    connect(myUi->myGamesCoverFlowLeftBtn, &QPushButton::pressed, this, &ProductSelectionList::QtSlotLeftDown);
    connect(myUi->myGamesCoverFlowRightBtn, &QPushButton::pressed, this, &ProductSelectionList::QtSlotRightDown);
}

void ProductSelectionList::OnPlatformSelected(String platform)
{
    if (!utils::CallInGuiThread(this, &ProductSelectionList::OnPlatformSelected, platform))
        return;
    for (ProductButton* button : myButtons)
        button->deleteLater();
    myButtons.clear();
    myOffset = kStartOffset;
    mySelectedIndex = 0;
    myGames = SharedPtr<models::GamesModel>(new models::GamesModel());
    myGames->platformCode = platform;
    myGames->ResultSignal.Subscribe(hv::common::WeakPtr<ProductSelectionList>(GetSharedPtr()),
                                    &ProductSelectionList::OnGamesResult);
    myAchievement->GetGames(myGames);
    AnimateToSelected();
}

void ProductSelectionList::OnGamesResult(models::GamesModel::Result result, SharedPtr<models::GamesModel> model)
{
    if (!utils::CallInGuiThread(this, &ProductSelectionList::OnGamesResult, result, model))
        return;
    if (model != myGames)
        return;
    if (result == models::GamesModel::kNetworkIssue) {
        SignalNetworkIssue.Emit();
        return;
    }
    if (result != models::GamesModel::kSuccess) {
        SignalServiceUnavailable.Emit();
        return;
    }
    for (uint32_t i = 0; i < model->games.Count(); ++i) {
        ProductButton* button = new ProductButton(myUi->myGamesCoverFlowWidget, model->games.At(i), myLoadingImage);
        myButtons.push_back(button);
        button->setIconSize(QSize(120, 130));
        myMapper->setMapping(button, utils::StringToQString(model->games.At(i)->code));
        connect(button, SIGNAL(clicked()), myMapper, SLOT(map()));
    }
    mySelectedIndex = 0;
    myOffset = OffsetForIndex(0);
    if (!myButtons.empty())
        myButtons.front()->click();
    Relayout();
    AnimateToSelected();
}

void ProductSelectionList::QtSlotProductSelected(const QString& aProduct)
{
    const String code = utils::QStringToString(aProduct);
    for (size_t i = 0; i < myButtons.size(); ++i) {
        if (myButtons[i]->Code() != code)
            continue;
        SignalGameSelected.Emit(myButtons[i]->Game());
        mySelectedIndex = static_cast<int>(i);
        AnimateToSelected();
    }
}

void ProductSelectionList::Step(int delta)
{
    const int count = static_cast<int>(myButtons.size());
    if (count == 0)
        return;
    const int index = (mySelectedIndex + delta + count) % count;
    if (index == mySelectedIndex)
        return;
    utils::Sound::Play(utils::Sound::RewardsSelectProduct);
    myButtons[size_t(index)]->click();
    AnimateToSelected();
}

void ProductSelectionList::QtSlotLeftDown()
{
    Step(-1);
}

void ProductSelectionList::QtSlotRightDown()
{
    Step(1);
}

int ProductSelectionList::OffsetForIndex(int index, int itemSize, int width, int count)
{
    const int pitch = itemSize + 10;
    const int total = count * pitch - 2;
    if (total < width - 80)
        return width / 2 - total / 2;
    const int centred = width / 2 - itemSize / 2 - index * pitch;
    const int low = width - 40 - total;
    if (centred < low)
        return low;
    return std::min(centred, 40);
}

int ProductSelectionList::OffsetForIndex(int index) const
{
    return OffsetForIndex(index, myItemSize, myUi->myGamesCoverFlowWidget->width(), static_cast<int>(myButtons.size()));
}

void ProductSelectionList::setOffset(int offset)
{
    myOffset = offset;
    Relayout();
}

void ProductSelectionList::Relayout()
{
    for (size_t i = 0; i < myButtons.size(); ++i) {
        myButtons[i]->setGeometry(static_cast<int>(i) * (myItemSize + 10) + myOffset, 0, myItemSize, myItemSize);
        myButtons[i]->show();
    }
    myUi->myProductToneWidget->raise();
    if (mySelectedIndex >= 0 && size_t(mySelectedIndex) < myButtons.size())
        myButtons[size_t(mySelectedIndex)]->raise();
    myUi->myGamesCoverFlowLeftBtn->raise();
    myUi->myGamesCoverFlowRightBtn->raise();
}

void ProductSelectionList::AnimateToSelected()
{
    if (myAnimation.state() == QAbstractAnimation::Running) {
        myAnimation.stop();
        myAnimation.setEasingCurve(QEasingCurve::OutQuad);
    } else {
        myAnimation.setEasingCurve(QEasingCurve::InOutQuad);
    }
    myAnimation.setTargetObject(this);
    myAnimation.setPropertyName("offset");
    myAnimation.setDuration(300);
    myAnimation.setStartValue(offset());
    myAnimation.setEndValue(OffsetForIndex(mySelectedIndex));
    myAnimation.start();
}

// ---------------------------------------------------------------- the page

RewardsViewQt::RewardsViewQt(SharedPtr<controllers::Achievement> achievement, SharedPtr<controllers::Session> session,
                             SharedPtr<controllers::Configuration> configuration)
    : myAchievement(std::move(achievement)),
      mySession(std::move(session)),
      myConfiguration(std::move(configuration)),
      myBalance(mySession->GetUserInfo().balance)
{
}

RewardsViewQt::~RewardsViewQt() = default;

QString RewardsViewQt::BalanceText(const QString& text, uint32_t balance)
{
    return utils::ReplaceFirst(utils::ReplaceFirst(text, "__REPLACE_TARVO_BALANCE__", QString::number(balance)),
                        "__REPLACE_TARVOUNITS_ICON__", QStringLiteral("<img src=\":/icons/tarvounits_15\">"));
}

QWidget* RewardsViewQt::CreateWidget(QWidget* parent)
{
    if (myCenterWidget != nullptr)
        return myCenterWidget;
    // The page is held by its SharedPtr by now: the bindings hold it weakly.
    const hv::common::WeakPtr<RewardsViewQt> self(GetSharedPtr());
    myBuyReward->ResultSignal.Subscribe(self, &RewardsViewQt::OnBuyRewardResult);
    if (myBalance) {
        myBalance->ResultSignal.Subscribe(self, &RewardsViewQt::OnBalanceResult);
        myBalance->balance.Changed.Subscribe(self, &RewardsViewQt::OnBalanceChanged);
    }

    myCenterWidget = new CenterWidget(parent);
    myWarningWidget = new QWidget(myCenterWidget);
    myWarningUi.setupUi(myWarningWidget);
    myWarningWidget->hide();
    connect(myWarningUi.myRedeemButton, &QPushButton::clicked, this,
            &RewardsViewQt::QtSlotNotCurrentGameWarningRedeemClicked);
    connect(myWarningUi.myCancelButton, &QPushButton::clicked, this,
            &RewardsViewQt::QtSlotNotCurrentGameWarningCancelClicked);
    myWarningUi.myRedeemButton->SetClickSound(utils::Sound::BuyReward);
    myWarningUi.myCancelButton->SetClickSound(utils::Sound::OverlayClose);

    myPageWidget = new QWidget(myCenterWidget);
    myCenterWidget->SetWidget(myPageWidget);
    myUi.setupUi(myPageWidget);
    connect(myUi.myBuyThisGameButton, &QPushButton::clicked, this, &RewardsViewQt::QtSlotBuyThisGameButtonClicked);

    myPlatformMapper = new QSignalMapper(this);
    QAbstractButton* const tabs[] = {myUi.myPlatformButton1, myUi.myPlatformButton2, myUi.myPlatformButton3,
                                     myUi.myPlatformButton4, myUi.myPlatformButton5, myUi.myPlatformButton6};
    for (size_t i = 0; i < std::size(kPlatformTabs); ++i) {
        QAbstractButton* tab = tabs[i];
        const QString code = Latin(kPlatformTabs[i].code);
        tab->setCheckable(true);
        myPlatformTabs.emplace_back(code, tab);
        myPlatformMapper->setMapping(tab, code);
        connect(tab, SIGNAL(clicked()), myPlatformMapper, SLOT(map()));
        tab->setStyleSheet(PlatformTabStyle(kPlatformTabs[i].word));
    }
    connect(myPlatformMapper, SIGNAL(mappedString(const QString&)), this, SLOT(QtSlotPlatformTabClicked(QString)));

    myRewardsGrid = new QGridLayout();
    myRewardsGrid->setContentsMargins(0, 0, 0, 0);
    myRewardsGrid->setSpacing(0);
    myUi.myRewardsList->setContentsMargins(0, 0, 0, 0);
    myUi.myRewardsList->setLayout(myRewardsGrid);
    connect(myUi.myCloseButton, &QPushButton::clicked, this, &RewardsViewQt::QtSlotCloseClicked);
    UpdateBalance();
    myLoadingImage = utils::LoadingImage();

    myProductList =
        SharedPtr<ProductSelectionList>(new ProductSelectionList(&myUi, myAchievement, myLoadingImage));
    const hv::common::WeakPtr<ProductSelectionList> list(myProductList);
    SignalPlatformSelected.Subscribe(list, &ProductSelectionList::OnPlatformSelected);
    myProductList->SignalGameSelected.Subscribe(self, &RewardsViewQt::OnGameSelected);
    myProductList->SignalNetworkIssue.Subscribe(self, &RewardsViewQt::OnListNetworkIssue);
    myProductList->SignalServiceUnavailable.Subscribe(self, &RewardsViewQt::OnListServiceUnavailable);
    myProductList->Init();

    myLargeImageButton = new QPushButton(myUi.myRewardsViewBackground);
    myLargeImageButton->hide();
    myLargeImageButton->setObjectName(QStringLiteral("myLargeRewardsImageWidget"));
    // Written "rga(" where it was drawn first: no colour at all.
    myLargeImageButton->setStyleSheet(
        QStringLiteral("QPushButton#myLargeRewardsImageWidget{background-color: rgba(0,0,0,127); margin: 0;}"));
    QPushButton* close = new QPushButton(myLargeImageButton);
    close->setGeometry(412, 104, 100, 100);
    close->setObjectName(QStringLiteral("CloseButton"));
    close->setStyleSheet(QStringLiteral("QPushButton#CloseButton{background-color: rgba(0,0,0,0); margin: 0;}"));
    close->setIcon(QIcon(QStringLiteral(":/button/quit_normal")));
    connect(myLargeImageButton, &QPushButton::clicked, this, &RewardsViewQt::QtSlotHideLargeRewardImage);
    connect(close, &QPushButton::clicked, this, &RewardsViewQt::QtSlotHideLargeRewardImage);
    myUi.myCloseButton->SetClickSound(utils::Sound::OverlayClose);
    return myCenterWidget;
}

void RewardsViewQt::PrepareToShow()
{
    utils::CallInGuiThread(this, &RewardsViewQt::PrepareToShow);
}

void RewardsViewQt::ResetPage()
{
    if (!utils::CallInGuiThread(this, &RewardsViewQt::ResetPage))
        return;
    const controllers::Configuration::Product product = myConfiguration->GetProduct();
    // An empty platform is the configuration's own.
    const String platform = product.platformCode.IsEmpty() ? myConfiguration->platformCode : product.platformCode;
    QtSlotPlatformTabClicked(utils::StringToQString(platform));
    SetRedeemButtonsEnabled(true);
    myUi.myCloseButton->setFocus();
    myUi.myNotOwnedLabel->hide();
    myUi.myNotOwnedTriangle->hide();
    myUi.myBuyThisGameButton->hide();
}

void RewardsViewQt::QtSlotPlatformTabClicked(QString aPlatform)
{
    bool found = false;
    for (const auto& [code, tab] : myPlatformTabs) {
        found = found || code == aPlatform;
        tab->setChecked(code == aPlatform);
    }
    if (!found && !myPlatformTabs.empty()) {
        aPlatform = myPlatformTabs.front().first;
        for (const auto& [code, tab] : myPlatformTabs)
            tab->setChecked(code == aPlatform);
    }
    SignalPlatformSelected.Emit(utils::QStringToString(aPlatform));
}

void RewardsViewQt::OnGameSelected(SharedPtr<models::GameModel> game)
{
    if (!utils::CallInGuiThread(this, &RewardsViewQt::OnGameSelected, game))
        return;
    const controllers::Configuration::Product product = myConfiguration->GetProduct();
    const String platform = product.platformCode.IsEmpty() ? myConfiguration->platformCode : product.platformCode;
    const bool notCurrent = platform != game->platformCode || product.gameCode != game->code;
    ShowProduct(game->code, game->platformCode, game->owned, notCurrent);
    myUi.myGameNameLabel->setTextFormat(Qt::PlainText);
    myUi.myGameNameLabel->setText(utils::StringToQString(game->name).toUpper());
    myUi.myNotOwnedLabel->setVisible(!game->owned);
    myUi.myNotOwnedTriangle->setVisible(!game->owned);
    myUi.myBuyThisGameButton->setVisible(!game->owned && product.rewardsBuyThisGameButtonEnabled);
}

void RewardsViewQt::ShowProduct(String gameCode, String platformCode, bool owned, bool notCurrentGame)
{
    myNotCurrentGame = notCurrentGame;
    myGameOwned = owned;
    myRewards = SharedPtr<models::RewardsModel>(new models::RewardsModel());
    myRewards->ResultSignal.Subscribe(hv::common::WeakPtr<RewardsViewQt>(GetSharedPtr()),
                                      &RewardsViewQt::OnRewardsResult);
    myRewards->productCode = gameCode;
    myRewards->platformCode = platformCode;
    myRewards->owned = owned;
    ShowRewards(myRewards);
    myAchievement->GetRewards(myRewards);
}

void RewardsViewQt::OnRewardsResult(models::RewardsModel::Result result, SharedPtr<models::RewardsModel> model)
{
    // Read on the GUI thread, where it is replaced.
    if (!utils::CallInGuiThread(this, &RewardsViewQt::OnRewardsResult, result, model))
        return;
    if (model != myRewards)
        return;
    switch (result) {
    case models::RewardsModel::kSuccess:
        HV_LOG_INFO << "The rewards shop shows " << model->rewards.Count() << " rewards of " << model->productCode;
        ShowRewards(model);
        return;
    case models::RewardsModel::kNetworkIssue:
        SignalNetworkIssue.Emit();
        return;
    case models::RewardsModel::kServiceUnavailable:
        SignalServiceUnavailable.Emit();
        return;
    }
    HV_ASSERT(false);
}

void RewardsViewQt::ShowRewards(SharedPtr<models::RewardsModel> rewards)
{
    if (!utils::CallInGuiThread(this, &RewardsViewQt::ShowRewards, rewards))
        return;
    ScopedLock lock(myMutex);
    if (myRewardsContent != nullptr) {
        myRewardsGrid->removeWidget(myRewardsContent);
        myRewardsContent->hide();
        myRewardsContent->deleteLater();
        myRewardsContent = nullptr;
    }
    myRewardsContent = new QWidget(myUi.myRewardsList);
    QVBoxLayout* rows = new QVBoxLayout(myRewardsContent);
    rows->setSpacing(1);
    rows->setContentsMargins(0, 0, 0, 0);
    myRewardsContent->setContentsMargins(0, 0, 0, 0);
    myRewardItems.clear();
    const hv::common::WeakPtr<RewardsViewQt> self(GetSharedPtr());
    for (uint32_t i = 0; i < rewards->rewards.Count(); ++i) {
        const SharedPtr<models::RewardModel>& reward = rewards->rewards.At(i);
        RewardsItemWidget* row = new RewardsItemWidget(myRewardsContent, reward, mySession, myLoadingImage, myGameOwned);
        myRewardItems.push_back(row);
        row->SignalRedeemClicked.Subscribe(self, &RewardsViewQt::OnRedeemRequested);
        row->SignalPictureClicked.Subscribe(self, &RewardsViewQt::ShowLargeRewardImage);
        reward->purchased.Changed.Unsubscribe(GetSharedPtr());
        reward->purchased.Changed.Subscribe(self, &RewardsViewQt::OnRewardPurchasedChanged);
        connect(this, &RewardsViewQt::BalanceChanged, row, &RewardsItemWidget::QtSlotRefresh);
        connect(this, &RewardsViewQt::IsRedeemedChanged, row, &RewardsItemWidget::QtSlotRefresh);
        rows->addWidget(row);
    }
    QWidget* filler = new QWidget();
    filler->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    filler->setMinimumHeight(0);
    rows->addWidget(filler);
    myRewardsGrid->addWidget(myRewardsContent, 0, 0);
    myRewardsContent->show();
}

void RewardsViewQt::OnRewardPurchasedChanged(bool)
{
    Q_EMIT IsRedeemedChanged();
}

void RewardsViewQt::UpdateBalance()
{
    if (!utils::CallInGuiThread(this, &RewardsViewQt::UpdateBalance))
        return;
    const uint32_t balance = myBalance ? myBalance->balance.Get() : 0;
    myUi.myUBalanceLabel->setText(BalanceText(utils::Tr(kContext, "RewardsView.Balance"), balance));
}

void RewardsViewQt::OnBalanceResult(models::BalanceModel::Result result)
{
    switch (result) {
    case models::BalanceModel::kSuccess:
        UpdateBalance();
        return;
    case models::BalanceModel::kNetworkIssue:
        SignalNetworkIssue.Emit();
        return;
    case models::BalanceModel::kServiceUnavailable:
        return;
    }
    HV_ASSERT(false);
}

void RewardsViewQt::OnBalanceChanged(uint32_t)
{
    UpdateBalance();
    Q_EMIT BalanceChanged();
}

void RewardsViewQt::OnListNetworkIssue()
{
    SignalNetworkIssue.Emit();
}

void RewardsViewQt::OnListServiceUnavailable()
{
    SignalServiceUnavailable.Emit();
}

void RewardsViewQt::ShowLargeRewardImage(SharedPtr<models::RewardModel> reward)
{
    if (!utils::CallInGuiThread(this, &RewardsViewQt::ShowLargeRewardImage, reward))
        return;
    utils::Sound::Play(utils::Sound::GenericClick);
    myLargeImageButton->setGeometry(0, 0, myUi.myRewardsViewBackground->width(),
                                    myUi.myRewardsViewBackground->height());
    myLargeImageButton->show();
    myLargeImageButton->raise();
    myLargeImageButton->setIcon(QIcon(utils::StringToQString(reward->image.Get())));
    myLargeImageButton->setIconSize(QSize(400, 400));
}

void RewardsViewQt::QtSlotHideLargeRewardImage()
{
    utils::Sound::Play(utils::Sound::OverlayClose);
    myLargeImageButton->hide();
}

void RewardsViewQt::QtSlotBuyThisGameButtonClicked()
{
    utils::OpenWebLink(QUrl(utils::StringToQString(myConfiguration->shopUrl)));
}

void RewardsViewQt::QtSlotCloseClicked()
{
    SignalCloseClicked.Emit();
}

// ---------------------------------------------------------------- purchase

void RewardsViewQt::OnRedeemRequested(SharedPtr<models::RewardModel> reward)
{
    if (!utils::CallInGuiThread(this, &RewardsViewQt::OnRedeemRequested, reward))
        return;
    const bool purchased = reward->purchased.Get();
    if (myNotCurrentGame && !purchased) {
        utils::Sound::Play(utils::Sound::GenericClick);
        myPendingReward = reward;
        ShowNotCurrentGameWarning(true);
        return;
    }
    utils::Sound::Play(purchased ? utils::Sound::GenericClick : utils::Sound::BuyReward);
    Redeem(reward);
}

void RewardsViewQt::Redeem(SharedPtr<models::RewardModel> reward)
{
    if (!reward || myBuyReward->busy != 0)
        return;
    ScopedLock lock(myMutex);
    SetRedeemButtonsEnabled(false);
    myBuyReward->busy = 1;
    myBuyReward->balance = myBalance;
    myBuyReward->reward = reward;
    myBuyReward->address = String();
    myAchievement->BuyReward(myBuyReward);
}

void RewardsViewQt::SetRedeemButtonsEnabled(bool enabled)
{
    ScopedLock lock(myMutex);
    for (RewardsItemWidget* row : myRewardItems)
        row->SetRedeemEnabled(enabled);
}

void RewardsViewQt::ShowNotCurrentGameWarning(bool show)
{
    if (!utils::CallInGuiThread(this, &RewardsViewQt::ShowNotCurrentGameWarning, show))
        return;
    if (!show) {
        myWarningWidget->hide();
        return;
    }
    myWarningWidget->setGeometry(myCenterWidget->geometry());
    myWarningWidget->raise();
    myWarningWidget->show();
}

void RewardsViewQt::QtSlotNotCurrentGameWarningRedeemClicked()
{
    Redeem(myPendingReward);
    ShowNotCurrentGameWarning(false);
}

void RewardsViewQt::QtSlotNotCurrentGameWarningCancelClicked()
{
    ShowNotCurrentGameWarning(false);
}

void RewardsViewQt::OnBuyRewardResult(models::BuyRewardModel::Result result, SharedPtr<models::BuyRewardModel> model)
{
    if (!utils::CallInGuiThread(this, &RewardsViewQt::OnBuyRewardResult, result, model))
        return;
    ScopedLock lock(myMutex);
    SetRedeemButtonsEnabled(true);
    model->busy = 0;
    switch (result) {
    case models::BuyRewardModel::kNetworkIssue:
        SignalNetworkIssue.Emit();
        return;
    case models::BuyRewardModel::kServiceUnavailable:
        SignalServiceUnavailable.Emit();
        return;
    case models::BuyRewardModel::kAlreadyBought:
    case models::BuyRewardModel::kBought:
        // A reward without a download has nothing to open.
        if (!model->address.IsEmpty())
            OpenDownload(model->address);
        return;
    case models::BuyRewardModel::kInsufficientUnits:
        return;
    }
    HV_ASSERT(false);
}

} // namespace launcher
