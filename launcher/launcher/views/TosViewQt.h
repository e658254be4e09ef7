#pragma once

#include <QObject>

#include "hv/common/SharedPtr.h"
#include "hv/common/Signal.h"
#include "hv/common/String.h"
#include "launcher/controllers/OnlineSession.h"
#include "launcher/models/CreateAccountModel.h"
#include "launcher/views/ViewQt.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QTextEdit;

namespace launcher {

class CenterWidget;

// The terms step of the account creation: the service's terms (shown as
// plain text), the consents the request needs, decline and accept. Accept
// sends the creation of the account model it was given.
class TosViewQt final : public QObject, public hv::common::IntrusivePtrBase<TosViewQt>, public ViewQt {
    Q_OBJECT
public:
    explicit TosViewQt(hv::common::SharedPtr<controllers::Profile> profile);
    ~TosViewQt() override;

    QWidget* CreateWidget(QWidget* parent) override;
    void PrepareToShow() override {}

    void SetCreateAccountModel(const hv::common::SharedPtr<models::CreateAccountModel>& model) { m_model = model; }
    // Fills and resets the page; any thread.
    void SetTermsText(hv::common::String text);
    hv::common::String TermsText() const;
    // Any thread.
    void UpdateAcceptButton();

    // The buttons' work, also for callers without a click; Accept does
    // nothing while a required consent is missing.
    bool Accept();
    void Decline();

    QWidget* Page() const;

    hv::common::Signal Accepted;
    hv::common::Signal Declined;

public Q_SLOTS:
    void QtSlotTosAcceptClicked();
    void QtSlotTosDeclineClicked();
    void QtSlotTosEuAcceptCheckBoxChangedValue(int value);
    void QtSlotTosAdditionalAcceptCheckBoxChangedValue(int value);
    void QtSlotTosEuAcceptLabelClicked();
    void QtSlotTosAdditionalAcceptLabelClicked();

private:
    hv::common::SharedPtr<controllers::Profile> m_profile;
    hv::common::SharedPtr<models::CreateAccountModel> m_model;
    CenterWidget* m_container = nullptr;
    QWidget* m_footer = nullptr;
    QTextEdit* m_text = nullptr;
    QCheckBox* m_eu = nullptr;
    QCheckBox* m_additional = nullptr;
    QLabel* m_euLabel = nullptr;
    QLabel* m_additionalLabel = nullptr;
    QPushButton* m_decline = nullptr;
    QPushButton* m_accept = nullptr;
};

} // namespace launcher
