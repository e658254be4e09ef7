#pragma once

#include <QObject>
#include <QUrl>

#include "hv/common/String.h"
#include "launcher/widgets/SurveyWebPane.h"

class QWebChannel;

namespace launcher::widgets {

class WebView;

// What the survey's pages find as "tarvopc": one call, closeSurvey().
class SurveyJavascriptObject : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

public Q_SLOTS:
    void closeSurvey();

Q_SIGNALS:
    void QtSignalCloseSurvey();
};

// The survey in a web view. Every document of the view that came over
// https (or is one of the program's own files) finds "tarvopc" through a
// script of ours on the web channel; a page over plain http, which anyone on
// the path may have written, gets neither. A call counts only from a page
// of the survey's own origin.
class SurveyWebWidget : public SurveyWebPane {
    Q_OBJECT
public:
    explicit SurveyWebWidget(QWidget* parent = nullptr);

    void Load(const hv::common::String& url) override;
    WebView* View() const { return m_webView; }
    // Whether a document at this address is offered the bridge.
    static bool OffersBridgeTo(const QUrl& url);

public Q_SLOTS:
    void QtSlotCloseSurvey();

private:
    // Between navigations of the main frame: the bridge for the next
    // document, or none.
    void OfferBridgeTo(const QUrl& url);

    WebView* m_webView = nullptr;
    QWebChannel* m_channel = nullptr;
    SurveyJavascriptObject* m_bridge = nullptr;
    QUrl m_survey;
    // Whether the bridge is in the pages' world.
    bool m_offered = false;
};

// Makes the survey page of the shell show this widget.
void RegisterSurveyWebWidget();

} // namespace launcher::widgets
