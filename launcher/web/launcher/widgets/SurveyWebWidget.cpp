/*
 * Shows a survey page in a web view and lets it ask to be closed through a script object named
 * tarvopc. Load remembers the survey's address and starts the view; each main-frame navigation is
 * then compared with the bridge state in m_offered, and where the two differ it is dropped, the
 * bridge switched and the address loaded again. A page's call travels over the web channel to the
 * bridge object, whose signal reaches QtSlotCloseSurvey, where the page's address is checked
 * before the widget's own close signal goes out.
 */
#include "launcher/widgets/SurveyWebWidget.h"

#include <QFile>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEngineNavigationRequest>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

#include "hv/clientbox/Url.h"
#include "hv/common/Logger.h"
#include "launcher/utils/ViewUtils.h"
#include "launcher/widgets/WebView.h"

namespace launcher::widgets {

namespace {

// Offered at once, so that a page calling it early is not lost; the call
// goes out when the channel is up.
const char* const kBridgeScript = R"(
(function() {
    var closing = false;
    window.tarvopc = { closeSurvey: function() { closing = true; } };
    new QWebChannel(qt.webChannelTransport, function(channel) {
        window.tarvopc = channel.objects.tarvopc;
        if (closing)
            window.tarvopc.closeSurvey();
    });
})();
)";

// The library comes first because the bridge part constructs a QWebChannel, which the library
// defines.
QString BridgeScript()
{
    QFile channelLibrary(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    if (!channelLibrary.open(QIODevice::ReadOnly)) {
        HV_LOG_ERROR << "The web channel's script is missing; surveys cannot close themselves";
        return QString();
    }
    return QString::fromUtf8(channelLibrary.readAll()) + QString::fromLatin1(kBridgeScript);
}

// A missing port counts as the scheme's default: https without a port equals https on 443, but not
// https on 8443.
bool SameOrigin(const QUrl& a, const QUrl& b)
{
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
           a.port(a.scheme() == QLatin1String("https") ? 443 : 80) ==
               b.port(b.scheme() == QLatin1String("https") ? 443 : 80);
}

} // namespace

// Only passes the call on; whether it counts is decided in QtSlotCloseSurvey.
void SurveyJavascriptObject::closeSurvey()
{
    Q_EMIT QtSignalCloseSurvey();
}

SurveyWebWidget::SurveyWebWidget(QWidget* parent) : SurveyWebPane(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_webView = new WebView(this);
    m_webView->setObjectName(QStringLiteral("myWebView"));
    column->addWidget(m_webView);

    m_bridge = new SurveyJavascriptObject(this);
    m_channel = new QWebChannel(this);
    // The name must match the one kBridgeScript reads from channel.objects.
    m_channel->registerObject(QStringLiteral("tarvopc"), m_bridge);
    // The channel's transport lies in a world of our own, out of the pages'
    // reach, until a navigation goes to a page that may have the bridge.
    m_webView->page()->setWebChannel(m_channel, QWebEngineScript::ApplicationWorld);
    connect(m_webView->page(), &QWebEnginePage::navigationRequested, this,
            [this](QWebEngineNavigationRequest& request) {
                // For a first https page the wanted state is true and m_offered false, so it is
                // turned away once; when it is loaded again both are true and it passes here.
                if (!request.isMainFrame() || OffersBridgeTo(request.url()) == m_offered)
                    return;
                // The channel cannot change while a navigation is asked: this
                // one is dropped, the bridge changed, and the page loaded anew.
                const QUrl url = request.url();
                // The address is copied first, as the request does not outlive this handler.
                request.reject();
                QMetaObject::invokeMethod(
                    this,
                    [this, url] {
                        OfferBridgeTo(url);
                        m_webView->page()->load(url);
                    },
                    Qt::QueuedConnection);
            });

    connect(m_bridge, &SurveyJavascriptObject::QtSignalCloseSurvey, this, &SurveyWebWidget::QtSlotCloseSurvey);
    connect(m_webView, &WebView::QtSignalLoadFinished, this, &SurveyWebPane::QtSignalLoadFinished);
}

// Decides both who gets the bridge and whose close call is heard, so the two cannot drift apart.
// Plain http, an invalid address and https without a host all give false.
bool SurveyWebWidget::OffersBridgeTo(const QUrl& url)
{
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return !url.host().isEmpty();
    return scheme == QLatin1String("qrc") || url.isLocalFile();
}

void SurveyWebWidget::OfferBridgeTo(const QUrl& url)
{
    QWebEnginePage* page = m_webView->page();
    const bool offer = OffersBridgeTo(url);
    const QList<QWebEngineScript> offered = page->scripts().find(QStringLiteral("tarvopc"));
    if (offer != m_offered) {
        page->setWebChannel(m_channel, offer ? QWebEngineScript::MainWorld : QWebEngineScript::ApplicationWorld);
        m_offered = offer;
    }
    if (!offer) {
        // The list is a copy, so removing from the collection does not disturb the loop.
        for (const QWebEngineScript& script : offered)
            page->scripts().remove(script);
        return;
    }
    // The script is found by its name; a second insert would run it twice in each document.
    if (!offered.isEmpty())
        return;
    // In every document of the main frame, the survey's pages as they
    // navigate; frames inside them get nothing.
    QWebEngineScript script;
    script.setName(QStringLiteral("tarvopc"));
    script.setSourceCode(BridgeScript());
    // Runs before the page's own scripts, so they already find tarvopc.
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    // Must be the world the channel was set to above, or the script would not see
    // qt.webChannelTransport.
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    page->scripts().insert(script);
}

// The address asked for, not the one finally reached, sets the origin: after a redirect to another
// host the page's close calls are ignored.
void SurveyWebWidget::Load(const hv::common::String& url)
{
    m_survey = QUrl(utils::StringToQString(url));
    m_webView->Load(hv::clientbox::Url(url));
}

void SurveyWebWidget::QtSlotCloseSurvey()
{
    // Read when the call arrives, since the view may have navigated since Load.
    const QUrl page = m_webView->page()->url();
    if (!OffersBridgeTo(page) || !SameOrigin(page, m_survey)) {
        HV_LOG_ERROR << "Ignored a survey's close from " << utils::AddressForLog(utils::QStringToString(page.toString()));
        return;
    }
    Q_EMIT QtSignalCloseSurvey();
}

// The parent passed to the maker owns the new widget.
void RegisterSurveyWebWidget()
{
    SetSurveyWebPaneMaker([](QWidget* parent) -> SurveyWebPane* { return new SurveyWebWidget(parent); });
}

} // namespace launcher::widgets
