#pragma once

class QWidget;

namespace launcher {

// A page: builds its widget tree once, refreshes it before each showing.
class ViewQt {
public:
    virtual ~ViewQt() = default;
    virtual QWidget* CreateWidget(QWidget* parent) = 0;
    virtual void PrepareToShow() = 0;
};

} // namespace launcher
