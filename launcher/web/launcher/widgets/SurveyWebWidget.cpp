#include "launcher/widgets/SurveyWebWidget.h"

#include <QFile>
#include <QVBoxLayout>
#include <QWebChannel>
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

QString BridgeScript()
{
    QFile channelLibrary(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    if (!channelLibrary.open(QIODevice::ReadOnly)) {
        HV_LOG_ERROR << "The web channel's script is missing; surveys cannot close themselves";
        return QString();
    }
    return QString::fromUtf8(channelLibrary.readAll()) + QString::fromLatin1(kBridgeScript);
}

bool SameOrigin(const QUrl& a, const QUrl& b)
{
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
           a.port(a.scheme() == QLatin1String("https") ? 443 : 80) ==
               b.port(b.scheme() == QLatin1String("https") ? 443 : 80);
}

} // namespace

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
    m_channel->registerObject(QStringLiteral("tarvopc"), m_bridge);
    m_webView->page()->setWebChannel(m_channel);
    // In every document of the main frame, the survey's pages as they
    // navigate; frames inside them get nothing.
    QWebEngineScript script;
    script.setName(QStringLiteral("tarvopc"));
    script.setSourceCode(BridgeScript());
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    m_webView->page()->scripts().insert(script);

    connect(m_bridge, &SurveyJavascriptObject::QtSignalCloseSurvey, this, &SurveyWebWidget::QtSlotCloseSurvey);
    connect(m_webView, &WebView::QtSignalLoadFinished, this, &SurveyWebPane::QtSignalLoadFinished);
}

void SurveyWebWidget::Load(const hv::common::String& url)
{
    m_survey = QUrl(utils::StringToQString(url));
    m_webView->Load(hv::clientbox::Url(url));
}

void SurveyWebWidget::QtSlotCloseSurvey()
{
    const QUrl page = m_webView->page()->url();
    if (!SameOrigin(page, m_survey)) {
        HV_LOG_ERROR << "Ignored a survey's close from " << utils::AddressForLog(utils::QStringToString(page.toString()));
        return;
    }
    Q_EMIT QtSignalCloseSurvey();
}

void RegisterSurveyWebWidget()
{
    SetSurveyWebPaneMaker([](QWidget* parent) -> SurveyWebPane* { return new SurveyWebWidget(parent); });
}

} // namespace launcher::widgets
