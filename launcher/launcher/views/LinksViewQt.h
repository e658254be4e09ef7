#pragma once

#include <QObject>
#include <QPixmap>

#include "hv/common/SharedPtr.h"
#include "hv/common/String.h"
#include "launcher/controllers/Configuration.h"
#include "launcher/controllers/PendingServices.h"
#include "launcher/views/ViewQt.h"

class QGridLayout;
class QHBoxLayout;
class QSpacerItem;
class QVBoxLayout;

namespace launcher {

namespace widgets {
class Caption;
class Game2WebPane;
class Image;
class LinkButton;
} // namespace widgets

class Ui_LinksView {
public:
    QVBoxLayout* verticalLayout = nullptr;
    QWidget* myLinksBackground = nullptr;
    QVBoxLayout* verticalLayout_3 = nullptr;
    QWidget* myUpperPane = nullptr;
    QHBoxLayout* horizontalLayout_2 = nullptr;
    widgets::Caption* label = nullptr;
    QWidget* myMiddlePane = nullptr;
    QVBoxLayout* verticalLayout_2 = nullptr;
    widgets::Image* myG2WImage = nullptr;
    // Null until a game-to-web page is shown, and where the launcher has no
    // web pane.
    widgets::Game2WebPane* myWebContent = nullptr;
    QWidget* myLinksLowerPane = nullptr;
    QGridLayout* gridLayout = nullptr;
    QWidget* myHomePageContainer = nullptr;
    QHBoxLayout* horizontalLayout = nullptr;
    widgets::LinkButton* myHomePageLink = nullptr;
    QWidget* myForumContainer = nullptr;
    QHBoxLayout* horizontalLayout_3 = nullptr;
    widgets::LinkButton* myForumLink = nullptr;
    QWidget* myTarvoHelpContainer = nullptr;
    QHBoxLayout* horizontalLayout_5 = nullptr;
    widgets::LinkButton* myTarvoHelpLink = nullptr;
    QWidget* myFBContainer = nullptr;
    QHBoxLayout* horizontalLayout_4 = nullptr;
    widgets::LinkButton* myFBLink = nullptr;

    void setupUi(QWidget* LinksView);
    void retranslateUi(QWidget* LinksView);
};

// The game page's box of outside links: the product's game-to-web page or
// its picture, and the homepage, forum, Facebook and help links.
class LinksViewQt : public QObject, public hv::common::IntrusivePtrBase<LinksViewQt>, public ViewQt {
    Q_OBJECT
public:
    LinksViewQt(hv::common::SharedPtr<controllers::Configuration> configuration,
                hv::common::SharedPtr<controllers::Game2Web> game2Web);
    ~LinksViewQt() override;

    QWidget* CreateWidget(QWidget* parent) override;
    void PrepareToShow() override;

    const Ui_LinksView& Form() const { return m_ui; }
    const hv::common::String& PictureLink() const { return m_pictureLink; }

public Q_SLOTS:
    void QtSlotG2WClicked();

private:
    QPixmap m_pixmap;
    QWidget* m_page = nullptr;
    Ui_LinksView m_ui;
    hv::common::String m_pictureLink;
    hv::common::SharedPtr<controllers::Configuration> m_configuration;
    hv::common::SharedPtr<controllers::Game2Web> m_game2Web;
};

} // namespace launcher
