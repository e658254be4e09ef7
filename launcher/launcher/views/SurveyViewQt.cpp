/*
 * Shows a web survey in a page with three stacked panes: loading, the survey itself, and an alert.
 * CreateWidget must come first, as it builds the panes and the timers; LoadSurvey then asks the
 * controller for an address and hands it to the web pane, whose finished signal picks the survey
 * or the alert pane. The two single-shot timers only uncover parts of the loading pane when a load
 * drags on. Every button, and the survey page's own close signal, ends in Close, which stores a
 * status for the address in m_url and raises SurveyClosed.
 */
#include "launcher/views/SurveyViewQt.h"

#include <QHBoxLayout>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "hv/common/Assert.h"
#include "hv/common/Logger.h"
#include "launcher/utils/FormBuilding.h"
#include "launcher/utils/QTSafeGuard.h"
#include "launcher/utils/Sound.h"
#include "launcher/utils/ViewUtils.h"
#include "launcher/widgets/Buttons.h"
#include "launcher/widgets/Labels.h"
#include "launcher/widgets/PageContainers.h"
#include "launcher/widgets/SurveyWebPane.h"

namespace launcher {

using controllers::Survey;
using hv::common::SharedPtr;
using utils::FixSize;
using utils::HorizontalSpacer;
using utils::Named;
using utils::NamedLayout;
using utils::Tr;
using utils::VerticalSpacer;

namespace {

constexpr const char* kContext = "SurveyView";

const char* const kCaptionStyle =
    "#myCaption, #myActionsCaption, #myRewardsCaption\n{\n\tfont-size: 16px;\n\tcolor: white;\n"
    "\tfont-weight: normal;\n}\n";

const char* const kBarStyle = "border-image: url(:/background/settings);\nborder-width: 1px;";

// A bar with a spacer and then one or two buttons of the page.
QWidget* ButtonBar(QWidget* parent, const char* name, std::initializer_list<widgets::PushButton*> buttons)
{
    // The layout adds 9 above and 9 below buttons 24 high, so a bar needs 9 + 24 + 9 = 42 in
    // height. The loading pane reserves its room for this bar with that in mind when it sets a
    // fixed row height.
    auto* bar = Named<QWidget>(parent, name);
    bar->setStyleSheet(QString::fromLatin1(kBarStyle));
    auto* row = NamedLayout<QHBoxLayout>(bar, "horizontalLayout", 6, QMargins(9, 9, 9, 9));
    row->addItem(HorizontalSpacer());
    for (widgets::PushButton* button : buttons) {
        // The buttons arrive without a parent, so the bar takes them over here and deletes them
        // together with itself.
        button->setParent(bar);
        FixSize(button, 85, 24);
        // Every way out of the page closes an overlay.
        button->SetClickSound(utils::Sound::OverlayClose);
        row->addWidget(button);
    }
    return bar;
}

// Returns a button that nobody owns yet: the caller has to pass it to ButtonBar, which gives it a
// parent.
widgets::PushButton* Button(const char* name, const char* key)
{
    auto* button = new widgets::PushButton();
    button->setObjectName(QString::fromLatin1(name));
    button->setText(Tr(kContext, key));
    return button;
}

} // namespace

SurveyViewQt::SurveyViewQt(SharedPtr<Survey> survey) : m_survey(std::move(survey))
{
    HV_ASSERT(m_survey);
}

SurveyViewQt::~SurveyViewQt() = default;

// Builds the page once; a second call fails the assertion, as the members would point to new
// widgets while the old ones still had their connections. The caller gets the outer container,
// while Page() returns the inner page.
QWidget* SurveyViewQt::CreateWidget(QWidget* parent)
{
    HV_ASSERT(m_center == nullptr);
    m_center = new CenterWidget(parent);
    m_page = new QWidget();
    m_center->SetWidget(m_page);
    BuildPage();

    // The timers go with the page, on the GUI thread: the view's last holder
    // may be another thread.
    m_loadingTimer = new QTimer(m_center);
    m_loadingTimer->setInterval(kCancelDelayMs);
    m_loadingTimer->setSingleShot(true);
    connect(m_loadingTimer, &QTimer::timeout, this, &SurveyViewQt::QtSlotLoadingTimerTimeout);
    m_animationTimer = new QTimer(m_center);
    m_animationTimer->setInterval(kAnimationDelayMs);
    m_animationTimer->setSingleShot(true);
    connect(m_animationTimer, &QTimer::timeout, this, &SurveyViewQt::QtSlotTimeToShowLoadingAnimation);
    return m_center;
}

// Fills the stack in the order the Pane enum counts on: survey 0, loading 1, alert 2. Adding a
// pane in between, or swapping two, would make setCurrentIndex show the wrong one unless the enum
// changes too.
void SurveyViewQt::BuildPage()
{
    m_page->setObjectName(QStringLiteral("SurveyView"));
    FixSize(m_page, 618, 598);
    m_page->setWindowTitle(QString());
    m_page->setStyleSheet(QString::fromLatin1(kCaptionStyle) + QString::fromLatin1(utils::kScrollBarStyle));
    auto* column = NamedLayout<QVBoxLayout>(m_page, "verticalLayout", 0, QMargins());

    auto* header = Named<QWidget>(m_page, "mySurveyHeader");
    header->setStyleSheet(QString::fromLatin1(kBarStyle));
    auto* headerRow = NamedLayout<QHBoxLayout>(header, "horizontalLayout_3", 0, QMargins(12, 8, 12, 8));
    auto* caption = Named<widgets::Caption>(header, "label");
    caption->setText(Tr(kContext, "SurveyView.Caption"));
    headerRow->addWidget(caption);
    column->addWidget(header);

    m_stack = Named<QStackedWidget>(m_page, "myMiddleStack");
    column->addWidget(m_stack);

    // The survey: the web area over its buttons.
    auto* surveyPane = Named<QWidget>(m_stack, "mySurveyViewSurvey");
    auto* surveyColumn = NamedLayout<QVBoxLayout>(surveyPane, "verticalLayout_2", 0, QMargins());
    auto* background = Named<QWidget>(surveyPane, "mySurveyWebViewBackground");
    // The rule names the widget by its object name, so the black does not spread to the web pane
    // placed inside it later.
    background->setStyleSheet(QStringLiteral("QWidget#mySurveyWebViewBackground { background: black; }"));
    background->setAttribute(Qt::WA_StyledBackground, true);
    // This layout stays empty until MakeWebPane adds the web pane to it through
    // m_webBackground->layout(), so it has to exist before the first load.
    NamedLayout<QVBoxLayout>(background, "verticalLayout_3", 0, QMargins());
    m_webBackground = background;
    surveyColumn->addWidget(background, 1);
    auto* skip = Button("mySkipButton", "SurveyView.Skip");
    auto* later = Button("myDelayButton", "SurveyView.Later");
    surveyColumn->addWidget(ButtonBar(surveyPane, "myButtonsContainer", {skip, later}));
    m_stack->addWidget(surveyPane);

    // Loading: nothing at first, then the ring and its text, then Cancel.
    auto* loadingPane = Named<QWidget>(m_stack, "mySurveyViewLoading");
    loadingPane->setStyleSheet(QStringLiteral("QWidget#mySurveyViewLoading { background: rgba(0, 0, 0, 128); }"));
    loadingPane->setAttribute(Qt::WA_StyledBackground, true);
    auto* loadingColumn = NamedLayout<QVBoxLayout>(loadingPane, "verticalLayout_4", 0, QMargins());
    m_loadingAnimation = Named<QWidget>(loadingPane, "myLoadingAnimation");
    auto* animationColumn = NamedLayout<QVBoxLayout>(m_loadingAnimation, "verticalLayout_5", 6, QMargins());
    animationColumn->addItem(VerticalSpacer());
    auto* ringRow = new QHBoxLayout();
    ringRow->addItem(HorizontalSpacer());
    auto* ring = Named<widgets::LoadingLabel>(m_loadingAnimation, "label_2");
    FixSize(ring, 32, 32);
    ring->setText(Tr(kContext, "LOADING_LABEL"));
    ring->Start();
    ringRow->addWidget(ring);
    ringRow->addItem(HorizontalSpacer());
    animationColumn->addLayout(ringRow);
    auto* loadingText = Named<widgets::Label>(m_loadingAnimation, "label_5");
    loadingText->setStyleSheet(QStringLiteral("font-size: 10px;color: white;"));
    loadingText->setAlignment(Qt::AlignCenter);
    loadingText->setText(Tr(kContext, "SurveyView.LoadingSurvey"));
    animationColumn->addWidget(loadingText);
    animationColumn->addItem(VerticalSpacer());
    auto* cancelRow = Named<QWidget>(m_loadingAnimation, "widget_4");
    // The row keeps its height of 44 while the bar inside it is hidden, so the ring and its text
    // do not jump when Cancel appears. The bar's 42 fits in it.
    cancelRow->setFixedHeight(44);
    auto* cancelColumn = NamedLayout<QVBoxLayout>(cancelRow, "verticalLayout_6", 0, QMargins());
    auto* cancel = Button("myCancelButton", "SurveyView.CancelButton");
    m_loadingButtons = ButtonBar(cancelRow, "myButtonsContainerLoading", {cancel});
    cancelColumn->addWidget(m_loadingButtons);
    animationColumn->addWidget(cancelRow);
    loadingColumn->addWidget(m_loadingAnimation);
    m_stack->addWidget(loadingPane);

    // A survey that did not come.
    auto* alertPane = Named<QWidget>(m_stack, "mySurveyViewAlert");
    alertPane->setStyleSheet(QStringLiteral("QWidget#mySurveyViewAlert { background: rgba(0, 0, 0, 128); }"));
    alertPane->setAttribute(Qt::WA_StyledBackground, true);
    auto* alertColumn = NamedLayout<QVBoxLayout>(alertPane, "verticalLayout_7", 8, QMargins());
    alertColumn->addItem(VerticalSpacer());
    auto* alertCaption = Named<widgets::AlertCaption>(alertPane, "label_4");
    alertCaption->setStyleSheet(QStringLiteral("color: white;"));
    alertCaption->SetText(Tr(kContext, "SurveyView.AlertCaption"));
    alertColumn->addWidget(alertCaption, 0, Qt::AlignHCenter);
    auto* alertText = Named<widgets::AlertText>(alertPane, "label_3");
    alertText->setStyleSheet(QStringLiteral("color: white;"));
    alertText->setAlignment(Qt::AlignCenter);
    alertText->setText(Tr(kContext, "SurveyView.AlertText"));
    alertColumn->addWidget(alertText);
    alertColumn->addItem(VerticalSpacer());
    auto* close = Button("myCloseButton", "SurveyView.CloseButton");
    alertColumn->addWidget(ButtonBar(alertPane, "myButtonsContainerAlert", {close}));
    m_stack->addWidget(alertPane);
    // Sets the starting pane explicitly, since a stack shows the first widget added to it, which
    // here is the survey pane.
    m_stack->setCurrentIndex(kLoadingPane);

    connect(skip, &QPushButton::clicked, this, &SurveyViewQt::QtSlotSkipClicked);
    // Putting off, closing the alert and cancelling a load all count as postponed; Skip alone has
    // a slot and a status of its own.
    for (widgets::PushButton* button : {later, close, cancel})
        connect(button, &QPushButton::clicked, this, &SurveyViewQt::QtSlotDelayClicked);
}

// Starts over on each call: back to the loading pane, both timers from zero, a fresh address from
// the controller. A call from another thread is handed to the GUI thread and returns at once,
// because the widgets and timers may be touched only there. The page must already be built.
void SurveyViewQt::LoadSurvey()
{
    if (!utils::CallInGuiThread(this, &SurveyViewQt::LoadSurvey))
        return;
    HV_ASSERT(m_stack != nullptr);
    m_stack->setCurrentIndex(kLoadingPane);
    m_loadingAnimation->hide();
    // The bar lies inside m_loadingAnimation but is hidden on its own as well. Otherwise showing
    // the animation after 2 seconds would bring Cancel up with it, instead of after 5.
    m_loadingButtons->hide();
    // Starting a timer that still runs restarts it, so a second load gets its full delays. A load
    // done after 1 second shows neither ring nor Cancel; one done after 3 seconds has shown the
    // ring for about a second, and no Cancel.
    m_loadingTimer->start();
    m_animationTimer->start();
    // Fills m_url as well as returning the status. Close later uses the same m_url, so the answer
    // is stored for the survey that was asked for last.
    const int32_t status = m_survey->GetCurrentSurvey(m_url);
    // The switcher shows the page only for a survey still to be answered;
    // anything else has no address to load, and the page says so.
    if (status != Survey::kNew && status != Survey::kSkipped && status != Survey::kPostponed) {
        HV_LOG_ERROR << "No survey to show, its status is " << status;
        // Called directly, as if the web pane had reported a failure, so the alert pane appears
        // and the timers stop in the same place as for a real failed load.
        QtSlotLoadFinished(false);
        return;
    }
    if (!MakeWebPane()) {
        HV_LOG_ERROR << "No web view to show the survey " << utils::AddressForLog(m_url) << " in";
        QtSlotLoadFinished(false);
        return;
    }
    HV_LOG_INFO << "Showing the survey " << utils::AddressForLog(m_url);
    m_webPane->Load(m_url);
}

// Returns true when a web pane is there, made now or earlier. After a failure m_webPane stays
// null, so the next LoadSurvey tries again. The early return also keeps the signals from being
// connected twice, which would run each slot twice per signal.
bool SurveyViewQt::MakeWebPane()
{
    // Made for the first survey shown: the web engine starts only then.
    if (m_webPane != nullptr)
        return true;
    m_webPane = widgets::MakeSurveyWebPane(m_webBackground);
    if (m_webPane == nullptr)
        return false;
    m_webPane->setObjectName(QStringLiteral("mySurveyWebView"));
    m_webPane->setStyleSheet(QStringLiteral("border-left: 1px solid #aaa; border-top: 1px solid #aaa;\n"
                                            "border-right: 1px solid #222; border-bottom: 1px solid #222;"));
    m_webBackground->layout()->addWidget(m_webPane);
    connect(m_webPane, &widgets::SurveyWebPane::QtSignalLoadFinished, this, &SurveyViewQt::QtSlotLoadFinished);
    connect(m_webPane, &widgets::SurveyWebPane::QtSignalCloseSurvey, this, &SurveyViewQt::QtSlotCloseSurvey);
    return true;
}

// The common end of every way out. The status is stored before the signal goes out, so whoever
// handles SurveyClosed already finds the controller up to date.
void SurveyViewQt::Close(int32_t status)
{
    HV_LOG_INFO << "The survey closed with status " << status;
    m_survey->SetSurveyStatus(m_url, status);
    SurveyClosed.Emit();
}

void SurveyViewQt::QtSlotSkipClicked()
{
    Close(Survey::kSkipped);
}

void SurveyViewQt::QtSlotDelayClicked()
{
    Close(Survey::kPostponed);
}

// Raised by the survey's page and not by one of the launcher's buttons, so no button plays a click
// sound and the slot plays one itself.
void SurveyViewQt::QtSlotCloseSurvey()
{
    utils::Sound::Play(utils::Sound::GenericClick);
    Close(Survey::kCompleted);
}

// Ends the loading state for good or bad. Both timers are stopped, so neither uncovers anything
// after the pane has changed.
void SurveyViewQt::QtSlotLoadFinished(bool aLoadedOk)
{
    m_stack->setCurrentIndex(aLoadedOk ? kSurveyPane : kAlertPane);
    m_loadingTimer->stop();
    m_animationTimer->stop();
}

void SurveyViewQt::QtSlotLoadingTimerTimeout()
{
    // The check keeps Cancel hidden if the page has moved on to the survey or the alert by the
    // time the timeout is handled.
    if (m_stack->currentIndex() == kLoadingPane)
        m_loadingButtons->show();
}

void SurveyViewQt::QtSlotTimeToShowLoadingAnimation()
{
    // Needs no check of the pane: on a pane that is not current this shows nothing, and LoadSurvey
    // hides the animation again before the next load.
    m_loadingAnimation->show();
}

} // namespace launcher
