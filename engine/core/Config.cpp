/*
 * Keeps one process-wide table of named texts behind a mutex, and parses the target-configuration
 * text that fills it. The parser works on a result of its own: Parse cuts the text into lines,
 * Line sorts out comments, and RunDirective or Assign handles the rest. A stack of open blocks
 * decides whether a line has an effect. Only CFG_ReadText carries parsed values into the table,
 * after parsing has ended.
 */
#include "core/Config.h"

#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

#include "core/Allocator.h"
#include "core/StringTools.h"

// Names that differ only in case are one key, so "Path" and "PATH" share an entry, which keeps the
// spelling it was first inserted with.
bool CFG_NameLess::operator()(const std::string& a, const std::string& b) const {
    return strcasecmp(a.c_str(), b.c_str()) < 0;
}

namespace {
// Not recursive: CFG_IsDefined, CFG_GetHex and CFG_GetInt go through CFG_GetValue, so they must
// not hold it themselves.
std::mutex g_mutex;
using ValueTable = std::map<std::string, std::string, CFG_NameLess>;
ValueTable& Values() {
    // Outlives every static, its values too.
    static auto* values = mem::KeptForProcess(new ValueTable());
    return *values;
}
}  // namespace

void CFG_SetValue(const char* name, const char* value) {
    if (!name) return;
    std::lock_guard<std::mutex> lock(g_mutex);
    mem::KeepScope keep;
    Values()[name] = value ? value : "";
}

void CFG_RemoveValue(const char* name) {
    if (!name) return;
    std::lock_guard<std::mutex> lock(g_mutex);
    Values().erase(name);
}

void CFG_ClearValues() {
    std::lock_guard<std::mutex> lock(g_mutex);
    Values().clear();
}

bool CFG_GetValue(const char* name, std::string& value) {
    if (!name) return false;
    std::lock_guard<std::mutex> lock(g_mutex);
    const auto it = Values().find(name);
    if (it == Values().end()) return false;
    // Copied while the lock is held, so the caller's text stays valid when another thread changes
    // or removes the entry.
    value = it->second;
    return true;
}

bool CFG_IsDefined(const char* name) {
    std::string ignored;
    return CFG_GetValue(name, ignored);
}

uint32_t CFG_GetHex(const char* name, int* found) {
    std::string text;
    const bool defined = CFG_GetValue(name, text);
    if (found) *found = defined ? 1 : 0;
    if (!defined) return 0;
    // One to eight digits after the prefix, so the shifts below cannot push a digit out of 32
    // bits. "0x1F" gives 1, then 0x1F; "0x" alone gives 0. A malformed text still reports found as
    // 1.
    if (text.size() < 3 || text.size() > 10 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return 0;
    uint32_t key = 0;
    for (size_t i = 2; i < text.size(); ++i) {
        const int d = StringTools::HexValue(text[i]);
        if (d < 0) return 0;
        key = (key << 4) | uint32_t(d);
    }
    return key;
}

int32_t CFG_GetInt(const char* name, int* found) {
    std::string text;
    const bool defined = CFG_GetValue(name, text);
    if (found) *found = defined ? 1 : 0;
    if (!defined) return 0;
    errno = 0;
    char* end = nullptr;
    // Reads the leading number and ignores what follows: "12abc" gives 12, while "abc" gives 0
    // with found 1. Numbers beyond 64 bits come back as the nearest limit, so the clamps below
    // hold for them too.
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (end == text.c_str()) return 0;
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return int32_t(v);
}

const char* CFG_GetPlatformName(int index) {
    static const char* const kNames[] = {"PC", "X360", "PS3", "EDITOR"};
    return index >= 0 && index < 4 ? kNames[index] : "Unknown";
}

// ---- the target-configuration text ----

namespace {

enum class Directive { None, Define, Undef, Ifdef, Else, Endif, BeginTarget, EndTarget };

constexpr struct {
    const char* name;
    Directive directive;
} kDirectives[] = {
    {"define", Directive::Define}, {"undef", Directive::Undef},
    {"ifdef", Directive::Ifdef},   {"else", Directive::Else},
    {"endif", Directive::Endif},   {"begintarget", Directive::BeginTarget},
    {"endtarget", Directive::EndTarget},
};

constexpr const char* kTargetKey = "CFG_Target";

// The carriage return counts as a blank, so lines ending in CR LF are trimmed like the others. The
// newline is not needed here: Parse splits on it.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

// Views carry no terminator, so the sizes are compared first and then bound the comparison. That
// also keeps a mere prefix from matching.
bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// An ifdef or begintarget block.
struct Block {
    bool isTarget;
    // Whether the surrounding lines were active when the block opened; this makes the innermost
    // block enough to answer for the whole stack.
    bool outerActive;
    bool condition;
    bool inElse;
    bool broken;  // its name is missing: none of its lines are kept
    uint32_t line;
    std::string name;
    // The else branch inverts the test: a false condition is active only once inElse is set, a
    // true one only before.
    bool Active() const { return outerActive && !broken && condition != inElse; }
};

// Reads one text in one pass. It keeps references to the options and the result, so both must
// outlive it, and its line count and block stack are not reset for a second text.
class TextParser {
public:
    TextParser(const CFG_TextOptions& options, CFG_TextResult& result) : options_(options), result_(result) {
        result_.symbols.insert(CFG_GetPlatformName(0));
        for (const std::string& name : options.defines) result_.symbols.insert(name);
        // Removal comes last, so a name in both lists ends up undefined, and the platform symbol
        // can be removed as well.
        for (const std::string& name : options.undefines) result_.symbols.erase(name);
        result_.target = options.target;
    }

    void Parse(std::string_view text) {
        // A UTF-8 byte order mark would otherwise stick to the first word and keep it from
        // matching a directive or a name.
        if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
        while (!text.empty()) {
            const size_t end = text.find('\n');
            Line(text.substr(0, end));
            if (end == std::string_view::npos) break;
            text.remove_prefix(end + 1);
        }
        for (const Block& b : blocks_) {
            ErrorAt(b.line, "\"%s %s\" is not closed by \"%s\"", b.isTarget ? "begintarget" : "ifdef", b.name.c_str(),
                    b.isTarget ? "endtarget" : "endif");
        }
        if (skippedDepth_ > 0) Error("%u blocks nested too deep are not closed", skippedDepth_);
        // Assign never puts the target among the values, so this is where it enters them, whether
        // it came from the options or the text.
        if (!result_.target.empty()) result_.values[kTargetKey] = result_.target;
    }

private:
    bool Active() const { return skippedDepth_ == 0 && (blocks_.empty() || blocks_.back().Active()); }

    void VError(uint32_t line, const char* format, va_list args) {
        // Counted even when the message is not kept, so that CFG_ReadText can tell how many were
        // left out.
        ++result_.errorCount;
        if (result_.errors.size() >= CFG_TextResult::kMaxKeptErrors) return;
        char text[256];
        std::vsnprintf(text, sizeof text, format, args);
        result_.errors.push_back("line " + std::to_string(line) + ": " + text);
    }
    // The format attribute counts the implicit object as argument 1, which makes the format string
    // argument 3 here and 2 in Error.
    void ErrorAt(uint32_t line, const char* format, ...) __attribute__((format(printf, 3, 4))) {
        va_list args;
        va_start(args, format);
        VError(line, format, args);
        va_end(args);
    }
    void Error(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        va_list args;
        va_start(args, format);
        VError(line_, format, args);
        va_end(args);
    }

    void Line(std::string_view raw) {
        // Counted before any early return, so that ignored lines do not shift the numbers in later
        // messages.
        ++line_;
        if (raw.size() > CFG_MaxLineLength) {
            // An overlong line may be a directive: the blocks after it can be off.
            Error("longer than %zu characters; ignored", CFG_MaxLineLength);
            return;
        }
        // Names are later compared as C strings, which would end at the zero byte and match a
        // shorter name.
        if (raw.find('\0') != std::string_view::npos) {
            Error("holds a zero byte; ignored");
            return;
        }
        std::string_view s = Trim(raw);
        for (size_t at = s.find("//"); at != std::string_view::npos; at = s.find("//", at + 2)) {
            // Two slashes start a comment only at the start of the line or after a blank, so
            // "a//b" stays whole.
            if (at == 0 || IsBlank(s[at - 1])) {
                s = Trim(s.substr(0, at));
                break;
            }
        }
        if (s.empty() || s[0] == ';') return;
        const bool hashed = s[0] == '#';
        if (hashed) s = Trim(s.substr(1));

        // The word also ends at "=", so "name=value" splits without blanks. Directives are tried
        // first, which means a value cannot bear a directive's name.
        const std::string_view word = s.substr(0, s.find_first_of(" \t\r\v\f="));
        for (const auto& d : kDirectives) {
            if (SameName(word, d.name)) {
                RunDirective(d.directive, d.name, Trim(s.substr(word.size())));
                return;
            }
        }
        if (hashed) return;
        if (s.find('=') == std::string_view::npos) {
            Error("unknown directive \"%.*s\"", int(word.size()), word.data());
            return;
        }
        Assign(s);
    }

    void RunDirective(Directive d, const char* name, std::string_view rest) {
        std::vector<std::string> words;
        StringTools::Split(std::string(rest).c_str(), words, " \t\r\v\f");
        const bool takesName = d == Directive::Define || d == Directive::Undef || d == Directive::Ifdef ||
                               d == Directive::BeginTarget;
        // A wrong word count stops define and undef, and makes an opening block broken. Else and
        // the closing directives are reported but still run, so "endif NAME" closes its block and
        // the nesting stays in step.
        const bool wordsOk = words.size() == (takesName ? 1u : 0u);
        if (!wordsOk) {
            if (takesName)
                Error("\"%s\" takes one name", name);
            else
                Error("\"%s\" takes nothing; \"%.*s\" ignored", name, int(rest.size()), rest.data());
        }
        switch (d) {
        case Directive::Define:
        case Directive::Undef:
            if (!wordsOk || !Active()) return;
            if (d == Directive::Define)
                result_.symbols.insert(words[0]);
            else
                result_.symbols.erase(words[0]);
            return;
        case Directive::Ifdef:
        case Directive::BeginTarget: {
            // Blocks past the limit are only counted. With 32 open, the next one raises
            // skippedDepth_ to 1 and is reported; blocks inside it add to the count silently.
            // Nothing is active until closing directives bring it back to 0.
            if (skippedDepth_ > 0 || blocks_.size() >= CFG_MaxNesting) {
                if (skippedDepth_++ == 0) Error("blocks nested deeper than %zu; skipped", CFG_MaxNesting);
                return;
            }
            // A broken block still pairs with its closing directive.
            Block b{d == Directive::BeginTarget, Active(), false, false, !wordsOk, line_, wordsOk ? words[0] : ""};
            // Decided once, at the opening line: a later define, undef or CFG_Target does not
            // change a block that is already open. An empty target matches no begintarget.
            if (wordsOk)
                b.condition = b.isTarget ? !result_.target.empty() && SameName(b.name, result_.target)
                                         : result_.symbols.count(b.name) != 0;
            blocks_.push_back(std::move(b));
            return;
        }
        case Directive::Else:
            if (skippedDepth_ > 0) return;
            // Only an ifdef may have an else, and only one; a second is reported and leaves the
            // block in its else branch.
            if (blocks_.empty() || blocks_.back().isTarget || blocks_.back().inElse) {
                Error("\"else\" without its \"ifdef\"; ignored");
                return;
            }
            blocks_.back().inElse = true;
            return;
        case Directive::Endif:
        case Directive::EndTarget: {
            if (skippedDepth_ > 0) {
                --skippedDepth_;
                return;
            }
            const bool target = d == Directive::EndTarget;
            // Only the innermost block can be closed. An endif inside a begintarget is reported
            // and leaves that block open.
            if (blocks_.empty() || blocks_.back().isTarget != target) {
                Error("\"%s\" without its \"%s\"; ignored", name, target ? "begintarget" : "ifdef");
                return;
            }
            blocks_.pop_back();
            return;
        }
        case Directive::None: return;
        }
    }

    void Assign(std::string_view s) {
        // The first "=" separates, so "a = b = c" gives the name "a" and the value "b = c".
        const size_t eq = s.find('=');
        const std::string_view name = Trim(s.substr(0, eq));
        std::string_view value = Trim(s.substr(eq + 1));
        if (name.empty() || name.find_first_of(" \t\r\v\f\"") != std::string_view::npos) {
            Error("expected \"name = value\"");
            return;
        }
        // Comes after the name check, so malformed lines are reported even in inactive blocks,
        // while unknown macros are reported only in active ones.
        if (!Active()) return;
        // The size test keeps a lone quote from serving as both ends. Trimming came earlier, so
        // blanks inside the quotes survive.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        std::string expanded = ExpandMacros(value);
        if (SameName(name, kTargetKey)) {
            if (options_.target.empty()) result_.target = expanded;  // the command line's target wins
            return;
        }
        result_.values[std::string(name)] = std::move(expanded);
    }

    // Copies the value from left to right and replaces known macros. With an exePath of "bin",
    // "<$exepath$>/data" becomes "bin/data". Inserted paths are not searched again, so a "<$"
    // within a path stays as it is.
    std::string ExpandMacros(std::string_view value) {
        const struct {
            const char* name;
            const std::string* path;
        } macros[] = {{"<$projectpath$>", &options_.projectPath},
                      {"<$currpath$>", &options_.currPath},
                      {"<$exepath$>", &options_.exePath}};
        std::string out;
        size_t from = 0;
        for (size_t at = value.find("<$"); at != std::string_view::npos; at = value.find("<$", from)) {
            out.append(value.substr(from, at - from));
            const size_t close = value.find("$>", at + 2);
            // Without a closing "$>" the macro runs to the end of the value; it then matches no
            // name, is reported and kept, and the loop ends.
            const std::string_view macro =
                value.substr(at, close == std::string_view::npos ? std::string_view::npos : close + 2 - at);
            const std::string* path = nullptr;
            for (const auto& m : macros)
                if (SameName(macro, m.name)) path = m.path;
            if (path == nullptr) {
                Error("unknown macro \"%.*s\" kept as written", int(macro.size()), macro.data());
                out.append(macro);
            } else {
                out.append(*path);
            }
            from = at + macro.size();
        }
        out.append(value.substr(std::min(from, value.size())));
        return out;
    }

    const CFG_TextOptions& options_;
    CFG_TextResult& result_;
    std::vector<Block> blocks_;
    uint32_t skippedDepth_ = 0;  // blocks opened beyond CFG_MaxNesting
    uint32_t line_ = 0;
};

}  // namespace

// Neither reads nor changes the shared table, so it needs no lock.
CFG_TextResult CFG_ParseText(std::string_view text, const CFG_TextOptions& options) {
    CFG_TextResult result;
    TextParser(options, result).Parse(text);
    return result;
}

CFG_TextResult CFG_ReadText(std::string_view text, const CFG_TextOptions& options) {
    CFG_TextResult result = CFG_ParseText(text, options);
    for (const std::string& e : result.errors) std::fprintf(stderr, "[Config] target configuration, %s\n", e.c_str());
    if (result.errorCount > result.errors.size())
        std::fprintf(stderr, "[Config] target configuration: %zu more errors\n",
                     size_t(result.errorCount - result.errors.size()));
    // Taken after parsing and printing, and held across the whole copy, so that no reader sees
    // only part of the new values.
    std::lock_guard<std::mutex> lock(g_mutex);
    mem::KeepScope keep;
    for (const auto& [name, value] : result.values) Values()[name] = value;
    return result;
}
