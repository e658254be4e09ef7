#include "launcher/widgets/Labels.h"

#include <algorithm>

#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QTextFrame>
#include <QtMath>

#include "launcher/utils/Sound.h"

namespace launcher::widgets {

void Label::mousePressEvent(QMouseEvent* event)
{
    Q_EMIT clicked();
    QLabel::mousePressEvent(event);
}

RichLabelMeasure::RichLabelMeasure(const QLabel& label, int width) : m_metrics(label.font())
{
    // The extras QLabel adds around its document for a size.
    const int margin = label.margin();
    int horizontalExtra = 2 * margin;
    m_verticalExtra = 2 * margin;
    const Qt::Alignment align = QStyle::visualAlignment(label.layoutDirection(), label.alignment());
    int indent = label.indent();
    if (indent < 0 && label.frameWidth() != 0)
        indent = label.fontMetrics().horizontalAdvance(QLatin1Char('x')) - margin * 2;
    if (indent > 0) {
        if (align & (Qt::AlignLeft | Qt::AlignRight))
            horizontalExtra += indent;
        if (align & (Qt::AlignTop | Qt::AlignBottom))
            m_verticalExtra += indent;
    }
    const QMargins contents = label.contentsMargins();
    m_verticalExtra += contents.top() + contents.bottom();
    m_minimumHeight = label.minimumHeight();
    m_textWidth = std::max(std::max(width, label.minimumWidth()) - horizontalExtra - contents.left() - contents.right(), 0);

    m_document.setUndoRedoEnabled(false);
    m_document.setDefaultFont(label.font());
    // The label sets its root frame's margin to 0 after every text.
    m_document.setDocumentMargin(0);
    QTextOption option = m_document.defaultTextOption();
    option.setAlignment(label.alignment());
    option.setWrapMode(label.wordWrap() ? QTextOption::WordWrap : QTextOption::ManualWrap);
    m_document.setDefaultTextOption(option);
    m_wrapWidth = label.wordWrap() ? m_textWidth : -1;
}

bool RichLabelMeasure::FitsOneLine(const QString& markup) const
{
    if (markup.isEmpty())
        return false;
    for (const QChar c : markup) {
        // Markup, entities, breaks and characters another font would draw
        // (with a line height of its own) go through the document.
        if (c == QLatin1Char('<') || c == QLatin1Char('&') || c.unicode() >= 0x250 ||
            (!c.isPrint() && c != QLatin1Char(' ')) || !m_metrics.inFont(c))
            return false;
    }
    // A pixel to spare: the document's line breaking rounds its own way.
    return m_metrics.horizontalAdvance(markup) + 1 < m_textWidth;
}

int RichLabelMeasure::HeightFor(const QString& markup)
{
    m_fits = true;
    if (m_oneLineHeight >= 0 && FitsOneLine(markup))
        return m_oneLineHeight;
    // Without a page size the document is not laid out while it clears
    // and fills, but once, when it gets its width back.
    m_document.setPageSize(QSizeF(0, 0));
    m_document.setHtml(markup);
    m_document.setTextWidth(m_wrapWidth);
    m_fits = m_document.idealWidth() <= m_textWidth;
    const int height = std::max(qCeil(m_document.size().height()) + m_verticalExtra, m_minimumHeight);
    if (m_oneLineHeight < 0 && FitsOneLine(markup) && m_document.lineCount() == 1)
        m_oneLineHeight = height;
    return height;
}

bool RichLabelMeasure::Fits() const
{
    return m_fits;
}

AlertCaption::AlertCaption(QWidget* parent, Qt::WindowFlags flags) : QLabel(parent, flags)
{
    setTextFormat(Qt::RichText);
}

void AlertCaption::SetText(const QString& text)
{
    setText(QStringLiteral("<img src=\":/icons/alert\"/> ") + text);
}

AlertCloseButton::AlertCloseButton(QWidget* parent, Qt::WindowFlags flags) : QLabel(parent, flags)
{
    setTextFormat(Qt::RichText);
}

void AlertCloseButton::SetText(const QString& text)
{
    setText(text + QStringLiteral(" <img src=\":/icons/alert-close\"/>"));
}

void AlertCloseButton::mousePressEvent(QMouseEvent*)
{
    utils::Sound::Play(utils::Sound::OverlayClose);
    Q_EMIT clicked();
}

void ClickableLabel::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && isEnabled())
        Q_EMIT clicked();
}

void ClickableLabel::enterEvent(QEnterEvent*)
{
    if (!isEnabled()) {
        m_savedCursor = cursor();
        unsetCursor();
    }
}

void ClickableLabel::leaveEvent(QEvent*)
{
    if (!isEnabled())
        setCursor(m_savedCursor);
}

void Image::mouseReleaseEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    if (isEnabled() && at.x() >= 0 && at.x() < width() && at.y() >= 0 && at.y() < height())
        Q_EMIT clicked();
}

void Image::enterEvent(QEnterEvent*)
{
    if (isEnabled()) {
        m_savedCursor = cursor();
        setCursor(m_hoverCursor);
    }
}

void Image::leaveEvent(QEvent*)
{
    setCursor(m_savedCursor);
}

void Image::paintEvent(QPaintEvent*)
{
    QPainter(this).drawPixmap(0, 0, m_pixmap);
}

void AnimatedWidget::SetProgress(float fraction)
{
    m_progress = fraction;
    repaint();
}

void AnimatedWidget::paintEvent(QPaintEvent* event)
{
    {
        QPainter painter(this);
        painter.fillRect(QRectF(0, 0, width() * static_cast<double>(m_progress), height()), QColor(0, 0, 0, 128));
    }
    QWidget::paintEvent(event);
}

namespace {

// The ring's images as stored, read once for every ring of the process and
// each when it is first drawn: every ring read all sixteen at each resize,
// and each file read works out a cache key from the file's time and size.
const QPixmap& RingFrame(int index)
{
    // Never freed: a pixmap must not outlive the application's pixmap hooks.
    static QPixmap* const frames = new QPixmap[LoadingLabel::kFrameCount];
    static bool read[LoadingLabel::kFrameCount] = {};
    if (!read[index]) {
        read[index] = true;
        frames[index] = QPixmap(QStringLiteral(":/progress-ring/ring_%1").arg(index + 1, 2, 10, QLatin1Char('0')));
    }
    return frames[index];
}

} // namespace

LoadingLabel::LoadingLabel(QWidget* parent, Qt::WindowFlags flags) : QLabel(parent, flags)
{
    SetUpFrames();
}

void LoadingLabel::SetUpFrames()
{
    if (m_animation == nullptr) {
        m_animation = new QPropertyAnimation(this, "offset", this);
        m_animation->setLoopCount(-1);
        m_animation->setStartValue(0);
        m_animation->setEndValue(kFrameCount - 1);
        m_animation->setDuration(kTurnMs);
    }
    Start();
}

const QPixmap& LoadingLabel::Frame(int index) const
{
    if (m_framesSize[index] != size()) {
        m_frames[index] = RingFrame(index).scaled(size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
        m_framesSize[index] = size();
    }
    return m_frames[index];
}

void LoadingLabel::Start()
{
    if (m_animation->state() != QAbstractAnimation::Running)
        m_animation->start(QAbstractAnimation::KeepWhenStopped);
}

void LoadingLabel::Stop()
{
    m_animation->stop();
}

void LoadingLabel::SetOffset(int offset)
{
    if (offset == m_offset)
        return;
    m_offset = offset;
    repaint();
}

void LoadingLabel::paintEvent(QPaintEvent* event)
{
    {
        QPainter painter(this);
        // The offset comes from the animation; keep it on a frame.
        const QPixmap& frame = Frame(std::clamp(m_offset, 0, kFrameCount - 1));
        painter.drawPixmap(0, 0, frame.scaled(size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    }
    QWidget::paintEvent(event);
}

void LoadingLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    SetUpFrames();
}

} // namespace launcher::widgets
