/*
 * Provides the containers that hold the launcher's pages: one centres a child, one dims what lies
 * behind, and one switches between named pages. The stack puts its overlay and its pages into the
 * same grid cell, so which one is seen depends on hiding and raising, not on position. ShowWidget
 * is the single place that changes the current page; going back and hiding everything both pass
 * through it. SetUp has to create the layout before a page can be added.
 */
#include "launcher/widgets/PageContainers.h"

#include <QPainter>
#include <QVBoxLayout>

#include "hv/common/Assert.h"
#include "launcher/utils/QTSafeGuard.h"

namespace launcher {

using hv::common::String;

CenterWidget::CenterWidget(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void CenterWidget::SetWidget(QWidget* child)
{
    m_child = child;
    if (child == nullptr)
        return;
    // The child belongs to this widget from here on and is deleted with it.
    child->setParent(this);
    Center();
}

void CenterWidget::Center()
{
    if (m_child != nullptr)
        m_child->move(width() / 2 - m_child->width() / 2, height() / 2 - m_child->height() / 2);
}

void CenterWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    Center();
}

void CenterWidget::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The child's own size changes are not watched, so one resized since the last centring is put
    // right here.
    Center();
    Q_EMIT QtSignalShow();
}

void CenterWidget::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    Q_EMIT QtSignalHidden();
}

OverlayWidget::OverlayWidget() : QWidget(nullptr)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void OverlayWidget::paintEvent(QPaintEvent* event)
{
    {
        QPainter painter(this);
        if (m_framed) {
            // Leaves 10 pixels undimmed on each side: 400 by 300 gives a rectangle of 380 by 280
            // at (10, 10).
            const QRect inner(10, 10, width() - 20, height() - 20);
            painter.fillRect(inner, QColor(0, 0, 0, 200));
            painter.setPen(QColor(172, 172, 172, 255));
            painter.drawRect(inner);
        } else {
            painter.fillRect(rect(), QColor(0, 0, 0, 200));
        }
    }
    QWidget::paintEvent(event);
}

PanelPage MakePanelPage(QWidget* parent, const QString& pageName, const QString& panelName, QSize size, int spacing)
{
    auto* page = new CenterWidget(parent);
    page->setObjectName(pageName);
    page->setAttribute(Qt::WA_StyledBackground);
    auto* panel = new QWidget();
    panel->setObjectName(panelName);
    panel->setAttribute(Qt::WA_StyledBackground);
    // The size must be set before SetWidget, which centres the panel by it. The page owns the
    // panel and the panel its column, so deleting the page frees all three.
    panel->setFixedSize(size);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(28, 22, 28, 22);
    column->setSpacing(spacing);
    page->SetWidget(panel);
    return {page, panel, column};
}

StackWidget::StackWidget(QWidget* parent, bool withOverlay) : QWidget(parent), m_withOverlay(withOverlay)
{
    HV_ASSERT(parent != nullptr);
    SetUp();
    setGeometry(0, 0, parent->width(), parent->height());
}

void StackWidget::SetUp()
{
    if (!utils::CallInGuiThread(this, &StackWidget::SetUp))
        return;
    hide();
    m_layout = new QGridLayout();
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    setLayout(m_layout);
    if (m_withOverlay) {
        // Shares cell (0, 0) with the pages; its place below the shown page comes from the raise
        // calls in ShowWidget.
        m_overlay = new OverlayWidget();
        m_overlay->hide();
        m_layout->addWidget(m_overlay, 0, 0);
    }
}

void StackWidget::AddWidget(String name, QWidget* page)
{
    if (!utils::CallInGuiThread(this, &StackWidget::AddWidget, name, page))
        return;
    if (page == nullptr)
        return;
    m_pages.insert(name, page);
    // An explicit hide keeps the page hidden when the stack itself is shown later; otherwise Qt
    // would show it along with its parent.
    page->hide();
    m_layout->addWidget(page, 0, 0);
}

void StackWidget::ShowWidget(String name)
{
    if (!utils::CallInGuiThread(this, &StackWidget::ShowWidget, name))
        return;
    if (!m_current.IsEmpty()) {
        if (QWidget* shown = m_pages.value(m_current, nullptr))
            shown->hide();
    }
    // Set even for a name that has no page, so CurrentName gives the last name asked for.
    m_current = name;
    if (name.IsEmpty()) {
        if (m_overlay != nullptr)
            m_overlay->hide();
        hide();
        return;
    }
    QWidget* page = m_pages.value(name, nullptr);
    // A name never added shows nothing rather than an empty dimmed stack.
    if (page == nullptr)
        return;
    if (m_overlay != nullptr) {
        // The order matters: the overlay rises above the other pages, then the page above the
        // overlay.
        m_overlay->raise();
        m_overlay->show();
    }
    show();
    page->raise();
    page->show();
}

void StackWidget::PushCurrent()
{
    // To be called before ShowWidget: with A shown, PushCurrent, ShowWidget(B) and ShowPrevious
    // lead back to A. Pushed while nothing is shown, the empty name makes ShowPrevious hide the
    // stack.
    m_history.push_back(m_current);
}

void StackWidget::ShowPrevious()
{
    if (m_history.isEmpty())
        return;
    const String previous = m_history.takeLast();
    ShowWidget(previous);
}

void StackWidget::HideAll()
{
    // Cleared so that a later ShowPrevious finds nothing and does not bring back a page from
    // before.
    m_history.clear();
    ShowWidget(String());
}

void StackWidget::SetOverlayFramed(bool framed)
{
    if (m_overlay != nullptr)
        m_overlay->SetFramed(framed);
}

} // namespace launcher
