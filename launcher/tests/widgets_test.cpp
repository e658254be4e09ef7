// Sounds, buttons and links of the launcher's pages (offscreen).

#include <gtest/gtest.h>

#include <QApplication>
#include <QDesktopServices>
#include <QMouseEvent>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <QKeyEvent>

#include "hv/common/ServiceLocator.h"
#include "launcher/ViewFactories.h"
#include "launcher/controllers/Configuration.h"
#include "launcher/utils/Sound.h"
#include "launcher/widgets/Buttons.h"
#include "launcher/widgets/Labels.h"
#include "launcher/widgets/LinkButton.h"
#include "qt_test_app.h"

namespace {

using hv::common::ServiceLocator;
using launcher::utils::Sound;

// Records what would have gone to the desktop's browser.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    std::vector<QUrl> opened;

public Q_SLOTS:
    void Open(const QUrl& url) { opened.push_back(url); }
};

class Widgets : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        launcher::testing::EnsureTestApplication();
        launcher::RegisterViewFactories();
    }

    void SetUp() override { Configuration().soundEnabled = true; }

    static launcher::controllers::Configuration& Configuration()
    {
        return *ServiceLocator::Get<launcher::controllers::Configuration>();
    }
    static uint32_t Played() { return ServiceLocator::Get<Sound>()->PlayedCount(); }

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
    const Case known[] = {
        {Sound::GenericClick, "data/resources/generic_click.wav"},
        {Sound::OverlayClose, "data/resources/overlay_close.wav"},
        {Sound::BuyReward, "data/resources/buy_reward.wav"},
        {Sound::RegistrationComplete, "data/resources/registration_complete.wav"},
        {Sound::RewardsSelectProduct, "data/resources/rewards_select_product.wav"},
    };
    for (const Case& c : known) {
        EXPECT_STREQ(Sound::FileOf(c.event), c.file);
        EXPECT_TRUE(sound.PlayEvent(c.event)) << c.file;
    }
    EXPECT_FALSE(sound.PlayEvent(static_cast<Sound::EventSound>(2)));

    // The switch is read at every call.
    Configuration().soundEnabled = false;
    const uint32_t before = Played();
    for (const Case& c : known)
        EXPECT_FALSE(sound.PlayEvent(c.event));
    EXPECT_EQ(Played(), before);
    Configuration().soundEnabled = true;
    EXPECT_TRUE(sound.PlayEvent(Sound::GenericClick));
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
    before = Played();
    button.click();
    EXPECT_EQ(Played(), before);
    EXPECT_EQ(clicks, 2);
}

TEST_F(Widgets, TabButtonClicksOnPressOnlyWhileUnchecked)
{
    launcher::widgets::TabButton tab;
    tab.setCheckable(true);
    std::vector<bool> emitted;
    QObject::connect(&tab, &QToolButton::clicked, [&](bool checked) { emitted.push_back(checked); });
    uint32_t before = Played();
    Press(tab, Qt::LeftButton);
    EXPECT_EQ(emitted, std::vector<bool>{false});
    EXPECT_EQ(Played(), before + 1);
    EXPECT_FALSE(tab.isChecked());  // the page checks it, not the tab

    tab.setChecked(true);
    before = Played();
    Press(tab, Qt::LeftButton);
    EXPECT_EQ(emitted.size(), 1u);
    EXPECT_EQ(Played(), before);
}

TEST_F(Widgets, CheckBoxSoundsAlsoWhenCodeChangesIt)
{
    launcher::widgets::CheckBox box;
    box.setChecked(true);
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
    EXPECT_EQ(button.Scheme(), launcher::widgets::LinkButton::WebLink);
    button.click();
    EXPECT_TRUE(recorder.opened.empty());

    button.SetLink(QStringLiteral("https://example.org/news"));
    button.click();
    ASSERT_EQ(recorder.opened.size(), 1u);
    EXPECT_EQ(recorder.opened[0], QUrl(QStringLiteral("https://example.org/news")));

    for (const char* scheme : {"http", "https", "file", "javascript"})
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
}

TEST_F(Widgets, LinkButtonTakesTheHoverColourOfItsSchemeAndDropsItWhenDisabled)
{
    launcher::widgets::LinkButton button;
    button.SetText(QStringLiteral("Play"));
    button.SetCommandStyle();
    button.show();
    EXPECT_EQ(button.CurrentColour(), QColor(110, 178, 192));
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QApplication::sendEvent(&button, &enter);
    EXPECT_EQ(button.CurrentColour(), QColor(98, 226, 241));
    button.setEnabled(false);
    EXPECT_FALSE(button.IsHovered());
    // Wide enough for the icon, the text and the margin.
    EXPECT_GT(button.minimumWidth(), 4);
    EXPECT_EQ(button.minimumWidth(), button.maximumWidth());
}

TEST_F(Widgets, LoadingRingTurnsThroughSixteenFramesUntilStopped)
{
    launcher::widgets::LoadingLabel ring;
    ring.resize(24, 24);
    ring.show();  // a hidden widget gets its resize event when shown
    const QPropertyAnimation* turn = ring.Animation();
    EXPECT_EQ(turn->state(), QAbstractAnimation::Running);
    EXPECT_EQ(turn->loopCount(), -1);
    EXPECT_EQ(turn->duration(), 1040);
    EXPECT_EQ(turn->endValue().toInt(), 15);
    for (int i = 0; i < launcher::widgets::LoadingLabel::kFrameCount; ++i) {
        EXPECT_FALSE(ring.Frame(i).isNull()) << i;
        EXPECT_EQ(ring.Frame(i).size(), QSize(24, 24));
    }
    ring.Stop();
    EXPECT_EQ(turn->state(), QAbstractAnimation::Stopped);
    ring.Start();
    EXPECT_EQ(turn->state(), QAbstractAnimation::Running);
    ring.SetOffset(7);
    EXPECT_EQ(ring.Offset(), 7);
}

TEST_F(Widgets, ClickableLabelsAndImagesTellOnlyWhileEnabled)
{
    int labelClicks = 0, imageClicks = 0, closeClicks = 0;
    launcher::widgets::ClickableLabel label;
    label.resize(20, 20);
    QObject::connect(&label, &launcher::widgets::ClickableLabel::clicked, [&] { ++labelClicks; });
    Press(label, Qt::LeftButton);
    Press(label, Qt::RightButton);
    label.setEnabled(false);
    Press(label, Qt::LeftButton);
    EXPECT_EQ(labelClicks, 1);

    launcher::widgets::Image image;
    image.resize(20, 20);
    QObject::connect(&image, &launcher::widgets::Image::clicked, [&] { ++imageClicks; });
    for (const QPointF at : {QPointF(19, 19), QPointF(20, 5), QPointF(-1, 5)}) {
        QMouseEvent release(QEvent::MouseButtonRelease, at, image.mapToGlobal(at), Qt::RightButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(&image, &release);
    }
    EXPECT_EQ(imageClicks, 1);  // only the release inside

    launcher::widgets::AlertCloseButton close;
    close.SetText(QStringLiteral("Close"));
    EXPECT_TRUE(close.text().endsWith(QStringLiteral("<img src=\":/icons/alert-close\"/>")));
    QObject::connect(&close, &launcher::widgets::AlertCloseButton::clicked, [&] { ++closeClicks; });
    const uint32_t before = Played();
    Press(close, Qt::MiddleButton);
    EXPECT_EQ(closeClicks, 1);
    EXPECT_EQ(Played(), before + 1);
}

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

    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&edit, &escape);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(&edit, &enter);
    QFocusEvent leave(QEvent::FocusOut, Qt::MouseFocusReason);
    QApplication::sendEvent(&edit, &leave);

    // The common library's signals deliver on their own thread.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while ((outcome->cancelled < 1 || outcome->committed < 2) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(outcome->cancelled.load(), 1);
    EXPECT_EQ(outcome->committed.load(), 2);
    EXPECT_EQ(edit.text(), QStringLiteral("quote"));
}

} // namespace

#include "widgets_test.moc"
