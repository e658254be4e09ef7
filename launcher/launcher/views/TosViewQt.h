#pragma once

#include <QObject>
#include <QWidget>

#include "hv/common/SharedPtr.h"
#include "hv/common/Signal.h"
#include "hv/common/String.h"
#include "launcher/controllers/OnlineSession.h"
#include "launcher/models/CreateAccountModel.h"
#include "launcher/views/ViewQt.h"

namespace launcher {

// The terms step of the account creation: it holds the account model whose
// request it completes. Accept sends the creation once the required
// acceptances are given; Decline returns the model to editing.
class TosViewQt final : public QObject, public hv::common::IntrusivePtrBase<TosViewQt>, public ViewQt {
public:
    explicit TosViewQt(hv::common::SharedPtr<controllers::Profile> profile) : m_profile(std::move(profile)) {}

    QWidget* CreateWidget(QWidget* parent) override
    {
        if (m_page == nullptr) {
            m_page = new QWidget(parent);
            m_page->setObjectName(QStringLiteral("TosView"));
        }
        return m_page;
    }
    void PrepareToShow() override {}

    void SetCreateAccountModel(const hv::common::SharedPtr<models::CreateAccountModel>& model) { m_model = model; }
    void SetTermsText(const hv::common::String& text) { m_text = text; }
    const hv::common::String& TermsText() const { return m_text; }

    // False while a required acceptance is missing; nothing is sent then.
    bool Accept()
    {
        if (!m_model || !m_model->AreTermsAccepted())
            return false;
        m_profile->CreateAccount(m_model);
        Accepted.Emit();
        return true;
    }
    void Decline()
    {
        if (m_model)
            m_profile->DeclineTos(m_model);
        Declined.Emit();
    }

    hv::common::Signal Accepted;
    hv::common::Signal Declined;

private:
    hv::common::SharedPtr<controllers::Profile> m_profile;
    hv::common::SharedPtr<models::CreateAccountModel> m_model;
    hv::common::String m_text;
    QWidget* m_page = nullptr;
};

} // namespace launcher
