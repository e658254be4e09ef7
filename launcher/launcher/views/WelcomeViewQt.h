#pragma once

#include <QObject>

#include "hv/common/SharedPtr.h"
#include "hv/common/Signal.h"
#include "launcher/controllers/Configuration.h"
#include "launcher/controllers/Session.h"
#include "launcher/views/ViewQt.h"

class QLabel;
class QPushButton;

namespace launcher {

// Greets the user whose account was just made, by name, and lets them go
// on to sign in with it.
class WelcomeViewQt final : public QObject, public hv::common::IntrusivePtrBase<WelcomeViewQt>, public ViewQt {
    Q_OBJECT
public:
    static constexpr const char* kUserNamePlaceholder = "__REPLACE_USERNAME__";

    WelcomeViewQt(hv::common::SharedPtr<controllers::Session> session,
                  hv::common::SharedPtr<controllers::Configuration> configuration);
    ~WelcomeViewQt() override;

    QWidget* CreateWidget(QWidget* parent) override;
    // The user's name in the greeting, the product's picture, the sound.
    void PrepareToShow() override;
    // PrepareToShow on the GUI thread.
    void Refresh();
    void SetEnabled(bool enabled);

    // Every placeholder of the template, once; the name is not searched.
    static QString Greeting(const QString& templateText, const QString& userName);

    QPushButton* LetsGoButton() const { return m_letsGo; }
    QLabel* HeaderLabel() const { return m_header; }
    QWidget* Middle() const { return m_middle; }

    hv::common::Signal Continue;

public Q_SLOTS:
    void QtSlotLetsGoPressed();

private:
    hv::common::SharedPtr<controllers::Session> m_session;
    hv::common::SharedPtr<controllers::Configuration> m_configuration;
    QWidget* m_page = nullptr;
    QWidget* m_middle = nullptr;
    QLabel* m_header = nullptr;
    QPushButton* m_letsGo = nullptr;
};

} // namespace launcher
