/*
 * Draws push buttons as bare coloured text and opens links only after checking their address.
 * Setting a text or link stores it and runs UpdateSize, which fixes the widget to the width of
 * what it draws; painting relies on that width. Pointer, focus and enable events change the state
 * that CurrentColour reads, and a repaint then picks the new colour up. A click ends in
 * QtSlotClicked, which plays a sound and then opens the stored link or emits the stored
 * suggestion.
 */
#include "launcher/widgets/LinkButton.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QFontMetrics>
#include <QPainter>
#include <QPixmap>

#include "hv/common/Logger.h"
#include "launcher/utils/QTSafeGuard.h"

namespace launcher::utils {

bool IsWebLink(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    // The host check refuses addresses that have the right scheme but name no server: "https:page"
    // has an empty host and fails, as "mailto:" does by its scheme.
    return url.isValid() && !url.host().isEmpty() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

bool OpenWebLink(const QUrl& url)
{
    if (!IsWebLink(url)) {
        HV_LOG_INFO << "Not opening a link that is no web address: " << url.toString().toStdString();
        return false;
    }
    return QDesktopServices::openUrl(url);
}

bool OpenWebOrLocalLink(const QUrl& url)
{
    // A folder or a missing file falls through to OpenWebLink, which refuses the file scheme, logs
    // the address and returns false.
    if (url.isLocalFile() && QFileInfo(url.toLocalFile()).isFile())
        return QDesktopServices::openUrl(url);
    return OpenWebLink(url);
}

} // namespace launcher::utils

namespace launcher::widgets {

namespace {
struct SchemeColours {
    QColor normal, hover;
};

SchemeColours ColoursOf(LinkButton::ColourScheme scheme)
{
    switch (scheme) {
    case LinkButton::WebLink:
        return {QColor(230, 213, 117), QColor(254, 240, 163)};
    case LinkButton::Command:
        return {QColor(110, 178, 192), QColor(98, 226, 241)};
    case LinkButton::Plain:
    default:
        return {QColor(0, 64, 85), QColor(3, 111, 146)};
    }
}
} // namespace

LinkButton::LinkButton(QWidget* parent) : QPushButton(parent), m_icon(QStringLiteral(":/icons/link-white"))
{
    connect(this, &QPushButton::clicked, this, &LinkButton::QtSlotClicked);
    // Needs m_icon, which the initialiser list has loaded by now, for the height.
    UpdateSize();
}

void LinkButton::SetText(const QString& text)
{
    m_text = text;
    UpdateSize();
}

void LinkButton::SetLocalLink(const QString& url)
{
    // SetLink clears m_local, so the flag has to be set after this call; the other way round a
    // local page would be refused as no web address.
    SetLink(url);
    m_local = true;
}

void LinkButton::SetLink(const QString& url)
{
    m_link = url;
    m_local = false;
    // Replaces the scheme chosen before, so SetCommandStyle lasts on a button with a link only
    // when called after this.
    m_scheme = WebLink;
    setCursor(Qt::PointingHandCursor);
    UpdateSize();
}

void LinkButton::UpdateSize()
{
    // A false result means this call must not touch the widget; the sizing is left to the run in
    // the GUI thread.
    if (!utils::CallInGuiThread(this, &LinkButton::UpdateSize))
        return;
    m_font.setFamily(QStringLiteral("Arial"));
    m_font.setPixelSize(10);
    const QFontMetrics metrics(m_font);
    setFixedHeight(std::max(metrics.height(), m_icon.height()));
    // With an icon 12 wide and a text 40 wide this is 12 + 40 + 4 = 56. The icon is painted from
    // 56 - 12 = 44, which leaves the 4 spare pixels between text and icon. Without a link the
    // width is 44.
    const int width = (ShowsLinkIcon() ? m_icon.width() : 0) + metrics.horizontalAdvance(m_text) + 4;
    setMinimumWidth(width);
    setMaximumWidth(width);
    update();
}

QColor LinkButton::CurrentColour() const
{
    const SchemeColours colours = ColoursOf(m_scheme);
    // Keyboard focus counts as hovering, so the focus handlers repaint although they change no
    // member.
    return m_hovered || hasFocus() ? colours.hover : colours.normal;
}

void LinkButton::focusInEvent(QFocusEvent* event)
{
    QPushButton::focusInEvent(event);
    update();
}

void LinkButton::focusOutEvent(QFocusEvent* event)
{
    QPushButton::focusOutEvent(event);
    update();
}

void LinkButton::enterEvent(QEnterEvent*)
{
    if (isEnabled()) {
        m_hovered = true;
        update();
    } else {
        // A disabled link shows the arrow instead of the hand set by SetLink; leaveEvent puts the
        // hand back, so it is there once the button is enabled again.
        setCursor(Qt::ArrowCursor);
    }
}

void LinkButton::leaveEvent(QEvent*)
{
    if (isEnabled()) {
        m_hovered = false;
        update();
    } else if (!m_link.isEmpty()) {
        setCursor(Qt::PointingHandCursor);
    }
}

void LinkButton::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::EnabledChange && !isEnabled()) {
        // leaveEvent clears the flag only while the button is enabled, so a button disabled under
        // the pointer would otherwise keep its hover colour.
        m_hovered = false;
        update();
    }
}

void LinkButton::paintEvent(QPaintEvent*)
{
    // Painted on a transparent canvas first because the tint below colours whatever is already
    // opaque: straight on the widget it would fill the icon's whole rectangle over the background.
    // The inner block ends the painter before the canvas is drawn.
    QPixmap canvas(size());
    canvas.fill(Qt::transparent);
    {
        QPainter painter(&canvas);
        const QColor colour = CurrentColour();
        painter.setBrush(colour);
        painter.setPen(colour);
        if (ShowsLinkIcon()) {
            const QPoint iconAt(width() - m_icon.width(), height() / 2 - m_icon.height() / 2);
            painter.drawImage(iconAt, m_icon);
            // Tints the icon's opaque pixels only.
            painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
            painter.drawRect(QRect(iconAt, m_icon.size()));
        }
        painter.setFont(m_font);
        // Back to normal drawing: under SourceAtop the text would show only where the canvas
        // already has opaque pixels.
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, m_text);
    }
    QPainter(this).drawPixmap(0, 0, canvas);
}

bool LinkButton::hitButton(const QPoint& position) const
{
    // The whole rectangle takes clicks, the gaps between letters included, as nothing of a usual
    // button is drawn.
    return rect().contains(position);
}

void LinkButton::QtSlotClicked()
{
    utils::Sound::Play(m_sound);
    // Without a link the click has only its sound here; the action is up to other receivers of
    // clicked.
    if (m_link.isEmpty())
        return;
    if (m_local)
        utils::OpenWebOrLocalLink(QUrl(m_link));
    else
        utils::OpenWebLink(QUrl(m_link));
}

NameSuggestionButton::NameSuggestionButton(QWidget* parent) : QPushButton(parent)
{
    UpdateSize();
    connect(this, &QPushButton::clicked, this, &NameSuggestionButton::QtSlotClicked);
}

void NameSuggestionButton::SetText(const QString& text)
{
    m_text = text;
    UpdateSize();
}

void NameSuggestionButton::UpdateSize()
{
    if (!utils::CallInGuiThread(this, &NameSuggestionButton::UpdateSize))
        return;
    m_font.setFamily(QStringLiteral("Arial"));
    m_font.setPixelSize(10);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    const QFontMetrics metrics(m_font);
    setFixedHeight(metrics.height());
    // No icon and no spare pixels here, so the clickable area is as wide as the text.
    const int width = metrics.horizontalAdvance(m_text);
    setMinimumWidth(width);
    setMaximumWidth(width);
}

QColor NameSuggestionButton::CurrentColour() const
{
    return m_hovered ? QColor(55, 179, 194) : QColor(3, 111, 146);
}

void NameSuggestionButton::enterEvent(QEnterEvent*)
{
    m_hovered = true;
    update();
}

void NameSuggestionButton::leaveEvent(QEvent*)
{
    m_hovered = false;
    update();
}

void NameSuggestionButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(CurrentColour());
    painter.setFont(m_font);
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, m_text);
}

bool NameSuggestionButton::hitButton(const QPoint& position) const
{
    return rect().contains(position);
}

void NameSuggestionButton::QtSlotClicked()
{
    utils::Sound::Play(utils::Sound::GenericClick);
    // Emits from a copy, so a receiver that calls SetSuggestion meanwhile does not change the
    // value being announced.
    const hv::common::String suggestion = m_suggestion;
    suggestionClicked.Emit(suggestion);
}

} // namespace launcher::widgets
