#pragma once

#include <QObject>
#include <QPixmap>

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
class QStackedWidget;
class QRegularExpressionValidator;

namespace launcher {

namespace widgets {
class Banner;
class Image;
class LinkButton;
} // namespace widgets

// The sign-in page: user name, password and remember-me over the product's
// header, banners, links and logo, signed in through the profile service.
// What leads elsewhere is announced; a remembered user is signed in by the
// start-up, not here.
class LoginViewQt : public QObject, public hv::common::IntrusivePtrBase<LoginViewQt>, public ViewQt {
    Q_OBJECT
public:
    // The login model's bound, which the service shares.
    static constexpr int kMaxFieldLength = 63;

    LoginViewQt(hv::common::SharedPtr<controllers::Session> session,
                hv::common::SharedPtr<controllers::Profile> profile,
                hv::common::SharedPtr<controllers::Configuration> configuration,
                hv::common::SharedPtr<controllers::ConfigurationController> configurationController);
    ~LoginViewQt() override;

    QWidget* CreateWidget(QWidget* parent) override;
    void PrepareToShow() override;

    // Fills the page from the user record and the product; any thread.
    void Refresh();
    void SetEnabled(bool enabled);
    // Any thread.
    void ShowWrongCredentialsAlert();

    QLineEdit* UserNameInput() const { return m_userName; }
    QLineEdit* PasswordInput() const { return m_password; }
    QPushButton* LogInButton() const { return m_logIn; }
    // The alert's text; shown only while the alert is.
    QLabel* Message() const { return m_alertText; }
    bool IsAlertShown() const;
    QWidget* Page() const { return m_page; }

    hv::common::Signal CreateAccount;
    hv::common::Signal Settings;
    hv::common::Signal NetworkIssue;
    hv::common::Signal ServiceUnavailable;
    hv::common::Signal LoggedIn;
    hv::common::Signal PlayOffline;

Q_SIGNALS:
    void QtSignalLoggedIn();

public Q_SLOTS:
    void QtSlotLoginClicked();
    void QtSlotSettingsButtonClicked();
    void QtSlotCreateAccountClicked();
    void QtSlotAlertCloseButtonClicked();
    void QtSlotBannerClicked(QString url);
    void QtSlotOfflineModeClicked();
    void QtSlotRememberMeCheckBoxToggled(bool checked);

private:
    void BuildForm();
    // Called on the profile's thread; carried to the GUI thread.
    void OnLoggedIn();
    void OnLogInFailed(models::LogInModel::FailReason reason);
    void SetInputEnabled(bool enabled);
    void ShowAlert(const char* key);
    void HideAlert();
    void StoreTypedUser(bool rememberMe);
    void SaveSettings();

    hv::common::SharedPtr<controllers::Session> m_session;
    hv::common::SharedPtr<controllers::Profile> m_profile;
    hv::common::SharedPtr<controllers::Configuration> m_configuration;
    hv::common::SharedPtr<controllers::ConfigurationController> m_configurationController;
    hv::common::SharedPtr<models::LogInModel> m_model;
    QWidget* m_page = nullptr;
    widgets::Image* m_logo = nullptr;
    QPixmap m_logoPixmap;
    QRegularExpressionValidator* m_userNameValidator = nullptr;
    QWidget* m_middle = nullptr;
    QStackedWidget* m_infoStack = nullptr;
    QLabel* m_alertText = nullptr;
    QWidget* m_alertClose = nullptr;
    QLineEdit* m_userName = nullptr;
    QLineEdit* m_password = nullptr;
    QCheckBox* m_rememberMe = nullptr;
    widgets::LinkButton* m_forgotPassword = nullptr;
    QPushButton* m_logIn = nullptr;
    widgets::LinkButton* m_createAccount = nullptr;
    widgets::Banner* m_banners[3] = {};
    widgets::LinkButton* m_homePage = nullptr;
    widgets::LinkButton* m_forum = nullptr;
    widgets::LinkButton* m_facebook = nullptr;
    widgets::LinkButton* m_settings = nullptr;
    widgets::LinkButton* m_offlineMode = nullptr;
};

} // namespace launcher
