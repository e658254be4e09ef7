#pragma once
// The target-configuration values: named texts set at start-up (from the
// target-configuration text and the command line) and read by the engine.
// Thread-safe.

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// Names (of values, symbols, targets and directives) are matched without
// regard to case.
struct CFG_NameLess {
    bool operator()(const std::string& a, const std::string& b) const;
};

void CFG_SetValue(const char* name, const char* value);
void CFG_RemoveValue(const char* name);
void CFG_ClearValues();
// False when the name is not defined.
bool CFG_GetValue(const char* name, std::string& value);
bool CFG_IsDefined(const char* name);

// "0x" followed by up to eight hexadecimal digits (either case) gives that
// key; any other text the null key (0). An absent name gives 0 with found 0.
uint32_t CFG_GetHex(const char* name, int* found = nullptr);
// The same reading of a key-valued variable.
inline uint32_t CFG_ReadKey(const char* name, int* found = nullptr) { return CFG_GetHex(name, found); }
// Signed decimal integer; 0 with found 0 when absent.
int32_t CFG_GetInt(const char* name, int* found = nullptr);

// Target platform names by index: "PC", "X360", "PS3", "EDITOR"; "Unknown"
// for any other index.
const char* CFG_GetPlatformName(int index);

// ---- the target-configuration text ----
//
// One statement a line, blanks around words ignored:
//   name = value                  a value; a value in double quotes keeps its
//                                 inner blanks; the last assignment wins
//   define NAME / undef NAME      a symbol that ifdef tests
//   ifdef NAME / else / endif     lines kept only when NAME is (not) defined
//   begintarget NAME / endtarget  lines kept only when NAME is the target
//   CFG_Target = NAME             the target, unless the command line names one;
//                                 only the blocks after it see it
// A directive may be written with a leading "#". Lines beginning with "//",
// ";" or "#" (other than "#" and a directive) are comments, as is "//" after
// a blank. Values may hold "<$projectpath$>", "<$currpath$>" and
// "<$exepath$>". The platform name (CFG_GetPlatformName(0)) is a defined
// symbol. Bad lines are reported and skipped; the rest still applies.

struct CFG_TextOptions {
    std::string target;                  // empty: the text's CFG_Target
    std::vector<std::string> defines;    // defined before the text is read
    std::vector<std::string> undefines;  // then undefined
    std::string projectPath, currPath, exePath;
};

struct CFG_TextResult {
    std::map<std::string, std::string, CFG_NameLess> values;
    std::set<std::string, CFG_NameLess> symbols;  // defined at the end of the text
    std::string target;                           // the target in effect at the end
    std::vector<std::string> errors;              // "line N: ...", the first kMaxKeptErrors
    uint32_t errorCount = 0;
    static constexpr size_t kMaxKeptErrors = 64;
};

constexpr size_t CFG_MaxLineLength = 1023;  // characters, line end excluded
constexpr size_t CFG_MaxNesting = 32;       // open ifdef and begintarget blocks

CFG_TextResult CFG_ParseText(std::string_view text, const CFG_TextOptions& options);
// Parses the text, logs its errors and sets its values (and "CFG_Target" to
// the target in effect, when there is one); the values set before stay
// unless the text sets them again.
CFG_TextResult CFG_ReadText(std::string_view text, const CFG_TextOptions& options);
