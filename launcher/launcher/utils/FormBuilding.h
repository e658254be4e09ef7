#pragma once

// What the pages' widget trees are built with: widgets and layouts named as
// the code and the style sheets find them, texts through the translation.

#include <QCoreApplication>
#include <QMargins>
#include <QString>
#include <QWidget>

namespace launcher::utils {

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

} // namespace launcher::utils
