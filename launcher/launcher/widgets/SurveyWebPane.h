#pragma once

#include <QWidget>

#include "hv/common/String.h"

namespace launcher::widgets {

// Where the survey page shows its web survey. The web library, which only
// the launcher program links, registers the real pane at start-up; without
// it the survey page says the survey could not be loaded.
class SurveyWebPane : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    // Loads the survey; its pages may call "tarvopc.closeSurvey()" while
    // they are of the survey's own origin.
    virtual void Load(const hv::common::String& url) = 0;

Q_SIGNALS:
    void QtSignalLoadFinished(bool aLoadedOk);
    // A page of the survey said it is finished.
    void QtSignalCloseSurvey();
};

using SurveyWebPaneMaker = SurveyWebPane* (*)(QWidget* parent);

// Set once at start-up, before the pages are built.
void SetSurveyWebPaneMaker(SurveyWebPaneMaker maker);
// Null without a registered maker.
SurveyWebPane* MakeSurveyWebPane(QWidget* parent);

} // namespace launcher::widgets
