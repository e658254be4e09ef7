#pragma once

#include <QObject>

#include "hv/common/SharedPtr.h"
#include "hv/common/Signal.h"
#include "launcher/controllers/Configuration.h"
#include "launcher/controllers/ConfigurationController.h"
#include "launcher/controllers/OnlineSession.h"
#include "launcher/controllers/Session.h"
#include "launcher/models/LogInModel.h"
#include "launcher/views/ViewQt.h"

class QLabel;
class QLineEdit;
class QCheckBox;
class QPushButton;

namespace launcher {

// The sign-in page: user name, password and remember-me, signed in
// through the profile service. A remembered user is signed in by the
// start-up, not here.
class LoginViewQt : public QObject, public hv::common::IntrusivePtrBase<LoginViewQt>, public ViewQt {
    Q_OBJECT
public:
    LoginViewQt(hv::common::SharedPtr<controllers::Session> session,
                hv::common::SharedPtr<controllers::Profile> profile,
                hv::common::SharedPtr<controllers::Configuration> configuration,
                hv::common::SharedPtr<controllers::ConfigurationController> configurationController);
    ~LoginViewQt() override;

    QWidget* CreateWidget(QWidget* parent) override;
    void PrepareToShow() override;

    // PrepareToShow on the GUI thread.
    void Refresh();
    void SetEnabled(bool enabled);
    void ShowWrongCredentialsAlert();

    // The text shown for a refused sign-in.
    static QString FailureText(models::LogInModel::FailReason reason);

    QLineEdit* UserNameInput() const { return m_userName; }
    QLineEdit* PasswordInput() const { return m_password; }
    QPushButton* LogInButton() const { return m_logIn; }
    QLabel* Message() const { return m_message; }

    // What the page's holder acts on, in this order; the page raises only
    // LoggedIn so far.
    hv::common::Signal CreateAccount;
    hv::common::Signal Settings;
    hv::common::Signal NetworkIssue;
    hv::common::Signal ServiceUnavailable;
    hv::common::Signal LoggedIn;
    hv::common::Signal PlayOffline;

Q_SIGNALS:
    void QtSignalLoggedIn();

private:
    void QtSlotLogIn();
    void LogIn();
    // Called on the profile's thread; carried to the GUI thread.
    void OnSucceeded();
    void OnFailed(models::LogInModel::FailReason reason);
    void SetBusy(bool busy);

    hv::common::SharedPtr<controllers::Session> m_session;
    hv::common::SharedPtr<controllers::Profile> m_profile;
    hv::common::SharedPtr<controllers::Configuration> m_configuration;
    hv::common::SharedPtr<controllers::ConfigurationController> m_configurationController;
    hv::common::SharedPtr<models::LogInModel> m_model;
    QWidget* m_page = nullptr;
    QLineEdit* m_userName = nullptr;
    QLineEdit* m_password = nullptr;
    QCheckBox* m_rememberMe = nullptr;
    QPushButton* m_logIn = nullptr;
    QLabel* m_message = nullptr;
};

} // namespace launcher
