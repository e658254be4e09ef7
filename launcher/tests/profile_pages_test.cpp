// The avatar choice page and the profile panel (offscreen) against the local
// online service: the avatar grid and its marks, the choice and its
// failures, and the quote edited in place.

#include <gtest/gtest.h>

#include <memory>

#include <QGridLayout>
#include <QImage>
#include <QKeyEvent>
#include <QPushButton>

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>

#include "fake_credential_store.h"
#include "hv/common/ServiceLocator.h"
#include "launcher/ViewFactories.h"
#include "launcher/controllers/Configuration.h"
#include "launcher/controllers/OnlineSession.h"
#include "launcher/controllers/Session.h"
#include "launcher/views/ChangeAvatarViewQt.h"
#include "launcher/utils/ViewUtils.h"
#include "launcher/views/ProfileViewQt.h"
#include "launcher/widgets/Buttons.h"
#include "launcher/widgets/Labels.h"
#include "launcher/widgets/PageContainers.h"
#include "log_capture.h"
#include "qt_test_app.h"
#include "temp_folder.h"
#include "trusted_online_service.h"

namespace {

using hv::common::SharedPtr;
using hv::common::String;
using launcher::testing::DrainSignalLoop;
using launcher::testing::SpinUntil;
namespace controllers = launcher::controllers;
namespace models = launcher::models;

// Reference counted because Subscribe takes it as a SharedPtr. The atomic count can be polled by a
// waiting test even if a signal fires on another thread.
struct Counter : hv::common::IntrusivePtrBase<Counter> {
    std::atomic<int> n{0};
    void Count() { ++n; }
    // Fits signals that carry a result. The result is ignored, so success and failure count alike.
    void Answered(models::AvatarModel::Result) { ++n; }
};

// A signed-in player1 with the account controller of the local service.
class ProfilePages : public ::testing::Test {
protected:
    // gtest runs this once for each derived suite, so both calls inside are made more than once in
    // a process that runs several suites.
    static void SetUpTestSuite()
    {
        launcher::testing::EnsureTestApplication();
        launcher::RegisterViewFactories();
    }

    void SetUp() override
    {
        ASSERT_TRUE(s_service->Valid());
        // Fills the shared configuration before the controllers below receive it. They hold the
        // same object, so a test can change a URL or host later and the next request uses it.
        s_service->Configure(*configuration);
        // The factory is a singleton that outlives the fixture, so every SetUp points it at the
        // new temporary folder. The path already ends in a separator, which is why "cache/" is
        // appended directly.
        hv::clientbox::SocketFactory::GetInstance().SetCacheFolder(String(folder.Path()) + "cache/");
        const SharedPtr<controllers::KestoFacade> kesto(
            new controllers::KestoFacade(session, configuration, SharedPtr<controllers::DebugOverrides>()));
        const SharedPtr<controllers::WebServices> web(new controllers::WebServices(session, configuration));
        profile = SharedPtr<controllers::Profile>(new controllers::Profile(
            session, configuration, kesto, web,
            SharedPtr<controllers::CredentialStore>(new controllers::NoCredentialStore())));
    }
    // Runs while the members still exist, because gtest calls TearDown before it destroys the
    // fixture.
    void TearDown() override { DrainSignalLoop(); }

    void SignIn(const char* user, const char* password)
    {
        const SharedPtr<models::LogInModel> model(new models::LogInModel());
        model->userName = user;
        model->password = password;
        const SharedPtr<Counter> done(new Counter());
        model->success.Subscribe(done, &Counter::Count);
        profile->LogIn(model);
        // Only success is subscribed, so a refused sign-in shows up as this wait running out.
        ASSERT_TRUE(SpinUntil([&] { return done->n.load() == 1; }, 20000));
    }

    // Asks the session anew at each call, so a test sees the current model even if the session has
    // replaced it.
    SharedPtr<models::AvatarModel> UserAvatar() { return session->GetUserInfo().avatar; }

    // A service of its own for every test, gone after everything that
    // talks to it: a quote one test saves is not the next one's.
    std::unique_ptr<controllers::testing::TrustedOnlineService> service{
        s_service = new controllers::testing::TrustedOnlineService()};
    // Does not own the service. The initializer of the member above stores the new pointer here
    // and passes the same value to the unique_ptr, so this follows the current fixture object.
    static controllers::testing::TrustedOnlineService* s_service;
    hv::common::testing::TempFolder folder;
    SharedPtr<controllers::Configuration> configuration{new controllers::Configuration()};
    SharedPtr<controllers::Session> session{new controllers::Session()};
    SharedPtr<controllers::Profile> profile;
    // Parent of the widgets that derived fixtures create. Their own members are destroyed before
    // this one, since derived members go before those of the base.
    QWidget parent;
};

controllers::testing::TrustedOnlineService* ProfilePages::s_service = nullptr;

class AvatarPage : public ProfilePages {
protected:
    void SetUp() override
    {
        // Has to come first: it creates the profile controller that the page takes.
        ProfilePages::SetUp();
        page = SharedPtr<launcher::ChangeAvatarViewQt>(new launcher::ChangeAvatarViewQt(profile, session));
        // Subscribed before the widget is created, so nothing the page raises from then on goes
        // uncounted. The pairs copy the SharedPtr, not the Counter, so the members see the counts.
        for (auto& [signal, counter] : {std::pair{&page->CloseSignal, closed}, std::pair{&page->NetworkIssueSignal, network},
                                        std::pair{&page->TarvoUnavailableSignal, unavailable}})
            signal->Subscribe(counter, &Counter::Count);
        page->CreateWidget(&parent);
    }
    // Searches all descendants by object name and gives null if none matches, so the tests depend
    // on these names staying as they are.
    QWidget* Pane(const char* name) { return page->Page()->findChild<QWidget*>(QString::fromLatin1(name)); }

    SharedPtr<launcher::ChangeAvatarViewQt> page;
    SharedPtr<Counter> closed{new Counter()}, network{new Counter()}, unavailable{new Counter()};
    // Declared last and therefore destroyed first, while the page and the counters are still
    // there.
    launcher::testing::DrainSignalLoopAtEnd drain;
};

TEST_F(AvatarPage, TheFirstShowingLoadsTheGridFourARowAndLaterOnesKeepIt)
{
    SignIn("player1", "secret1");
    page->Refresh();
    // Checked before the event loop has run again, so this is the state Refresh itself leaves.
    // isHidden is used because the parent window is never shown: isVisible would be false for both
    // panes.
    EXPECT_FALSE(Pane("myAvatarsLoading")->isHidden());
    EXPECT_TRUE(Pane("myAvatarsPane")->isHidden());
    auto* ring = page->Page()->findChild<launcher::widgets::LoadingLabel*>(QStringLiteral("myLoadingLabel"));
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(ring->Animation()->state(), QAbstractAnimation::Running);
    ASSERT_TRUE(SpinUntil([&] { return page->AvatarCount() == 8; }, 20000));
    EXPECT_TRUE(Pane("myAvatarsLoading")->isHidden());
    EXPECT_FALSE(Pane("myAvatarsPane")->isHidden());

    auto* grid = qobject_cast<QGridLayout*>(Pane("myAvatarsPane")->layout());
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->spacing(), 1);
    // Position follows from the index: avatar 5 belongs in row 5 / 4 = 1 and column 5 % 4 = 1. The
    // ids are expected in the same order, 0 to 7.
    for (uint32_t i = 0; i < page->AvatarCount(); ++i) {
        SCOPED_TRACE(i);
        int row = 0, column = 0, rows = 0, columns = 0;
        grid->getItemPosition(grid->indexOf(page->AvatarAt(i).Widget()), &row, &column, &rows, &columns);
        EXPECT_EQ(row, static_cast<int>(i) / 4);
        EXPECT_EQ(column, static_cast<int>(i) % 4);
        EXPECT_EQ(page->AvatarAt(i).Model()->id, static_cast<int32_t>(i));
        EXPECT_EQ(page->AvatarAt(i).Widget()->size(), QSize(72, 79));
        EXPECT_FALSE(page->AvatarAt(i).Widget()->Picture().isNull());
    }

    const SharedPtr<models::PossibleAvatarsModel> loaded = page->PossibleAvatars();
    page->Refresh();
    // Compares pointers: the same model object means that the second Refresh started no new load.
    EXPECT_EQ(page->PossibleAvatars(), loaded);
    EXPECT_FALSE(Pane("myAvatarsPane")->isHidden());

    // A load that a later one replaced never builds its grid.
    const SharedPtr<models::PossibleAvatarsModel> stale(new models::PossibleAvatarsModel());
    // One avatar is enough to tell: a grid rebuilt from this model would hold 1, and one added to
    // would hold 9, not 8.
    stale->avatars.Add(loaded->avatars.At(0));
    page->OnPossibleAvatarsReady(stale);
    EXPECT_EQ(page->AvatarCount(), 8u);
    page->OnPossibleAvatarsFailed(stale, models::PossibleAvatarsModel::kNoInternet);
    // Lets a queued signal arrive before the count is read. Without it, a zero would prove
    // nothing.
    ASSERT_TRUE(DrainSignalLoop());
    EXPECT_EQ(network->n.load(), 0);
}

TEST_F(AvatarPage, AChoiceDisablesThePageUntilTheAnswerAndBecomesTheUsersOnSuccess)
{
    SignIn("player1", "secret1");
    page->Refresh();
    ASSERT_TRUE(SpinUntil([&] { return page->AvatarCount() == 8; }, 20000));
    // Index 6 is also id 6, as the grid's order matches the ids.
    page->AvatarAt(6).Widget()->click();
    // A fast answer can enable the page again before a spin sees it off.
    ASSERT_TRUE(SpinUntil([&] { return !page->Center()->isEnabled() || closed->n.load() == 1; }));
    EXPECT_EQ(page->Request()->id, 6);
    ASSERT_TRUE(SpinUntil([&] { return closed->n.load() == 1; }, 20000));
    EXPECT_TRUE(page->Center()->isEnabled());
    EXPECT_EQ(UserAvatar()->id, 6);
    // The session's avatar takes the picture path along with the id, so whatever shows the user's
    // avatar can follow without another read.
    EXPECT_EQ(UserAvatar()->image.Get(), page->AvatarAt(6).Model()->image.Get());

    // The service keeps it: a new read of the profile says 6.
    const SharedPtr<models::AvatarModel> read(new models::AvatarModel());
    // Counts any result, so the wait ends on a failed read too. The id check below then tells the
    // two apart, as the model is new and only the service's answer can make it 6.
    const SharedPtr<Counter> answered(new Counter());
    read->ResultSignal.Subscribe(answered, &Counter::Answered);
    profile->GetQuoteAndAvatar(SharedPtr<models::QuoteModel>(new models::QuoteModel()), read);
    ASSERT_TRUE(SpinUntil([&] { return answered->n.load() == 1; }, 20000));
    EXPECT_EQ(read->id, 6);

    // Failures leave the user's avatar and ask for the notice page.
    const String before = UserAvatar()->image.Get();
    // Puts another picture in the request, so a failure that wrongly adopted it would change the
    // user's image and be caught by the last check.
    page->Request()->image.Set(page->AvatarAt(1).Model()->image.Get());
    // Recreates the state of a pending choice, since the results below are delivered by hand
    // without a click. Either failure has to enable the page again.
    page->Center()->setEnabled(false);
    page->OnSetAvatarResult(models::AvatarModel::kServiceFailed);
    page->OnSetAvatarResult(models::AvatarModel::kNoInternet);
    ASSERT_TRUE(DrainSignalLoop());
    EXPECT_TRUE(page->Center()->isEnabled());
    EXPECT_EQ(unavailable->n.load(), 1);
    EXPECT_EQ(network->n.load(), 1);
    // Still the one from the successful choice: a failure does not close the page.
    EXPECT_EQ(closed->n.load(), 1);
    EXPECT_EQ(UserAvatar()->image.Get(), before);
}

TEST_F(AvatarPage, AFailedLoadAsksForTheNoticeAndTheNextShowingLoadsAgain)
{
    SignIn("player1", "secret1");
    const String good = configuration->avatarListUrl;
    // The server can be reached but has no such file, so the failure counts as the service being
    // unavailable and not as a network issue.
    configuration->avatarListUrl = good + ".missing";
    page->Refresh();
    ASSERT_TRUE(SpinUntil([&] { return unavailable->n.load() == 1; }, 20000));
    EXPECT_EQ(page->AvatarCount(), 0u);
    EXPECT_TRUE(Pane("myAvatarsPane")->isHidden());
    // Holding the failed model keeps its address in use, so the pointer comparison after the next
    // Refresh cannot be fooled by a new model placed at the same address.
    const SharedPtr<models::PossibleAvatarsModel> failed = page->PossibleAvatars();
    configuration->avatarListUrl = good;
    page->Refresh();
    EXPECT_NE(page->PossibleAvatars(), failed);
    ASSERT_TRUE(SpinUntil([&] { return page->AvatarCount() == 8; }, 20000));
    EXPECT_EQ(network->n.load(), 0);
}

// The button over a plain red picture: where the picture lands shows the
// state.
TEST(AvatarButton, TheUsersAvatarIsVeiledAndMarkedAndOthersGrowUnderThePointer)
{
    // A plain TEST has no fixture to create the application, and widgets cannot exist without one.
    launcher::testing::EnsureTestApplication();
    hv::common::testing::TempFolder folder;
    const QString red = QString::fromStdString(std::string(folder.Path()) + "red.png");
    QImage picture(10, 10, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(red));
    // Starts with an empty image path, which differs from the button's, so the button is first
    // drawn as not chosen.
    const SharedPtr<models::AvatarModel> current(new models::AvatarModel());
    QWidget holder;
    launcher::AvatarWidget button(current, &holder, red);
    button.setFixedSize(72, 79);
    // grab renders the widget into a pixmap, so it never has to be shown on a screen.
    const auto shot = [&] { return button.grab().toImage(); };
    // Thresholds instead of an exact colour leave room for the smoothing of a scaled picture.
    const auto isRed = [](QRgb pixel) { return qRed(pixel) > 200 && qGreen(pixel) < 50; };

    QImage plain = shot();
    // At rest the picture has a margin of 3 pixels. In a 72 by 79 button it covers columns 3 to 68
    // and rows 3 to 75, so the pixels just outside those corners are not red.
    EXPECT_FALSE(isRed(plain.pixel(2, 2)));
    EXPECT_TRUE(isRed(plain.pixel(3, 3)));
    EXPECT_TRUE(isRed(plain.pixel(68, 75)));
    EXPECT_FALSE(isRed(plain.pixel(69, 76)));

    // Sent by hand, so the test does not depend on where the real pointer is.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(&button, &enter);
    EXPECT_TRUE(button.IsHovered());
    QImage hovered = shot();
    // Under the pointer the picture starts at the very corner and reaches column 70 and row 77,
    // leaving the last column and row free.
    EXPECT_TRUE(isRed(hovered.pixel(0, 0)));
    EXPECT_TRUE(isRed(hovered.pixel(70, 77)));
    EXPECT_FALSE(isRed(hovered.pixel(71, 78)));

    // Chosen: the veil darkens the inset picture, the mark sits in the
    // corner, and the pointer changes nothing.
    current->image.Set(launcher::utils::QStringToString(red));
    QImage chosen = shot();
    EXPECT_FALSE(isRed(chosen.pixel(0, 0)));
    const QRgb veiled = chosen.pixel(10, 10);
    // The veil lets 63 parts of 255 through, so full red 255 becomes 63. The tolerance of 3 covers
    // rounding in the blend.
    EXPECT_NEAR(qRed(veiled), 255 * 63 / 255, 3);
    EXPECT_EQ(qGreen(veiled), 0);
    const QImage mark(QStringLiteral(":/icons/light-green-check"));
    ASSERT_FALSE(mark.isNull());
    // Compares the centre of the mark, whose right and bottom edges lie 6 pixels inside the
    // button. A mark 20 pixels wide would have its centre at column 72 - 6 - 10 = 56. The mask
    // drops alpha, which may differ between a grabbed image and a loaded one.
    EXPECT_EQ(chosen.pixel(72 - 6 - mark.width() / 2, 79 - 6 - mark.height() / 2) & 0xffffff,
              mark.pixel(mark.width() / 2, mark.height() / 2) & 0xffffff);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&button, &leave);
    // Without the pointer the whole image is identical to the hovered one, so hovering has no
    // effect on a chosen avatar.
    EXPECT_EQ(shot(), chosen);
}

class ProfilePanel : public ProfilePages {
protected:
    void SetUp() override
    {
        ProfilePages::SetUp();
        panel = SharedPtr<launcher::ProfileViewQt>(new launcher::ProfileViewQt(profile, session));
        for (auto& [signal, counter] :
             {std::pair{&panel->SignalEditAvatarClicked, avatarClicked}, std::pair{&panel->SignalNetworkIssue, network},
              std::pair{&panel->SignalServiceUnavailable, unavailable}})
            signal->Subscribe(counter, &Counter::Count);
        panel->CreateWidget(&parent);
    }

    void Key(int key)
    {
        // sendEvent calls the field's handler directly, so the key arrives even though the field
        // has no real keyboard focus offscreen.
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(panel->QuoteEdit(), &press);
    }
    void LeaveField()
    {
        // Stands in for a click elsewhere. The tests also send it after Return or Escape, to
        // imitate the focus loss that comes when the field is hidden.
        QFocusEvent out(QEvent::FocusOut, Qt::MouseFocusReason);
        QApplication::sendEvent(panel->QuoteEdit(), &out);
    }
    // The text as displayed, quotation marks included, unlike the bare text in the quote model and
    // the edit field.
    QString Quote() const { return panel->QuoteLabel()->text(); }
    bool Editing() const { return !panel->QuoteEdit()->isHidden(); }
    // Counts save requests by their log line, so the wording of that message matters here. The
    // count runs over the whole test and never resets.
    int Saves() const
    {
        int n = 0;
        for (const auto& line : log.Lines())
            n += line.text.rfind("Setting quote: ", 0) == 0 ? 1 : 0;
        return n;
    }
    void Prepared()
    {
        SignIn("player1", "secret1");
        panel->PrepareToShow();
        // Waits for the quote only. The avatar's picture may still be on its way when this
        // returns.
        ASSERT_TRUE(SpinUntil([&] { return Quote() == QString::fromUtf8("\u201cReady when you are\u201d"); }, 20000));
    }

    hv::common::testing::LogCapture log;
    SharedPtr<launcher::ProfileViewQt> panel;
    SharedPtr<Counter> avatarClicked{new Counter()}, network{new Counter()}, unavailable{new Counter()};
    launcher::testing::DrainSignalLoopAtEnd drain;
};

TEST_F(ProfilePanel, QuotesShowBetweenQuotationMarksAndNoQuoteInvitesOne)
{
    const struct {
        const char* quote;
        const char* shown;
    } cases[] = {
        {"abc", "\u201c" "abc" "\u201d"},
        {"", "Add one"},
        {"<b>x</b>", "\u201c<b>x</b>\u201d"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(launcher::ProfileViewQt::DisplayText(QString::fromUtf8(c.quote), QStringLiteral("Add one")),
                  QString::fromUtf8(c.shown))
            << c.quote;
    // Text from the service is never markup.
    EXPECT_EQ(panel->QuoteLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(panel->UsernameLabel()->textFormat(), Qt::PlainText);
}

TEST_F(ProfilePanel, CodeAndStyleSheetsFindTheirWidgetsByName)
{
    const struct {
        const char* name;
        const char* kind;
    } named[] = {
        {"myProfileBackground", "QWidget"},
        {"myAvatarImage", "launcher::widgets::ClickableLabel"},
        {"myUsernameLabel", "launcher::widgets::Label"},
        {"myQuoteLabel", "launcher::widgets::Label"},
        {"myQuoteLineEdit", "launcher::widgets::QuoteLineEdit"},
    };
    EXPECT_EQ(panel->Page()->objectName(), QStringLiteral("ProfileView"));
    for (const auto& n : named) {
        const QList<QWidget*> found = panel->Page()->findChildren<QWidget*>(QString::fromLatin1(n.name));
        // Exactly one match: a second widget with the same name would make lookups and style rules
        // ambiguous.
        ASSERT_EQ(found.size(), 1) << n.name;
        // The meta-object reports the actual class with its namespace, so moving or renaming a
        // widget class fails here.
        EXPECT_STREQ(found[0]->metaObject()->className(), n.kind);
    }
    // The test that cuts an overlong stored quote relies on this limit.
    EXPECT_EQ(panel->QuoteEdit()->maxLength(), 25);
    EXPECT_TRUE(panel->QuoteEdit()->isHidden());
    EXPECT_FALSE(QPixmap(QStringLiteral(":/background/profile")).isNull());
}

TEST_F(ProfilePanel, ClicksBeforeTheFirstPreparationDoNothing)
{
    // There has been no sign-in and no PrepareToShow, so the panel has no user data to edit yet.
    panel->QtSlotEditQuote();
    panel->QtSlotEditAvatar();
    ASSERT_TRUE(DrainSignalLoop());
    EXPECT_FALSE(Editing());
    EXPECT_EQ(avatarClicked->n.load(), 0);
}

TEST_F(ProfilePanel, PreparingShowsNameQuoteAndTheAvatarsPicture)
{
    Prepared();
    EXPECT_EQ(panel->UsernameLabel()->text(), QStringLiteral("player1"));
    // The picture comes separately from the quote that Prepared waited for. Once its path is set,
    // the drain below lets the panel handle the change before its picture is checked.
    ASSERT_TRUE(SpinUntil([&] { return !session->GetUserInfo().avatar->image.Get().IsEmpty(); }, 20000));
    ASSERT_TRUE(DrainSignalLoop());
    EXPECT_EQ(panel->AvatarPicture().size(), QSize(45, 52));
    const QImage shown = panel->AvatarPicture().toImage();
    // Scaled to the panel's size in the same way, so the two images can be compared pixel by
    // pixel.
    const QImage unknown = QPixmap(QStringLiteral(":/avatar/unknown"))
                               .scaled(45, 52, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                               .toImage();
    EXPECT_NE(shown, unknown);
    // No avatar shows nobody's picture; a missing file none at all.
    panel->OnAvatarChanged(String());
    EXPECT_EQ(panel->AvatarPicture().toImage(), unknown);
    panel->OnAvatarChanged(String(folder.Path()) + "gone.png");
    EXPECT_TRUE(panel->AvatarPicture().isNull());
    // The same call that did nothing before the first preparation now raises its signal.
    panel->QtSlotEditAvatar();
    ASSERT_TRUE(DrainSignalLoop());
    EXPECT_EQ(avatarClicked->n.load(), 1);
}

TEST_F(ProfilePanel, ReturnSavesAChangedQuoteOnceAndEscapeNeverSaves)
{
    Prepared();
    // This same model is used to the end of the test, both to read what was saved and to plant an
    // overlong quote.
    const SharedPtr<models::QuoteModel> quote = session->GetUserInfo().quote;

    // Escape, and the focus loss of the field going away, save nothing.
    panel->QtSlotEditQuote();
    ASSERT_TRUE(Editing());
    // The field opens with the bare quote, without the marks of the label.
    EXPECT_EQ(panel->QuoteEdit()->text(), QStringLiteral("Ready when you are"));
    panel->QuoteEdit()->setText(QStringLiteral("not meant"));
    Key(Qt::Key_Escape);
    ASSERT_TRUE(SpinUntil([&] { return !Editing(); }));
    // Editing has already ended, so this late focus loss must not be taken as a wish to save "not
    // meant".
    LeaveField();
    ASSERT_TRUE(DrainSignalLoop());
    EXPECT_EQ(quote->quote.Get(), String("Ready when you are"));
    EXPECT_EQ(Saves(), 0);
    EXPECT_FALSE(panel->QuoteLabel()->isHidden());

    // Unchanged: no request.
    panel->QtSlotEditQuote();
    Key(Qt::Key_Return);
    ASSERT_TRUE(SpinUntil([&] { return !Editing(); }));
    LeaveField();
    ASSERT_TRUE(DrainSignalLoop());
    EXPECT_EQ(Saves(), 0);

    // Changed: shown at once, saved once, and the service has it.
    panel->QtSlotEditQuote();
    panel->QuoteEdit()->setText(QStringLiteral("Onwards"));
    Key(Qt::Key_Return);
    ASSERT_TRUE(SpinUntil([&] { return !Editing(); }));
    ASSERT_TRUE(DrainSignalLoop());
    EXPECT_EQ(Quote(), QString::fromUtf8("\u201cOnwards\u201d"));
    // Return has already saved, so the focus loss that follows must not send the quote a second
    // time.
    LeaveField();
    ASSERT_TRUE(DrainSignalLoop());
    EXPECT_EQ(Saves(), 1);
    panel->PrepareToShow();
    ASSERT_TRUE(SpinUntil([&] { return Quote() == QString::fromUtf8("\u201cOnwards\u201d"); }, 20000));

    // A stored quote longer than the field is cut when opened, and saved so.
    quote->quote.Set(String("abcdefghijklmnopqrstuvwxyz1234"));
    panel->QtSlotEditQuote();
    EXPECT_EQ(panel->QuoteEdit()->text(), QStringLiteral("abcdefghijklmnopqrstuvwxy"));
    // Leaving the field saves as Return does. Nothing was typed, but the cut text differs from the
    // stored quote, so it counts as changed and brings the total to 2.
    LeaveField();
    ASSERT_TRUE(DrainSignalLoop());
    EXPECT_EQ(quote->quote.Get(), String("abcdefghijklmnopqrstuvwxy"));
    EXPECT_EQ(Saves(), 2);
}

TEST_F(ProfilePanel, AFailedSaveBringsBackTheOldQuoteAndAsksForTheNotice)
{
    Prepared();
    // Taken before the first case logs out, so both cases check the same model.
    const SharedPtr<models::QuoteModel> quote = session->GetUserInfo().quote;
    const struct {
        const char* what;
        std::function<void()> breakIt;
        SharedPtr<Counter> notice;
    } cases[] = {
        // The service refuses a session that ended.
        {"service", [&] { session->LogOut(); }, unavailable},
        {"connection", [&] { configuration->accountServiceHost = "127.0.0.1:1"; }, network},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The breakages add up: the session stays logged out in the second case. The refused
        // connection still decides the notice, as no answer from the service can arrive.
        c.breakIt();
        panel->QtSlotEditQuote();
        panel->QuoteEdit()->setText(QStringLiteral("Lost words"));
        Key(Qt::Key_Return);
        ASSERT_TRUE(SpinUntil([&] { return c.notice->n.load() == 1; }, 40000));
        // Lets the panel finish handling the failure, so the label is read after the old quote has
        // been put back.
        ASSERT_TRUE(DrainSignalLoop());
        EXPECT_EQ(quote->quote.Get(), String("Ready when you are"));
        EXPECT_EQ(Quote(), QString::fromUtf8("\u201cReady when you are\u201d"));
    }
    // Each case waited for its own counter to reach 1. A total of 2 shows that neither also raised
    // the other's notice.
    EXPECT_EQ(network->n.load() + unavailable->n.load(), 2);
}

} // namespace
