/*
 * Shows the signed-in user's name, quote and avatar, and lets the quote be edited in place. The
 * constructor takes the quote and avatar models from the session, CreateWidget builds the widgets
 * and subscribes to those models, and PrepareToShow starts a read; they have to run in that order.
 * What the user sees follows the models: a change arrives through a handler, which updates the
 * label or picture. A save is shown at once and taken back if it fails, using a queue of requests
 * that the success and failure handlers shorten by one for each answer.
 */
#include "launcher/views/ProfileViewQt.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "hv/common/Assert.h"
#include "launcher/utils/FormBuilding.h"
#include "launcher/utils/QTSafeGuard.h"
#include "launcher/utils/Sound.h"
#include "launcher/utils/ViewUtils.h"
#include "launcher/widgets/Buttons.h"
#include "launcher/widgets/Labels.h"

namespace launcher {

using hv::common::SharedPtr;
using hv::common::String;
using utils::Named;
using utils::NamedLayout;
using utils::Tr;

namespace {
constexpr const char* kContext = "ProfileView";
// Shown while the avatar is being read, and for an empty avatar path.
constexpr const char* kUnknownAvatar = ":/avatar/unknown";
} // namespace

ProfileViewQt::ProfileViewQt(SharedPtr<controllers::Profile> profile, SharedPtr<controllers::Session> session)
    : m_profile(std::move(profile))
{
    HV_ASSERT(m_profile && session);
    // Only the two models are kept, not the session.
    const controllers::Session::UserInfo user = session->GetUserInfo();
    m_quote = user.quote;
    m_avatar = user.avatar;
    HV_ASSERT(m_quote && m_avatar);
}

ProfileViewQt::~ProfileViewQt() = default;

QString ProfileViewQt::DisplayText(const QString& quote, const QString& clickToEdit)
{
    // The quote hello is shown between curly quotation marks, while an empty quote gives the
    // prompt exactly as passed, without marks.
    return quote.isEmpty() ? clickToEdit : QChar(0x201C) + quote + QChar(0x201D);
}

QWidget* ProfileViewQt::CreateWidget(QWidget* parent)
{
    // Besides returning the same page, this keeps the subscriptions and connections below from
    // being made twice.
    if (m_page != nullptr)
        return m_page;
    // Subscribed here: the constructor runs before a shared pointer owns the
    // panel.
    const SharedPtr<ProfileViewQt> self = GetSharedPtr();
    m_quote->quote.Changed.Subscribe(self, &ProfileViewQt::OnQuoteChanged);
    m_quote->Fail.Subscribe(self, &ProfileViewQt::OnQuoteFailed);
    m_quote->Success.Subscribe(self, &ProfileViewQt::OnQuoteSucceeded);
    m_avatar->image.Changed.Subscribe(self, &ProfileViewQt::OnAvatarChanged);

    m_page = new QWidget(parent);
    if (m_page->objectName().isEmpty())
        m_page->setObjectName(QStringLiteral("ProfileView"));
    m_page->resize(320, 52);
    m_page->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Fixed);
    m_page->setMinimumSize(0, 52);
    m_page->setMaximumSize(utils::kMaxWidgetSize, 57);
    auto* row = NamedLayout<QHBoxLayout>(m_page, "horizontalLayout", 0, QMargins());
    auto* background = Named<QWidget>(m_page, "myProfileBackground");
    background->setMinimumSize(320, 0);
    background->setMaximumSize(320, utils::kMaxWidgetSize);
    background->setStyleSheet(QStringLiteral(
        "QWidget#myProfileBackground\n{\n\tbackground-image: url(:/background/profile);\nbackground-repeat: repeat-y;\n}"));
    row->addWidget(background);
    auto* inner = NamedLayout<QHBoxLayout>(background, "horizontalLayout_2", 0, QMargins());
    m_avatarImage = Named<widgets::ClickableLabel>(background, "myAvatarImage");
    utils::FixSize(m_avatarImage, 45, 52);
    inner->addWidget(m_avatarImage);
    auto* right = Named<QWidget>(background, "myProfileRightPane");
    inner->addWidget(right);
    auto* column = NamedLayout<QVBoxLayout>(right, "verticalLayout", 0, QMargins(5, 0, 0, 0));
    column->addItem(utils::VerticalSpacer());
    m_usernameLabel = Named<widgets::Label>(right, "myUsernameLabel");
    m_usernameLabel->setStyleSheet(QStringLiteral("font-size: 11px;\ncolor: black;\nfont-weight: bold;"));
    // Names and quotes come from the service: never markup.
    m_usernameLabel->setTextFormat(Qt::PlainText);
    column->addWidget(m_usernameLabel);
    m_quoteLabel = Named<widgets::Label>(right, "myQuoteLabel");
    m_quoteLabel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    m_quoteLabel->setMinimumSize(0, 19);
    m_quoteLabel->setMaximumSize(utils::kMaxWidgetSize, utils::kMaxWidgetSize);
    m_quoteLabel->setStyleSheet(
        QStringLiteral("font-weight: normal;\nfont-size:11px;\ncolor: black;\nfont-style: italic;"));
    m_quoteLabel->setScaledContents(false);
    m_quoteLabel->setWordWrap(true);
    m_quoteLabel->setTextFormat(Qt::PlainText);
    column->addWidget(m_quoteLabel);
    m_quoteEdit = Named<widgets::QuoteLineEdit>(right, "myQuoteLineEdit");
    m_quoteEdit->setContextMenuPolicy(Qt::NoContextMenu);
    m_quoteEdit->setStyleSheet(QStringLiteral("font: 11px \"Arial\";"));
    column->addWidget(m_quoteEdit);
    column->addItem(utils::VerticalSpacer());
    column->addItem(utils::VerticalSpacer());

    m_page->setWindowTitle(Tr(kContext, "__DO_NOT_TRANSLATE__"));
    m_avatarImage->setText(QString());
    m_usernameLabel->setText(Tr(kContext, "__DO_NOT_TRANSLATE__"));
    m_quoteLabel->setText(Tr(kContext, "ProfileView.ClickToEditQuote"));
    m_quoteEdit->setText(Tr(kContext, "__DO_NOT_TRANSLATE__"));

    // The label and the field share one place in the column: the field starts hidden, and each
    // later switch hides one and shows the other.
    m_quoteEdit->hide();
    // The field takes at most 25 characters.
    m_quoteEdit->setMaxLength(kQuoteLimit);
    connect(m_quoteLabel, &widgets::Label::clicked, this, &ProfileViewQt::QtSlotEditQuote);
    connect(m_avatarImage, &widgets::ClickableLabel::clicked, this, &ProfileViewQt::QtSlotEditAvatar);
    m_quoteEdit->committed.Subscribe(self, &ProfileViewQt::OnQuoteEditFinished);
    m_quoteEdit->cancelled.Subscribe(self, &ProfileViewQt::OnQuoteEditCancelled);
    return m_page;
}

void ProfileViewQt::PrepareToShow()
{
    if (!utils::CallInGuiThread(this, &ProfileViewQt::PrepareToShow))
        return;
    // CreateWidget must have run, since the labels used below exist only after it.
    HV_ASSERT(m_page != nullptr);
    m_usernameLabel->setText(utils::StringToQString(m_profile->GetUsername()));
    // Emptied first, so that values from an earlier showing do not stay up while the new ones are
    // read.
    m_quote->quote.Set(String());
    m_avatar->image.Set(String());
    // Queued before the call, so that even an immediate answer finds its entry. A read carries an
    // empty string because its failure has nothing to restore.
    m_requests.emplace_back(QuoteRequest::kRead, String());
    m_profile->GetQuoteAndAvatar(m_quote, m_avatar);
    m_prepared = true;
    // Clears any click-to-edit prompt that emptying the model put here: whether the user has a
    // quote is not known until the read answers.
    m_quoteLabel->setText(QString());
    ShowPicture(QString::fromLatin1(kUnknownAvatar));
    m_avatarImage->show();
}

void ProfileViewQt::ShowPicture(const QString& path)
{
    const QPixmap picture(path);
    // Stretched to the label's fixed 45 by 52 without keeping proportions, so a 64 by 64 picture
    // is squeezed. A path that does not load leaves the label blank; the unknown-avatar picture is
    // not used for it.
    m_avatarPicture = picture.isNull() ? QPixmap()
                                       : picture.scaled(m_avatarImage->size(), Qt::IgnoreAspectRatio,
                                                        Qt::SmoothTransformation);
    m_avatarImage->setPixmap(m_avatarPicture);
}

void ProfileViewQt::QtSlotEditQuote()
{
    if (!utils::CallInGuiThread(this, &ProfileViewQt::QtSlotEditQuote))
        return;
    // Until PrepareToShow has asked for the quote there is nothing to edit, so the click is
    // dropped.
    if (!m_prepared)
        return;
    // Taken from the model and not from the label, whose text has quotation marks added or may be
    // the prompt.
    m_quoteEdit->setText(utils::StringToQString(m_quote->quote.Get()));
    m_quoteLabel->hide();
    // Set before the field is shown and focused, because OnQuoteEditFinished ignores a commit
    // while this is false.
    m_editing = true;
    m_quoteEdit->show();
    m_quoteEdit->setFocus();
    utils::Sound::Play(utils::Sound::GenericClick);
}

void ProfileViewQt::QtSlotEditAvatar()
{
    if (!m_prepared)
        return;
    utils::Sound::Play(utils::Sound::GenericClick);
    // The panel changes nothing itself; a new picture comes back through OnAvatarChanged.
    SignalEditAvatarClicked.Emit();
}

void ProfileViewQt::OnQuoteChanged(String quote)
{
    if (!utils::CallInGuiThread(this, &ProfileViewQt::OnQuoteChanged, quote))
        return;
    // Translated on the first change and then reused for later ones.
    if (m_clickToEdit.IsEmpty())
        m_clickToEdit = utils::QStringToString(Tr(kContext, "ProfileView.ClickToEditQuote"));
    // Only the label follows the model. An open field keeps what the user is typing.
    m_quoteLabel->setText(DisplayText(utils::StringToQString(quote), utils::StringToQString(m_clickToEdit)));
}

void ProfileViewQt::OnAvatarChanged(String image)
{
    if (!utils::CallInGuiThread(this, &ProfileViewQt::OnAvatarChanged, image))
        return;
    ShowPicture(image.IsEmpty() ? QString::fromLatin1(kUnknownAvatar) : utils::StringToQString(image));
}

void ProfileViewQt::OnQuoteEditFinished()
{
    if (!utils::CallInGuiThread(this, &ProfileViewQt::OnQuoteEditFinished))
        return;
    if (!m_editing)
        return;
    // Cleared before the field is hidden below, so that a commit caused by the hiding returns at
    // the check above.
    m_editing = false;
    const String text = utils::QStringToString(m_quoteEdit->text());
    const String before = m_quote->quote.Get();
    // Unchanged text sends no request. Changing old to new shows new at once and queues a save
    // that remembers old, which OnQuoteFailed puts back if the service refuses. The entry is
    // queued before SetQuote is called, for the same reason as in PrepareToShow.
    if (text != before) {
        m_quote->requestedQuote = text;
        m_quote->quote.Set(text);
        m_requests.emplace_back(QuoteRequest::kSave, before);
        m_profile->SetQuote(m_quote);
    }
    m_quoteEdit->hide();
    m_quoteLabel->show();
}

void ProfileViewQt::OnQuoteEditCancelled()
{
    if (!utils::CallInGuiThread(this, &ProfileViewQt::OnQuoteEditCancelled))
        return;
    // Typing never touches the model, so there is nothing to undo: the typed text is dropped, and
    // the next edit loads the field from the model again.
    m_editing = false;
    m_quoteEdit->hide();
    m_quoteLabel->show();
}

void ProfileViewQt::OnQuoteSucceeded()
{
    if (!utils::CallInGuiThread(this, &ProfileViewQt::OnQuoteSucceeded))
        return;
    // An answer does not say which request it belongs to, so the oldest entry is taken. With a
    // read and then a save waiting, the first success removes the read and the save keeps its old
    // quote.
    if (!m_requests.empty())
        m_requests.pop_front();
}

void ProfileViewQt::OnQuoteFailed(models::QuoteModel::FailReason reason)
{
    if (!utils::CallInGuiThread(this, &ProfileViewQt::OnQuoteFailed, reason))
        return;
    if (!m_requests.empty()) {
        // Copied, not referenced: the pop on the next line destroys the queue's entry, and the old
        // quote is still needed after it.
        const auto [kind, before] = m_requests.front();
        m_requests.pop_front();
        // The service kept the old quote; so does the panel.
        if (kind == QuoteRequest::kSave)
            m_quote->quote.Set(before);
    }
    switch (reason) {
    case models::QuoteModel::kNoInternet:
        SignalNetworkIssue.Emit();
        return;
    case models::QuoteModel::kServiceFailed:
        SignalServiceUnavailable.Emit();
        return;
    }
    // Reached only by a reason other than the two above. A new reason needs its own case that
    // returns.
    HV_ASSERT(false);
}

} // namespace launcher
