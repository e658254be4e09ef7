#pragma once

#include <cstdint>

#include "hv/common/HybridArray.h"
#include "hv/common/String.h"

namespace hv::common {

struct CommandLineArgument {
    String name;   // without the leading "-"
    String value;  // empty when the option has none
};

// Named options read from the program's arguments or from a text. The same
// name may occur several times; look-ups see the last one.
class CommandLine : public HybridArray<CommandLineArgument> {
public:
    using Argument = CommandLineArgument;

    CommandLine() = default;
    // Skips the first element (the program); an element that is not UTF-8
    // is read as empty.
    CommandLine(int argc, char** argv);
    // Skips the first token.
    explicit CommandLine(const String& text);

    // Appends the options of all tokens of the text. Always true.
    bool AddArguments(const String& text);
    // False, and nothing changes, when the name is present.
    bool AddArgument(const String& name, const String& value);
    // Sets the option, replacing a value already present.
    void SetArgument(const String& name, const String& value);

    bool Find(const String& name, String& value) const;
    bool HasArgument(const String& name) const;
    String GetString(const String& name, const String& defaultValue) const;
    // 0 when the value is not a decimal number.
    uint32_t GetInt(const String& name, uint32_t defaultValue) const;

    // Every option as "-name" "value", each quoted and followed by a blank.
    String ToString() const;
    // ToString with the value of every secret-bearing option (see
    // IsSecretOption) replaced by "***": the form that goes to a log. A
    // secret option without a value is followed by its secret when that
    // began with "-"; the option parsed from it is masked with it.
    String ToLogString() const;

    // Options whose values must never reach a log: the game cookie, and
    // every name holding "password", "passwd", "token", "secret", "cookie",
    // "ticket", "session" or "key" in any letter case.
    static bool IsSecretOption(const String& name);
    // An argument text (words as Tokenize cuts them) with the word after
    // every secret-bearing option replaced by "***", whatever it looks
    // like, for logging.
    static String MaskSecrets(const String& arguments);

    // Cuts a text into words: blanks separate outside double quotes, double
    // quotes group and are dropped, two backslashes give one, a backslash
    // before anything else stays; an open quote at the end gives no words.
    static void Tokenize(const String& text, IArray<String>& tokens);

private:
    void Parse(const IArray<String>& tokens, uint32_t first);
    int32_t IndexOfLast(const String& name) const;
};

class LogMessage;
// Logs the masked form.
LogMessage& operator<<(LogMessage& message, const CommandLine& commandLine);
LogMessage& operator<<(LogMessage&& message, const CommandLine& commandLine);

} // namespace hv::common
