#pragma once

#include <QObject>

#include "hv/common/SharedPtr.h"
#include "hv/common/Signal.h"
#include "launcher/controllers/Configuration.h"
#include "launcher/views/ViewQt.h"

class QWidget;

namespace launcher {

class CenterWidget;

namespace widgets {
class AlertText;
class LinkButton;
class PushButton;
} // namespace widgets

// The 600 x 70 alert bars telling that something outside the launcher
// failed. They only report the presses; their holder decides what follows.

// The internet or the service is out of reach: OK, Settings, and a link to
// the local help page about network problems.
class NetworkIssueViewQt : public QObject, public hv::common::IntrusivePtrBase<NetworkIssueViewQt>, public ViewQt {
    Q_OBJECT
public:
    explicit NetworkIssueViewQt(hv::common::SharedPtr<controllers::Configuration> configuration);
    ~NetworkIssueViewQt() override;

    QWidget* CreateWidget(QWidget* parent) override;
    void Activate();
    // Any thread.
    void SetButtonsEnabled(bool enabled);

    hv::common::Signal OkClicked;
    hv::common::Signal SettingsClicked;

public Q_SLOTS:
    void QtSlotSettingsButtonClicked();
    void QtSlotOkButtonClicked();

private:
    hv::common::SharedPtr<controllers::Configuration> m_configuration;
    CenterWidget* m_center = nullptr;
    QWidget* m_page = nullptr;
    widgets::LinkButton* m_faqButton = nullptr;
    widgets::PushButton* m_settingsButton = nullptr;
    widgets::PushButton* m_okButton = nullptr;
};

// The online service's servers, or its web services, are unavailable: OK
// and a link to the support site. The two differ in their look and in what
// Activate does.
class UnavailableNoticeViewQt : public QObject, public ViewQt {
    Q_OBJECT
public:
    ~UnavailableNoticeViewQt() override;

    QWidget* CreateWidget(QWidget* parent) override;
    // Any thread.
    void SetOkEnabled(bool enabled);

    hv::common::Signal OkClicked;

public Q_SLOTS:
    void QtSlotOkButtonClicked();

protected:
    enum Kind { kServers, kWebServices };
    UnavailableNoticeViewQt(Kind kind, hv::common::SharedPtr<controllers::Configuration> configuration);

    void EnableOk();
    void FocusOk();
    void WidenBackground();

private:
    Kind m_kind;
    hv::common::SharedPtr<controllers::Configuration> m_configuration;
    CenterWidget* m_center = nullptr;
    QWidget* m_page = nullptr;
    QWidget* m_background = nullptr;
    widgets::LinkButton* m_supportLink = nullptr;
    widgets::PushButton* m_okButton = nullptr;
};

class ServiceUnavailableViewQt final : public UnavailableNoticeViewQt,
                                       public hv::common::IntrusivePtrBase<ServiceUnavailableViewQt> {
    Q_OBJECT
public:
    explicit ServiceUnavailableViewQt(hv::common::SharedPtr<controllers::Configuration> configuration)
        : UnavailableNoticeViewQt(kServers, std::move(configuration))
    {
    }
    void Activate();
};

class TarvoUnavailableViewQt final : public UnavailableNoticeViewQt,
                                     public hv::common::IntrusivePtrBase<TarvoUnavailableViewQt> {
    Q_OBJECT
public:
    explicit TarvoUnavailableViewQt(hv::common::SharedPtr<controllers::Configuration> configuration)
        : UnavailableNoticeViewQt(kWebServices, std::move(configuration))
    {
    }
    // Any thread.
    void Activate();
};

// The account is banned for a while: the ban text by its reason, and OK.
// Every click reports, also a second one.
class BannedViewQt final : public QObject, public hv::common::IntrusivePtrBase<BannedViewQt>, public ViewQt {
    Q_OBJECT
public:
    enum BannedReason : int32_t {
        kNone = 0,
        kTemporaryBanned = 2,
    };

    BannedViewQt();
    ~BannedViewQt() override;

    QWidget* CreateWidget(QWidget* parent) override;
    // The text of the reason; a page without one must not be shown.
    void PrepareToShow() override;
    // Kept for the next PrepareToShow; shows nothing yet.
    void SetBannedReason(BannedReason reason) { m_reason = reason; }
    void SetBannedText(const char* key);
    void Activate();

    hv::common::Signal OkClicked;

public Q_SLOTS:
    void QtSlotOkButtonClicked();

private:
    CenterWidget* m_center = nullptr;
    QWidget* m_page = nullptr;
    widgets::AlertText* m_text = nullptr;
    widgets::PushButton* m_okButton = nullptr;
    BannedReason m_reason = kNone;
};

} // namespace launcher
