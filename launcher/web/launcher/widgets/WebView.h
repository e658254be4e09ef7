#pragma once

#include <QWebEngineView>

#include "hv/clientbox/Url.h"
#include "hv/common/String.h"
#include "launcher/widgets/Game2WebPane.h"

class QWebEngineCertificateError;
class QWebEngineLoadingInfo;

namespace launcher::widgets {

class Image;
class Label;
class LoadingLabel;

// A web page of the online service inside a launcher page. Before a load it
// points Qt's proxy at the one the launcher's own networking would take;
// the page's main document decides success or failure, and a certificate
// the system does not trust fails the load.
class WebView : public QWebEngineView {
    Q_OBJECT
public:
    explicit WebView(QWidget* parent = nullptr);

    // Only http and https addresses are loaded; anything else fails.
    void Load(const hv::clientbox::Url& url);
    // False when the proxy for that address cannot be told.
    static bool GetProxyForUrl(const hv::common::String& url, hv::common::String& host, uint16_t& port);
    void HideScrollBars();

Q_SIGNALS:
    void QtSignalLoadFinished(bool aLoadedOk);

public Q_SLOTS:
    void QtSlotLoadingChanged(const QWebEngineLoadingInfo& info);
    void QtSlotCertificateError(const QWebEngineCertificateError& error);
};

// A web page in a panel: a loading ring while it loads, the page once its
// document came, a picture instead when it did not (a click on the picture
// opens the fallback link in the browser).
class Game2WebWidget : public Game2WebPane {
    Q_OBJECT
public:
    explicit Game2WebWidget(QWidget* parent = nullptr);

    // Without a fallback image a page that does not come hides the panel.
    void Load(const hv::common::String& url, const hv::common::String& fallbackImage,
              const hv::common::String& fallbackLink) override;
    void StartLoading();
    void ShowLoading();
    void ShowWebPage();
    void ShowFallback();

    WebView* View() const { return m_webView; }
    Image* Fallback() const { return m_fallbackImage; }
    QWidget* Loading() const { return m_loadingWidget; }
    LoadingLabel* Ring() const { return m_loadingAnim; }

public Q_SLOTS:
    void QtSlotLoadFinished(bool aLoadedOk);
    void QtSlotFallbackImageClicked();

private:
    void SetUpLayout();

    QWidget* m_content = nullptr;
    QWidget* m_loadingWidget = nullptr;
    LoadingLabel* m_loadingAnim = nullptr;
    Label* m_loadingLabel = nullptr;
    Image* m_fallbackImage = nullptr;
    WebView* m_webView = nullptr;
    hv::common::String m_url;
    hv::common::String m_fallbackLink;
    hv::common::String m_fallbackImagePath;
};

// Makes the game-to-web pages of the shell show this widget.
void RegisterGame2WebWidget();

} // namespace launcher::widgets
