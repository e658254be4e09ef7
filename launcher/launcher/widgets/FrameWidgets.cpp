/*
 * Supplies the behaviour that a window without a system frame needs: a guarded close, dragging by
 * a header and plain frame buttons. Window asks before closing while its quit flag is off. Widget
 * remembers on press where its top-level window was grabbed and moves that window until the
 * release.
 */
#include "launcher/widgets/FrameWidgets.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QMessageBox>
#include <QMouseEvent>

#include "hv/common/Logger.h"

namespace launcher::widgets {

Window::Window(QWidget* parent)
    : QMainWindow(parent, Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint)
{
}

void Window::closeEvent(QCloseEvent* event)
{
    // The event arrives accepted, so returning without touching it lets the window close.
    if (m_quitEnabled)
        return;
    QMessageBox box;
    box.setWindowTitle(QStringLiteral("Corvane Game Launcher"));
    box.setText(QCoreApplication::translate("QuitWarningDialog", "QuitWarningDialog.WarningMessage"));
    QAbstractButton* yes = box.addButton(QCoreApplication::translate("QuitWarningDialog", "QuitWarningDialog.YesButton"),
                                         QMessageBox::YesRole);
    QAbstractButton* no = box.addButton(QCoreApplication::translate("QuitWarningDialog", "QuitWarningDialog.NoButton"),
                                        QMessageBox::NoRole);
    // Escape and the close box count as No.
    box.setEscapeButton(no);
    box.exec();
    // Whatever is not an explicit Yes keeps the window open.
    if (box.clickedButton() != yes)
        event->ignore();
}

void Window::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    repaint();
    // Show events can come again, for example after hiding, but the log line is written once.
    if (!m_shownOnce) {
        m_shownOnce = true;
        HV_LOG_INFO << "Main window shown";
    }
}

Widget::Widget(QWidget* parent) : QWidget(parent) {}

void Widget::mousePressEvent(QMouseEvent* event)
{
    m_window = this;
    while (m_window->parentWidget() != nullptr)
        m_window = m_window->parentWidget();
    // Global coordinates are used because local ones would shift as the window moves. With the
    // window at (200, 100), a press at (250, 110) stores a grab of (50, 10); moving the pointer to
    // (300, 150) then puts the window at (250, 140).
    const QPoint global = event->globalPosition().toPoint();
    m_grabX = global.x() - m_window->pos().x();
    m_grabY = global.y() - m_window->pos().y();
    m_dragging = true;
}

void Widget::mouseReleaseEvent(QMouseEvent*)
{
    m_dragging = false;
}

void Widget::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_dragging || m_window == nullptr)
        return;
    const QPoint global = event->globalPosition().toPoint();
    m_window->move(global.x() - m_grabX, global.y() - m_grabY);
}

void Widget::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    Q_EMIT shown();
}

FrameButton::FrameButton(QWidget* parent) : QPushButton(parent)
{
    setFocusPolicy(Qt::NoFocus);
}

bool FrameButton::hitButton(const QPoint& position) const
{
    return rect().contains(position);
}

} // namespace launcher::widgets
