#pragma once
// Pages that later work builds. Each already takes the services and pages
// it will work with, so that one request for the main view builds the whole
// page tree; until then a page is an empty panel.

#include <QObject>
#include <QWidget>

#include <tuple>
#include <utility>

#include "hv/common/SharedPtr.h"
#include "hv/common/Signal.h"
#include "hv/common/String.h"
#include "launcher/controllers/Configuration.h"
#include "launcher/controllers/DebugOverrides.h"
#include "launcher/controllers/GameLink.h"
#include "launcher/controllers/OnlineSession.h"
#include "launcher/controllers/PendingServices.h"
#include "launcher/controllers/Resource.h"
#include "launcher/controllers/Session.h"
#include "launcher/views/AfterActionViewQt.h"
#include "launcher/views/ChangeAvatarViewQt.h"
#include "launcher/views/CreateAccountViewQt.h"
#include "launcher/views/DebugViewQt.h"
#include "launcher/views/ProfileViewQt.h"
#include "launcher/views/GameRunningViewQt.h"
#include "launcher/views/LinksViewQt.h"
#include "launcher/views/SurveyViewQt.h"
#include "launcher/views/TosViewQt.h"
#include "launcher/views/ViewQt.h"

namespace launcher {

template <typename Self, typename... Parts>
class PendingView : public QObject, public hv::common::IntrusivePtrBase<Self>, public ViewQt {
public:
    explicit PendingView(hv::common::SharedPtr<Parts>... parts) : m_parts(std::move(parts)...) {}

    QWidget* CreateWidget(QWidget* parent) override
    {
        if (m_page == nullptr)
            m_page = new QWidget(parent);
        return m_page;
    }
    void PrepareToShow() override {}

    template <typename Part>
    Part& Get()
    {
        return *std::get<hv::common::SharedPtr<Part>>(m_parts);
    }

private:
    std::tuple<hv::common::SharedPtr<Parts>...> m_parts;
    QWidget* m_page = nullptr;
};

#define QEL_PENDING_VIEW(Name, ...)                                                                                    \
    class Name final : public PendingView<Name, ##__VA_ARGS__> {                                                        \
    public:                                                                                                            \
        using PendingView::PendingView;                                                                                \
    }

namespace c = controllers;

// Pages of the account and game views. Those the page switcher drives
// already have the signals and operations it calls; until they are built
// none of them raises a signal, and their operations change nothing.



// Pages of the shell views.

QEL_PENDING_VIEW(SavegameSyncIssueViewQt);

#undef QEL_PENDING_VIEW

} // namespace launcher
