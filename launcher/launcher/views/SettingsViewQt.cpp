#include "launcher/views/SettingsViewQt.h"

#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QSpacerItem>
#include <QUrl>
#include <QVBoxLayout>

#include <vector>

#include "hv/common/Logger.h"
#include "hv/common/win/Process.h"
#include "launcher/utils/FormBuilding.h"
#include "launcher/utils/QTSafeGuard.h"
#include "launcher/utils/Sound.h"
#include "launcher/utils/ViewUtils.h"
#include "launcher/widgets/Buttons.h"
#include "launcher/widgets/Labels.h"
#include "launcher/widgets/LinkButton.h"
#include "launcher/widgets/PageContainers.h"

namespace launcher {

using controllers::Configuration;
using utils::Named;
using utils::NamedLayout;

namespace {

constexpr const char* kContext = "SettingsView";
constexpr int kForcedIndex = 2;

QString Tr(const char* key)
{
    return utils::Tr(kContext, key);
}

QString PanelStyle(const char* name)
{
    return QStringLiteral("QWidget#%1\n{\n\tborder-image: url(:/background/settings) 1 1 1 1;\n\tborder-width: 1px;\n}")
        .arg(QString::fromLatin1(name));
}

const QMargins kPanelMargins(15, 10, 15, 10);

} // namespace

SettingsViewQt::SettingsViewQt(hv::common::SharedPtr<Configuration> configuration,
                               hv::common::SharedPtr<controllers::Profile> profile)
    : m_configuration(std::move(configuration)), m_profile(std::move(profile))
{
}

SettingsViewQt::~SettingsViewQt() = default;

QWidget* SettingsViewQt::CreateWidget(QWidget* parent)
{
    HV_ASSERT(m_center == nullptr);
    m_center = new CenterWidget(parent);
    m_page = new QWidget();
    m_center->SetWidget(m_page);
    SetUpUi(m_page);

    m_ui.myProxyHostLineEdit->setMaxLength(50);
    m_ui.myProxyPortLineEdit->setValidator(new QIntValidator(0, 65535, m_ui.myProxyPortLineEdit));
    m_ui.myProxyCombobox->addItem(Tr("SettingsView.ProxyTypeAuto"), int(Configuration::kProxyAutomatic));
    m_ui.myProxyCombobox->addItem(Tr("SettingsView.ProxyTypeNone"), int(Configuration::kProxyNone));
    m_ui.myProxyCombobox->addItem(Tr("SettingsView.ProxyTypeForced"), int(Configuration::kProxyForced));

    connect(m_ui.myApplyButton, &QPushButton::clicked, this, &SettingsViewQt::QtSlotApplyButtonClicked);
    connect(m_ui.myCancelButton, &QPushButton::clicked, this, &SettingsViewQt::QtSlotCancelButtonClicked);
    connect(m_ui.mySettingsDoneButton, &QPushButton::clicked, this, &SettingsViewQt::QtSlotSettingsDoneClicked);
    connect(m_ui.myEditAccountLink, &QPushButton::clicked, this, &SettingsViewQt::QtSlotSettingsEditAccountClicked);
    connect(m_ui.myProxyCombobox, &QComboBox::currentIndexChanged, this,
            &SettingsViewQt::QtSlotProxyComboBoxCurrentIndexChanged);
    m_ui.myCancelButton->SetClickSound(utils::Sound::OverlayClose);
    // Apply sounds only once the switch it writes is known.
    m_ui.myApplyButton->SetPlayClickSound(false);
    return m_center;
}

QWidget* SettingsViewQt::AddPanel(const char* name)
{
    auto* panel = Named<QWidget>(m_ui.mySettingsViewBakground, name);
    panel->setStyleSheet(PanelStyle(name));
    m_ui.verticalLayout_2->addWidget(panel);
    return panel;
}

void SettingsViewQt::SetUpUi(QWidget* page)
{
    page->setObjectName(QStringLiteral("SettingsView"));
    page->resize(541, 438);
    page->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    page->setMinimumSize(0, 0);
    page->setMaximumSize(1000, 1000);
    page->setWindowTitle(QString());
    m_ui.verticalLayout = NamedLayout<QVBoxLayout>(page, "verticalLayout", 0, QMargins());
    m_ui.verticalLayout->setSizeConstraint(QLayout::SetMinAndMaxSize);
    m_ui.mySettingsViewBakground = Named<QWidget>(page, "mySettingsViewBakground");
    m_ui.mySettingsViewBakground->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_ui.mySettingsViewBakground->setMaximumSize(1000, 1000);
    m_ui.verticalLayout->addWidget(m_ui.mySettingsViewBakground);
    m_ui.verticalLayout_2 =
        NamedLayout<QVBoxLayout>(m_ui.mySettingsViewBakground, "verticalLayout_2", 0, QMargins());
    m_ui.verticalLayout_2->setSizeConstraint(QLayout::SetMinAndMaxSize);
    m_ui.verticalLayout_2->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));

    // A caption and a button beside it.
    const auto buttonPanel = [&](const char* panelName, const char* rowName, int spacing, const char* captionName,
                                 const char* captionKey, const char* buttonName, const char* buttonKey,
                                 QWidget*& panelOut, widgets::PushButton*& buttonOut) {
        panelOut = AddPanel(panelName);
        auto* buttonRow = NamedLayout<QHBoxLayout>(panelOut, rowName, spacing, kPanelMargins);
        auto* buttonCaption = Named<widgets::Caption>(panelOut, captionName);
        buttonCaption->setText(Tr(captionKey));
        buttonRow->addWidget(buttonCaption);
        buttonOut = Named<widgets::PushButton>(panelOut, buttonName);
        buttonOut->setFixedSize(85, 24);
        buttonOut->setText(Tr(buttonKey));
        buttonRow->addWidget(buttonOut);
        return buttonCaption;
    };
    // 1: the game's settings program; 2: the account page.
    buttonPanel("mySettingsViewGameSettingsBackground", "horizontalLayout_4", 6, "label_7",
                "SettingsView.GameSettings.Caption", "mySettingsDoneButton", "SettingsView.GameSettings.Button",
                m_ui.mySettingsViewGameSettingsBackground, m_ui.mySettingsDoneButton)
        ->setMaximumSize(432, 48);
    m_ui.mySettingsViewGameSettingsBackground->setMaximumSize(10000, 16777215);
    buttonPanel("mySettingsViewAccountBackground", "horizontalLayout_2", -1, "mySe", "SettingsView.AccountCaption",
                "myEditAccountLink", "SettingsView.EditAccountLink", m_ui.mySettingsViewAccountBackground,
                m_ui.myEditAccountLink)
        ->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    // 3: the proxy.
    QWidget* panel = m_ui.mySettingsViewProxyBackground = AddPanel("mySettingsViewProxyBackground");
    panel->setMinimumSize(432, 0);
    auto* grid = NamedLayout<QGridLayout>(panel, "gridLayout", -1, kPanelMargins);
    auto* caption = Named<widgets::Caption>(panel, "label");
    caption->setMinimumSize(200, 0);
    caption->setAlignment(Qt::AlignLeading | Qt::AlignLeft | Qt::AlignTop);
    caption->setText(Tr("SettingsView.ProxyCaption"));
    grid->addWidget(caption, 0, 0, 1, 2);
    const auto fieldLabel = [&](const char* name, const char* key, int gridRow) {
        auto* label = Named<QLabel>(panel, name);
        label->setStyleSheet(QString());
        label->setText(Tr(key));
        grid->addWidget(label, gridRow, 0);
    };
    fieldLabel("label_3", "SettingsView.ProxyLabel", 1);
    m_ui.myProxyCombobox = Named<widgets::ComboBox>(panel, "myProxyCombobox");
    m_ui.myProxyCombobox->setMinimumSize(170, 0);
    grid->addWidget(m_ui.myProxyCombobox, 1, 1);
    fieldLabel("label_4", "SettingsView.ProxyHostLabel", 3);
    m_ui.myProxyHostLineEdit = Named<widgets::LineEdit>(panel, "myProxyHostLineEdit");
    m_ui.myProxyHostLineEdit->setMinimumSize(170, 0);
    m_ui.myProxyHostLineEdit->setContextMenuPolicy(Qt::NoContextMenu);
    grid->addWidget(m_ui.myProxyHostLineEdit, 3, 1);
    fieldLabel("label_5", "SettingsView.ProxyPortLabel", 4);
    m_ui.myProxyPortLineEdit = Named<widgets::LineEdit>(panel, "myProxyPortLineEdit");
    m_ui.myProxyPortLineEdit->setMinimumSize(170, 0);
    m_ui.myProxyPortLineEdit->setContextMenuPolicy(Qt::NoContextMenu);
    grid->addWidget(m_ui.myProxyPortLineEdit, 4, 1);
    m_ui.myProxyPortErrorLabel = Named<QLabel>(panel, "myProxyPortErrorLabel");
    m_ui.myProxyPortErrorLabel->setStyleSheet(QStringLiteral("color: rgb(255, 110, 90);"));
    m_ui.myProxyPortErrorLabel->setWordWrap(true);
    m_ui.myProxyPortErrorLabel->setText(Tr("SettingsView.ProxyPortInvalid"));
    m_ui.myProxyPortErrorLabel->hide();
    grid->addWidget(m_ui.myProxyPortErrorLabel, 5, 0, 1, 2);
    auto* filler = Named<QWidget>(panel, "widget");
    NamedLayout<QVBoxLayout>(filler, "verticalLayout_3", 0, QMargins());
    grid->addWidget(filler, 10, 1);

    // A caption on the left, a labelled check box on the right.
    const auto switchPanel = [&](const char* panelName, const char* rowName, const char* captionName,
                                 const char* captionKey, const char* boxWidget, const char* boxRow,
                                 const char* labelName, const char* labelKey, const char* boxName,
                                 bool captionTopLeft) {
        QWidget* switchPanel = AddPanel(panelName);
        auto* switchRow = NamedLayout<QHBoxLayout>(switchPanel, rowName, -1, kPanelMargins);
        auto* switchCaption = Named<widgets::Caption>(switchPanel, captionName);
        if (captionTopLeft)
            switchCaption->setAlignment(Qt::AlignLeading | Qt::AlignLeft | Qt::AlignTop);
        switchCaption->setText(Tr(captionKey));
        switchRow->addWidget(switchCaption);
        switchRow->addItem(new QSpacerItem(captionTopLeft ? 40 : 0, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
        auto* holder = Named<QWidget>(switchPanel, boxWidget);
        holder->setMinimumSize(170, 0);
        switchRow->addWidget(holder);
        auto* holderRow = NamedLayout<QHBoxLayout>(holder, boxRow, -1, QMargins());
        auto* label = Named<QLabel>(holder, labelName);
        label->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
        label->setStyleSheet(QString());
        label->setText(Tr(labelKey));
        holderRow->addWidget(label);
        auto* box = Named<widgets::CheckBox>(holder, boxName);
        box->setLayoutDirection(Qt::RightToLeft);
        box->setStyleSheet(QString());
        box->setText(QString());
        holderRow->addWidget(box);
        return std::make_pair(switchPanel, box);
    };
    // 4: savegame synchronisation; 5: sounds.
    std::tie(m_ui.mySettingsViewSaveGameBackground, m_ui.myEnableSavegameSynchingCheckBox) = switchPanel(
        "mySettingsViewSaveGameBackground", "horizontalLayout", "label_2", "SettingsView.SaveGameCaption", "widget_2",
        "horizontalLayout_5", "myEnableSavegameSynchingLabel", "SettingsView.EnableSaveGameSynchingCheckBox",
        "myEnableSavegameSynchingCheckBox", true);
    std::tie(m_ui.mySettingsViewSoundBackground, m_ui.myEnableSoundCheckBox) =
        switchPanel("mySettingsViewSoundBackground", "horizontalLayout_7", "mySe_2", "SettingsView.SoundCaption",
                    "widget_3", "horizontalLayout_6", "myEnableSavegameSynchingLabel_2",
                    "SettingsView.EnableSoundCheckBox", "myEnableSoundCheckBox", false);

    // 6: the buttons.
    panel = m_ui.mySettingsViewButtonsBackground = AddPanel("mySettingsViewButtonsBackground");
    auto* row = NamedLayout<QHBoxLayout>(panel, "horizontalLayout_3", 6, kPanelMargins);
    row->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_ui.myCancelButton = Named<widgets::PushButton>(panel, "myCancelButton");
    m_ui.myCancelButton->setFixedSize(85, 24);
    m_ui.myCancelButton->setText(Tr("SettingsView.CancelButton"));
    row->addWidget(m_ui.myCancelButton);
    m_ui.myApplyButton = Named<widgets::PushButton>(panel, "myApplyButton");
    m_ui.myApplyButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_ui.myApplyButton->setFixedSize(85, 24);
    m_ui.myApplyButton->setText(Tr("SettingsView.ApplyButton"));
    row->addWidget(m_ui.myApplyButton);

    m_ui.verticalLayout_2->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
}

void SettingsViewQt::Refresh()
{
    if (!utils::CallInGuiThread(this, &SettingsViewQt::Refresh))
        return;
    const Configuration::Product product = m_configuration->GetProduct();
    // Hidden panels stay hidden: a product does not gain them in a run.
    if (product.settingsExe.IsEmpty())
        m_ui.mySettingsViewGameSettingsBackground->hide();
    if (!product.savegameSyncEnabled)
        m_ui.mySettingsViewSaveGameBackground->hide();

    Configuration::ProxyType type = Configuration::kProxyNone;
    hv::common::String host;
    uint16_t port = 0;
    m_configuration->GetProxy(type, host, port);
    m_ui.myProxyHostLineEdit->setText(utils::StringToQString(host));
    m_ui.myProxyPortLineEdit->setText(port == 0 ? QString() : QString::number(port));
    int index = 1;
    switch (type) {
    case Configuration::kProxyNone:
        index = 1;
        break;
    case Configuration::kProxyAutomatic:
        index = 0;
        break;
    case Configuration::kProxyForced:
        index = kForcedIndex;
        break;
    default:
        HV_ASSERT(false);
    }
    m_ui.myProxyCombobox->setCurrentIndex(index);
    QtSlotProxyComboBoxCurrentIndexChanged(index);
    m_ui.myEnableSavegameSynchingCheckBox->setChecked(m_profile->GetSyncSaveGames());
    m_ui.myEnableSoundCheckBox->setChecked(m_configuration->soundEnabled);
    m_ui.myProxyPortErrorLabel->hide();
    m_ui.myProxyCombobox->setFocus();
}

bool SettingsViewQt::ReadPort(const QString& text, uint16_t& port)
{
    port = 0;
    bool number = false;
    const qlonglong value = text.trimmed().toLongLong(&number);
    if (!number)
        return true;
    if (value < 0 || value > 65535)
        return false;
    port = static_cast<uint16_t>(value);
    return true;
}

QString SettingsViewQt::SettingsProgramPath(const QString& program, const QString& workingFolder)
{
    if (program.isEmpty() || workingFolder.isEmpty())
        return QString();
    const QString folder = QFileInfo(workingFolder).canonicalFilePath();
    if (folder.isEmpty())
        return QString();
    const QFileInfo file(QDir(folder).filePath(program));
    const QString path = file.canonicalFilePath();
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return QString();
    const QString inside = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    return path.startsWith(inside) ? path : QString();
}

void SettingsViewQt::QtSlotApplyButtonClicked()
{
    const auto type = static_cast<Configuration::ProxyType>(m_ui.myProxyCombobox->currentData().toInt());
    const hv::common::String host = utils::QStringToString(m_ui.myProxyHostLineEdit->text());
    uint16_t port = 0;
    if (!ReadPort(m_ui.myProxyPortLineEdit->text(), port)) {
        // A port that does not exist is not turned into another one.
        HV_LOG_INFO << "Settings not applied: the proxy port is outside 0 to 65535";
        m_ui.myProxyPortErrorLabel->show();
        m_ui.myProxyPortLineEdit->setFocus();
        m_ui.myProxyPortLineEdit->selectAll();
        return;
    }
    m_ui.myProxyPortErrorLabel->hide();
    m_configuration->SetProxy(type, host, port);
    const bool sync = m_ui.myEnableSavegameSynchingCheckBox->isChecked();
    if (!m_profile->GetSyncSaveGames() && sync)
        SaveGameSyncEnabled.Emit();
    m_profile->SetSyncSaveGames(sync);
    m_configuration->soundEnabled = m_ui.myEnableSoundCheckBox->isChecked();
    if (m_configuration->soundEnabled)
        utils::Sound::Play(utils::Sound::GenericClick);
    Closed.Emit();
}

void SettingsViewQt::QtSlotCancelButtonClicked()
{
    Closed.Emit();
}

void SettingsViewQt::QtSlotSettingsDoneClicked()
{
    const Configuration::Product product = m_configuration->GetProduct();
    const QString folder = utils::StringToQString(product.workingDirectory);
    const QString program = SettingsProgramPath(utils::StringToQString(product.settingsExe), folder);
    if (program.isEmpty()) {
        HV_LOG_INFO << "Not starting the game's settings program: it is no file inside the game's folder";
    } else {
        // Started directly with no arguments, never through a shell.
        hv::common::Process::Start(utils::QStringToString(program), std::vector<hv::common::String>(),
                                   product.workingDirectory, false, true);
    }
    Closed.Emit();
}

void SettingsViewQt::QtSlotSettingsEditAccountClicked()
{
    utils::OpenWebLink(QUrl(utils::StringToQString(m_configuration->editAccountPageUrl), QUrl::TolerantMode));
}

void SettingsViewQt::QtSlotProxyComboBoxCurrentIndexChanged(int index)
{
    const bool forced = index == kForcedIndex;
    m_ui.myProxyHostLineEdit->setEnabled(forced);
    m_ui.myProxyPortLineEdit->setEnabled(forced);
}

} // namespace launcher
