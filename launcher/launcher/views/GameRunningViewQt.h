#pragma once

#include <QObject>

#include "hv/common/SharedPtr.h"
#include "launcher/views/ViewQt.h"

class QVBoxLayout;
class QSpacerItem;

namespace launcher {

class CenterWidget;

namespace widgets {
class Caption;
class Text;
} // namespace widgets

class Ui_GameRunningView {
public:
    QVBoxLayout* verticalLayout = nullptr;
    QWidget* widget = nullptr;
    QVBoxLayout* verticalLayout_2 = nullptr;
    widgets::Caption* label = nullptr;
    widgets::Text* label_2 = nullptr;

    void setupUi(QWidget* GameRunningView);
    void retranslateUi(QWidget* GameRunningView);
};

// What the window shows while the game runs; the page switcher shows it
// and takes it away.
class GameRunningViewQt : public QObject, public hv::common::IntrusivePtrBase<GameRunningViewQt>, public ViewQt {
    Q_OBJECT
public:
    GameRunningViewQt() = default;
    ~GameRunningViewQt() override;

    QWidget* CreateWidget(QWidget* parent) override;
    // Never called: the page has nothing to prepare.
    void PrepareToShow() override;

    const Ui_GameRunningView& Form() const { return m_ui; }
    QWidget* Page() const { return m_page; }

private:
    CenterWidget* m_center = nullptr;
    QWidget* m_page = nullptr;
    Ui_GameRunningView m_ui;
};

} // namespace launcher
