#pragma once

#include <QByteArray>
#include <QCursor>
#include <QFontMetricsF>
#include <QLabel>
#include <QPixmap>
#include <QPropertyAnimation>
#include <QTextDocument>
#include <QTextEdit>
#include <QWidget>

namespace launcher::widgets {

// A label that tells about presses of any button.
class Label : public QLabel {
    Q_OBJECT
public:
    explicit Label(QWidget* parent = nullptr, Qt::WindowFlags flags = {}) : QLabel(parent, flags) {}

Q_SIGNALS:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

class Caption : public QLabel {
    Q_OBJECT
public:
    explicit Caption(QWidget* parent = nullptr, Qt::WindowFlags flags = {}) : QLabel(parent, flags) {}
};

class Text : public QLabel {
    Q_OBJECT
public:
    explicit Text(QWidget* parent = nullptr, Qt::WindowFlags flags = {}) : QLabel(parent, flags) { setWordWrap(true); }
};

class AlertText : public QLabel {
    Q_OBJECT
public:
    explicit AlertText(QWidget* parent = nullptr, Qt::WindowFlags flags = {}) : QLabel(parent, flags)
    {
        setWordWrap(true);
    }
};

// The height a word-wrapped rich-text label needs for a text at one width,
// without setting the text on it: one document, set up as the label sets
// up its own, laid out once per text. A label lays its document out at its
// own width, then at the asked one and back again on every ask.
class RichLabelMeasure {
public:
    // Takes the label's font, alignment and margins as they are now.
    RichLabelMeasure(const QLabel& label, int width);

    // label.heightForWidth(width) had the label this text.
    int HeightFor(const QString& markup);
    // Whether the text last measured has no line wider than the label:
    // otherwise the label's minimum width grows past it.
    bool Fits() const;

private:
    // Plain text of the label's own font on one line: every such line is
    // as tall as any other, so it needs no document.
    bool FitsOneLine(const QString& markup) const;

    QTextDocument m_document;
    QFontMetricsF m_metrics;
    int m_textWidth = 0;
    int m_wrapWidth = -1;
    int m_verticalExtra = 0;
    int m_minimumHeight = 0;
    int m_oneLineHeight = -1;
    bool m_fits = true;
};

// The terms-of-service text view. The service's markup is shown, but it never
// makes the launcher read a local file or one of its own resources.
class Tos : public QTextEdit {
    Q_OBJECT
public:
    explicit Tos(QWidget* parent = nullptr) : QTextEdit(parent) {}

protected:
    // An empty answer, not a null one: on a null one the document reads the
    // file itself.
    QVariant loadResource(int, const QUrl&) override { return QByteArray(""); }
};

class AlertCaption : public QLabel {
    Q_OBJECT
public:
    explicit AlertCaption(QWidget* parent = nullptr, Qt::WindowFlags flags = {});
    void SetText(const QString& text);
};

// Closes an alert: sounds and tells on press.
class AlertCloseButton : public QLabel {
    Q_OBJECT
public:
    explicit AlertCloseButton(QWidget* parent = nullptr, Qt::WindowFlags flags = {});
    void SetText(const QString& text);

Q_SIGNALS:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent*) override {}
};

// Left presses while enabled; disabled, it shows its parent's cursor.
class ClickableLabel : public QLabel {
    Q_OBJECT
public:
    explicit ClickableLabel(QWidget* parent = nullptr, Qt::WindowFlags flags = {}) : QLabel(parent, flags) {}

Q_SIGNALS:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent*) override {}
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QCursor m_savedCursor;
};

// An unscaled picture that tells about releases inside it.
class Image : public QWidget {
    Q_OBJECT
public:
    explicit Image(QWidget* parent = nullptr, Qt::WindowFlags flags = {}) : QWidget(parent, flags) {}
    void SetPixmap(const QPixmap& pixmap) { m_pixmap = pixmap; }
    void SetHoverCursor(Qt::CursorShape shape) { m_hoverCursor = QCursor(shape); }

Q_SIGNALS:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent*) override {}
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap m_pixmap;
    QCursor m_savedCursor;
    QCursor m_hoverCursor{Qt::ArrowCursor};
};

// Darkens the part of its width that the progress covers.
class AnimatedWidget : public QWidget {
    Q_OBJECT
public:
    explicit AnimatedWidget(QWidget* parent = nullptr) : QWidget(parent) {}
    void SetProgress(float fraction);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    float m_progress = 0.0f;
};

// The turning progress ring: sixteen frames, one turn in 1040 ms.
class LoadingLabel : public QLabel {
    Q_OBJECT
    Q_PROPERTY(int offset READ Offset WRITE SetOffset)
public:
    static constexpr int kFrameCount = 16;
    static constexpr int kTurnMs = 1040;

    explicit LoadingLabel(QWidget* parent = nullptr, Qt::WindowFlags flags = {});

    void Start();
    void Stop();
    int Offset() const { return m_offset; }
    void SetOffset(int offset);
    const QPropertyAnimation* Animation() const { return m_animation; }
    // At the ring's size; scaled when first asked for at that size.
    const QPixmap& Frame(int index) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void SetUpFrames();

    mutable QPixmap m_frames[kFrameCount];
    mutable QSize m_framesSize[kFrameCount];
    int m_offset = 0;
    QPropertyAnimation* m_animation = nullptr;
};

} // namespace launcher::widgets
