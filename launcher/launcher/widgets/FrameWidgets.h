#pragma once

#include <QMainWindow>
#include <QPushButton>
#include <QWidget>

namespace launcher::widgets {

// The frameless main window. Its quit flag is off while a game runs; a
// close asked for then (by the desktop) needs a yes first.
class Window : public QMainWindow {
    Q_OBJECT
public:
    explicit Window(QWidget* parent = nullptr);

    void SetQuitEnabled(bool value) { m_quitEnabled = value; }
    bool IsQuitEnabled() const { return m_quitEnabled; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    bool m_quitEnabled = true;
    bool m_shownOnce = false;
};

// A drag on it moves its top-level window: the frame's header.
class Widget : public QWidget {
    Q_OBJECT
public:
    explicit Widget(QWidget* parent = nullptr);

Q_SIGNALS:
    void shown();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QWidget* m_window = nullptr;
    int m_grabX = 0;
    int m_grabY = 0;
    bool m_dragging = false;
};

// A frame button: the whole rectangle reacts, not only what the style
// draws as a button, and it never takes the focus.
class FrameButton : public QPushButton {
    Q_OBJECT
public:
    explicit FrameButton(QWidget* parent = nullptr);

protected:
    bool hitButton(const QPoint& position) const override;
};

class ApplicationMinimizeButton : public FrameButton {
    Q_OBJECT
public:
    using FrameButton::FrameButton;
};

class ApplicationQuitButton : public FrameButton {
    Q_OBJECT
public:
    using FrameButton::FrameButton;
};

} // namespace launcher::widgets
