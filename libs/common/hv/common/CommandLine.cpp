#include "hv/common/CommandLine.h"

#include "hv/common/Logger.h"

namespace hv::common {

namespace {

const char* const kMask = "***";

bool IsOption(const String& token)
{
    return token.Length() != 0 && token.At(0) == '-';
}

void AppendQuoted(String& out, const String& name, const String& value)
{
    out += '"';
    out += '-';
    out += name;
    out += "\" \"";
    out += value;
    out += "\" ";
}

} // namespace

CommandLine::CommandLine(int argc, char** argv)
{
    HybridArray<String> tokens;
    for (int i = 0; i < argc; ++i)
        tokens.Add(String(argv[i] == nullptr ? "" : argv[i]));
    Parse(tokens, 1);
}

CommandLine::CommandLine(const String& text)
{
    HybridArray<String> tokens;
    Tokenize(text, tokens);
    Parse(tokens, 1);
}

bool CommandLine::AddArguments(const String& text)
{
    HybridArray<String> tokens;
    Tokenize(text, tokens);
    Parse(tokens, 0);
    return true;
}

void CommandLine::Parse(const IArray<String>& tokens, uint32_t first)
{
    const uint32_t n = tokens.Count();
    for (uint32_t i = first; i < n; ++i) {
        const String& token = tokens.At(i);
        if (!IsOption(token))
            continue;
        Argument argument;
        argument.name = token.Substring(1);
        if (i + 1 < n && !IsOption(tokens.At(i + 1))) {
            argument.value = tokens.At(i + 1);
            ++i;
        }
        Add(argument);
    }
}

void CommandLine::Tokenize(const String& text, IArray<String>& tokens)
{
    HybridArray<String> found;
    String token;
    bool quoted = false;
    bool escape = false;
    const uint32_t n = text.Length();
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t cp = text.At(i);
        if (cp == ' ') {
            if (quoted) {
                if (escape)
                    token.Append('\\');
                token.Append(cp);
            } else if (token.Length() != 0) {
                found.Add(token);
                token.Clear();
            }
            escape = false;
        } else if (cp == '\\') {
            escape = !escape;
            if (!escape)
                token.Append('\\');
        } else if (cp == '"') {
            if (escape) {
                token.Append('\\');
                token.Append('"');
            } else {
                quoted = !quoted;
            }
            escape = false;
        } else {
            if (escape)
                token.Append('\\');
            token.Append(cp);
            escape = false;
        }
    }
    if (quoted)
        return;
    if (token.Length() != 0)
        found.Add(token);
    tokens.AddAll(found);
}

int32_t CommandLine::IndexOfLast(const String& name) const
{
    for (uint32_t i = Count(); i > 0; --i) {
        if (At(i - 1).name == name)
            return static_cast<int32_t>(i - 1);
    }
    return -1;
}

bool CommandLine::AddArgument(const String& name, const String& value)
{
    if (IndexOfLast(name) >= 0)
        return false;
    Add(Argument{name, value});
    return true;
}

void CommandLine::SetArgument(const String& name, const String& value)
{
    const int32_t at = IndexOfLast(name);
    if (at < 0)
        Add(Argument{name, value});
    else
        At(static_cast<uint32_t>(at)).value = value;
}

bool CommandLine::Find(const String& name, String& value) const
{
    const int32_t at = IndexOfLast(name);
    if (at < 0)
        return false;
    value = At(static_cast<uint32_t>(at)).value;
    return true;
}

bool CommandLine::HasArgument(const String& name) const
{
    return IndexOfLast(name) >= 0;
}

String CommandLine::GetString(const String& name, const String& defaultValue) const
{
    String value;
    return Find(name, value) ? value : defaultValue;
}

uint32_t CommandLine::GetInt(const String& name, uint32_t defaultValue) const
{
    String value;
    return Find(name, value) ? value.ToUInt32() : defaultValue;
}

String CommandLine::ToString() const
{
    String out;
    for (const Argument& argument : *this)
        AppendQuoted(out, argument.name, argument.value);
    return out;
}

String CommandLine::ToLogString() const
{
    String out;
    const uint32_t n = Count();
    for (uint32_t i = 0; i < n; ++i) {
        const Argument& argument = At(i);
        if (!IsSecretOption(argument.name)) {
            AppendQuoted(out, argument.name, argument.value);
            continue;
        }
        // A secret that begins with "-" was parsed as the next option: that
        // option is the secret and is masked with it.
        const bool nextIsValue = argument.value.Length() == 0 && i + 1 < n;
        if (nextIsValue)
            ++i;
        const bool hide = nextIsValue || argument.value.Length() != 0;
        AppendQuoted(out, argument.name, hide ? String(kMask) : argument.value);
    }
    return out;
}

bool CommandLine::IsSecretOption(const String& name)
{
    static const char* const kSecretParts[] = {"password", "passwd", "token",   "secret",
                                               "cookie",   "ticket", "session", "key"};
    const String lower = name.ToLower();
    for (const char* part : kSecretParts) {
        if (lower.Find(String(part)) >= 0)
            return true;
    }
    return false;
}

String CommandLine::MaskSecrets(const String& arguments)
{
    HybridArray<String> tokens;
    Tokenize(arguments, tokens);
    if (tokens.Count() == 0 && !arguments.IsWhiteSpace())
        return String(kMask);  // unreadable: show nothing of it
    String out;
    for (uint32_t i = 0; i < tokens.Count(); ++i) {
        const String& token = tokens.At(i);
        if (i != 0)
            out += ' ';
        out += token;
        // The token after a secret option is masked whatever it looks like.
        if (IsOption(token) && IsSecretOption(token.Substring(1)) && i + 1 < tokens.Count()) {
            out += ' ';
            out += kMask;
            ++i;
        }
    }
    return out;
}

LogMessage& operator<<(LogMessage& message, const CommandLine& commandLine)
{
    return message << commandLine.ToLogString();
}

LogMessage& operator<<(LogMessage&& message, const CommandLine& commandLine)
{
    return message << commandLine.ToLogString();
}

} // namespace hv::common
