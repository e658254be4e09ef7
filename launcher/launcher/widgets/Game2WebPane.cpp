/*
 * Passes both registering and making the pane to PaneMaker<Game2WebPane>, so the two functions
 * must name the same type.
 */
#include "launcher/widgets/Game2WebPane.h"

#include "launcher/widgets/PaneMaker.h"

namespace launcher::widgets {

void SetGame2WebPaneMaker(Game2WebPaneMaker maker)
{
    PaneMaker<Game2WebPane>::Set(maker);
}

Game2WebPane* MakeGame2WebPane(QWidget* parent)
{
    return PaneMaker<Game2WebPane>::Make(parent);
}

} // namespace launcher::widgets
