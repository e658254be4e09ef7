#include "launcher/views/LoginViewQt.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QSpacerItem>
#include <QStackedWidget>
#include <QUrl>
#include <QVBoxLayout>

#include "hv/common/Assert.h"
#include "hv/common/Logger.h"
#include "launcher/utils/FormBuilding.h"
#include "launcher/utils/QTSafeGuard.h"
#include "launcher/utils/ViewUtils.h"
#include "launcher/widgets/Banner.h"
#include "launcher/widgets/Buttons.h"
#include "launcher/widgets/Labels.h"
#include "launcher/widgets/LinkButton.h"

namespace launcher {

using hv::common::SharedPtr;
using models::LogInModel;
using utils::FixSize;
using utils::Named;
using utils::NamedLayout;
using utils::Tr;

namespace {
constexpr const char* kContext = "LoginView";
constexpr int kUnbounded = 16777215;


QWidget* Column(QWidget* parent, const char* name)
{
    auto* column = Named<QWidget>(parent, name);
    column->setMinimumSize(300, 0);
    column->setMaximumSize(300, kUnbounded);
    return column;
}

QString Runtime(const char* key)
{
    return Tr("", key);
}
} // namespace

LoginViewQt::LoginViewQt(SharedPtr<controllers::Session> session, SharedPtr<controllers::Profile> profile,
                         SharedPtr<controllers::Configuration> configuration,
                         SharedPtr<controllers::ConfigurationController> configurationController)
    : m_session(std::move(session)),
      m_profile(std::move(profile)),
      m_configuration(std::move(configuration)),
      m_configurationController(std::move(configurationController)),
      m_model(new LogInModel())
{
}

LoginViewQt::~LoginViewQt() = default;

void LoginViewQt::BuildForm()
{
    m_page->setObjectName(QStringLiteral("LoginView"));
    FixSize(m_page, 600, 360);
    m_page->setAutoFillBackground(true);
    auto* pageColumn = NamedLayout<QVBoxLayout>(m_page, "verticalLayout", 0, QMargins());
    auto* background = Named<QWidget>(m_page, "myLoginViewBackground");
    FixSize(background, 600, 360);
    pageColumn->addWidget(background);
    auto* parts = NamedLayout<QVBoxLayout>(background, "verticalLayout_4", 0, QMargins());
    parts->setSizeConstraint(QLayout::SetFixedSize);

    auto* header = Named<QWidget>(background, "myHeader");
    FixSize(header, 600, 59);
    header->setStyleSheet(QStringLiteral("QWidget#myHeader\n{\n\tbackground-image: url(:/background/header);\n}"));
    NamedLayout<QHBoxLayout>(header, "horizontalLayout_7", 0, QMargins(110, 0, 0, 0));
    parts->addWidget(header);

    m_middle = Named<QWidget>(background, "myLoginViewMiddle");
    FixSize(m_middle, 600, 270);
    auto* middleRow = NamedLayout<QHBoxLayout>(m_middle, "horizontalLayout_5", 0, QMargins());
    auto* left = Column(m_middle, "widget_2");
    auto* leftColumn = NamedLayout<QVBoxLayout>(left, "verticalLayout_5", 0, QMargins());
    leftColumn->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    auto* bannerBox = Named<QWidget>(left, "myLoginViewBanners");
    auto* bannerColumn = NamedLayout<QVBoxLayout>(bannerBox, "verticalLayout_6", 0, QMargins());
    for (const int n : {3, 2, 1}) {
        const QByteArray name = "myBanner" + QByteArray::number(n);
        m_banners[n - 1] = Named<widgets::Banner>(bannerBox, name.constData());
        FixSize(m_banners[n - 1], 300, 68);
        bannerColumn->addWidget(m_banners[n - 1]);
    }
    leftColumn->addWidget(bannerBox);
    middleRow->addWidget(left);

    auto* form = Column(m_middle, "myLoginFormBackground");
    form->setStyleSheet(
        QStringLiteral("QWidget#myLoginFormBackground\n{\n\tbackground-color: rgba(0, 0, 0, 170);\n}"));
    auto* formColumn = NamedLayout<QVBoxLayout>(form, "verticalLayout_3", 2, QMargins(15, 0, 15, 1));
    formColumn->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    m_infoStack = Named<QStackedWidget>(form, "myLoginViewInfoStack");
    m_infoStack->setMinimumSize(0, 75);
    m_infoStack->setMaximumSize(kUnbounded, 75);
    auto* empty = new QWidget();
    empty->setObjectName(QStringLiteral("page"));
    m_infoStack->addWidget(empty);
    auto* alert = new QWidget();
    alert->setObjectName(QStringLiteral("myLoginViewAlert"));
    alert->setStyleSheet(QStringLiteral(
        "QWidget#myLoginViewAlert\n{\n\tborder-image: url(:/background/alert) 1 1 1 1;\n\tborder-width: 1px;\n}"));
    auto* alertColumn = NamedLayout<QVBoxLayout>(alert, "verticalLayout_2", 0, QMargins(3, 5, 3, 5));
    auto* alertHead = Named<QWidget>(alert, "widget");
    auto* alertRow = NamedLayout<QHBoxLayout>(alertHead, "horizontalLayout_4", 0, QMargins());
    auto* caption = Named<widgets::AlertCaption>(alertHead, "myAlertCaption");
    caption->SetText(Tr(kContext, "LoginView.AlertCaption"));
    alertRow->addWidget(caption);
    auto* close = Named<widgets::AlertCloseButton>(alertHead, "myAlertCloseButton");
    close->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    close->SetText(Tr(kContext, "LoginView.AlertCloseButton"));
    alertRow->addWidget(close);
    m_alertClose = close;
    alertColumn->addWidget(alertHead);
    alertColumn->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    m_alertText = Named<widgets::AlertText>(alert, "myAlertText");
    m_alertText->setWordWrap(true);
    m_alertText->setText(QStringLiteral("ALERT MESSAGE"));
    alertColumn->addWidget(m_alertText);
    alertColumn->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    m_infoStack->addWidget(alert);
    formColumn->addWidget(m_infoStack);

    const auto white = QStringLiteral("color: white;");
    auto* userLabel = Named<widgets::Label>(form, "myUsernameLabel");
    userLabel->setStyleSheet(white);
    userLabel->setText(Tr(kContext, "LoginView.UsernameLabel"));
    formColumn->addWidget(userLabel);
    m_userName = Named<widgets::LineEdit>(form, "myUsernameLineEdit");
    formColumn->addWidget(m_userName);
    auto* passwordLabel = Named<widgets::Label>(form, "myPasswordLabel");
    passwordLabel->setStyleSheet(white);
    passwordLabel->setText(Tr(kContext, "LoginView.PasswordLabel"));
    formColumn->addWidget(passwordLabel);
    m_password = Named<widgets::LineEdit>(form, "myPasswordLineEdit");
    m_password->setEchoMode(QLineEdit::Password);
    formColumn->addWidget(m_password);
    for (QLineEdit* field : {m_userName, m_password}) {
        field->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        field->setMinimumSize(0, 21);
        field->setMaximumSize(kUnbounded, 21);
        field->setContextMenuPolicy(Qt::NoContextMenu);
    }

    auto* actions = Named<QWidget>(form, "widget_4");
    auto* actionColumn = NamedLayout<QVBoxLayout>(actions, "verticalLayout_7", 4, QMargins());
    auto* rememberRow = Named<QWidget>(actions, "widget_3");
    auto* rememberLayout = NamedLayout<QHBoxLayout>(rememberRow, "horizontalLayout_6", 0, QMargins(0, 10, 0, 0));
    m_rememberMe = Named<widgets::CheckBox>(rememberRow, "myRememberMeCheckBox");
    m_rememberMe->setStyleSheet(white);
    m_rememberMe->setText(Tr(kContext, "LoginView.RememberMeCB"));
    rememberLayout->addWidget(m_rememberMe);
    rememberLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_forgotPassword = Named<widgets::LinkButton>(rememberRow, "myForgotPasswordButton");
    m_forgotPassword->SetText(Tr(kContext, "LoginView.ForgotPasswordButton"));
    rememberLayout->addWidget(m_forgotPassword);
    actionColumn->addWidget(rememberRow);
    m_logIn = Named<widgets::PushButton>(actions, "myLoginButton");
    m_logIn->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_logIn->setMinimumSize(100, 21);
    m_logIn->setMaximumSize(kUnbounded, 21);
    m_logIn->setStyleSheet(QStringLiteral("padding-left: 5px;\npadding-right: 5px;"));
    m_logIn->setText(Tr(kContext, "LoginView.LoginButton"));
    actionColumn->addWidget(m_logIn);
    m_createAccount = Named<widgets::LinkButton>(actions, "myCreateAccountButton");
    m_createAccount->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    m_createAccount->SetText(Tr(kContext, "LoginView.CreateAccountButton"));
    actionColumn->addWidget(m_createAccount);
    formColumn->addWidget(actions);
    middleRow->addWidget(form);
    parts->addWidget(m_middle);

    auto* footer = Named<QWidget>(background, "myLoginFooter");
    FixSize(footer, 600, 31);
    footer->setStyleSheet(QStringLiteral(
        "QWidget#myLoginFooter\n{\n\tborder-image: url(:/background/footer_login) 1 1 1 1;\n\tborder-width: 1px;\n}\n"));
    auto* footerRow = NamedLayout<QHBoxLayout>(footer, "horizontalLayout", 15, QMargins());
    auto* footerLeft = Named<QWidget>(footer, "myFooterLeft");
    auto* leftLinks = NamedLayout<QHBoxLayout>(footerLeft, "horizontalLayout_3", 10, QMargins(15, 0, 0, 0));
    const struct {
        widgets::LinkButton** link;
        QWidget* parent;
        QHBoxLayout* layout;
        const char* name;
        const char* key;
    } links[] = {
        {&m_homePage, footerLeft, leftLinks, "myHomePageLink", "LoginView.HomepageLink"},
        {&m_forum, footerLeft, leftLinks, "myForumLink", "LoginView.ForumLink"},
        {&m_facebook, footerLeft, leftLinks, "myFacebookLink", "LoginView.FacebookLink"},
    };
    for (const auto& l : links) {
        *l.link = Named<widgets::LinkButton>(l.parent, l.name);
        (*l.link)->SetText(Tr(kContext, l.key));
        l.layout->addWidget(*l.link);
    }
    footerRow->addWidget(footerLeft);
    footerRow->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    auto* footerRight = Named<QWidget>(footer, "myFooterRight");
    auto* rightButtons = NamedLayout<QHBoxLayout>(footerRight, "horizontalLayout_2", 10, QMargins(0, 0, 15, 0));
    rightButtons->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_settings = Named<widgets::LinkButton>(footerRight, "mySettingsButton");
    m_settings->SetText(Tr(kContext, "LoginView.SettingsButton"));
    rightButtons->addWidget(m_settings);
    m_offlineMode = Named<widgets::LinkButton>(footerRight, "myOfflineModeButton");
    m_offlineMode->SetText(Tr(kContext, "LoginView.OfflineModeButton"));
    rightButtons->addWidget(m_offlineMode);
    footerRow->addWidget(footerRight);
    parts->addWidget(footer);

    m_infoStack->setCurrentIndex(1);
}

QWidget* LoginViewQt::CreateWidget(QWidget* parent)
{
    if (m_page != nullptr)
        return m_page;
    m_model->failure.Subscribe(GetSharedPtr(), &LoginViewQt::OnLogInFailed);
    m_model->success.Subscribe(GetSharedPtr(), &LoginViewQt::OnLoggedIn);
    m_page = new QWidget(parent);
    BuildForm();
    m_forgotPassword->SetLink(utils::StringToQString(m_configuration->forgotPasswordPageUrl));
    m_userName->setMaxLength(kMaxFieldLength);
    m_password->setMaxLength(kMaxFieldLength);
    m_userNameValidator = new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[A-Za-z0-9_\\-.]*")), this);
    m_userName->setValidator(m_userNameValidator);
    m_logo = new widgets::Image(m_page);
    m_logo->setObjectName(QStringLiteral("myLogo"));
    m_logo->move(100, 100);

    connect(m_userName, &QLineEdit::returnPressed, this, &LoginViewQt::QtSlotLoginClicked);
    connect(m_password, &QLineEdit::returnPressed, this, &LoginViewQt::QtSlotLoginClicked);
    connect(m_logIn, &QPushButton::clicked, this, &LoginViewQt::QtSlotLoginClicked);
    connect(m_createAccount, &QPushButton::clicked, this, &LoginViewQt::QtSlotCreateAccountClicked);
    connect(m_settings, &QPushButton::clicked, this, &LoginViewQt::QtSlotSettingsButtonClicked);
    connect(static_cast<widgets::AlertCloseButton*>(m_alertClose), &widgets::AlertCloseButton::clicked, this,
            &LoginViewQt::QtSlotAlertCloseButtonClicked);
    for (int n : {0, 1, 2})
        connect(m_banners[n], &widgets::Banner::clicked, this, &LoginViewQt::QtSlotBannerClicked);
    connect(m_offlineMode, &QPushButton::clicked, this, &LoginViewQt::QtSlotOfflineModeClicked);
    connect(m_rememberMe, &QCheckBox::toggled, this, &LoginViewQt::QtSlotRememberMeCheckBoxToggled);
    for (widgets::LinkButton* link : {m_createAccount, m_settings, m_offlineMode})
        link->SetCommandStyle();
    PrepareToShow();
    return m_page;
}

void LoginViewQt::PrepareToShow() {}

void LoginViewQt::Refresh()
{
    if (!utils::CallInGuiThread(this, &LoginViewQt::Refresh))
        return;
    const controllers::Session::UserInfo user = m_session->GetUserInfo();
    m_userName->setText(utils::StringToQString(user.userName));
    m_password->setText(utils::StringToQString(user.password));
    m_rememberMe->setChecked(user.rememberMe);
    m_userName->setFocus();
    SetInputEnabled(true);

    const controllers::Configuration::Product product = m_configuration->GetProduct();
    const QString background = utils::StyleSheetImageUrl(utils::StringToQString(product.loginBackgroundImage));
    if (!background.isEmpty())
        m_middle->setStyleSheet(QStringLiteral("QWidget#myLoginViewMiddle{background-image: %1}").arg(background));
    m_homePage->SetLink(utils::StringToQString(product.homepageUrl));
    m_facebook->SetLink(utils::StringToQString(product.facebookUrl));
    m_forum->SetLink(utils::StringToQString(product.forumUrl));

    m_logoPixmap = QPixmap(utils::StringToQString(product.loginLogoImage));
    m_logo->SetPixmap(m_logoPixmap);
    m_logo->resize(310, 110);
    m_logo->move(m_page->width() / 2 - m_logo->width() / 2, 0);
    m_logo->raise();

    const bool offline = !product.offlineExe.IsWhiteSpace();
    m_logIn->setText(Runtime(offline ? "LoginView.OfflineEnabledGameLoginButton" : "LoginView.LoginButton"));
    m_offlineMode->setVisible(offline);

    const hv::common::String* banners[3][2] = {{&product.loginBanner1Image, &product.loginBanner1Url},
                                               {&product.loginBanner2Image, &product.loginBanner2Url},
                                               {&product.loginBanner3Image, &product.loginBanner3Url}};
    for (widgets::Banner* banner : m_banners) {
        banner->Clear();
        banner->hide();
    }
    for (int n = 0; n < 3; ++n) {
        if (banners[n][0]->IsWhiteSpace())
            continue;
        m_banners[n]->AddImage(utils::StringToQString(*banners[n][0]), utils::StringToQString(*banners[n][1]));
        m_banners[n]->show();
    }
    m_facebook->setVisible(!product.facebookUrl.IsWhiteSpace());
    HideAlert();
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
    ShowAlert("LoginView.AlertWrongUsernamePassword");
}

bool LoginViewQt::IsAlertShown() const
{
    return m_infoStack->currentIndex() == 1;
}

void LoginViewQt::StoreTypedUser(bool rememberMe)
{
    controllers::Session::UserInfo user = m_session->GetUserInfo();
    user.rememberMe = rememberMe;
    user.userName = utils::QStringToString(m_userName->text());
    user.password = utils::QStringToString(m_password->text());
    m_session->SetUserInfo(user);
}

void LoginViewQt::SaveSettings()
{
    if (m_configurationController)
        m_configurationController->Save();
}

void LoginViewQt::QtSlotLoginClicked()
{
    if (!m_logIn->isEnabled())
        return;
    m_model->userName = utils::QStringToString(m_userName->text());
    m_model->password = utils::QStringToString(m_password->text());
    m_model->rememberMe = m_rememberMe->isChecked();
    m_model->automaticLogIn = false;
    StoreTypedUser(m_rememberMe->isChecked());
    if (!m_model->IsUserNameValid()) {
        ShowAlert("LoginView.AlertWrongUsernamePassword");
        m_userName->setFocus();
        return;
    }
    if (!m_model->IsPasswordValid()) {
        ShowAlert("LoginView.AlertWrongUsernamePassword");
        m_password->setFocus();
        return;
    }
    SetInputEnabled(false);
    HideAlert();
    m_profile->LogIn(m_model);
    SaveSettings();
}

void LoginViewQt::QtSlotSettingsButtonClicked()
{
    Settings.Emit();
}

void LoginViewQt::QtSlotCreateAccountClicked()
{
    CreateAccount.Emit();
}

void LoginViewQt::QtSlotAlertCloseButtonClicked()
{
    HideAlert();
}

void LoginViewQt::QtSlotBannerClicked(QString url)
{
    // Banner addresses come from the product configuration: web only.
    utils::OpenWebLink(QUrl(url));
}

void LoginViewQt::QtSlotOfflineModeClicked()
{
    PlayOffline.Emit();
}

void LoginViewQt::QtSlotRememberMeCheckBoxToggled(bool checked)
{
    StoreTypedUser(checked);
    SaveSettings();
}

void LoginViewQt::OnLoggedIn()
{
    Q_EMIT QtSignalLoggedIn();
    LoggedIn.Emit();
}

void LoginViewQt::OnLogInFailed(LogInModel::FailReason reason)
{
    if (!utils::CallInGuiThread(this, &LoginViewQt::OnLogInFailed, reason))
        return;
    HV_LOG_INFO << "Sign-in refused, reason " << static_cast<int>(reason);
    switch (reason) {
    case LogInModel::kWrongCredentials:
        ShowAlert("LoginView.AlertWrongUsernamePassword");
        m_userName->setFocus();
        break;
    case LogInModel::kNoInternet:
    case LogInModel::kOfflineAvailable:
        NetworkIssue.Emit();
        break;
    case LogInModel::kServiceFailed:
        ServiceUnavailable.Emit();
        break;
    case LogInModel::kRefused:
        // Nothing else tells the user yet why the sign-in went nowhere.
        ShowAlert("LoginView.AlertRefused");
        break;
    default:
        HV_ASSERT(false);
    }
    SetInputEnabled(true);
}

void LoginViewQt::SetInputEnabled(bool enabled)
{
    if (!utils::CallInGuiThread(this, &LoginViewQt::SetInputEnabled, enabled))
        return;
    for (QWidget* input : std::initializer_list<QWidget*>{m_userName, m_password, m_rememberMe, m_forgotPassword,
                                                           m_homePage, m_facebook, m_forum, m_settings, m_offlineMode,
                                                           m_logIn, m_createAccount})
        input->setEnabled(enabled);
}

void LoginViewQt::ShowAlert(const char* key)
{
    m_alertText->setText(Runtime(key));
    m_infoStack->setCurrentIndex(1);
}

void LoginViewQt::HideAlert()
{
    m_infoStack->setCurrentIndex(0);
}

} // namespace launcher
