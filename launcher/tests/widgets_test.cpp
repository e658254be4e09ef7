// Sounds, buttons and links of the launcher's pages (offscreen).

#include <gtest/gtest.h>

#include <QApplication>
#include <QDesktopServices>
#include <QFontMetrics>
#include <QFrame>
#include <QImage>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QSignalSpy>
#include <QUrl>

#include <set>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <QKeyEvent>

#include "hv/common/ServiceLocator.h"
#include "launcher/ViewFactories.h"
#include "launcher/controllers/Configuration.h"
#include "launcher/utils/QtSoundPlayer.h"
#include "launcher/utils/Sound.h"
#include "launcher/widgets/ActionWidget.h"
#include "launcher/widgets/Banner.h"
#include "launcher/widgets/Buttons.h"
#include "launcher/widgets/Labels.h"
#include "launcher/widgets/LinkButton.h"
#include "qt_test_app.h"
#include "random_markup.h"
#include "url_recorder.h"
#include "temp_folder.h"

namespace {

using hv::common::ServiceLocator;
using launcher::testing::UrlRecorder;
using launcher::utils::Sound;

// The program loads the sounds' library after its first window; these
// tests have it from the start, so that the shared service plays for real.
const bool kSoundsRegistered = (QelRegisterSounds(), true);

// The base of all tests here: it prepares the application and the view factories once per suite
// and switches sound on before each test. The helpers reach the same configuration and sound
// service that the widgets use, so a test can flip the switch or count sounds without touching the
// widget. Events are sent straight to a widget and handled before the call returns, whereas
// signals of the common library arrive on another thread and need a bounded wait.
class Widgets : public ::testing::Test {
protected:
    // The application has to exist before the first widget is made. The suite derived for the
    // banner inherits this function, so it can run more than once in one process.
    static void SetUpTestSuite()
    {
        launcher::testing::EnsureTestApplication();
        launcher::RegisterViewFactories();
    }

    // The configuration is one shared object, so a test that switched sound off would otherwise
    // silence those after it.
    void SetUp() override { Configuration().soundEnabled = true; }

    static launcher::controllers::Configuration& Configuration()
    {
        return *ServiceLocator::Get<launcher::controllers::Configuration>();
    }
    // The count belongs to the shared service and keeps growing through the whole run, so tests
    // compare it with a value taken just before and never with a fixed number.
    static uint32_t Played() { return ServiceLocator::Get<Sound>()->PlayedCount(); }

    // Sends a press without a release, at a point one pixel inside the widget. That tells widgets
    // that act on the press from those that wait for the release.
    static void Press(QWidget& widget, Qt::MouseButton button)
    {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(1, 1), widget.mapToGlobal(QPointF(1, 1)), button,
                          button, Qt::NoModifier);
        QApplication::sendEvent(&widget, &press);
    }
};

TEST_F(Widgets, SoundsPlayOnlyWhileSwitchedOnAndOnlyForKnownEvents)
{
    Sound& sound = *ServiceLocator::Get<Sound>();
    EXPECT_EQ(ServiceLocator::Get<Sound>().Get(), &sound);  // one shared service
    struct Case {
        Sound::EventSound event;
        const char* file;
    };
    // The five events that have a sound. The value 2 is not among them and serves below as the
    // unknown event.
    const Case known[] = {
        {Sound::GenericClick, "data/resources/generic_click.wav"},
        {Sound::OverlayClose, "data/resources/overlay_close.wav"},
        {Sound::BuyReward, "data/resources/buy_reward.wav"},
        {Sound::RegistrationComplete, "data/resources/registration_complete.wav"},
        {Sound::RewardsSelectProduct, "data/resources/rewards_select_product.wav"},
    };
    ASSERT_TRUE(kSoundsRegistered);
    EXPECT_TRUE(sound.HasPlayer());
    for (const Case& c : known) {
        EXPECT_STREQ(Sound::FileOf(c.event), c.file);
        EXPECT_TRUE(sound.PlayEvent(c.event)) << c.file;
    }
    // An unknown value is answered with false and does not fall back to some other sound.
    EXPECT_FALSE(sound.PlayEvent(static_cast<Sound::EventSound>(2)));

    // The switch is read at every call.
    Configuration().soundEnabled = false;
    // Read after switching off, so the check below shows that a refused call leaves the counter
    // alone as well.
    const uint32_t before = Played();
    for (const Case& c : known)
        EXPECT_FALSE(sound.PlayEvent(c.event));
    EXPECT_EQ(Played(), before);
    Configuration().soundEnabled = true;
    // Switching back on is enough to be heard again; the service needs no new player.
    EXPECT_TRUE(sound.PlayEvent(Sound::GenericClick));
}

// What a player was told, for a service made before the player's library.
struct HeardSounds : launcher::utils::SoundPlayer {
    // Keeps event and file as a pair in the order of loading, so the test can tell which file came
    // first.
    void Load(int32_t event, const QString& file) override { loaded.emplace_back(event, file.toStdString()); }
    void Play(int32_t event) override { played.push_back(event); }
    // The player is made inside Sound, so this pointer is the test's only way to reach it. It
    // holds the one made last.
    static inline HeardSounds* made = nullptr;
    // The assignment is also the return value: the same object is noted for the test and handed to
    // Sound. It is static so that it can be passed as a plain function pointer.
    static launcher::utils::SoundPlayer* Make() { return made = new HeardSounds(); }
    std::vector<std::pair<int32_t, std::string>> loaded;
    std::vector<int32_t> played;
};

// A click before the library is there counts and is silent; the first one
// after it makes the player, with every event's file, and is heard.
TEST_F(Widgets, SoundsMadeBeforeThePlayersLibraryAreHeardOnceItIsLoaded)
{
    // Takes away the maker that was registered at start-up, which puts this test in the state
    // before the library is loaded.
    Sound::SetPlayerMaker(nullptr);
    // A separate service and not the shared one, which may already have its player from another
    // test.
    Sound sound(ServiceLocator::Get<launcher::controllers::Configuration>());
    EXPECT_FALSE(sound.HasPlayer());
    EXPECT_TRUE(sound.PlayEvent(Sound::GenericClick));
    EXPECT_EQ(sound.PlayedCount(), 1u);
    Sound::SetPlayerMaker(&HeardSounds::Make);
    // The unknown event does not count even with a maker set: PlayedCount below is 2, one for the
    // silent click and one for OverlayClose.
    EXPECT_FALSE(sound.PlayEvent(static_cast<Sound::EventSound>(2)));
    EXPECT_TRUE(sound.PlayEvent(Sound::OverlayClose));
    // Puts the real maker back for the tests that follow, before the first ASSERT below could
    // leave this one. The sound made above keeps the player it already has.
    QelRegisterSounds();
    ASSERT_TRUE(sound.HasPlayer());
    // The test takes ownership of the player here, so Sound must not delete it.
    const std::unique_ptr<HeardSounds> heard(HeardSounds::made);
    ASSERT_EQ(heard->loaded.size(), 5u);
    EXPECT_EQ(heard->loaded[0].first, Sound::GenericClick);
    // Only the end is compared, because the folder in front depends on where the program lies.
    EXPECT_TRUE(heard->loaded[0].second.ends_with("/data/resources/generic_click.wav")) << heard->loaded[0].second;
    // The click made before there was a player is not played late: OverlayClose is the first thing
    // heard.
    EXPECT_EQ(heard->played, std::vector<int32_t>{Sound::OverlayClose});
    EXPECT_EQ(sound.PlayedCount(), 2u);
    EXPECT_TRUE(sound.PlayEvent(Sound::BuyReward));
    EXPECT_EQ(heard->played, (std::vector<int32_t>{Sound::OverlayClose, Sound::BuyReward}));
}

TEST_F(Widgets, PushButtonClicksAudiblyUnlessToldNotTo)
{
    launcher::widgets::PushButton button;
    int clicks = 0;
    QObject::connect(&button, &QPushButton::clicked, [&] { ++clicks; });
    uint32_t before = Played();
    button.click();
    EXPECT_EQ(Played(), before + 1);
    button.SetPlayClickSound(false);
    // Taken again, because the first click has already raised the counter by one.
    before = Played();
    button.click();
    EXPECT_EQ(Played(), before);
    // The setting silences the sound only; the silent click is still announced.
    EXPECT_EQ(clicks, 2);
}

TEST_F(Widgets, TabButtonClicksOnPressOnlyWhileUnchecked)
{
    launcher::widgets::TabButton tab;
    // A tool button is not checkable by default, and without this the later setChecked(true) would
    // have no effect.
    tab.setCheckable(true);
    std::vector<bool> emitted;
    QObject::connect(&tab, &QToolButton::clicked, [&](bool checked) { emitted.push_back(checked); });
    uint32_t before = Played();
    // No release follows, so the signal recorded here must come from the press itself.
    Press(tab, Qt::LeftButton);
    EXPECT_EQ(emitted, std::vector<bool>{false});
    EXPECT_EQ(Played(), before + 1);
    EXPECT_FALSE(tab.isChecked());  // the page checks it, not the tab

    tab.setChecked(true);
    before = Played();
    Press(tab, Qt::LeftButton);
    // Still one entry: the tab that is already chosen neither announces a press nor sounds.
    EXPECT_EQ(emitted.size(), 1u);
    EXPECT_EQ(Played(), before);
}

TEST_F(Widgets, CheckBoxSoundsAlsoWhenCodeChangesIt)
{
    launcher::widgets::CheckBox box;
    box.setChecked(true);
    // Taken after the first change, which may sound too, so that just the unchecking is counted.
    const uint32_t before = Played();
    box.setChecked(false);
    EXPECT_EQ(Played(), before + 1);
}

TEST_F(Widgets, OnlyWebAddressesCountAsLinks)
{
    struct Case {
        const char* url;
        bool web;
    };
    const Case cases[] = {
        {"http://example.org/news", true},
        {"HTTPS://example.org/", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"ftp://example.org/file", false},
        {"http:///no-host", false},
        {"mailto:someone@example.org", false},
        {"", false},
        {"steam://run/1", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(launcher::utils::IsWebLink(QUrl(QString::fromLatin1(c.url))), c.web) << c.url;
}

TEST_F(Widgets, LinkButtonSoundsAndOpensOnlyWebLinks)
{
    UrlRecorder recorder;
    // The file and javascript schemes get the recorder too, so a link that was wrongly opened
    // would show up in the list instead of reaching the desktop.
    for (const char* scheme : {"http", "https", "file", "javascript"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &recorder, "Open");

    launcher::widgets::LinkButton button;
    button.SetText(QStringLiteral("News"));
    EXPECT_EQ(button.Scheme(), launcher::widgets::LinkButton::Plain);
    uint32_t before = Played();
    button.click();  // no link: a sound, nothing opened
    EXPECT_EQ(Played(), before + 1);
    EXPECT_TRUE(recorder.opened.empty());

    button.SetLink(QStringLiteral("file:///etc/passwd"));
    // The scheme follows from a link being set, not from its kind: this one looks like a web link,
    // yet the click below opens nothing.
    EXPECT_EQ(button.Scheme(), launcher::widgets::LinkButton::WebLink);
    button.click();
    EXPECT_TRUE(recorder.opened.empty());

    button.SetLink(QStringLiteral("https://example.org/news"));
    button.click();
    // ASSERT and not EXPECT, because the next line reads the first element.
    ASSERT_EQ(recorder.opened.size(), 1u);
    EXPECT_EQ(recorder.opened[0], QUrl(QStringLiteral("https://example.org/news")));

    // The handlers hold for the whole process, so they are taken away again for the tests that
    // follow.
    for (const char* scheme : {"http", "https", "file", "javascript"})
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
}

// The arrow tells that a click opens the browser: an action inside the
// launcher has none, and no room kept for it.
TEST_F(Widgets, OnlyLinksThatOpenTheBrowserCarryTheLinkIcon)
{
    const struct {
        const char* name;
        const char* link;  // null: none set
        // Chooses SetLocalLink instead of SetLink. The file address is given through it, and the
        // icon is expected as for a web link.
        bool local;
        // Gives the button its command look without any link; the look alone must not bring the
        // icon.
        bool command;
        bool icon;
    } cases[] = {
        {"an action", nullptr, false, false, false},
        {"a command", nullptr, false, true, false},
        {"a web link", "https://example.org/help", false, false, true},
        {"a page of our own", "file:///tmp/help.html", true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        launcher::widgets::LinkButton button;
        button.SetText(QStringLiteral("Settings"));
        if (c.command)
            button.SetCommandStyle();
        if (c.link != nullptr && c.local)
            button.SetLocalLink(QString::fromLatin1(c.link));
        else if (c.link != nullptr)
            button.SetLink(QString::fromLatin1(c.link));
        button.show();
        EXPECT_EQ(button.ShowsLinkIcon(), c.icon);
        // Has to match the font the button draws with, since the expected width is worked out from
        // it.
        QFont font(QStringLiteral("Arial"));
        font.setPixelSize(10);
        // The width of the text plus 4. With a text of 40 pixels and an icon of 8, say, the button
        // is expected to be 44 wide without a link and 52 with one.
        const int text = QFontMetrics(font).horizontalAdvance(QStringLiteral("Settings")) + 4;
        const QImage icon(QStringLiteral(":/icons/link-white"));
        // A missing resource would have the width 0, and the sum below would then no longer tell a
        // button with an icon from one without.
        ASSERT_FALSE(icon.isNull());
        EXPECT_EQ(button.width(), text + (c.icon ? icon.width() : 0));
        // The icon's place at the right end: tinted pixels only with a link.
        const QImage shot = button.grab().toImage();
        // Counts the pixels right of the text that have exactly the button's colour. Without a
        // link the button ends where the text does, so the inner loop has no column to visit and
        // the count stays 0.
        int tinted = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = text; x < shot.width(); ++x)
                tinted += shot.pixelColor(x, y) == button.CurrentColour() ? 1 : 0;
        EXPECT_EQ(tinted > 0, c.icon) << tinted;
    }
}

// The units, balance and news signs are drawn shapes on a clear ground, not
// filled squares: their corners are clear and a mark stands on each.
TEST_F(Widgets, TheUnitsAndNewsSignsAreDrawnShapes)
{
    for (const char* name : {":/icons/tarvounits", ":/icons/tarvounits_15", ":/icons/tarvounits_15a",
                             ":/icons/tarvounits_15_grey", ":/misc/rewards_plus", ":/newssymbols/news",
                             ":/newssymbols/sticky", ":/newssymbols/twitter"}) {
        SCOPED_TRACE(name);
        // Brings all signs to one format with an alpha channel. An image without transparency
        // comes out opaque and fails at its corners.
        const QImage image = QImage(QString::fromLatin1(name)).convertToFormat(QImage::Format_ARGB32);
        ASSERT_FALSE(image.isNull());
        // The last valid column and row; pixel() must not be asked for width or height itself.
        const int right = image.width() - 1, bottom = image.height() - 1;
        for (const QPoint corner : {QPoint(0, 0), QPoint(right, 0), QPoint(0, bottom), QPoint(right, bottom)})
            EXPECT_EQ(qAlpha(image.pixel(corner)), 0) << corner.x() << "," << corner.y();
        // Collects the distinct values of all pixels that are not fully clear. Alpha is part of
        // the value, so a soft edge counts as another ink, while a shape in one flat value gives a
        // single entry and fails.
        std::set<QRgb> inks;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y)) != 0)
                    inks.insert(image.pixel(x, y));
        EXPECT_GE(inks.size(), 2u);
    }
}

TEST_F(Widgets, LinkButtonTakesTheHoverColourOfItsSchemeAndDropsItWhenDisabled)
{
    launcher::widgets::LinkButton button;
    button.SetText(QStringLiteral("Play"));
    button.SetCommandStyle();
    button.show();
    EXPECT_EQ(button.CurrentColour(), QColor(110, 178, 192));
    // A made-up enter event, so the result does not depend on where the real pointer is. The three
    // points are the local, the window and the global position.
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QApplication::sendEvent(&button, &enter);
    EXPECT_EQ(button.CurrentColour(), QColor(98, 226, 241));
    // Disabled while still hovered and without a leave event, so the button has to drop the hover
    // state by itself.
    button.setEnabled(false);
    EXPECT_FALSE(button.IsHovered());
    // Wide enough for the icon, the text and the margin.
    EXPECT_GT(button.minimumWidth(), 4);
    // Equal limits mean a fixed width, so a layout cannot stretch the button beyond its text.
    EXPECT_EQ(button.minimumWidth(), button.maximumWidth());
}

TEST_F(Widgets, LoadingRingTurnsThroughSixteenFramesUntilStopped)
{
    launcher::widgets::LoadingLabel ring;
    ring.resize(24, 24);
    ring.show();  // a hidden widget gets its resize event when shown
    const QPropertyAnimation* turn = ring.Animation();
    EXPECT_EQ(turn->state(), QAbstractAnimation::Running);
    // In Qt a loop count of -1 means that the animation repeats until it is stopped.
    EXPECT_EQ(turn->loopCount(), -1);
    EXPECT_EQ(turn->duration(), 1040);
    // The animated value is a frame index, so sixteen frames end at 15.
    EXPECT_EQ(turn->endValue().toInt(), 15);
    for (int i = 0; i < launcher::widgets::LoadingLabel::kFrameCount; ++i) {
        EXPECT_FALSE(ring.Frame(i).isNull()) << i;
        // The frames have the size of the ring, which was set to 24 by 24 above.
        EXPECT_EQ(ring.Frame(i).size(), QSize(24, 24));
    }
    ring.Stop();
    EXPECT_EQ(turn->state(), QAbstractAnimation::Stopped);
    ring.Start();
    EXPECT_EQ(turn->state(), QAbstractAnimation::Running);
    // No events are processed between setting and reading, so the running animation has no tick in
    // which to change the value.
    ring.SetOffset(7);
    EXPECT_EQ(ring.Offset(), 7);
}

// The frames are read once for every ring and scaled when asked for: each
// must match reading its file and scaling it there and then, at the edge
// sizes and at random ones, for two rings at once and after a resize.
TEST_F(Widgets, LoadingRingFramesMatchTheirFilesScaledToTheRing)
{
    std::vector<QSize> sizes = {{0, 0}, {1, 1}, {32, 32}, {24, 24}, {1, 64}, {64, 1}, {33, 31}, {200, 120}};
    // A fixed seed, so a failure comes back with the same sizes on the next run.
    std::mt19937 random(25);
    std::uniform_int_distribution<int> side(1, 96);
    for (int i = 0; i < 8; ++i)
        sizes.emplace_back(side(random), side(random));
    launcher::widgets::LoadingLabel first;
    launcher::widgets::LoadingLabel second;
    for (size_t s = 0; s < sizes.size(); ++s) {
        first.resize(sizes[s]);
        // Walks the list from its end while the first ring walks from its start: at s = 0 the
        // first ring gets the first size and the second ring the last one. A scaled frame kept for
        // one ring and wrongly given to the other would be noticed.
        second.resize(sizes[sizes.size() - 1 - s]);
        for (int i = 0; i < launcher::widgets::LoadingLabel::kFrameCount; ++i) {
            // The files count from 1 and have two digits: index 0 reads ring_01, index 9 reads
            // ring_10.
            const QPixmap file(QStringLiteral(":/progress-ring/ring_%1").arg(i + 1, 2, 10, QLatin1Char('0')));
            ASSERT_FALSE(file.isNull()) << i;
            for (const launcher::widgets::LoadingLabel* ring : {&first, &second}) {
                // The same steps done by hand: fast scaling without keeping the proportions. It
                // picks existing pixels and does not blend, so the two images can be compared for
                // equality.
                const QImage expected =
                    file.scaled(ring->size(), Qt::IgnoreAspectRatio, Qt::FastTransformation).toImage();
                const QImage frame = ring->Frame(i).toImage();
                EXPECT_EQ(frame.size(), expected.size()) << i << " at " << ring->width() << "x" << ring->height();
                EXPECT_TRUE(frame == expected) << i << " at " << ring->width() << "x" << ring->height();
            }
        }
    }
}

TEST_F(Widgets, ClickableLabelsAndImagesTellOnlyWhileEnabled)
{
    int labelClicks = 0, imageClicks = 0, closeClicks = 0;
    launcher::widgets::ClickableLabel label;
    label.resize(20, 20);
    QObject::connect(&label, &launcher::widgets::ClickableLabel::clicked, [&] { ++labelClicks; });
    // Of the three presses here one counts: the right button is ignored, and so is the left one
    // once the label is disabled.
    Press(label, Qt::LeftButton);
    Press(label, Qt::RightButton);
    label.setEnabled(false);
    Press(label, Qt::LeftButton);
    EXPECT_EQ(labelClicks, 1);

    launcher::widgets::Image image;
    image.resize(20, 20);
    QObject::connect(&image, &launcher::widgets::Image::clicked, [&] { ++imageClicks; });
    // The image is 20 wide, so 19 is its last column, while 20 and -1 lie just outside on either
    // side.
    for (const QPointF at : {QPointF(19, 19), QPointF(20, 5), QPointF(-1, 5)}) {
        // The image acts on the release, and the right button is good enough. No button is listed
        // as held, because the released one no longer is.
        QMouseEvent release(QEvent::MouseButtonRelease, at, image.mapToGlobal(at), Qt::RightButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(&image, &release);
    }
    EXPECT_EQ(imageClicks, 1);  // only the release inside

    launcher::widgets::AlertCloseButton close;
    close.SetText(QStringLiteral("Close"));
    // SetText adds the icon as markup behind the text, so text() gives back more than was set.
    EXPECT_TRUE(close.text().endsWith(QStringLiteral("<img src=\":/icons/alert-close\"/>")));
    QObject::connect(&close, &launcher::widgets::AlertCloseButton::clicked, [&] { ++closeClicks; });
    const uint32_t before = Played();
    // Unlike the label above, the close button takes the middle button as well, and it sounds.
    Press(close, Qt::MiddleButton);
    EXPECT_EQ(closeClicks, 1);
    EXPECT_EQ(Played(), before + 1);
}

// Counts the two outcomes of an edit. Both counters are atomic because the signal thread raises
// them while the test polls.
struct EditOutcome : hv::common::IntrusivePtrBase<EditOutcome> {
    std::atomic<int> cancelled{0};
    std::atomic<int> committed{0};
    void OnCancelled() { ++cancelled; }
    void OnCommitted() { ++committed; }
};

TEST_F(Widgets, QuoteEditCancelsOnEscapeAndCommitsOnReturnOrLeaving)
{
    launcher::widgets::QuoteLineEdit edit;
    hv::common::SharedPtr<EditOutcome> outcome(new EditOutcome());
    edit.cancelled.Subscribe(outcome, &EditOutcome::OnCancelled);
    edit.committed.Subscribe(outcome, &EditOutcome::OnCommitted);
    edit.setText(QStringLiteral("quote"));

    // Three events in a row: Escape has to cancel once, Return and the loss of focus have to
    // commit once each. Leaving after Return commits again, hence the two commits expected below.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&edit, &escape);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(&edit, &enter);
    QFocusEvent leave(QEvent::FocusOut, Qt::MouseFocusReason);
    QApplication::sendEvent(&edit, &leave);

    // The common library's signals deliver on their own thread.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Waits for the lowest acceptable counts and gives up after five seconds, so a lost signal
    // ends in a failed check and not in a hang.
    while ((outcome->cancelled < 1 || outcome->committed < 2) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(outcome->cancelled.load(), 1);
    EXPECT_EQ(outcome->committed.load(), 2);
    // The edit only announces the cancel and leaves its text alone; putting an old text back is up
    // to the listener.
    EXPECT_EQ(edit.text(), QStringLiteral("quote"));
}

// --- Suggested names

// Signals are delivered on the common library's signal thread.
class SuggestionProbe : public hv::common::IntrusivePtrBase<SuggestionProbe> {
public:
    // Runs on the signal thread, so the list is changed under the lock.
    void Clicked(hv::common::String name)
    {
        std::lock_guard<std::mutex> lock(mutex);
        names.push_back(name.ToStdString());
    }
    // Waits until at least count names have come or five seconds have passed, and returns a copy
    // made under the lock. After the time limit it returns what there is, so the caller's
    // comparison fails with the real content.
    std::vector<std::string> Names(size_t count)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (names.size() >= count || std::chrono::steady_clock::now() > end)
                    return names;
            }
            // Sleeps outside the inner block, where the lock is already released; otherwise
            // Clicked could hardly get in to add a name.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

private:
    // Guards names, which is written by the signal thread and read by the test.
    std::mutex mutex;
    std::vector<std::string> names;
};

TEST_F(Widgets, NameSuggestionAnnouncesTheSuggestionItHoldsWhenClicked)
{
    launcher::widgets::NameSuggestionButton button;
    button.SetText(QStringLiteral("harbour_fox"));
    const hv::common::SharedPtr<SuggestionProbe> probe(new SuggestionProbe());
    button.suggestionClicked.Subscribe(probe, &SuggestionProbe::Clicked);
    // The suggestion is held apart from the label text, and the signal carries the suggestion.
    button.SetSuggestion(hv::common::String("harbour_fox"));
    const uint32_t before = Played();
    button.click();
    // Changed straight after the first click, perhaps before its signal is delivered. The first
    // name must still arrive unchanged, so it has to be fixed at the moment of the click. The
    // label text stays "harbour_fox", yet the second click tells "harbour_fox2".
    button.SetSuggestion(hv::common::String("harbour_fox2"));
    button.click();
    EXPECT_EQ(probe->Names(2), (std::vector<std::string>{"harbour_fox", "harbour_fox2"}));
    // Both clicks sound, whatever the suggestion is.
    EXPECT_EQ(Played(), before + 2);
    // Exactly as wide as its text, so the three suggestions line up.
    EXPECT_EQ(button.minimumWidth(), button.maximumWidth());
    EXPECT_GT(button.minimumWidth(), 20);
    EXPECT_EQ(button.CurrentColour(), QColor(3, 111, 146));
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QApplication::sendEvent(&button, &enter);
    EXPECT_EQ(button.CurrentColour(), QColor(55, 179, 194));
}

// --- Banner carousel

class BannerTest : public Widgets {
protected:
    // Adds an image of that width (20 high) that links to "link<number>".
    void Add(launcher::widgets::Banner& banner, int width, int number)
    {
        const QString path = QString::fromStdString(folder.Path() + std::to_string(number) + ".png");
        QImage image(width, 20, QImage::Format_RGB32);
        // A new QImage holds undefined pixels until it is filled.
        image.fill(Qt::red);
        // Works here because the function returns void. A failure leaves this helper only, and the
        // calling test goes on.
        ASSERT_TRUE(image.save(path));
        banner.AddImage(path, QStringLiteral("link%1").arg(number));
    }

    // 50, 70 and 30 pixels wide, 10 apart, two at a time.
    void AddThreeShownInPairs(launcher::widgets::Banner& banner)
    {
        // 300 pixels leave room for more than the two visible images, which the click test uses to
        // reach the ones behind them.
        banner.resize(300, 20);
        banner.SetVisibleCount(2);
        banner.SetSpacing(10);
        Add(banner, 50, 1);
        Add(banner, 70, 2);
        Add(banner, 30, 3);
    }

    // The link a left release at x tells, empty for none.
    static QString ClickAt(launcher::widgets::Banner& banner, int x, Qt::MouseButton button = Qt::LeftButton)
    {
        // A new spy for each click, so an earlier signal cannot be mistaken for the answer to this
        // one.
        QSignalSpy spy(&banner, &launcher::widgets::Banner::clicked);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(x, 5), banner.mapToGlobal(QPointF(x, 5)), button,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&banner, &release);
        return spy.isEmpty() ? QString() : spy.takeFirst().at(0).toString();
    }

    // Runs one step to its end as the timer and the animation would.
    static void Step(launcher::widgets::Banner& banner)
    {
        // Calls the timer's slot directly instead of waiting ten seconds for the timer.
        banner.QtSlotChangePixmapTimeout();
        // A step that is held or has nothing to move starts no slide, so there is none to finish.
        if (banner.Slide()->state() == QAbstractAnimation::Running) {
            // Jumping to the full duration ends the animation at once, without an event loop.
            banner.Slide()->setCurrentTime(banner.Slide()->duration());
        }
    }

    // Belongs to the fixture, so every test has a folder of its own and can number its images from
    // 1 again.
    hv::common::testing::TempFolder folder;
};

TEST_F(BannerTest, OneImageDoesNotTurnAndBothCopiesTellItsLink)
{
    launcher::widgets::Banner banner;
    banner.resize(200, 20);
    // Ten seconds between steps, in the milliseconds that QTimer counts in. The timer runs even
    // before there is an image.
    EXPECT_EQ(banner.StepTimer().interval(), 10000);
    EXPECT_TRUE(banner.StepTimer().isActive());
    EXPECT_EQ(banner.sizeHint(), QSize(0, 0));
    Add(banner, 60, 1);
    EXPECT_EQ(banner.sizeHint(), QSize(60, 20));
    // With one image there is nothing to turn to: the index stays and no slide starts.
    Step(banner);
    EXPECT_EQ(banner.CurrentIndex(), 0);
    EXPECT_NE(banner.Slide()->state(), QAbstractAnimation::Running);
    // The offset is refused as well, so a lone image cannot be pushed out of its place.
    banner.SetXOffset(-30);
    EXPECT_EQ(banner.XOffset(), 0);
    EXPECT_EQ(ClickAt(banner, 10), QStringLiteral("link1"));
    // The image is 60 wide and laid out twice, so 10 falls in the first copy, 70 in the second,
    // and 130 lies behind both.
    EXPECT_EQ(ClickAt(banner, 70), QStringLiteral("link1"));
    EXPECT_EQ(ClickAt(banner, 130), QString());
}

TEST_F(BannerTest, StepsMoveByTheVisibleCountAroundTheList)
{
    launcher::widgets::Banner banner;
    AddThreeShownInPairs(banner);
    // The two visible images with the gap between them make 130; no gap is counted at the end.
    EXPECT_EQ(banner.sizeHint(), QSize(50 + 10 + 70, 20));
    const struct {
        // The index of the leftmost image after the step. Two images are passed at a time in a
        // list of three: from 0 to 2, then 2 + 2 = 4 wraps round to 1, then 1 + 2 = 3 wraps to 0.
        int index;
        // The widths of the two images that leave, each with its gap. From index 0 these are 50
        // and 70, together 140; from index 2 they are 30 and 50, together 100; from index 1 they
        // are 70 and 30, together 120.
        int slideDistance;
    } steps[] = {{2, 50 + 10 + 70 + 10}, {1, 30 + 10 + 50 + 10}, {0, 70 + 10 + 30 + 10}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.index);
        // Step() is not used here, because the end value has to be read before the slide is over.
        banner.QtSlotChangePixmapTimeout();
        // Negative, because the images move to the left.
        EXPECT_EQ(banner.Slide()->endValue().toInt(), -step.slideDistance);
        EXPECT_EQ(banner.Slide()->duration(), 1000);
        banner.Slide()->setCurrentTime(1000);
        EXPECT_EQ(banner.CurrentIndex(), step.index);
        // Once the index has moved on, the offset is back at 0; if it stayed, the new images would
        // be drawn shifted by the distance just covered.
        EXPECT_EQ(banner.XOffset(), 0);
    }
}

TEST_F(BannerTest, ClicksCountTheGapAfterAnImageAndOnlyLeftReleasesInside)
{
    launcher::widgets::Banner banner;
    AddThreeShownInPairs(banner);
    const struct {
        // The areas follow from the widths with their gaps: 0 to 59 for the first image, 60 to 139
        // for the second, 140 to 179 for the third, and from 180 the first again. 299 lies behind
        // the last image drawn, while 300 and -1 lie outside the banner.
        int x;
        Qt::MouseButton button;
        const char* link;
    } clicks[] = {
        {0, Qt::LeftButton, "link1"},   {59, Qt::LeftButton, "link1"}, {60, Qt::LeftButton, "link2"},
        {139, Qt::LeftButton, "link2"}, {140, Qt::LeftButton, "link3"}, {180, Qt::LeftButton, "link1"},
        {299, Qt::LeftButton, ""},      {300, Qt::LeftButton, ""},     {-1, Qt::LeftButton, ""},
        {10, Qt::RightButton, ""},
    };
    for (const auto& c : clicks) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(ClickAt(banner, c.x, c.button), QString::fromLatin1(c.link));
    }
    // A press alone tells nothing.
    QSignalSpy spy(&banner, &launcher::widgets::Banner::clicked);
    // The same kind of spot that answers to a release, so it is the missing release that keeps the
    // banner quiet.
    Press(banner, Qt::LeftButton);
    EXPECT_TRUE(spy.isEmpty());
}

TEST_F(BannerTest, ThePointerOnTheBannerHoldsTheNextStep)
{
    launcher::widgets::Banner banner;
    banner.resize(100, 20);
    Add(banner, 50, 1);
    Add(banner, 50, 2);
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QApplication::sendEvent(&banner, &enter);
    EXPECT_EQ(banner.cursor().shape(), Qt::PointingHandCursor);
    // While the pointer is on the banner the tick starts no slide, so Step() finds nothing to
    // finish and the index stays.
    Step(banner);
    EXPECT_EQ(banner.CurrentIndex(), 0);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&banner, &leave);
    // The same call now moves on, which shows that it was the pointer that held the step and that
    // leaving lets it go.
    Step(banner);
    EXPECT_EQ(banner.CurrentIndex(), 1);
    // Emptied, it ignores the ticks and draws from the start again.
    banner.Clear();
    EXPECT_EQ(banner.CurrentIndex(), 0);
    Step(banner);
    EXPECT_EQ(banner.CurrentIndex(), 0);
    // An empty banner has no image under the pointer, and the click is answered with nothing
    // instead of an old link.
    EXPECT_EQ(ClickAt(banner, 10), QString());
}

// --- Action lines

// The document measure gives the height the label itself gives for the
// same text and width, under every setting of the label that adds to it;
// a text it says fits never widens the label.
TEST_F(Widgets, RichLabelMeasureIsTheLabelsOwnHeightForWidth)
{
    const struct {
        const char* name;
        // Given both to the measure and to the label's heightForWidth, so the two answer the same
        // question.
        int width;
        int margin;
        // -1 leaves the indent to QLabel.
        int indent;
        bool framed;
        Qt::Alignment align;
        QMargins contents;
        // 0 sets no lower limit. With 60 the label's own answer can exceed what a short text
        // needs, and the measure has to agree.
        int minimumHeight;
        const char* sheet;
    } cases[] = {
        {"plain", 180, 0, -1, false, Qt::AlignLeft | Qt::AlignTop, QMargins(), 0, ""},
        {"sheet font", 226, 0, -1, false, Qt::AlignLeft | Qt::AlignTop, QMargins(), 0,
         "font-size: 11px; color: white; font-weight: bold;"},
        {"narrow", 40, 0, -1, false, Qt::AlignLeft, QMargins(), 0, ""},
        {"margin and indent", 200, 3, 7, false, Qt::AlignLeft | Qt::AlignTop, QMargins(), 0, ""},
        {"framed", 200, 1, -1, true, Qt::AlignRight | Qt::AlignBottom, QMargins(), 0, ""},
        {"contents margins", 150, 0, -1, false, Qt::AlignHCenter, QMargins(2, 5, 4, 3), 0, ""},
        {"minimum height", 150, 0, -1, false, Qt::AlignLeft, QMargins(), 60, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFrame parent;
        auto* label = new QLabel(&parent);
        label->setTextFormat(Qt::RichText);
        label->setWordWrap(true);
        label->setMargin(c.margin);
        label->setIndent(c.indent);
        if (c.framed)
            label->setFrameStyle(QFrame::Box | QFrame::Plain);
        label->setAlignment(c.align);
        label->setContentsMargins(c.contents);
        label->setMinimumHeight(c.minimumHeight);
        label->setStyleSheet(QLatin1String(c.sheet));
        // A label that never had a text has no height for a width.
        label->setText(QStringLiteral("x"));
        // The label is never shown, so the style sheet has to be applied by hand; otherwise the
        // measure could read the font from before it.
        label->ensurePolished();
        // Made after all the settings above, and used for all the texts of this case.
        launcher::widgets::RichLabelMeasure measure(*label, c.width);
        std::vector<QString> texts = launcher::testing::RandomMarkup(unsigned(c.width), 60);
        texts.insert(texts.end(), {QString(), QStringLiteral(" "), QStringLiteral("<p></p><p></p>"),
                                   QStringLiteral("line<br><br>after"), QString(120, QLatin1Char('W'))});
        // Plain lines, measured without a document when they fit: short,
        // accented, spaced, in another script, and words up to and past
        // the width, where a line breaks in two.
        texts.insert(texts.end(), {QStringLiteral("News item 7"), QStringLiteral("x"),
                                   QString::fromUtf8("R\u00e9serv\u00e9 \u00e0 tous"),
                                   QStringLiteral("  two  spaces "), QString::fromUtf8("\u4e2d\u6587\u6807\u9898"),
                                   QString::fromUtf8("Gr\u00fc\u00dfe\u00ad und mehr"), QStringLiteral("tab\tand")});
        // Grows by one word at a time, so in every case there is a length at which the text stops
        // fitting on one line.
        for (int n = 1; n <= 40; ++n)
            texts.push_back(QStringLiteral("Wi ").repeated(n).trimmed());
        for (const QString& text : texts) {
            SCOPED_TRACE(text.toStdString());
            // Measured before the label gets the text. The label still holds the previous one, so
            // the height can come only from the argument.
            const int height = measure.HeightFor(text);
            // Read straight away, because it speaks of the text measured last.
            const bool fits = measure.Fits();
            label->setText(text);
            EXPECT_EQ(height, label->heightForWidth(c.width));
            // Checked in one direction only: a text said to fit must not widen the label, while
            // nothing is asked of a text said not to fit.
            if (fits) {
                EXPECT_LE(label->minimumSizeHint().width(), c.width);
            }
        }
        // Words wider than the label do not fit.
        measure.HeightFor(QString(120, QLatin1Char('W')));
        // 120 letters without a space give the line no place to break, so even the widest case is
        // too narrow for them.
        EXPECT_FALSE(measure.Fits());
    }
}

TEST_F(Widgets, ActionLineShowsNameCheckAndUnits)
{
    const struct {
        uint32_t units;
        bool completed;
        // The plus sign depends on completion and not on the amount: 0 units read "0" while the
        // action is open and "+ 0" once it is done.
        const char* value;
    } cases[] = {
        {0, false, "0 <img src=\":/icons/tarvounits_15a\">"},
        {0, true, "+ 0 <img src=\":/icons/tarvounits_15a\">"},
        {250, true, "+ 250 <img src=\":/icons/tarvounits_15a\">"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        const hv::common::SharedPtr<launcher::models::ActionModel> action(new launcher::models::ActionModel());
        action->name = "Reach the harbour";
        action->value = c.units;
        action->completed = c.completed;
        launcher::widgets::ActionWidget line(action, false);
        EXPECT_EQ(line.objectName(), QStringLiteral("ActionItemView"));
        EXPECT_EQ(line.Title()->text(), QStringLiteral("Reach the harbour"));
        EXPECT_EQ(line.Value()->text(), QString::fromLatin1(c.value));
        // The icon's label exists in both states; an open action merely has no picture in it.
        EXPECT_EQ(line.CheckIcon()->pixmap().isNull(), !c.completed);
    }
}

TEST_F(Widgets, ActionLineTellsHoverOnlyWithItsTooltipAndWhileEnabled)
{
    const hv::common::SharedPtr<launcher::models::ActionModel> action(new launcher::models::ActionModel());
    action->name = "Sail";
    const struct {
        bool withToolTip;
        bool enabled;
        // Expected for showing and for hiding alike. Both conditions are needed: a line without
        // its tooltip, or a disabled one, tells neither.
        int signals;
    } cases[] = {{true, true, 1}, {true, false, 0}, {false, true, 0}};
    for (const auto& c : cases) {
        // Numbers the rows in the trace: 3 for both set, 2 for the tooltip alone, 1 for enabled
        // alone.
        SCOPED_TRACE(c.withToolTip * 2 + c.enabled);
        launcher::widgets::ActionWidget line(action, c.withToolTip);
        line.setEnabled(c.enabled);
        // Shown so that the children are laid out and visible, or childAt would find nothing at
        // the point.
        line.show();
        QSignalSpy shown(&line, &launcher::widgets::ActionWidget::QtSignalShowActionToolTip);
        QSignalSpy hidden(&line, &launcher::widgets::ActionWidget::QtSignalHideActionToolTip);
        // The events reach whatever child covers the line.
        QWidget* cover = line.childAt(10, 10);
        ASSERT_NE(cover, nullptr);
        QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
        // Sent to the child on top, since sendEvent does not look for the widget under the
        // pointer. The line has to notice events of its children for this to work.
        QApplication::sendEvent(cover, &enter);
        EXPECT_EQ(shown.count(), c.signals);
        if (c.signals == 1) {
            // The signal carries a struct packed in a QVariant; value() unpacks it into the widget
            // and the action.
            const auto tip = shown.takeFirst().at(0).value<launcher::widgets::ActionToolTip>();
            EXPECT_EQ(tip.widget, &line);
            EXPECT_EQ(tip.action.Get(), action.Get());
            EXPECT_TRUE(line.Background()->styleSheet().contains(QStringLiteral("rgba(81,124,149,153)")));
        }
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(cover, &leave);
        EXPECT_EQ(hidden.count(), c.signals);
        // Checked for all rows: a highlighted line is back to its resting colour after the leave,
        // and the others still have it.
        EXPECT_TRUE(line.Background()->styleSheet().contains(QStringLiteral("rgba(0, 0, 0, 128)")));
    }
}

} // namespace

