/*
 * Adds sounds, hit areas and commit signals to standard Qt input widgets. The buttons and the
 * check box react to Qt's own signals or events and play through utils::Sound, while QuoteLineEdit
 * turns key and focus events into its two signals.
 */
#include "launcher/widgets/Buttons.h"

#include <QKeyEvent>
#include <QMouseEvent>

namespace launcher::widgets {

PushButton::PushButton(QWidget* parent) : QPushButton(parent)
{
    // Connected in the constructor, so the sound slot runs before slots that users of the button
    // connect later.
    connect(this, &QPushButton::clicked, this, &PushButton::QtSlotClicked);
}

void PushButton::QtSlotClicked()
{
    if (m_play)
        utils::Sound::Play(m_sound);
}

bool PushButton::hitButton(const QPoint& position) const
{
    return rect().contains(position);
}

TabButton::TabButton(QWidget* parent) : QToolButton(parent) {}

// The base handler is not called, so Qt never sets the button down and the release adds no second
// click.
void TabButton::mousePressEvent(QMouseEvent* event)
{
    // No pressed look and no own checking: the page decides.
    if (event->button() == Qt::NoButton || isChecked())
        return;
    utils::Sound::Play(utils::Sound::GenericClick);
    Q_EMIT clicked(false);
}

CheckBox::CheckBox(QWidget* parent) : QCheckBox(parent)
{
    connect(this, &QCheckBox::stateChanged, this, &CheckBox::QtSlotStateChanged);
}

void CheckBox::QtSlotStateChanged(int)
{
    utils::Sound::Play(m_sound);
}

ComboBox::ComboBox(QWidget* parent) : QComboBox(parent)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setMinimumHeight(21);
    setMaximumHeight(21);
    setFrame(false);
}

QuoteLineEdit::QuoteLineEdit(QWidget* parent) : QLineEdit(parent)
{
    connect(this, &QLineEdit::returnPressed, this, &QuoteLineEdit::QtSlotReturnPressed);
}

// The base class goes first; on Return it emits returnPressed, which leads to committed through
// QtSlotReturnPressed.
void QuoteLineEdit::keyPressEvent(QKeyEvent* event)
{
    QLineEdit::keyPressEvent(event);
    if (event->key() == Qt::Key_Escape)
        cancelled.Emit();
}

// Emits on each loss of focus, also after Return or Escape, so listeners must accept a commit that
// follows another signal.
void QuoteLineEdit::focusOutEvent(QFocusEvent*)
{
    // QLineEdit's own focus-out handling is left out on purpose.
    committed.Emit();
}

void QuoteLineEdit::QtSlotReturnPressed()
{
    committed.Emit();
}

} // namespace launcher::widgets
