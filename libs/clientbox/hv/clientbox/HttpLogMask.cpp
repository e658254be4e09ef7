#include "hv/clientbox/HttpLogMask.h"

#include <cctype>
#include <string>

#include "hv/common/CommandLine.h"
#include "hv/common/HybridArray.h"

namespace hv::clientbox {

using hv::common::String;

namespace {

constexpr const char* kMask = "***";

bool IsNameChar(unsigned char c)
{
    return std::isalnum(c) != 0 || c == '_' || c == '-' || c == '.' || c == ':';
}

bool IsSecretText(std::string_view name)
{
    return IsSecretName(String(name));
}

// Masks the values of secret parameters in a query or form text
// ("a=1&token=x").
std::string MaskParameters(std::string_view text)
{
    std::string out;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('&', start);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view pair = text.substr(start, end - start);
        const size_t equals = pair.find('=');
        if (equals != std::string_view::npos && IsSecretText(pair.substr(0, equals))) {
            out.append(pair.substr(0, equals + 1));
            out.append(kMask);
        } else {
            out.append(pair);
        }
        if (end == text.size())
            break;
        out.push_back('&');
        start = end + 1;
    }
    return out;
}

std::string MaskTarget(std::string_view target)
{
    // An absolute target may carry a password.
    if (target.find("://") != std::string_view::npos) {
        const Url url{String(target)};
        if (url.IsValid())
            return MaskUrl(url).ToStdString();
    }
    const size_t query = target.find('?');
    if (query == std::string_view::npos)
        return std::string(target);
    return std::string(target.substr(0, query + 1)) + MaskParameters(target.substr(query + 1));
}

} // namespace

bool IsSecretName(const String& name)
{
    static const char* const kParts[] = {"auth", "credential", "pass", "pin"};
    if (hv::common::CommandLine::IsSecretOption(name))
        return true;
    const String lower = name.ToLower();
    for (const char* part : kParts) {
        if (lower.Find(String(part)) >= 0)
            return true;
    }
    return false;
}

String MaskHeaderValue(const String& name, const String& value)
{
    return IsSecretName(name) ? String(kMask) : value;
}

String MaskUrl(const Url& url)
{
    const std::string text = url.ToLogString().ToStdString();
    const size_t query = text.find('?');
    if (query == std::string::npos)
        return String(text);
    return String(text.substr(0, query + 1) + MaskParameters(std::string_view(text).substr(query + 1)));
}

String MaskHeaderBlock(const String& block)
{
    const std::string text = block.ToStdString();
    std::string out;
    size_t start = 0;
    bool first = true;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string_view line(text.data() + start, end - start);
        if (first) {
            // "METHOD target HTTP/1.1"; a status line has no target to mask.
            const size_t space = line.find(' ');
            const size_t last = line.rfind(' ');
            if (space != std::string_view::npos && last > space && !line.starts_with("HTTP/")) {
                out.append(line.substr(0, space + 1));
                out.append(MaskTarget(line.substr(space + 1, last - space - 1)));
                out.append(line.substr(last));
            } else {
                out.append(line);
            }
            first = false;
        } else {
            const size_t colon = line.find(':');
            if (colon != std::string_view::npos && IsSecretText(line.substr(0, colon))) {
                out.append(line.substr(0, colon + 1));
                out.append(" ");
                out.append(kMask);
                if (line.ends_with('\r'))
                    out.push_back('\r');
            } else {
                out.append(line);
            }
        }
        if (end < text.size())
            out.push_back('\n');
        start = end + 1;
    }
    return String(out);
}

String MaskBody(const String& body)
{
    const std::string text = body.ToStdString();
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (!IsNameChar(c) || (i > 0 && IsNameChar(static_cast<unsigned char>(text[i - 1])))) {
            out.push_back(text[i++]);
            continue;
        }
        size_t end = i;
        while (end < text.size() && IsNameChar(static_cast<unsigned char>(text[end])))
            ++end;
        std::string_view name(text.data() + i, end - i);
        // A namespace prefix does not hide the name.
        const size_t prefix = name.rfind(':');
        const std::string_view local = prefix == std::string_view::npos ? name : name.substr(prefix + 1);
        out.append(name);
        i = end;
        if (local.empty() || !IsSecretText(local))
            continue;
        // What follows the name decides where its value lies.
        size_t at = i;
        if (at < text.size() && (text[at] == '"' || text[at] == '\''))
            ++at;  // end of a quoted JSON name
        while (at < text.size() && text[at] == ' ')
            ++at;
        if (at >= text.size())
            continue;
        const bool element = text[i] == '>' || text[i] == ' ' || text[i] == '/';
        const size_t nameStart = i - name.size();
        if (element && nameStart > 0 && text[nameStart - 1] == '<') {
            // Element: skip its attributes, mask the text up to the next tag.
            const size_t close = text.find('>', i);
            if (close == std::string::npos || text[close - 1] == '/')
                continue;
            out.append(text, i, close + 1 - i);
            size_t textEnd = text.find('<', close + 1);
            if (textEnd == std::string::npos)
                textEnd = text.size();
            out.append(kMask);
            i = textEnd;
            continue;
        }
        if (text[at] != '=' && text[at] != ':')
            continue;
        size_t value = at + 1;
        while (value < text.size() && text[value] == ' ')
            ++value;
        out.append(text, i, value - i);
        i = value;
        if (i < text.size() && (text[i] == '"' || text[i] == '\'')) {
            const char quote = text[i];
            size_t close = text.find(quote, i + 1);
            if (close == std::string::npos)
                close = text.size();
            out.push_back(quote);
            out.append(kMask);
            i = close;
        } else {
            size_t valueEnd = i;
            while (valueEnd < text.size() && text[valueEnd] != '&' && text[valueEnd] != ',' &&
                   text[valueEnd] != '}' && text[valueEnd] != '<' && text[valueEnd] != '\n' &&
                   text[valueEnd] != ' ')
                ++valueEnd;
            out.append(kMask);
            i = valueEnd;
        }
    }
    return String(out);
}

} // namespace hv::clientbox
