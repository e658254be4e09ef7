/*
 * Registers and calls the maker of survey panes through PaneMaker's one static slot for that type.
 */
#include "launcher/widgets/SurveyWebPane.h"

#include "launcher/widgets/PaneMaker.h"

namespace launcher::widgets {

void SetSurveyWebPaneMaker(SurveyWebPaneMaker maker)
{
    PaneMaker<SurveyWebPane>::Set(maker);
}

SurveyWebPane* MakeSurveyWebPane(QWidget* parent)
{
    return PaneMaker<SurveyWebPane>::Make(parent);
}

} // namespace launcher::widgets
