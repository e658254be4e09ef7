/*
 * Draws a group of images from a circular list and slides to the next group by animating one
 * offset. The timer starts the slide, the animation writes the xOffset property through
 * SetXOffset, and its finished signal advances m_currentIndex. Painting and click handling both
 * take their positions from Layout, so a click matches what is drawn even in the middle of a
 * slide.
 */
#include "launcher/widgets/Banner.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>

#include <algorithm>

namespace launcher::widgets {

Banner::Banner(QWidget* parent) : QWidget(parent)
{
    setMouseTracking(true);
    m_timer.setInterval(kStepIntervalMs);
    m_timer.start();
    m_slide = new QPropertyAnimation(this, "xOffset", this);
    m_slide->setEasingCurve(QEasingCurve::InOutCubic);
    connect(&m_timer, &QTimer::timeout, this, &Banner::QtSlotChangePixmapTimeout);
    connect(m_slide, &QPropertyAnimation::finished, this, &Banner::QtSlotChangeCurrentIndex);
}

void Banner::AddImage(const QString& imagePath, const QString& link)
{
    m_items.append(Item{QPixmap(imagePath), link});
    updateGeometry();
    update();
}

void Banner::Clear()
{
    m_items.clear();
    m_currentIndex = 0;
    m_xOffset = 0;
}

// Refuses to move when all images already fit in one group, which includes an empty list.
void Banner::SetXOffset(int offset)
{
    if (m_items.size() <= m_visibleCount || offset == m_xOffset)
        return;
    m_xOffset = offset;
    update();
}

// Places two groups, the current one and the one sliding in. With 5 images 100 wide, spacing 10, 2
// visible and current index 4, it gives images 4, 0, 1, 2 at 0, 110, 220, 330. A short list can
// place the same image twice.
QList<Banner::Placed> Banner::Layout() const
{
    QList<Placed> placed;
    const int count = static_cast<int>(m_items.size());
    if (count == 0)
        return placed;
    int x = m_xOffset;
    for (int k = 0; k < 2 * m_visibleCount; ++k) {
        const int index = (m_currentIndex + k) % count;
        placed.append(Placed{index, x});
        x += m_items[index].pixmap.width() + m_spacing;
    }
    return placed;
}

QSize Banner::sizeHint() const
{
    const int shown = std::min(m_visibleCount, static_cast<int>(m_items.size()));
    if (shown <= 0)
        return QSize(0, 0);
    int width = m_spacing * (shown - 1);
    int height = 0;
    for (int i = 0; i < shown; ++i) {
        width += m_items[i].pixmap.width();
        height = std::max(height, m_items[i].pixmap.height());
    }
    return QSize(width, height);
}

void Banner::QtSlotChangePixmapTimeout()
{
    const int count = static_cast<int>(m_items.size());
    // Hovering only keeps a new slide from starting; a running one goes on to its end.
    if (count == 0 || m_hovered || count <= m_visibleCount)
        return;
    int distance = 0;
    for (int i = 0; i < m_visibleCount; ++i)
        distance += m_items[(m_currentIndex + i) % count].pixmap.width() + m_spacing;
    m_slide->setDuration(kSlideMs);
    m_slide->setStartValue(0);
    m_slide->setEndValue(-distance);
    // The animation object is reused for each slide, so it must not delete itself when it stops.
    m_slide->start(QAbstractAnimation::KeepWhenStopped);
}

// Resets the offset and advances the index together. In the example at Layout the slide ends at
// -220 with image 1 at 0; index (4 + 2) % 5 = 1 at offset 0 gives the same picture, so nothing
// jumps. The check for an empty list avoids a modulo by zero if Clear ran during the slide.
void Banner::QtSlotChangeCurrentIndex()
{
    if (m_items.isEmpty())
        return;
    m_xOffset = 0;
    m_currentIndex = (m_currentIndex + m_visibleCount) % static_cast<int>(m_items.size());
}

void Banner::mouseReleaseEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    if (event->button() != Qt::LeftButton || !rect().contains(at) || m_items.isEmpty())
        return;
    for (const Placed& image : Layout()) {
        // The gap after an image counts as part of that image.
        const int width = m_items[image.index].pixmap.width() + m_spacing;
        if (at.x() >= image.x && at.x() < image.x + width) {
            Q_EMIT clicked(m_items[image.index].link);
            return;
        }
    }
}

void Banner::enterEvent(QEnterEvent*)
{
    if (m_items.isEmpty())
        unsetCursor();
    else
        setCursor(Qt::PointingHandCursor);
    m_hovered = true;
}

void Banner::leaveEvent(QEvent*)
{
    m_hovered = false;
}

void Banner::paintEvent(QPaintEvent*)
{
    if (m_items.isEmpty())
        return;
    QPainter painter(this);
    for (const Placed& image : Layout())
        painter.drawPixmap(image.x, 0, m_items[image.index].pixmap);
}

} // namespace launcher::widgets
