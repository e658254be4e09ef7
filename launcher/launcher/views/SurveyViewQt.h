#pragma once

#include <QWidget>

#include "hv/common/SharedPtr.h"
#include "hv/common/Signal.h"
#include "hv/common/String.h"
#include "launcher/controllers/Survey.h"
#include "launcher/views/ViewQt.h"

class QStackedWidget;
class QTimer;

namespace launcher {

class CenterWidget;

namespace widgets {
class PushButton;
class SurveyWebPane;
} // namespace widgets

// The web survey in the launcher window: loads the survey the controller
// names, and keeps for its address what the user did with it: finished
// (the survey's own page says so), skipped, or put off (later, cancel while
// loading, close after a failed load). Each way out raises SurveyClosed.
class SurveyViewQt : public QObject, public ViewQt {
    Q_OBJECT
public:
    static constexpr int kAnimationDelayMs = 2000;
    static constexpr int kCancelDelayMs = 5000;

    explicit SurveyViewQt(hv::common::SharedPtr<controllers::Survey> survey);
    ~SurveyViewQt() override;

    QWidget* CreateWidget(QWidget* parent) override;
    void PrepareToShow() override {}
    // Restarts at the loading pane; any thread.
    void LoadSurvey();

    hv::common::String CurrentUrl() const { return m_url; }
    QWidget* Page() const { return m_page; }
    widgets::SurveyWebPane* WebPane() const { return m_webPane; }

    hv::common::Signal SurveyClosed;

public Q_SLOTS:
    void QtSlotSkipClicked();
    void QtSlotDelayClicked();
    void QtSlotCloseSurvey();
    void QtSlotLoadFinished(bool aLoadedOk);
    void QtSlotLoadingTimerTimeout();
    void QtSlotTimeToShowLoadingAnimation();

private:
    enum Pane { kSurveyPane = 0, kLoadingPane = 1, kAlertPane = 2 };

    void BuildPage();
    bool MakeWebPane();
    void Close(int32_t status);

    hv::common::SharedPtr<controllers::Survey> m_survey;
    CenterWidget* m_center = nullptr;
    QWidget* m_page = nullptr;
    QStackedWidget* m_stack = nullptr;
    QWidget* m_loadingAnimation = nullptr;
    QWidget* m_loadingButtons = nullptr;
    QWidget* m_webBackground = nullptr;
    widgets::SurveyWebPane* m_webPane = nullptr;
    QTimer* m_loadingTimer = nullptr;
    QTimer* m_animationTimer = nullptr;
    hv::common::String m_url;
};

} // namespace launcher
