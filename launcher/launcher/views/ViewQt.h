#pragma once

#include "hv/common/Assert.h"

class QWidget;

namespace launcher {

// A page that its holder drives: builds its widget tree once, prepares it
// before each showing. A page without a preparation step must never be
// asked for one.
class ViewQt {
public:
    virtual ~ViewQt() = default;
    virtual QWidget* CreateWidget(QWidget* parent) = 0;
    virtual void PrepareToShow() { HV_ASSERT(false); }
};

} // namespace launcher
