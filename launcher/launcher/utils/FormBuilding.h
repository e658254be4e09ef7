#pragma once

// What the pages' widget trees are built with: widgets and layouts named as
// the code and the style sheets find them, texts through the translation.

#include <QCoreApplication>
#include <QLayout>
#include <QColor>
#include <QMargins>
#include <QPalette>
#include <QSpacerItem>
#include <QString>
#include <QWidget>

namespace launcher::utils {

// The launcher's vertical scroll bars, drawn from its own pictures.
inline constexpr const char kScrollBarStyle[] =
    "QScrollBar:vertical\n{\n\tbackground-image: url(:/scroll/background);\n\tbackground-color: rgb(0, 0, 0);\n"
    "\twidth: 16px;\n\tmargin: 17px 0px 17px 0px;\n}\n"
    "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical\n{\n\tbackground: none;\n}\n"
    "QScrollBar::handle:vertical\n{\n\tborder-image: url(:/scroll/slider) 3 3 3 3;\n\tborder-width: 3px;\n"
    "\tmin-height: 63px;\n}\n"
    "QScrollBar::add-line:vertical\n{\n\tbackground-image: url(:/scroll/down);\n\theight: 17px;\n"
    "\tsubcontrol-position: bottom;\n\tsubcontrol-origin: margin;\n}\n"
    "QScrollBar::sub-line:vertical\n{\n\tbackground-image: url(:/scroll/up);\n\theight: 17px;\n"
    "\tsubcontrol-position: top;\n\tsubcontrol-origin: margin;\n}\n";

// Qt's largest widget size.
constexpr int kMaxWidgetSize = 16777215;

// The form editor's default spacers.
inline QSpacerItem* VerticalSpacer()
{
    return new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding);
}

inline QSpacerItem* HorizontalSpacer()
{
    return new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
}

inline QString Tr(const char* context, const char* key)
{
    return QCoreApplication::translate(context, key);
}

template <typename T>
T* Named(QWidget* parent, const char* name)
{
    T* widget = new T(parent);
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// A fixed size with the fixed size policy, as forms give it.
inline void FixSize(QWidget* widget, int width, int height)
{
    widget->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    widget->setFixedSize(width, height);
}

template <typename Layout, typename Parent>
Layout* NamedLayout(Parent* parent, const char* name, int spacing, QMargins margins)
{
    Layout* layout = new Layout(parent);
    layout->setObjectName(QString::fromLatin1(name));
    if (spacing >= 0)
        layout->setSpacing(spacing);
    layout->setContentsMargins(margins);
    return layout;
}

// The text colour in every state, set on the widget rather than by a
// sheet: a sheet makes Qt polish and paint the widget and all it holds
// through its sheet style.
inline void SetTextColour(QWidget* widget, const QColor& colour)
{
    QPalette palette = widget->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setColor(group, QPalette::WindowText, colour);
    widget->setPalette(palette);
}

// For contents built into a shown widget: a child added to a shown
// widget's layout shows only on a later turn, so they are shown now, for
// the paint under way. Only the direct children are shown: theirs were
// made under a widget not yet shown and come with it, and every show of a
// child lays out all shown ancestors again. Explicitly hidden children
// stay hidden.
inline void ShowBuiltContents(QWidget* widget)
{
    if (!widget->isVisible())
        return;
    for (QWidget* child : widget->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!(child->isHidden() && child->testAttribute(Qt::WA_WState_ExplicitShowHide)))
            child->setVisible(true);
    }
    if (widget->layout() != nullptr)
        widget->layout()->activate();
}

} // namespace launcher::utils
