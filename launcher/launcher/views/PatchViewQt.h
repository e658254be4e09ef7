#pragma once

#include <QObject>

#include "hv/common/SharedPtr.h"
#include "launcher/controllers/Configuration.h"
#include "launcher/views/ViewQt.h"

class QLabel;
class QWidget;

namespace launcher {

namespace widgets {
class AnimatedWidget;
class LoadingLabel;
} // namespace widgets

// The start-up window's content while the launcher checks for and applies
// patches: header, splash, the progress overlay, the ring and one line of
// text. The start-up page drives it; it listens to nothing itself.
class PatchViewQt : public QObject, public hv::common::IntrusivePtrBase<PatchViewQt>, public ViewQt {
    Q_OBJECT
public:
    explicit PatchViewQt(hv::common::SharedPtr<controllers::Configuration> configuration);
    ~PatchViewQt() override;

    QWidget* CreateWidget(QWidget* parent) override;
    // The product's splash image once it is known; the default otherwise.
    void PrepareToShow() override;
    void UseMiniHeader();
    void UseFullHeader();
    void SetProgress(float fraction);
    // Any thread.
    void StartProgressAnimation();
    void StopProgressAnimation();
    void ShowPatchingText();

    QWidget* GetWidget() const { return m_page; }

private:
    hv::common::SharedPtr<controllers::Configuration> m_configuration;
    QWidget* m_page = nullptr;
    QWidget* m_header = nullptr;
    QWidget* m_splashBody = nullptr;
    widgets::AnimatedWidget* m_progress = nullptr;
    widgets::LoadingLabel* m_ring = nullptr;
    QLabel* m_info = nullptr;
};

} // namespace launcher
