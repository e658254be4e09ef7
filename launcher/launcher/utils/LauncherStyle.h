#pragma once

#include <QProxyStyle>
#include <QString>

class QWidget;

namespace launcher {

// Qt's Windows style without the decorations that style sheets cannot
// remove: no focus rectangles, no native line-edit frame, no etched
// disabled text, translucent tool tips.
class LauncherStyle : public QProxyStyle {
public:
    LauncherStyle();

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;

    // The application's style sheet over the embedded images.
    static QString StyleSheet();
    // The sheet on a window, unless the application carries it already:
    // the same rules twice would double the matching for every widget.
    static void ApplyStyleSheet(QWidget* window);
};

} // namespace launcher
