#pragma once

#include <QWidget>

#include "hv/common/String.h"

namespace launcher::widgets {

// Where a game-to-web page is shown. The web library, which only the
// launcher program links, registers the real pane at start-up; without it
// the pages show the page's picture instead.
class Game2WebPane : public QWidget {
public:
    using QWidget::QWidget;
    // The picture and link stand in when the page does not come.
    virtual void Load(const hv::common::String& url, const hv::common::String& fallbackImage,
                      const hv::common::String& fallbackLink) = 0;
};

using Game2WebPaneMaker = Game2WebPane* (*)(QWidget* parent);

// Set once at start-up, before the pages are built.
void SetGame2WebPaneMaker(Game2WebPaneMaker maker);
// Null without a registered maker.
Game2WebPane* MakeGame2WebPane(QWidget* parent);

} // namespace launcher::widgets
