#include "launcher/views/LoginViewQt.h"

#include <QCoreApplication>
#include <QFormLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "hv/common/Logger.h"
#include "launcher/utils/QTSafeGuard.h"
#include "launcher/utils/ViewUtils.h"
#include "launcher/widgets/Buttons.h"
#include "launcher/widgets/Labels.h"
#include "launcher/widgets/PageContainers.h"

namespace launcher {

using hv::common::SharedPtr;
using models::LogInModel;

LoginViewQt::LoginViewQt(SharedPtr<controllers::Session> session, SharedPtr<controllers::Profile> profile,
                         SharedPtr<controllers::Configuration> configuration,
                         SharedPtr<controllers::ConfigurationController> configurationController)
    : m_session(std::move(session)),
      m_profile(std::move(profile)),
      m_configuration(std::move(configuration)),
      m_configurationController(std::move(configurationController))
{
}

LoginViewQt::~LoginViewQt() = default;

QString LoginViewQt::FailureText(LogInModel::FailReason reason)
{
    switch (reason) {
    case LogInModel::kWrongCredentials:
        return QCoreApplication::translate("LoginView", "LoginView.WrongCredentials");
    case LogInModel::kRefused:
        return QCoreApplication::translate("LoginView", "LoginView.Refused");
    case LogInModel::kNoInternet:
    case LogInModel::kServiceFailed:
    case LogInModel::kOfflineAvailable:
        break;
    }
    return QCoreApplication::translate("LoginView", "LoginView.ServiceFailed");
}

QWidget* LoginViewQt::CreateWidget(QWidget* parent)
{
    if (m_page != nullptr)
        return m_page;
    const PanelPage built =
        MakePanelPage(parent, QStringLiteral("LoginPage"), QStringLiteral("LoginPanel"), QSize(400, 260), 10);
    m_page = built.page;
    QWidget* panel = built.panel;
    QVBoxLayout* column = built.column;
    auto* caption = new widgets::Caption(panel);
    caption->setObjectName(QStringLiteral("LoginCaption"));
    caption->setText(QCoreApplication::translate("LoginView", "LoginView.Caption"));
    column->addWidget(caption);

    auto* form = new QFormLayout();
    form->setSpacing(8);
    m_userName = new widgets::LineEdit(panel);
    m_userName->setObjectName(QStringLiteral("LoginUserName"));
    m_userName->setMaxLength(63);
    m_password = new widgets::LineEdit(panel);
    m_password->setObjectName(QStringLiteral("LoginPassword"));
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setMaxLength(63);
    form->addRow(QCoreApplication::translate("LoginView", "LoginView.UserName"), m_userName);
    form->addRow(QCoreApplication::translate("LoginView", "LoginView.Password"), m_password);
    column->addLayout(form);

    m_rememberMe = new widgets::CheckBox(panel);
    m_rememberMe->setObjectName(QStringLiteral("LoginRememberMe"));
    m_rememberMe->setText(QCoreApplication::translate("LoginView", "LoginView.RememberMe"));
    column->addWidget(m_rememberMe);

    m_logIn = new widgets::PushButton(panel);
    m_logIn->setObjectName(QStringLiteral("LoginButton"));
    m_logIn->setText(QCoreApplication::translate("LoginView", "LoginView.LogIn"));
    m_logIn->setDefault(true);
    column->addWidget(m_logIn);

    m_message = new widgets::AlertText(panel);
    m_message->setObjectName(QStringLiteral("LoginMessage"));
    column->addWidget(m_message);
    column->addStretch(1);

    connect(m_logIn, &QPushButton::clicked, this, &LoginViewQt::QtSlotLogIn);
    connect(m_userName, &QLineEdit::returnPressed, this, &LoginViewQt::QtSlotLogIn);
    connect(m_password, &QLineEdit::returnPressed, this, &LoginViewQt::QtSlotLogIn);
    return m_page;
}

void LoginViewQt::PrepareToShow()
{
    const controllers::Session::UserInfo user = m_session->GetUserInfo();
    m_userName->setText(utils::StringToQString(user.userName));
    m_rememberMe->setChecked(user.rememberMe);
    m_password->clear();
    m_message->clear();
    SetBusy(false);
    (user.userName.IsEmpty() ? m_userName : m_password)->setFocus();
}

void LoginViewQt::Refresh()
{
    if (!utils::CallInGuiThread(this, &LoginViewQt::Refresh))
        return;
    PrepareToShow();
}

void LoginViewQt::SetEnabled(bool enabled)
{
    if (m_page != nullptr)
        m_page->setEnabled(enabled);
}

void LoginViewQt::ShowWrongCredentialsAlert()
{
    if (!utils::CallInGuiThread(this, &LoginViewQt::ShowWrongCredentialsAlert))
        return;
    m_message->setText(FailureText(LogInModel::kWrongCredentials));
}

void LoginViewQt::QtSlotLogIn()
{
    if (m_model)
        return;
    LogIn();
}

void LoginViewQt::LogIn()
{
    const SharedPtr<LogInModel> model(new LogInModel());
    model->userName = utils::QStringToString(m_userName->text().trimmed());
    model->password = utils::QStringToString(m_password->text());
    model->rememberMe = m_rememberMe->isChecked();
    if (!model->IsUserNameValid() || !model->IsPasswordValid()) {
        m_message->setText(QCoreApplication::translate("LoginView", "LoginView.Incomplete"));
        return;
    }
    m_model = model;
    model->success.Subscribe(GetSharedPtr(), &LoginViewQt::OnSucceeded);
    model->failure.Subscribe(GetSharedPtr(), &LoginViewQt::OnFailed);
    SetBusy(true);
    m_message->setText(QCoreApplication::translate("LoginView", "LoginView.SigningIn"));
    m_profile->LogIn(model);
}

void LoginViewQt::OnSucceeded()
{
    if (!utils::CallInGuiThread(this, &LoginViewQt::OnSucceeded))
        return;
    m_model = SharedPtr<LogInModel>();
    m_password->clear();
    m_message->clear();
    SetBusy(false);
    Q_EMIT QtSignalLoggedIn();
    LoggedIn.Emit();
}

void LoginViewQt::OnFailed(LogInModel::FailReason reason)
{
    if (!utils::CallInGuiThread(this, &LoginViewQt::OnFailed, reason))
        return;
    m_model = SharedPtr<LogInModel>();
    HV_LOG_INFO << "Sign-in refused, reason " << static_cast<int>(reason);
    SetBusy(false);
    m_message->setText(FailureText(reason));
    m_password->setFocus();
}

void LoginViewQt::SetBusy(bool busy)
{
    m_logIn->setEnabled(!busy);
    m_userName->setEnabled(!busy);
    m_password->setEnabled(!busy);
}

} // namespace launcher
