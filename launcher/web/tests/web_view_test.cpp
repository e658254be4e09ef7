// The web view and its panel (offscreen, Qt WebEngine) against nginx on
// loopback: over plain http, and over https with a certificate of a test
// authority that the system does not trust.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDesktopServices>
#include <QImage>
#include <QSignalSpy>
#include <QUrl>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "hv/clientbox/HttpProxyDetector.h"
#include "hv/clientbox/SocketFactory.h"
#include "launcher/ViewFactories.h"
#include "launcher/utils/LauncherStyle.h"
#include "launcher/widgets/Labels.h"
#include "launcher/widgets/SurveyWebWidget.h"
#include "launcher/widgets/WebView.h"
#include "log_capture.h"
#include "qt_test_app.h"
#include "url_recorder.h"
#include "temp_folder.h"
#include "testing/net/NginxServer.h"
#include "testing/net/TestAuthority.h"

namespace {

using hv::common::String;
using launcher::testing::SpinUntil;
using launcher::testing::UrlRecorder;
using launcher::widgets::Game2WebWidget;

class WebPanel : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Chromium's own sandbox does not start for root, and no GPU is
        // there; Qt wants shared contexts before the application exists.
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --no-sandbox");
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        launcher::testing::EnsureTestApplication();
        // As the launcher does: the style brings the embedded pictures.
        QApplication::setStyle(new launcher::LauncherStyle());
        launcher::RegisterViewFactories();
        hv::clientbox::ProxySettings none;
        none.type = hv::clientbox::ProxySettings::kNone;
        hv::clientbox::SocketFactory::GetInstance().SetProxySettings(none);
        s_authority = new qeltest::TestAuthority();
        const qeltest::TestCertificate certificate = s_authority->Issue("web", {"127.0.0.1"});
        qeltest::NginxOptions options;
        options.certFile = certificate.certFile;
        options.keyFile = certificate.keyFile;
        s_nginx = new qeltest::NginxServer(options);
        s_nginx->WriteFile("page.html", "<html><body><p>Rewards</p><img src=\"missing.png\"></body></html>");
    }
    static void TearDownTestSuite()
    {
        delete s_nginx;
        delete s_authority;
    }

    void SetUp() override
    {
        ASSERT_TRUE(s_nginx->Valid()) << s_nginx->Error();
        QImage picture(40, 30, QImage::Format_RGB32);
        picture.fill(Qt::blue);
        ASSERT_TRUE(picture.save(QString::fromStdString(fallback)));
    }

    static std::string Http(const std::string& path)
    {
        return "http://127.0.0.1:" + std::to_string(s_nginx->Port()) + "/" + path;
    }

    static qeltest::TestAuthority* s_authority;
    static qeltest::NginxServer* s_nginx;
    hv::common::testing::TempFolder folder;
    std::string fallback = folder.Path() + "fallback.png";
};

qeltest::TestAuthority* WebPanel::s_authority = nullptr;
qeltest::NginxServer* WebPanel::s_nginx = nullptr;

TEST_F(WebPanel, ShowsThePageOnlyWhenItsDocumentCameOverATrustedConnection)
{
    const struct {
        std::string url;
        bool page;
    } cases[] = {
        // A missing picture inside a page that came does not count.
        {Http("page.html"), true},
        {Http("redirect/301/page.html"), true},
        {Http("missing.html"), false},
        {"https://127.0.0.1:" + std::to_string(s_nginx->TlsPort()) + "/page.html", false},
        {"http://127.0.0.1:1/page.html", false},
        {"file:///etc/hostname", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        Game2WebWidget panel;
        panel.resize(299, 365);
        panel.show();
        panel.Load(String(c.url), String(fallback), String("https://example.org/rewards"));
        ASSERT_TRUE(SpinUntil([&] { return panel.Loading()->isHidden(); }, 60000)) << c.url;
        EXPECT_EQ(panel.View()->isVisible(), c.page);
        EXPECT_EQ(panel.Fallback()->isVisible(), !c.page);
        // Where a person wants to look at the panels the test saw.
        if (const char* keep = std::getenv("QEL_LAUNCHER_SCREENSHOTS")) {
            SpinUntil([] { return false; }, c.page ? 1000 : 100);
            panel.grab().save(QString::fromLatin1(keep) + QStringLiteral("/web_%1.png").arg(&c - cases));
        }
    }
}

TEST_F(WebPanel, AnUntrustedCertificateIsRefusedAndLogged)
{
    hv::common::testing::LogCapture log;
    Game2WebWidget panel;
    panel.show();
    QSignalSpy finished(panel.View(), &launcher::widgets::WebView::QtSignalLoadFinished);
    panel.Load(String("https://127.0.0.1:" + std::to_string(s_nginx->TlsPort()) + "/page.html"), String(fallback),
               String());
    ASSERT_TRUE(SpinUntil([&] { return !finished.isEmpty(); }, 60000));
    EXPECT_FALSE(finished.takeFirst().at(0).toBool());
    bool refused = false;
    for (const auto& line : log.Lines())
        refused = refused || line.text.rfind("Refused the certificate of 127.0.0.1", 0) == 0;
    EXPECT_TRUE(refused);
}

TEST_F(WebPanel, FallbackPictureOpensOnlyWebLinks)
{
    UrlRecorder recorder;
    for (const char* scheme : {"https", "file"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &recorder, "Open");
    for (const char* link : {"file:///etc/passwd", "https://example.org/rewards"}) {
        Game2WebWidget panel;
        panel.Load(String("file:///nothing"), String(fallback), String(link));
        ASSERT_TRUE(SpinUntil([&] { return panel.Fallback()->isVisibleTo(&panel); }));
        panel.QtSlotFallbackImageClicked();
    }
    ASSERT_EQ(recorder.opened.size(), 1u);
    EXPECT_EQ(recorder.opened[0], QUrl(QStringLiteral("https://example.org/rewards")));
    for (const char* scheme : {"https", "file"})
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
}

// A product without a game-to-web picture: the panel goes when the page
// does not come, and a sign-on address's token never reaches the log.
TEST_F(WebPanel, WithoutAPictureTheFailedPanelHidesAndTheLogHasNoToken)
{
    const struct {
        std::string url;
        const char* logged;
    } cases[] = {
        {"http://127.0.0.1:1/signon?token=SECRET&user=player1#SECRET", "url='http://127.0.0.1:1/signon'"},
        {"http://player1:SECRET@127.0.0.1:1/signon?t=SECRET", "url='http://127.0.0.1:1/signon'"},
        {"file:///etc/hostname?SECRET", "url='(no web address)'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        hv::common::testing::LogCapture log;
        QWidget holder;
        auto* panel = new Game2WebWidget(&holder);
        holder.show();
        panel->Load(String(c.url), String(), String("https://example.org/rewards"));
        ASSERT_TRUE(SpinUntil([&] { return panel->isHidden(); }, 60000));
        EXPECT_FALSE(panel->Ring()->Animation()->state() == QAbstractAnimation::Running);
        std::string all;
        for (const auto& line : log.Lines())
            all += line.text + "\n";
        EXPECT_NE(all.find(c.logged), std::string::npos) << all;
        EXPECT_EQ(all.find("SECRET"), std::string::npos) << all;
    }
}

TEST_F(WebPanel, ProxyFollowsTheLaunchersOwnSetting)
{
    auto& factory = hv::clientbox::SocketFactory::GetInstance();
    const hv::clientbox::ProxySettings saved = factory.GetProxySettings();
    const struct {
        int32_t type;
        const char* host;
        uint16_t port;
        bool ok;
        const char* expectedHost;
        uint16_t expectedPort;
    } cases[] = {
        {hv::clientbox::ProxySettings::kNone, "proxy.example", 3128, true, "", 0},
        {hv::clientbox::ProxySettings::kForced, "proxy.example", 3128, true, "proxy.example", 3128},
        {hv::clientbox::ProxySettings::kForced, "", 0, true, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        hv::clientbox::ProxySettings settings;
        settings.type = c.type;
        settings.host = c.host;
        settings.port = c.port;
        factory.SetProxySettings(settings);
        String host("stale");
        uint16_t port = 9;
        EXPECT_EQ(launcher::widgets::WebView::GetProxyForUrl(String("https://127.0.0.1/x"), host, port), c.ok);
        EXPECT_EQ(host, String(c.expectedHost));
        EXPECT_EQ(port, c.expectedPort);
    }
    hv::clientbox::ProxySettings automatic;
    automatic.type = hv::clientbox::ProxySettings::kAutomatic;
    factory.SetProxySettings(automatic);
    String host;
    uint16_t port = 0;
    EXPECT_FALSE(launcher::widgets::WebView::GetProxyForUrl(String("not an address"), host, port));
    factory.SetProxySettings(saved);
}

// The survey's pages of the program's own files and of https find "tarvopc"
// in every document, also when they call it before the channel is up; only
// pages of the survey's origin count.
TEST_F(WebPanel, SurveyPagesOfItsOwnOriginCloseItThroughTheBridge)
{
    const std::string port = std::to_string(s_nginx->Port());
    // The pages lie in the program's own files: the view loads them as the
    // survey page would load its https address, which the test's server
    // cannot give with a certificate the browser trusts.
    const auto write = [&](const std::string& name, const std::string& text) {
        std::ofstream(folder.Path() + name) << text;
    };
    write("now.html", "<html><body><script>tarvopc.closeSurvey();</script></body></html>");
    write("later.html", "<html><body><script>setTimeout(function() { tarvopc.closeSurvey(); }, 300);</script>"
                        "</body></html>");
    write("next.html", "<html><body><script>location.href = 'later.html';</script></body></html>");
    write("away.html", "<html><body><script>location.href = 'http://127.0.0.1:" + port +
                           "/survey/plain.html';</script></body></html>");
    // Over plain http: no bridge at all, whatever the page tries.
    s_nginx->WriteFile("survey/plain.html",
                       "<html><body><script>document.title = 'offered:' + (typeof tarvopc) + '/' + (typeof qt);"
                       "try { tarvopc.closeSurvey(); } catch (e) {}</script></body></html>");
    const struct {
        const char* page;
        bool closes;
    } cases[] = {
        {"now.html", true},
        {"later.html", true},
        {"next.html", true},
        {"away.html", false},
        {"http", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        launcher::widgets::SurveyWebWidget pane;
        pane.resize(600, 500);
        pane.show();
        QSignalSpy closed(&pane, &launcher::widgets::SurveyWebPane::QtSignalCloseSurvey);
        if (std::string(c.page) == "http") {
            pane.Load(String(Http("survey/plain.html?lang=en-US")));
        } else {
            const QUrl file = QUrl::fromLocalFile(QString::fromStdString(folder.Path() + c.page));
            pane.Load(String(file.toString().toStdString()));
            pane.View()->QWebEngineView::load(file);
        }
        if (c.closes) {
            EXPECT_TRUE(SpinUntil([&] { return !closed.isEmpty(); }, 60000));
        } else {
            const QString plain = QStringLiteral("offered:undefined/undefined");
            EXPECT_TRUE(SpinUntil([&] { return pane.View()->page()->title() == plain; }, 60000))
                << pane.View()->page()->title().toStdString() << " at "
                << pane.View()->page()->url().toString().toStdString();
            SpinUntil([] { return false; }, 300);
            EXPECT_TRUE(closed.isEmpty());
        }
    }
}

// Only https pages and the program's own files are offered the bridge.
TEST(SurveyBridge, IsOfferedOnlyToHttpsAndTheProgramsOwnFiles)
{
    const struct {
        const char* url;
        bool offered;
    } cases[] = {
        {"https://survey.example.org/s?id=1", true},
        {"HTTPS://survey.example.org/", true},
        {"file:///opt/launcher/data/survey.html", true},
        {"qrc:/survey/done.html", true},
        {"http://survey.example.org/s?id=1", false},
        {"data:text/html,<script>tarvopc.closeSurvey()</script>", false},
        {"javascript:tarvopc.closeSurvey()", false},
        {"about:blank", false},
        {"https:///no-host", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(launcher::widgets::SurveyWebWidget::OffersBridgeTo(QUrl(QString::fromLatin1(c.url))), c.offered)
            << c.url;
}

} // namespace
