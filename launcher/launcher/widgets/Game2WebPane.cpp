#include "launcher/widgets/Game2WebPane.h"

#include <atomic>

namespace launcher::widgets {

namespace {
std::atomic<Game2WebPaneMaker> g_maker{nullptr};
} // namespace

void SetGame2WebPaneMaker(Game2WebPaneMaker maker)
{
    g_maker = maker;
}

Game2WebPane* MakeGame2WebPane(QWidget* parent)
{
    const Game2WebPaneMaker maker = g_maker;
    return maker != nullptr ? maker(parent) : nullptr;
}

} // namespace launcher::widgets
