#include "launcher/widgets/WebPanes.h"

#include <QQuickWindow>
#include <QSGRendererInterface>

#include "launcher/widgets/SurveyWebWidget.h"
#include "launcher/widgets/WebView.h"

namespace launcher::widgets {

void RegisterWebPanes()
{
    // What the engine does on its own when it is there before the
    // application object; loaded later, it is left to us.
    if (QQuickWindow::graphicsApi() != QSGRendererInterface::OpenGL)
        QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    RegisterGame2WebWidget();
    RegisterSurveyWebWidget();
}

} // namespace launcher::widgets

extern "C" Q_DECL_EXPORT void QelRegisterWebPanes()
{
    launcher::widgets::RegisterWebPanes();
}
