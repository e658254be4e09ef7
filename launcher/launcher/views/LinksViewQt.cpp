#include "launcher/views/LinksViewQt.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QMetaObject>
#include <QUrl>
#include <QVBoxLayout>

#include "launcher/utils/FormBuilding.h"
#include "launcher/utils/ViewUtils.h"
#include "launcher/widgets/Game2WebPane.h"
#include "launcher/widgets/Labels.h"
#include "launcher/widgets/LinkButton.h"

namespace launcher {

using hv::common::SharedPtr;
using utils::kMaxWidgetSize;
using utils::Named;
using utils::NamedLayout;

namespace {

// A link at the left of its grid cell.
QWidget* LinkContainer(QWidget* parent, const char* name, const char* layoutName, QHBoxLayout*& layout,
                       widgets::LinkButton*& link, const char* linkName, bool fixed)
{
    QWidget* container = Named<QWidget>(parent, name);
    layout = NamedLayout<QHBoxLayout>(container, layoutName, 0, QMargins(0, 0, 0, 0));
    link = Named<widgets::LinkButton>(container, linkName);
    if (fixed)
        link->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    layout->addWidget(link);
    layout->addItem(utils::HorizontalSpacer());
    return container;
}

} // namespace

void Ui_LinksView::setupUi(QWidget* LinksView)
{
    if (LinksView->objectName().isEmpty())
        LinksView->setObjectName(QStringLiteral("LinksView"));
    LinksView->resize(320, 177);
    utils::FixSize(LinksView, 320, 177);
    verticalLayout = NamedLayout<QVBoxLayout>(LinksView, "verticalLayout", 0, QMargins(0, 0, 0, 0));
    myLinksBackground = Named<QWidget>(LinksView, "myLinksBackground");
    myLinksBackground->setMinimumSize(320, 177);
    myLinksBackground->setMaximumSize(320, 177);
    myLinksBackground->setStyleSheet(
        QStringLiteral("QWidget#myLinksBackground\n{\n\t\n\tbackground-color: rgba(0, 0, 0, 128);\n}"));
    verticalLayout_3 = NamedLayout<QVBoxLayout>(myLinksBackground, "verticalLayout_3", 0, QMargins(0, 0, 0, 0));

    myUpperPane = Named<QWidget>(myLinksBackground, "myUpperPane");
    myUpperPane->setMinimumSize(0, 43);
    myUpperPane->setMaximumSize(kMaxWidgetSize, 43);
    horizontalLayout_2 = NamedLayout<QHBoxLayout>(myUpperPane, "horizontalLayout_2", 0, QMargins(15, 0, 0, 0));
    label = Named<widgets::Caption>(myUpperPane, "label");
    horizontalLayout_2->addWidget(label);
    verticalLayout_3->addWidget(myUpperPane);

    myMiddlePane = Named<QWidget>(myLinksBackground, "myMiddlePane");
    myMiddlePane->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The minimum wins: the panes fill the page as 43 + 90 + 44.
    myMiddlePane->setMaximumSize(320, 87);
    myMiddlePane->setMinimumSize(320, 90);
    verticalLayout_2 = NamedLayout<QVBoxLayout>(myMiddlePane, "verticalLayout_2", 0, QMargins(0, 0, 0, 0));
    myG2WImage = Named<widgets::Image>(myMiddlePane, "myG2WImage");
    verticalLayout_2->addWidget(myG2WImage);
    verticalLayout_3->addWidget(myMiddlePane);

    myLinksLowerPane = Named<QWidget>(myLinksBackground, "myLinksLowerPane");
    myLinksLowerPane->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    myLinksLowerPane->setMinimumSize(0, 44);
    myLinksLowerPane->setMaximumSize(kMaxWidgetSize, 44);
    myLinksLowerPane->setStyleSheet(QStringLiteral(
        "QWidget#myLinksLowerPane\n{\n\tborder-image: url(:/background/game_links_external) 0 0 0 0;\n\tborder-width: 0;\n}"));
    gridLayout = NamedLayout<QGridLayout>(myLinksLowerPane, "gridLayout", 0, QMargins(15, 5, 15, 5));
    myHomePageContainer = LinkContainer(myLinksLowerPane, "myHomePageContainer", "horizontalLayout",
                                        horizontalLayout, myHomePageLink, "myHomePageLink", false);
    gridLayout->addWidget(myHomePageContainer, 0, 0, 1, 1);
    myForumContainer = LinkContainer(myLinksLowerPane, "myForumContainer", "horizontalLayout_3", horizontalLayout_3,
                                     myForumLink, "myForumLink", true);
    gridLayout->addWidget(myForumContainer, 1, 0, 1, 1);
    myTarvoHelpContainer = LinkContainer(myLinksLowerPane, "myTarvoHelpContainer", "horizontalLayout_5",
                                         horizontalLayout_5, myTarvoHelpLink, "myTarvoHelpLink", true);
    gridLayout->addWidget(myTarvoHelpContainer, 1, 1, 1, 1);
    myFBContainer = LinkContainer(myLinksLowerPane, "myFBContainer", "horizontalLayout_4", horizontalLayout_4,
                                  myFBLink, "myFBLink", true);
    gridLayout->addWidget(myFBContainer, 0, 1, 1, 1);
    verticalLayout_3->addWidget(myLinksLowerPane);
    verticalLayout->addWidget(myLinksBackground);

    QWidget::setTabOrder(myHomePageLink, myForumLink);
    retranslateUi(LinksView);
    QMetaObject::connectSlotsByName(LinksView);
}

void Ui_LinksView::retranslateUi(QWidget* LinksView)
{
    LinksView->setWindowTitle(QString());
    label->setText(utils::Tr("LinksView", "LinksView.LinkTitle"));
    myHomePageLink->SetText(utils::Tr("LinksView", "LinksView.HomepageLink"));
    myForumLink->SetText(utils::Tr("LinksView", "LinksView.ForumLink"));
    myTarvoHelpLink->SetText(utils::Tr("LinksView", "LinksView.TarvoHelpLink"));
    myFBLink->SetText(utils::Tr("LinksView", "LinksView.FBLink"));
}

LinksViewQt::LinksViewQt(SharedPtr<controllers::Configuration> configuration,
                         SharedPtr<controllers::Game2Web> game2Web)
    : m_configuration(std::move(configuration)), m_game2Web(std::move(game2Web))
{
}

LinksViewQt::~LinksViewQt() = default;

QWidget* LinksViewQt::CreateWidget(QWidget* parent)
{
    if (m_page != nullptr)
        return m_page;
    m_page = new QWidget(parent);
    m_ui.setupUi(m_page);
    connect(m_ui.myG2WImage, &widgets::Image::clicked, this, &LinksViewQt::QtSlotG2WClicked);
    m_ui.myG2WImage->SetHoverCursor(Qt::PointingHandCursor);
    return m_page;
}

void LinksViewQt::PrepareToShow()
{
    const controllers::Configuration::Product product = m_configuration->GetProduct();
    m_ui.myHomePageLink->SetLink(utils::StringToQString(product.homepageUrl));
    m_ui.myFBLink->SetLink(utils::StringToQString(product.facebookUrl));
    m_ui.myForumLink->SetLink(utils::StringToQString(product.forumUrl));
    m_ui.myTarvoHelpLink->SetLink(utils::StringToQString(product.helpUrl));
    m_ui.myFBLink->hide();
    m_ui.myTarvoHelpLink->hide();
    const bool facebook = !product.facebookUrl.IsWhiteSpace();
    if (facebook) {
        m_ui.gridLayout->addWidget(m_ui.myFBLink, 0, 1, 1, 1);
        m_ui.myFBLink->show();
    }
    if (!product.helpUrl.IsWhiteSpace()) {
        m_ui.gridLayout->addWidget(m_ui.myTarvoHelpLink, facebook ? 1 : 0, 1, 1, 1);
        m_ui.myTarvoHelpLink->show();
    }

    hv::common::String address;
    // The picture also where the launcher has no web pane.
    if (m_game2Web && m_game2Web->GetMainGame2WebUrl(address)) {
        if (m_ui.myWebContent == nullptr) {
            m_ui.myWebContent = widgets::MakeGame2WebPane(m_ui.myMiddlePane);
            if (m_ui.myWebContent != nullptr) {
                m_ui.myWebContent->setObjectName(QStringLiteral("myWebContent"));
                m_ui.verticalLayout_2->addWidget(m_ui.myWebContent);
            }
        }
        if (m_ui.myWebContent != nullptr) {
            m_ui.myG2WImage->hide();
            m_ui.myWebContent->show();
            m_ui.myWebContent->Load(address, product.gameToWebImage, product.gameToWebUrl);
            return;
        }
    }
    m_ui.myG2WImage->show();
    if (m_ui.myWebContent != nullptr)
        m_ui.myWebContent->hide();
    m_pixmap.load(utils::StringToQString(product.gameToWebImage));
    m_pictureLink = product.gameToWebUrl;
    m_ui.myG2WImage->SetPixmap(m_pixmap);
    m_ui.myG2WImage->update();
}

void LinksViewQt::QtSlotG2WClicked()
{
    utils::OpenWebLink(QUrl(utils::StringToQString(m_pictureLink)));
}

} // namespace launcher
