/*
 * Helpers that join the launcher's strings, texts and addresses to Qt. Text crosses between the
 * two string types as UTF-16, and the translator and the log helper both build on these
 * conversions. HoldPlugins and ReleasePlugins work as a pair on shared static state: the first
 * saves and empties Qt's library paths, the second restores them.
 */
#include "launcher/utils/ViewUtils.h"

#include <QCoreApplication>
#include <QFont>
#include <QPainter>
#include <QStringList>
#include <QUrl>

#include <cctype>
#include <cstring>

#include "hv/common/Logger.h"

namespace launcher::utils {

QString ReplaceFirst(QString text, const char* placeholder, const QString& value)
{
    const qsizetype at = text.indexOf(QString::fromLatin1(placeholder));
    // Without a match indexOf gives -1 and the text comes back unchanged. A Latin-1 placeholder
    // has one character per byte, so strlen is also its length in the QString.
    if (at >= 0)
        text.replace(at, qsizetype(std::strlen(placeholder)), value);
    return text;
}

namespace {

bool s_pluginsHeld = false;

QStringList& HeldLibraryPaths()
{
    static QStringList paths;
    return paths;
}

} // namespace

void HoldPlugins()
{
    if (s_pluginsHeld)
        return;
    // The flag keeps a second call from saving the emptied list over the real paths, which
    // ReleasePlugins could then not bring back.
    s_pluginsHeld = true;
    HeldLibraryPaths() = QCoreApplication::libraryPaths();
    QCoreApplication::setLibraryPaths(QStringList());
}

void ReleasePlugins()
{
    if (!s_pluginsHeld)
        return;
    s_pluginsHeld = false;
    // Qt's plugin loaders look at the paths again and add what they find.
    QCoreApplication::setLibraryPaths(HeldLibraryPaths());
    HeldLibraryPaths().clear();
}

QPixmap LoadingImage()
{
    QPixmap image(320, 200);
    // A new pixmap's pixels are undefined until it is filled.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(50);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(image.rect(), Qt::AlignCenter, QCoreApplication::translate("", "LoadingImage.LoadingText"));
    return image;
}


using hv::common::String;

QString StringToQString(const String& text)
{
    const std::u16string units = text.ToUtf16();
    return QString::fromUtf16(units.data(), static_cast<qsizetype>(units.size()));
}

QString StyleSheetImageUrl(const QString& path)
{
    if (path.isEmpty())
        return QString();
    for (const QChar c : path) {
        // The two separators are named because their Unicode categories are neither control nor
        // format.
        if (c == QLatin1Char('"') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control ||
            c.category() == QChar::Other_Format || c == QChar::LineSeparator || c == QChar::ParagraphSeparator) {
            HV_LOG_INFO << "Image path left out of a style sheet: " << path.toStdString();
            return QString();
        }
    }
    return QStringLiteral("url(\"%1\")").arg(path);
}

String QStringToString(const QString& text)
{
    String result;
    result.FromUtf16(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<int>(text.size()));
    return result;
}

QTLocalization::QTLocalization(hv::common::SharedPtr<hv::common::Localization> localization)
    : QTranslator(nullptr), m_localization(std::move(localization))
{
}

QTLocalization::~QTLocalization() = default;

QString QTLocalization::translate(const char* context, const char* sourceText, const char*, int) const
{
    if (sourceText == nullptr)
        return QString();
    const String key(sourceText);
    String text = m_localization->Translate(key);
    // Qt's own classes ask under their class names ("QTabBar", "QFileDevice",
    // ...); their English texts serve.
    const bool exempt = context != nullptr && context[0] == 'Q' &&
                        std::isupper(static_cast<unsigned char>(context[1])) != 0;
    // With context "QTabBar" the second letter is upper case, so a missing text stays empty and
    // unlogged. With "Quit", or the empty context LoadingImage uses, a missing "Key" becomes
    // "!!!!!! Key !!!!!!!".
    if (!exempt && std::strcmp(sourceText, kPlaceholderKey) != 0 && text.IsEmpty()) {
        HV_LOG_ERROR << "Untranslated string " << sourceText;
        text = String(kMarkerBefore) + key + kMarkerAfter;
    }
    return StringToQString(text);
}

bool QTLocalization::isEmpty() const
{
    // The base class answers for a translation file it has loaded; here the texts come from the
    // tables, so the answer must too.
    return m_localization->GetLanguageTableCount() == 0 && m_localization->GetSecondTableCount() == 0;
}

hv::common::String AddressForLog(const hv::common::String& address)
{
    const QUrl url(StringToQString(address));
    // A bare word parses as a valid relative URL, so the host is checked as well.
    if (!url.isValid() || url.host().isEmpty())
        return hv::common::String("(no web address)");
    return QStringToString(url.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment)
                               .toString(QUrl::FullyEncoded));
}

} // namespace launcher::utils
