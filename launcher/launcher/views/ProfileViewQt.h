#pragma once

#include <QObject>
#include <QPixmap>

#include <deque>

#include "hv/common/SharedPtr.h"
#include "hv/common/Signal.h"
#include "hv/common/String.h"
#include "launcher/controllers/OnlineSession.h"
#include "launcher/controllers/Session.h"
#include "launcher/models/OnlineModels.h"
#include "launcher/views/ViewQt.h"

class QWidget;

namespace launcher {

namespace widgets {
class ClickableLabel;
class Label;
class QuoteLineEdit;
} // namespace widgets

// The signed-in user's strip on the game page: avatar, name and the quote,
// which a click turns into a field edited in place.
class ProfileViewQt final : public QObject, public hv::common::IntrusivePtrBase<ProfileViewQt>, public ViewQt {
    Q_OBJECT
public:
    static constexpr int kQuoteLimit = 25;

    hv::common::Signal SignalEditAvatarClicked;
    hv::common::Signal SignalServiceUnavailable;
    hv::common::Signal SignalNetworkIssue;

    ProfileViewQt(hv::common::SharedPtr<controllers::Profile> profile,
                  hv::common::SharedPtr<controllers::Session> session);
    ~ProfileViewQt() override;

    QWidget* CreateWidget(QWidget* parent) override;
    // The name, then a new read of quote and avatar.
    void PrepareToShow() override;

    // U+201C, the quote, U+201D; the click-to-edit text for an empty quote.
    static QString DisplayText(const QString& quote, const QString& clickToEdit);

    void OnQuoteChanged(hv::common::String quote);
    void OnQuoteFailed(models::QuoteModel::FailReason reason);
    void OnQuoteSucceeded();
    void OnAvatarChanged(hv::common::String image);
    void OnQuoteEditFinished();
    void OnQuoteEditCancelled();

    QWidget* Page() const { return m_page; }
    widgets::ClickableLabel* AvatarImage() const { return m_avatarImage; }
    widgets::Label* UsernameLabel() const { return m_usernameLabel; }
    widgets::Label* QuoteLabel() const { return m_quoteLabel; }
    widgets::QuoteLineEdit* QuoteEdit() const { return m_quoteEdit; }
    const QPixmap& AvatarPicture() const { return m_avatarPicture; }

public Q_SLOTS:
    void QtSlotEditQuote();
    void QtSlotEditAvatar();

private:
    enum class QuoteRequest { kRead, kSave };

    void ShowPicture(const QString& path);

    QWidget* m_page = nullptr;
    widgets::ClickableLabel* m_avatarImage = nullptr;
    widgets::Label* m_usernameLabel = nullptr;
    widgets::Label* m_quoteLabel = nullptr;
    widgets::QuoteLineEdit* m_quoteEdit = nullptr;
    hv::common::SharedPtr<controllers::Profile> m_profile;
    hv::common::SharedPtr<models::QuoteModel> m_quote;
    hv::common::SharedPtr<models::AvatarModel> m_avatar;
    QPixmap m_avatarPicture;
    hv::common::String m_clickToEdit;
    bool m_prepared = false;
    // The field is open: the focus-out that hiding it causes after Escape
    // or Return is no second ending.
    bool m_editing = false;
    // The quote requests under way, oldest first (the controller answers
    // them in order, each once), and for each save the quote it replaced.
    std::deque<std::pair<QuoteRequest, hv::common::String>> m_requests;
};

} // namespace launcher
