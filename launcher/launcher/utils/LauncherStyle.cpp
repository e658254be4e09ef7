#include "launcher/utils/LauncherStyle.h"

#include <QApplication>
#include <QStyleFactory>
#include <QWidget>

#include "launcher/controllers/Constants.h"

// The image bundle lives in a static library: without a call that names it,
// the linker would drop it.
static void InitImageBundle()
{
    Q_INIT_RESOURCE(images);
}

namespace launcher {

LauncherStyle::LauncherStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Windows")))
{
    InitImageBundle();
}

void LauncherStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                  const QWidget* widget) const
{
    if (element == PE_FrameFocusRect || element == PE_FrameLineEdit)
        return;
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

int LauncherStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                             QStyleHintReturn* returnData) const
{
    switch (hint) {
    case SH_EtchDisabledText:
    case SH_DitherDisabledText:
        return 0;
    case SH_ToolTipLabel_Opacity:
        return 200;
    default:
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
}

QString LauncherStyle::StyleSheet()
{
    // The launcher's common sheet, then the pages that are styled by name.
    return controllers::StyleSheet() +
           QStringLiteral(
               "#GamePage { background-image: url(:/background/wall); }"
               // The product may give a login background of its own.
               "QWidget#myLoginViewMiddle { background-image: url(:/background/wall); }"
               "#GamePanel { background-color: #2b3a2f; border: 1px solid #6f8a5b; }"
               "#GameUser { color: #ffffff; font-size: 18px; }"
               "#GameStatus { color: #d6e0cc; }"
               "#PlayButton { background-color: #8a6d2c; color: #ffffff; border: 1px solid #c9b27a;"
               " font-weight: bold; padding: 6px; }"
               "#PlayButton:disabled { background-color: #5a5040; color: #b0a890; }"
               "#SettingsView QLabel { color: #d6e0cc; font-size: 11px; }"
               "#SettingsView launcher--widgets--Caption { color: #ffffff; font-size: 16px; }"
               "#SettingsView launcher--widgets--LineEdit { color: #1b1b1b; padding-left: 3px; }"
               "#SettingsView launcher--widgets--LineEdit:disabled { color: #4a5058; }"
               // The account, terms and welcome forms stand on dark artwork,
               // where the common sheet's dark grey text would not show.
               "#CreateAccountView launcher--widgets--Label, #CreateAccountView launcher--widgets--CheckBox,"
               " #TosView launcher--widgets--Label, #TosView launcher--widgets--CheckBox,"
               " #WelcomeView launcher--widgets--Label { color: #d6e0cc; }"
               "#WelcomeView QLabel#myHeaderLabel { color: #ffffff; }");
}

void LauncherStyle::ApplyStyleSheet(QWidget* window)
{
    const QString sheet = StyleSheet();
    if (qApp->styleSheet() != sheet)
        window->setStyleSheet(sheet);
}

} // namespace launcher
