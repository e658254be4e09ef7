#pragma once

#include <QObject>
#include <QPixmap>
#include <QPushButton>
#include <QString>

#include "hv/common/HybridArray.h"
#include "hv/common/SharedPtr.h"
#include "hv/common/Signal.h"
#include "launcher/controllers/OnlineSession.h"
#include "launcher/controllers/Session.h"
#include "launcher/models/OnlineModels.h"
#include "launcher/views/ViewQt.h"

class QWidget;

namespace launcher {

class CenterWidget;

namespace widgets {
class LoadingLabel;
}

// One offered avatar's button: the picture, inset under a dark veil with a
// check mark while it is the user's, full size under the pointer otherwise.
class AvatarWidget : public QPushButton {
public:
    AvatarWidget(hv::common::SharedPtr<models::AvatarModel> current, QWidget* parent, const QString& imagePath);
    ~AvatarWidget() override;

    bool IsHovered() const { return m_hovered; }
    const QPixmap& Picture() const { return m_image; }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap m_image;
    QPixmap m_check;
    bool m_hovered = false;
    QString m_imagePath;
    hv::common::SharedPtr<models::AvatarModel> m_current;
};

// An offered avatar: tells which one was clicked.
class Avatar : public QObject {
    Q_OBJECT
public:
    hv::common::Signal1<hv::common::SharedPtr<models::AvatarModel>> ClickedSignal;

    Avatar(hv::common::SharedPtr<models::AvatarModel> current, hv::common::SharedPtr<models::AvatarModel> avatar);

    QWidget* CreateWidget(QWidget* parent);
    AvatarWidget* Widget() const { return m_widget; }
    const hv::common::SharedPtr<models::AvatarModel>& Model() const { return m_avatar; }

public Q_SLOTS:
    void QtSlotClicked();

private:
    AvatarWidget* m_widget = nullptr;
    hv::common::SharedPtr<models::AvatarModel> m_current;
    hv::common::SharedPtr<models::AvatarModel> m_avatar;
};

// The avatar choice: the service's avatars as a grid of four a row, loaded
// once per view; a click asks the service to make it the user's.
class ChangeAvatarViewQt final : public QObject, public ViewQt, public hv::common::IntrusivePtrBase<ChangeAvatarViewQt> {
    Q_OBJECT
public:
    static constexpr int kColumns = 4;

    hv::common::Signal CloseSignal;
    hv::common::Signal NetworkIssueSignal;
    hv::common::Signal TarvoUnavailableSignal;

    ChangeAvatarViewQt(hv::common::SharedPtr<controllers::Profile> profile,
                       hv::common::SharedPtr<controllers::Session> user);
    ~ChangeAvatarViewQt() override;

    QWidget* CreateWidget(QWidget* parent) override;
    // Before every showing: the grid when it is loaded, else a new load.
    void Refresh();
    // Starts a load of the offered avatars; Refresh only.
    void PrepareToShow() override;

    void ShowAvatarsPane();
    void ShowLoadingPane();

    // Answers of the load started for that model; those of a model that a
    // later load replaced are dropped.
    void OnPossibleAvatarsReady(hv::common::SharedPtr<models::PossibleAvatarsModel> model);
    void OnPossibleAvatarsFailed(hv::common::SharedPtr<models::PossibleAvatarsModel> model,
                                 models::PossibleAvatarsModel::FailReason reason);
    void OnAvatarClicked(hv::common::SharedPtr<models::AvatarModel> avatar);
    void OnSetAvatarResult(models::AvatarModel::Result result);

    uint32_t AvatarCount() const { return m_avatars.Count(); }
    Avatar& AvatarAt(uint32_t index) const { return *m_avatars.At(index); }
    const hv::common::SharedPtr<models::PossibleAvatarsModel>& PossibleAvatars() const { return m_possibleAvatars; }
    const hv::common::SharedPtr<models::AvatarModel>& Request() const { return m_request; }
    QWidget* Center() const;
    QWidget* Page() const { return m_page; }

public Q_SLOTS:
    void QtSlotCloseClicked();

private:
    class ListRequest;

    hv::common::SharedPtr<controllers::Profile> m_profile;
    hv::common::SharedPtr<controllers::Session> m_user;
    CenterWidget* m_center = nullptr;
    QWidget* m_page = nullptr;
    QWidget* m_loadingPane = nullptr;
    QWidget* m_avatarsPane = nullptr;
    widgets::LoadingLabel* m_loadingLabel = nullptr;
    hv::common::SharedPtr<models::PossibleAvatarsModel> m_possibleAvatars;
    // Relays the answers of the current load only.
    hv::common::SharedPtr<ListRequest> m_listRequest;
    hv::common::SharedPtr<models::AvatarModel> m_request;
    hv::common::HybridArray<hv::common::SharedPtr<Avatar>> m_avatars;
};

} // namespace launcher
