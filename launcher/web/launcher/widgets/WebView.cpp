/*
 * Loads web pages through the proxy that fits their address and shows them in a pane with three
 * faces: a loading ring, the page, or a fallback picture. WebView checks the address, picks the
 * proxy and turns the engine's loading states into one signal that says whether the page came.
 * Game2WebWidget stores what it is asked to load, shows the ring, starts the view and lets that
 * signal choose between page and picture. Failures found before the engine starts use the same
 * signal, so they take the same path to the fallback.
 */
#include "launcher/widgets/WebView.h"

#include <QGridLayout>
#include <QNetworkProxy>
#include <QSpacerItem>
#include <QSslSocket>
#include <QVBoxLayout>
#include <QWebEngineCertificateError>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineSettings>

#include "hv/clientbox/HttpProxyDetector.h"
#include "hv/clientbox/SocketFactory.h"
#include "hv/common/Assert.h"
#include "hv/common/Logger.h"
#include "launcher/utils/QTSafeGuard.h"
#include "launcher/utils/ViewUtils.h"
#include "launcher/widgets/Labels.h"
#include "launcher/widgets/LinkButton.h"

namespace launcher::widgets {

using hv::common::String;

// Both connections belong to the page the view has now; a page set later would have to be
// connected again, or its results would go unheard.
WebView::WebView(QWidget* parent) : QWebEngineView(parent)
{
    connect(page(), &QWebEnginePage::loadingChanged, this, &WebView::QtSlotLoadingChanged);
    connect(page(), &QWebEnginePage::certificateError, this, &WebView::QtSlotCertificateError);
}

// True with an empty host means a direct connection. False comes only when a proxy has to be
// detected and the address cannot be parsed; with no proxy or a forced one the address is not
// looked at.
bool WebView::GetProxyForUrl(const String& url, String& host, uint16_t& port)
{
    host = String();
    port = 0;
    const hv::clientbox::ProxySettings settings = hv::clientbox::SocketFactory::GetInstance().GetProxySettings();
    if (settings.type == hv::clientbox::ProxySettings::kNone)
        return true;
    if (settings.type == hv::clientbox::ProxySettings::kForced) {
        host = settings.host;
        port = settings.port;
        return true;
    }
    const hv::clientbox::Url parsed(url);
    if (!parsed.IsValid())
        return false;
    const bool secure = parsed.GetScheme().ToLower() == String("https");
    // Port 0 stands for none given: an https address without a port is looked up with 443, an http
    // one with 80, and an explicit 8080 stays 8080.
    const uint16_t targetPort = parsed.GetPort() != 0 ? parsed.GetPort() : (secure ? 443 : 80);
    const hv::clientbox::ProxySettings detected =
        hv::clientbox::HttpProxyDetector::GetInstance().DetectProxy(parsed.GetHost(), targetPort, secure);
    // Half an answer, a host without a port or the reverse, is treated as no proxy.
    if (!detected.host.IsEmpty() && detected.port != 0) {
        host = detected.host;
        port = detected.port;
    }
    return true;
}

// On a refused address or a failed proxy lookup the signal is emitted before this returns, so a
// caller must have its waiting state set up beforehand.
void WebView::Load(const hv::clientbox::Url& url)
{
    const String text = url.ToString();
    const QUrl address(utils::StringToQString(text));
    // A page of the online service is a web page; no other handler runs.
    if (!utils::IsWebLink(address)) {
        HV_LOG_ERROR << "Not loading a page that is no web address: '" << utils::AddressForLog(text) << "'";
        Q_EMIT QtSignalLoadFinished(false);
        return;
    }
    String host;
    uint16_t port = 0;
    if (!GetProxyForUrl(text, host, port)) {
        HV_LOG_ERROR << "Failed to detect proxy for url '" << utils::AddressForLog(text) << "'";
        Q_EMIT QtSignalLoadFinished(false);
        return;
    }
    // The application proxy is shared by the whole process, so the latest load decides for other
    // users of it too. The direct case is set explicitly, or the proxy of an earlier page would
    // stay in force.
    if (!host.IsEmpty() && port != 0)
        QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, utils::StringToQString(host), port));
    else
        QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    // Comes after the proxy is set, so that the page's first request already uses it.
    load(address);
}

void WebView::HideScrollBars()
{
    // Widgets and their settings may be touched only in the GUI thread; on false this run ends
    // without doing so. The Show methods and StartLoading begin the same way.
    if (!utils::CallInGuiThread(this, &WebView::HideScrollBars))
        return;
    settings()->setAttribute(QWebEngineSettings::ShowScrollBars, false);
}

void WebView::QtSlotLoadingChanged(const QWebEngineLoadingInfo& info)
{
    // Only the page's own document decides: a missing picture inside a page
    // that came does not turn it into the fallback.
    switch (info.status()) {
    // A start says nothing about the outcome, so listeners hear nothing yet.
    case QWebEngineLoadingInfo::LoadStartedStatus:
        return;
    case QWebEngineLoadingInfo::LoadSucceededStatus:
        Q_EMIT QtSignalLoadFinished(true);
        return;
    // A stopped load counts as failed; otherwise a pane showing its loading ring would wait for a
    // result that does not come.
    case QWebEngineLoadingInfo::LoadStoppedStatus:
    case QWebEngineLoadingInfo::LoadFailedStatus:
        HV_LOG_INFO << "Web page not loaded: " << utils::QStringToString(info.errorString()) << " ("
                    << static_cast<int>(info.errorDomain()) << "/" << info.errorCode() << ")";
        Q_EMIT QtSignalLoadFinished(false);
        return;
    }
}

void WebView::QtSlotCertificateError(const QWebEngineCertificateError& error)
{
    // Never past a certificate the system does not trust: the page fails
    // and its panel shows the fallback.
    HV_LOG_ERROR << "Refused the certificate of " << utils::QStringToString(error.url().host()) << ": "
                 << utils::QStringToString(error.description());
    // Rejecting is not a const call, hence the copy; it shares its state with the original, so the
    // answer reaches the engine.
    QWebEngineCertificateError copy = error;
    copy.rejectCertificate();
}

// The layout must be built first, as it creates the children that the following lines use.
Game2WebWidget::Game2WebWidget(QWidget* parent) : Game2WebPane(parent)
{
    SetUpLayout();
    m_webView->HideScrollBars();
    m_fallbackImage->SetHoverCursor(Qt::PointingHandCursor);
    // Only logged: loading is still tried, and a failure leads to the fallback.
    if (!QSslSocket::supportsSsl())
        HV_LOG_ERROR << "qt reports no support for ssl, game2web will most likely not work";
    connect(m_webView, &WebView::QtSignalLoadFinished, this, &Game2WebWidget::QtSlotLoadFinished);
    connect(m_fallbackImage, &Image::clicked, this, &Game2WebWidget::QtSlotFallbackImageClicked);
}

// Ring, picture and web view sit in one column without spacing. The Show methods hide two of them
// and show the third, which then fills the pane.
void Game2WebWidget::SetUpLayout()
{
    // A name given earlier is kept.
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("WebContentView"));
    // Only a starting size; the expanding policy lets the surrounding layout change it.
    resize(299, 365);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setCursor(Qt::ArrowCursor);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_content = new QWidget(this);
    m_content->setObjectName(QStringLiteral("widget"));
    m_content->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    outer->addWidget(m_content);
    auto* column = new QVBoxLayout(m_content);
    column->setSpacing(0);
    column->setContentsMargins(0, 0, 0, 0);

    m_loadingWidget = new QWidget(m_content);
    m_loadingWidget->setObjectName(QStringLiteral("myLoadingWidget"));
    m_loadingWidget->setMinimumSize(80, 80);
    auto* loadingColumn = new QVBoxLayout(m_loadingWidget);
    auto* ringGrid = new QGridLayout();
    ringGrid->setContentsMargins(0, 0, 0, 0);
    m_loadingAnim = new LoadingLabel(m_loadingWidget);
    m_loadingAnim->setObjectName(QStringLiteral("myLoadingAnim"));
    m_loadingAnim->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_loadingAnim->setFixedSize(32, 32);
    ringGrid->addWidget(m_loadingAnim, 1, 1);
    // Stretching spacers left, right and above push the ring to the bottom centre of its half. The
    // text below has its spacers left, right and underneath, so the two meet in the middle of the
    // pane.
    ringGrid->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum), 1, 0);
    ringGrid->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum), 1, 2);
    ringGrid->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding), 0, 1);
    auto* textGrid = new QGridLayout();
    textGrid->setContentsMargins(0, 0, 0, 0);
    m_loadingLabel = new Label(m_loadingWidget);
    m_loadingLabel->setObjectName(QStringLiteral("myLoadingLabel"));
    m_loadingLabel->setStyleSheet(QStringLiteral("font-size: 11px;\ncolor: white;"));
    textGrid->addWidget(m_loadingLabel, 0, 1);
    textGrid->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 0);
    textGrid->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 2);
    textGrid->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding), 1, 1);
    loadingColumn->addLayout(ringGrid);
    loadingColumn->addLayout(textGrid);
    column->addWidget(m_loadingWidget);

    m_fallbackImage = new Image(m_content);
    m_fallbackImage->setObjectName(QStringLiteral("myFallbackImage"));
    m_fallbackImage->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    column->addWidget(m_fallbackImage);
    m_webView = new WebView(m_content);
    m_webView->setObjectName(QStringLiteral("myWebView"));
    m_webView->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    column->addWidget(m_webView);

    // The context is named explicitly because tr() would look under this class's name. Without a
    // translation the source text itself is shown.
    m_loadingAnim->setText(QCoreApplication::translate("WebContentView", "LOADING"));
    m_loadingLabel->setText(QCoreApplication::translate("WebContentView", "WebContentView.Loading"));
}

// The values are stored before the start because StartLoading takes no arguments and the later
// steps read them from the members.
void Game2WebWidget::Load(const String& url, const String& fallbackImage, const String& fallbackLink)
{
    m_url = url;
    m_fallbackImagePath = fallbackImage;
    m_fallbackLink = fallbackLink;
    StartLoading();
}

void Game2WebWidget::StartLoading()
{
    if (!utils::CallInGuiThread(this, &Game2WebWidget::StartLoading))
        return;
    // The ring must be up before the load starts: WebView::Load can report a failure at once, and
    // in the reverse order the ring would then cover the fallback just shown.
    ShowLoading();
    m_webView->Load(hv::clientbox::Url(m_url));
}

void Game2WebWidget::ShowLoading()
{
    if (!utils::CallInGuiThread(this, &Game2WebWidget::ShowLoading))
        return;
    m_fallbackImage->hide();
    m_webView->hide();
    m_loadingWidget->show();
    m_loadingAnim->Start();
}

// The view stays hidden until its page has come, so a half-loaded page is not seen.
void Game2WebWidget::ShowWebPage()
{
    if (!utils::CallInGuiThread(this, &Game2WebWidget::ShowWebPage))
        return;
    m_fallbackImage->hide();
    m_webView->show();
    m_loadingWidget->hide();
    m_loadingAnim->Stop();
}

// Reached from QtSlotLoadFinished on failure. A path of nothing but spaces counts as no picture.
void Game2WebWidget::ShowFallback()
{
    if (!utils::CallInGuiThread(this, &Game2WebWidget::ShowFallback))
        return;
    // Without a picture there is nothing to show in the page's place: the
    // pane goes.
    if (m_fallbackImagePath.IsWhiteSpace()) {
        // The ring is stopped here as well, so that it does not keep running inside a hidden pane.
        m_loadingAnim->Stop();
        hide();
        return;
    }
    m_fallbackImage->SetPixmap(QPixmap(utils::StringToQString(m_fallbackImagePath)));
    m_fallbackImage->show();
    m_webView->hide();
    m_loadingWidget->hide();
    m_loadingAnim->Stop();
}

// Runs for every load the view finishes, not just the one Load began: if a link followed inside
// the page fails, the fallback takes the page's place.
void Game2WebWidget::QtSlotLoadFinished(bool aLoadedOk)
{
    if (aLoadedOk) {
        ShowWebPage();
        return;
    }
    HV_LOG_ERROR << "Failed to load webcontent, url='" << utils::AddressForLog(m_url) << "'";
    ShowFallback();
}

// Uses the link from the latest Load; the picture stays where it is.
void Game2WebWidget::QtSlotFallbackImageClicked()
{
    // Only a web address goes to the browser.
    utils::OpenWebLink(QUrl(utils::StringToQString(m_fallbackLink)));
}

// Has to run before the shell asks for such a pane, since the maker set here is what creates it;
// the parent owns the result.
void RegisterGame2WebWidget()
{
    SetGame2WebPaneMaker([](QWidget* parent) -> Game2WebPane* { return new Game2WebWidget(parent); });
}

} // namespace launcher::widgets
