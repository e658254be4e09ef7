#pragma once

#include <QObject>
#include <QString>

#include <cstdint>

#include "hv/common/SharedPtr.h"
#include "hv/common/Signal.h"
#include "launcher/controllers/Configuration.h"
#include "launcher/controllers/OnlineSession.h"
#include "launcher/views/ViewQt.h"

class QGridLayout;
class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace launcher {

class CenterWidget;

namespace widgets {
class Caption;
class CheckBox;
class ComboBox;
class LineEdit;
class PushButton;
} // namespace widgets

// The launcher's own settings (proxy, savegame synchronisation, sounds) and
// the ways to the game's settings program and the account page. It keeps
// nothing itself: each showing reads the live values, Apply writes them.
class SettingsViewQt : public QObject, public hv::common::IntrusivePtrBase<SettingsViewQt>, public ViewQt {
    Q_OBJECT
public:
    SettingsViewQt(hv::common::SharedPtr<controllers::Configuration> configuration,
                   hv::common::SharedPtr<controllers::Profile> profile);
    ~SettingsViewQt() override;

    QWidget* CreateWidget(QWidget* parent) override;
    // Any thread; the holders call it right before showing the page.
    void Refresh();

    // The port field's text as a port: empty or no number is 0; a number
    // outside 0..65535 is refused (false), never cut to 16 bits.
    static bool ReadPort(const QString& text, uint16_t& port);
    // The settings program as it may be run: inside the product's working
    // folder (links resolved), an existing file; otherwise empty.
    static QString SettingsProgramPath(const QString& program, const QString& workingFolder);

    controllers::Configuration& GetConfiguration() const { return *m_configuration; }
    controllers::Profile& GetProfile() const { return *m_profile; }

    hv::common::Signal Closed;
    hv::common::Signal SaveGameSyncEnabled;

public Q_SLOTS:
    void QtSlotApplyButtonClicked();
    void QtSlotCancelButtonClicked();
    void QtSlotSettingsDoneClicked();
    void QtSlotSettingsEditAccountClicked();
    void QtSlotProxyComboBoxCurrentIndexChanged(int index);

private:
    void SetUpUi(QWidget* page);
    QWidget* AddPanel(const char* name);

    hv::common::SharedPtr<controllers::Configuration> m_configuration;
    hv::common::SharedPtr<controllers::Profile> m_profile;
    CenterWidget* m_center = nullptr;
    QWidget* m_page = nullptr;
    struct {
        QVBoxLayout* verticalLayout = nullptr;
        QWidget* mySettingsViewBakground = nullptr;
        QVBoxLayout* verticalLayout_2 = nullptr;
        QWidget* mySettingsViewGameSettingsBackground = nullptr;
        widgets::PushButton* mySettingsDoneButton = nullptr;
        QWidget* mySettingsViewAccountBackground = nullptr;
        widgets::PushButton* myEditAccountLink = nullptr;
        QWidget* mySettingsViewProxyBackground = nullptr;
        widgets::ComboBox* myProxyCombobox = nullptr;
        widgets::LineEdit* myProxyHostLineEdit = nullptr;
        widgets::LineEdit* myProxyPortLineEdit = nullptr;
        // Says why Apply refused the port; hidden otherwise.
        QLabel* myProxyPortErrorLabel = nullptr;
        QWidget* mySettingsViewSaveGameBackground = nullptr;
        widgets::CheckBox* myEnableSavegameSynchingCheckBox = nullptr;
        QWidget* mySettingsViewSoundBackground = nullptr;
        widgets::CheckBox* myEnableSoundCheckBox = nullptr;
        QWidget* mySettingsViewButtonsBackground = nullptr;
        widgets::PushButton* myCancelButton = nullptr;
        widgets::PushButton* myApplyButton = nullptr;
    } m_ui;
};

} // namespace launcher
