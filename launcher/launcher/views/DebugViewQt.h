#pragma once

#include <QDate>
#include <QObject>
#include <QString>

#include <memory>
#include <vector>

#include "hv/common/SharedPtr.h"
#include "hv/common/String.h"
#include "launcher/controllers/DebugOverrides.h"

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QRadioButton;
class QTabWidget;
class QWidget;

namespace launcher {

// The testers' window of debug switches, beside the main window: every
// change goes to the store at once. Shown only when the launcher is started
// with its debug option; its texts are fixed English.
class DebugViewQt final : public QObject, public hv::common::IntrusivePtrBase<DebugViewQt> {
    Q_OBJECT
public:
    static constexpr const char* kTitle = "Corvane Game Launcher Debug View";
    static constexpr const char* kVersionPlaceholder = "__REPLACE_ME_WITH_VERSION__";
    static const char* const kLanguages[19];

    explicit DebugViewQt(hv::common::SharedPtr<controllers::DebugOverrides> overrides);
    ~DebugViewQt() override;

    // The window is built when first asked for: most starts never show it.
    QWidget* CreateWindow();
    void SetCommandLine(const hv::common::String& text);
    void SetVersion(const hv::common::String& version);
    void Show();
    // Every widget from the store; setting a box is no click.
    void LoadOverrides();

    hv::common::String CommandLineText() const;
    hv::common::String Version() const;
    bool IsShown() const;
    QWidget* Window() { return CreateWindow(); }

public Q_SLOTS:
    void QtSlotClearSavedOverridesButtonClicked();

private:
    // A check box and the boolean it stands for, with the fields it
    // enables.
    struct Box {
        QCheckBox* box;
        uint32_t number;
        std::vector<QWidget*> enables;
    };
    // A radio button of a group of booleans first..last.
    struct Radio {
        QRadioButton* button;
        uint32_t number, first, last;
        QWidget* enables;  // enabled exactly while this one is selected
    };

    QCheckBox* AddBox(QWidget* group, const char* name, const char* text, uint32_t number);
    QRadioButton* AddRadio(QWidget* group, const char* name, const char* text, uint32_t number, uint32_t first,
                           uint32_t last);
    QLineEdit* AddTextSwitch(QWidget* group, const char* name, const char* label, bool integer, uint32_t number);
    Box* FindBox(uint32_t number);
    void SetBox(uint32_t number);
    void SetRadio(uint32_t number);
    void UpdateRadioFields();

    hv::common::SharedPtr<controllers::DebugOverrides> m_overrides;
    QWidget* m_window = nullptr;
    QTabWidget* m_tabs = nullptr;
    QLabel* m_version = nullptr;
    QLineEdit* m_commandLine = nullptr;
    QComboBox* m_language = nullptr;
    QDateEdit* m_date = nullptr;
    std::vector<Box> m_boxes;
    std::vector<Radio> m_radios;
    // The text fields and their switches: integer or string, by number.
    struct Field {
        QLineEdit* edit;
        bool integer;
        uint32_t number;
    };
    std::vector<Field> m_fields;
    hv::common::String m_versionText{kVersionPlaceholder};
    hv::common::String m_commandLineText;
};

} // namespace launcher
