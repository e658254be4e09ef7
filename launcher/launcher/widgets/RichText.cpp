/*
 * Rebuilds untrusted markup from an allowlist: the output gets only tags written anew here, never
 * a tag copied from the input. SanitizeRichText walks the text once from left to right, and each
 * turn either copies or escapes a piece or skips a whole tag. The helpers measure entities and
 * tags without changing anything, so the walk alone decides how far to move on. Link addresses are
 * decoded, checked by IsWebLink and encoded again before they are written.
 */
#include "launcher/widgets/RichText.h"

#include <QUrl>

#include "launcher/widgets/LinkButton.h"

namespace launcher::utils {

namespace {

bool IsNameChar(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
           (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
}

// "&name;", "&#123;" or "&#x1F;" at i: kept as it is.
int EntityLength(const QString& text, int i)
{
    // For "&#123;" at 0, j passes the '#' to 2, the digits take it to 5, where the ';' stands, and
    // the result is 6. Zero means no entity: "&;" has no name, and "& b" no name character.
    int j = i + 1;
    const bool numeric = j < text.size() && text[j] == QLatin1Char('#');
    if (numeric)
        ++j;
    const bool hex = numeric && j < text.size() && (text[j] == QLatin1Char('x') || text[j] == QLatin1Char('X'));
    if (hex)
        ++j;
    const int start = j;
    // At most 32 characters are looked at, so a longer run does not end at a ';' and counts as
    // plain text.
    while (j < text.size() && j - start < 32) {
        const QChar c = text[j];
        const bool ok = numeric ? (c.isDigit() || (hex && QStringLiteral("abcdefABCDEF").contains(c)))
                                : IsNameChar(c);
        if (!ok)
            break;
        ++j;
    }
    if (j == start || j >= text.size() || text[j] != QLatin1Char(';'))
        return 0;
    return j - i + 1;
}

QString DecodeEntities(const QString& value)
{
    QString out = value;
    out.replace(QLatin1String("&quot;"), QLatin1String("\""));
    out.replace(QLatin1String("&#39;"), QLatin1String("'"));
    out.replace(QLatin1String("&lt;"), QLatin1String("<"));
    out.replace(QLatin1String("&gt;"), QLatin1String(">"));
    // The ampersand comes last, so that each entity is decoded once: "&amp;lt;" becomes "&lt;" and
    // not "<".
    out.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return out;
}

// The value of attribute name in a tag's attribute text; empty when absent.
QString AttributeValue(const QString& attributes, const QString& name)
{
    int i = 0;
    const int n = attributes.size();
    while (i < n) {
        while (i < n && !IsNameChar(attributes[i]))
            ++i;
        const int start = i;
        // The hyphen belongs to the key, so in data-href="x" href="y" the first key is "data-href"
        // and a search for "href" gives y. Keys are lowered, so the name asked for must be lower
        // case.
        while (i < n && (IsNameChar(attributes[i]) || attributes[i] == QLatin1Char('-')))
            ++i;
        const QString key = attributes.mid(start, i - start).toLower();
        while (i < n && attributes[i].isSpace())
            ++i;
        // An attribute without a value; the loop goes on with the next one from here.
        if (i >= n || attributes[i] != QLatin1Char('=')) {
            if (key.isEmpty())
                ++i;
            continue;
        }
        ++i;
        while (i < n && attributes[i].isSpace())
            ++i;
        QString value;
        if (i < n && (attributes[i] == QLatin1Char('"') || attributes[i] == QLatin1Char('\''))) {
            const QChar quote = attributes[i++];
            const int end = attributes.indexOf(quote, i);
            // Without a closing quote the value runs to the end of the attributes.
            value = attributes.mid(i, end < 0 ? -1 : end - i);
            i = end < 0 ? n : end + 1;
        } else {
            const int vstart = i;
            while (i < n && !attributes[i].isSpace())
                ++i;
            value = attributes.mid(vstart, i - vstart);
        }
        if (key == name)
            return DecodeEntities(value);
    }
    return QString();
}

// Where the tag that opens at i ends (the index of its '>'), minding
// quoted attribute values; -1 when it does not end.
int TagEnd(const QString& text, int i)
{
    // Null while outside quotes, else the quote that must close the value. In <a title="x>y"> the
    // first '>' is therefore passed over and the last one returned.
    QChar quote;
    for (int j = i + 1; j < text.size(); ++j) {
        const QChar c = text[j];
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            quote = c;
        } else if (c == QLatin1Char('>')) {
            return j;
        }
    }
    return -1;
}

} // namespace

QString SanitizeRichText(const QString& html)
{
    QString out;
    out.reserve(html.size());
    int openLinks = 0;
    int i = 0;
    const int n = html.size();
    while (i < n) {
        const QChar c = html[i];
        if (c == QLatin1Char('&')) {
            const int length = EntityLength(html, i);
            if (length > 0) {
                out += html.mid(i, length);
                i += length;
            } else {
                // A lone ampersand, as in "a & b", is escaped so that the label cannot read it
                // with the following text as an entity.
                out += QLatin1String("&amp;");
                ++i;
            }
            continue;
        }
        if (c == QLatin1Char('>')) {
            out += QLatin1String("&gt;");
            ++i;
            continue;
        }
        if (c != QLatin1Char('<')) {
            out += c;
            ++i;
            continue;
        }
        // Comes before the tag handling, since a comment may hold quotes and '>' that TagEnd would
        // misread. A comment that does not end drops the rest of the text.
        if (html.mid(i, 4) == QLatin1String("<!--")) {
            const int end = html.indexOf(QLatin1String("-->"), i + 4);
            i = end < 0 ? n : end + 3;
            continue;
        }
        int j = i + 1;
        const bool closing = j < n && html[j] == QLatin1Char('/');
        if (closing)
            ++j;
        const bool declaration = !closing && j < n && (html[j] == QLatin1Char('!') || html[j] == QLatin1Char('?'));
        const int nameStart = j;
        while (j < n && IsNameChar(html[j]))
            ++j;
        const int end = TagEnd(html, i);
        // No tag after all: "3 < 5" has no name and "a <b" no end. Only the '<' is escaped, and
        // the walk goes on right behind it.
        if ((j == nameStart && !declaration) || end < 0) {
            out += QLatin1String("&lt;");
            ++i;
            continue;
        }
        const QString name = html.mid(nameStart, j - nameStart).toLower();
        const QString attributes = html.mid(j, end - j);
        // Moves past the tag before it is judged, so every branch below drops it simply by writing
        // nothing.
        i = end + 1;
        if (declaration)
            continue;
        if (!closing && (name == QLatin1String("script") || name == QLatin1String("style") ||
                         name == QLatin1String("head") || name == QLatin1String("title"))) {
            // Their text is no text to show: skip to the closing tag.
            const int close = html.indexOf(QStringLiteral("</") + name, i, Qt::CaseInsensitive);
            const int closeEnd = close < 0 ? -1 : TagEnd(html, close);
            // Without a complete closing tag the rest of the text is dropped rather than shown as
            // script or style source.
            i = closeEnd < 0 ? n : closeEnd + 1;
            continue;
        }
        if (name == QLatin1String("b") || name == QLatin1String("i") || name == QLatin1String("p")) {
            // Written from the name alone, which loses the attributes: <B class="x"> becomes <b>.
            out += closing ? QStringLiteral("</") + name + QLatin1Char('>') : QLatin1Char('<') + name + QLatin1Char('>');
        } else if (name == QLatin1String("br")) {
            if (!closing)
                out += QLatin1String("<br/>");
        } else if (name == QLatin1String("a")) {
            if (closing) {
                // The opening tag of a refused link was not written, so a closing tag counts only
                // while a written one is open.
                if (openLinks > 0) {
                    --openLinks;
                    out += QLatin1String("</a>");
                }
                continue;
            }
            const QString href = AttributeValue(attributes, QStringLiteral("href")).trimmed();
            // Strict parsing makes a malformed address invalid, where the tolerant mode would try
            // to repair it; IsWebLink then refuses it. The link's text stays as plain text.
            const QUrl url(href, QUrl::StrictMode);
            if (IsWebLink(url)) {
                // Encoded and escaped again after the decoding, so a quote in the address cannot
                // end the attribute: "a=1&amp;b=2" is parsed as "a=1&b=2" and written as
                // "a=1&amp;b=2".
                out += QStringLiteral("<a href=\"") + url.toString(QUrl::FullyEncoded).toHtmlEscaped() +
                       QStringLiteral("\">");
                ++openLinks;
            }
        }
    }
    // Closes links the input left open, so they do not run on into text a caller appends.
    while (openLinks-- > 0)
        out += QLatin1String("</a>");
    return out;
}

} // namespace launcher::utils
