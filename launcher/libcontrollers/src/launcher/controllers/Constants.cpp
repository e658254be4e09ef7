#include "launcher/controllers/Constants.h"

#include <QString>

namespace launcher::controllers {

namespace {

// Class names in a namespace are written with "--" for "::".
constexpr const char* kScrollBar =
    "QScrollBar:vertical { width: 16px; background: black; background-image: url(:/scroll/background);"
    " margin: 17px 0 17px 0; }"
    "QScrollBar::handle:vertical { border-image: url(:/scroll/slider) 3 3 3 3; border-width: 3px;"
    " min-height: 10px; }"
    "QScrollBar::sub-line:vertical { height: 17px; subcontrol-position: top; subcontrol-origin: margin;"
    " image: url(:/scroll/up); }"
    "QScrollBar::add-line:vertical { height: 17px; subcontrol-position: bottom; subcontrol-origin: margin;"
    " image: url(:/scroll/down); }"
    "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }";

QString BuildStyleSheet()
{
    QString sheet;
    sheet += "QWidget { font-family: \"Arial\"; }";
    sheet += "QToolTip { background-color: black; border: 1px solid rgb(172, 172, 172); color: white;"
             " font-size: 10px; font-weight: normal; }";
    sheet += "launcher--widgets--Tos { color: #333333; font-size: 10px; font-weight: normal; }";
    sheet += QString(kScrollBar).replace("QScrollBar", "launcher--widgets--Tos QScrollBar");
    sheet += "launcher--widgets--ComboBox { border-image: url(:/combo-box/normal); border-width: 1px;"
             " color: #333333; font-size: 10px; font-weight: bold; padding-left: 5px; }"
             "launcher--widgets--ComboBox:focus { border-image: url(:/combo-box/focused); }"
             "launcher--widgets--ComboBox:disabled { border-image: url(:/combo-box/disabled); }"
             "launcher--widgets--ComboBox::down-arrow { image: url(:/combo-box/arrow); }"
             "launcher--widgets--ComboBox::drop-down { background: transparent; border: none; }"
             "launcher--widgets--ComboBox QAbstractItemView { border-image: url(:/combo-box/list-background); }";
    sheet += QString(kScrollBar).replace("QScrollBar", "launcher--widgets--ComboBox QAbstractItemView QScrollBar");
    sheet += "launcher--widgets--CheckBox { color: #333333; font-size: 10px; font-weight: bold; }"
             "launcher--widgets--CheckBox::indicator { image: url(:/check-box/normal); }"
             "launcher--widgets--CheckBox::indicator:focus { image: url(:/check-box/focused); }"
             "launcher--widgets--CheckBox::indicator:disabled { image: url(:/check-box/disabled); }"
             "launcher--widgets--CheckBox::indicator:checked { image: url(:/check-box/checked); }"
             "launcher--widgets--CheckBox::indicator:checked:disabled { image: url(:/check-box/checked-disabled); }"
             "launcher--widgets--CheckBox::indicator:checked:focus { image: url(:/check-box/checked-focused); }";
    sheet += "launcher--widgets--Text { color: #333333; font-size: 10px; font-weight: normal; }"
             "launcher--widgets--AlertText { color: #ffffff; font-size: 10px; font-weight: normal; }"
             "launcher--widgets--Label { color: #333333; font-size: 10px; font-weight: bold; }"
             "launcher--widgets--BodyLabel { color: #ffffff; font-size: 10px; font-weight: bold; }"
             "launcher--widgets--AlertCaption, launcher--widgets--AlertCloseButton { color: #ffffff;"
             " font-size: 12px; font-weight: bold; }";
    sheet += "launcher--widgets--QuoteLineEdit { border-image: url(:/line-edit/normal); border-width: 1px;"
             " color: #333333; font-size: 10px; }"
             "launcher--widgets--LineEdit { border-image: url(:/line-edit/normal); border-width: 1px;"
             " color: #333333; font-size: 12px; }"
             "launcher--widgets--LineEdit:focus { border-image: url(:/line-edit/focused); }"
             "launcher--widgets--LineEdit:disabled { border-image: url(:/line-edit/disabled); }";
    sheet += "launcher--widgets--Caption { font-size: 18px; font-weight: normal; color: #ffffff; }";
    sheet += "launcher--widgets--PushButton { font-size: 11px; font-weight: bold; color: white;"
             " border-image: url(:/button/normal); }"
             "launcher--widgets--PushButton:focus { border-image: url(:/button/normal-focused); }"
             "launcher--widgets--PushButton:hover { border-image: url(:/button/hover); }"
             "launcher--widgets--PushButton:hover:focus { border-image: url(:/button/hover-focused); }"
             "launcher--widgets--PushButton:pressed { border-image: url(:/button/pressed); }"
             "launcher--widgets--PushButton:pressed:focus { border-image: url(:/button/pressed-focused); }"
             "launcher--widgets--PushButton:disabled { color: black; border-image: url(:/button/disabled); }";
    sheet += "launcher--widgets--ApplicationMinimizeButton { border-image: url(:/button/minimize_normal); }"
             "launcher--widgets--ApplicationMinimizeButton:hover { border-image: url(:/button/minimize_hover); }"
             "launcher--widgets--ApplicationMinimizeButton:pressed { border-image: url(:/button/minimize_down); }"
             "launcher--widgets--ApplicationQuitButton { border-image: url(:/button/quit_normal); }"
             "launcher--widgets--ApplicationQuitButton:hover { border-image: url(:/button/quit_hover); }"
             "launcher--widgets--ApplicationQuitButton:pressed { border-image: url(:/button/quit_down); }";
    return sheet;
}

} // namespace

const QString& StyleSheet()
{
    static const QString sheet = BuildStyleSheet();
    return sheet;
}

} // namespace launcher::controllers
