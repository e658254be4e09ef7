#pragma once

#include <QFont>
#include <QImage>
#include <QPushButton>
#include <QString>
#include <QUrl>

#include "hv/common/Signal.h"
#include "hv/common/String.h"
#include "launcher/utils/Sound.h"

namespace launcher::utils {
// Only web addresses are handed to the desktop's browser: a link from
// configuration, ads or news could otherwise start any handler.
bool IsWebLink(const QUrl& url);
// Opens it in the desktop's browser when it is a web address.
bool OpenWebLink(const QUrl& url);
// The same, and also a file address of an existing local file: only for
// addresses the launcher made itself, never for ones from outside data.
bool OpenWebOrLocalLink(const QUrl& url);
} // namespace launcher::utils

namespace launcher::widgets {

// A painted text link; a link that opens the browser carries a tinted
// icon on its right, an action inside the launcher none.
class LinkButton : public QPushButton {
    Q_OBJECT
public:
    enum ColourScheme { Plain = 0, WebLink = 1, Command = 2 };

    explicit LinkButton(QWidget* parent = nullptr);

    void SetText(const QString& text);
    void SetLink(const QString& url);
    // A page of the launcher's own files.
    void SetLocalLink(const QString& url);
    void SetCommandStyle() { m_scheme = Command; }
    void SetClickSound(utils::Sound::EventSound sound) { m_sound = sound; }
    void UpdateSize();

    ColourScheme Scheme() const { return m_scheme; }
    bool ShowsLinkIcon() const { return !m_link.isEmpty(); }
    bool IsHovered() const { return m_hovered; }
    // The colour the text is drawn in now.
    QColor CurrentColour() const;

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool hitButton(const QPoint& position) const override;

private Q_SLOTS:
    void QtSlotClicked();

private:
    ColourScheme m_scheme = Plain;
    QImage m_icon;
    QFont m_font;
    QString m_text;
    QString m_link;
    bool m_local = false;
    bool m_hovered = false;
    utils::Sound::EventSound m_sound = utils::Sound::GenericClick;
};

// A painted text that proposes a user name: a click announces the
// suggestion it carries.
class NameSuggestionButton : public QPushButton {
    Q_OBJECT
public:
    explicit NameSuggestionButton(QWidget* parent = nullptr);

    void SetText(const QString& text);
    void SetSuggestion(const hv::common::String& suggestion) { m_suggestion = suggestion; }
    void UpdateSize();

    bool IsHovered() const { return m_hovered; }
    QColor CurrentColour() const;

    hv::common::Signal1<hv::common::String> suggestionClicked;

public Q_SLOTS:
    void QtSlotClicked();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& position) const override;

private:
    QFont m_font;
    QString m_text;
    bool m_hovered = false;
    hv::common::String m_suggestion;
};

} // namespace launcher::widgets
