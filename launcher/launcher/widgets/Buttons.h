#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include "hv/common/Signal.h"
#include "launcher/utils/Sound.h"

namespace launcher::widgets {

// Plays its click sound on every click unless told not to.
class PushButton : public QPushButton {
    Q_OBJECT
public:
    explicit PushButton(QWidget* parent = nullptr);
    void SetClickSound(utils::Sound::EventSound sound) { m_sound = sound; }
    void SetPlayClickSound(bool play) { m_play = play; }

public Q_SLOTS:
    void QtSlotClicked();

protected:
    bool hitButton(const QPoint& position) const override;

private:
    bool m_play = true;
    utils::Sound::EventSound m_sound = utils::Sound::GenericClick;
};

// Clicks on press, only while unchecked; the owning page checks it.
class TabButton : public QToolButton {
    Q_OBJECT
public:
    explicit TabButton(QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

// Sounds on every change of state, also one made by code.
class CheckBox : public QCheckBox {
    Q_OBJECT
public:
    explicit CheckBox(QWidget* parent = nullptr);

public Q_SLOTS:
    void QtSlotStateChanged(int state);

private:
    utils::Sound::EventSound m_sound = utils::Sound::GenericClick;
};

class ComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit ComboBox(QWidget* parent = nullptr);
};

class LineEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit LineEdit(QWidget* parent = nullptr) : QLineEdit(parent) {}
};

// Edits a one-line text in place: Escape cancels, Return or leaving the
// field commits.
class QuoteLineEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit QuoteLineEdit(QWidget* parent = nullptr);

    hv::common::Signal cancelled;
    hv::common::Signal committed;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private Q_SLOTS:
    void QtSlotReturnPressed();
};

} // namespace launcher::widgets
