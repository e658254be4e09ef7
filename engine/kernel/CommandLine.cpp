/*
 * Turns argv into an ENG_CommandLine in one pass from left to right. An argument is taken as the
 * data folder, as the skipmips form, or as an option looked up in kOptions, whose kind decides how
 * many values it needs and how they are parsed. Values are consumed by advancing the loop index,
 * so they are not read again as options or folders. A bad argument does not stop the pass: Ignore
 * logs and records it, and the field it was meant for keeps its earlier value.
 */
#include "kernel/CommandLine.h"

#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

enum class Kind { Flag, Int, Key, Text, TextList, Resolution, TwoTextsAndNumber };

// One row of the option table. The member pointer says which field of the result the option
// writes, so a new option of an existing single-value kind needs only a field and a row.
struct Option {
    const char* name;
    Kind kind;
    // Exactly one of these is used, by kind.
    bool ENG_CommandLine::*flag;
    int32_t ENG_CommandLine::*integer;
    uint32_t ENG_CommandLine::*key;
    std::string ENG_CommandLine::*text;
    std::vector<std::string> ENG_CommandLine::*list;
};

constexpr Option Flag(const char* n, bool ENG_CommandLine::*f) { return {n, Kind::Flag, f, nullptr, nullptr, nullptr, nullptr}; }
constexpr Option Int(const char* n, int32_t ENG_CommandLine::*i) { return {n, Kind::Int, nullptr, i, nullptr, nullptr, nullptr}; }
constexpr Option Key(const char* n, uint32_t ENG_CommandLine::*k) { return {n, Kind::Key, nullptr, nullptr, k, nullptr, nullptr}; }
constexpr Option Text(const char* n, std::string ENG_CommandLine::*t) { return {n, Kind::Text, nullptr, nullptr, nullptr, t, nullptr}; }
constexpr Option List(const char* n, std::vector<std::string> ENG_CommandLine::*l) { return {n, Kind::TextList, nullptr, nullptr, nullptr, nullptr, l}; }

// The lookup takes the first row whose name matches without regard to case, so names must differ
// by more than case. Rows with only null pointers write several fields, which their cases in the
// switch name directly.
const Option kOptions[] = {
    Int("LimitFrame", &ENG_CommandLine::limitFrame),
    Key("wol", &ENG_CommandLine::worldList),
    Key("wog", &ENG_CommandLine::worldGroup),
    Flag("offlineTool", &ENG_CommandLine::offlineTool),
    Flag("nocpp", &ENG_CommandLine::noCpp),
    Flag("fullscreen", &ENG_CommandLine::fullscreen),
    Flag("vsync", &ENG_CommandLine::vsync),
    Int("msaa", &ENG_CommandLine::msaa),
    {"res", Kind::Resolution, nullptr, nullptr, nullptr, nullptr, nullptr},
    Text("lang", &ENG_CommandLine::language),
    Int("projectid", &ENG_CommandLine::projectId),
    Text("cfg-target", &ENG_CommandLine::cfgTarget),
    List("cfg-define", &ENG_CommandLine::cfgDefines),
    List("cfg-undef", &ENG_CommandLine::cfgUndefines),
    Flag("nosound", &ENG_CommandLine::noSound),
    Flag("soundmute", &ENG_CommandLine::soundMute),
    Flag("soundnodata", &ENG_CommandLine::soundNoData),
    Flag("soundnoinit", &ENG_CommandLine::soundNoInit),
    Flag("xaudio2", &ENG_CommandLine::xaudio2),
    Flag("eax", &ENG_CommandLine::eax),
    Flag("readonly", &ENG_CommandLine::readOnly),
    Flag("openshare", &ENG_CommandLine::openShare),
    Flag("TextureCapture", &ENG_CommandLine::textureCapture),
    Flag("nodirectXhardware", &ENG_CommandLine::noDirectXHardware),
    Flag("nosectoapply", &ENG_CommandLine::noSectorApply),
    Flag("simprofiler", &ENG_CommandLine::simulationProfiler),
    Text("tolmsave", &ENG_CommandLine::tolmSave),
    Text("tolmload", &ENG_CommandLine::tolmLoad),
    {"tolmrunandsave", Kind::TwoTextsAndNumber, nullptr, nullptr, nullptr, nullptr, nullptr},
    Flag("fpsmem", &ENG_CommandLine::fpsMem),
    Flag("checkfpsmem", &ENG_CommandLine::checkFpsMem),
    Flag("mrdras", &ENG_CommandLine::mrdras),
    Flag("mrdprt", &ENG_CommandLine::mrdprt),
};

// Decimal only: "-LimitFrame 060" means sixty turns, not an octal 48.
bool ParseInt(const std::string& text, int32_t& out) {
    // strtol would turn an empty text into 0 with end at the terminator, which the check below
    // would accept.
    if (text.empty()) return false;
    // strtol sets errno on overflow but does not clear it on success, so an old error would
    // otherwise refuse a good number.
    errno = 0;
    char* end = nullptr;
    long v = std::strtol(text.c_str(), &end, 10);
    // The end test refuses trailing text such as "60fps". The range test matters where long has 64
    // bits and errno stays 0 for 3000000000.
    if (errno != 0 || *end != '\0' || v < INT32_MIN || v > INT32_MAX) return false;
    out = static_cast<int32_t>(v);
    return true;
}

// Keys are hexadecimal, with or without "0x".
bool ParseKey(const std::string& text, uint32_t& out) {
    const char* p = text.c_str();
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) p += 2;
    // Catches a bare "0x", which has nothing left after the prefix, and a leading sign, which
    // strtoull would accept and apply by wrapping the value around.
    if (*p == '\0' || *p == '-' || *p == '+') return false;
    errno = 0;
    char* end = nullptr;
    unsigned long long v = std::strtoull(p, &end, 16);
    // strtoull works in at least 64 bits, so a key of nine significant digits such as 100000000
    // parses without an error and must be refused here.
    if (errno != 0 || *end != '\0' || v > 0xFFFFFFFFull) return false;
    out = static_cast<uint32_t>(v);
    return true;
}

void Ignore(ENG_CommandLine& cl, const std::string& arg, const char* why) {
    std::fprintf(stderr, "[Kernel] command-line option \"%s\" ignored: %s\n", arg.c_str(), why);
    cl.ignored.push_back(arg);
}

}  // namespace

ENG_CommandLine ENG_ParseCommandLine(int argc, const char* const* argv) {
    ENG_CommandLine cl;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i] != nullptr ? argv[i] : "";
        if (arg == "-") {
            Ignore(cl, arg, "no option name");
            continue;
        }
        if (arg.empty() || arg[0] != '-') {
            if (cl.dataFolder.empty() && !arg.empty())
                cl.dataFolder = arg;
            else
                Ignore(cl, arg, "a second data folder");
            continue;
        }
        std::string name = arg.substr(1);
        std::string inlineValue;
        bool hasInline = false;
        // Only the first equals sign splits, so "-cfg-define=A=1" gives the name "cfg-define" and
        // the value "A=1".
        if (size_t eq = name.find('='); eq != std::string::npos) {
            inlineValue = name.substr(eq + 1);
            name.resize(eq);
            hasInline = true;
        }
        // Handled before the table because its value follows a colon and is part of the name,
        // which an exact name lookup would not match.
        if (strncasecmp(name.c_str(), "skipmips", 8) == 0 && !hasInline) {
            int32_t n = 2;
            // The bare name keeps the default of 2 and "skipmips:3" gives 3. The size test comes
            // first, and anything else after the eight letters, such as "skipmipsx", is a bad
            // value.
            if (name.size() == 8 || (name[8] == ':' && ParseInt(name.substr(9), n) && n >= 0))
                cl.skipMips = n;
            else
                Ignore(cl, arg, "bad value");
            continue;
        }
        const Option* opt = nullptr;
        for (const Option& o : kOptions) {
            if (strcasecmp(o.name, name.c_str()) == 0) {
                opt = &o;
                break;
            }
        }
        if (opt == nullptr) {
            Ignore(cl, arg, "unknown option");
            continue;
        }
        if (opt->kind == Kind::Flag) {
            // A flag can only be switched on: "-vsync=0" is ignored as a whole and does not clear
            // it.
            if (hasInline)
                Ignore(cl, arg, "the option takes no value");
            else
                cl.*(opt->flag) = true;
            continue;
        }
        // Values: the inline one, else the next arguments.
        int needed = opt->kind == Kind::Resolution || opt->kind == Kind::TwoTextsAndNumber ? 3 : 1;
        // An inline value is just the first one, so "-res=1280 720 60" and "-res 1280 720 60"
        // collect the same three.
        std::vector<std::string> values;
        if (hasInline) values.push_back(inlineValue);
        // The next argument is taken even when it begins with a dash, which is what lets
        // "-projectid -1" pass a negative number.
        while (static_cast<int>(values.size()) < needed && i + 1 < argc && argv[i + 1] != nullptr)
            values.push_back(argv[++i]);
        if (static_cast<int>(values.size()) < needed) {
            Ignore(cl, arg, "its value is missing");
            continue;
        }
        bool ok = true;
        // Each parsed case writes its fields only after all its numbers are accepted, so a bad
        // value never leaves a half-written result. When an option is repeated the last good value
        // wins, except for lists, which grow.
        switch (opt->kind) {
        case Kind::Int: {
            int32_t v = 0;
            ok = ParseInt(values[0], v);
            if (ok) cl.*(opt->integer) = v;
            break;
        }
        case Kind::Key: {
            uint32_t v = 0;
            ok = ParseKey(values[0], v);
            if (ok) cl.*(opt->key) = v;
            break;
        }
        case Kind::Text: cl.*(opt->text) = values[0]; break;
        case Kind::TextList: (cl.*(opt->list)).push_back(values[0]); break;
        case Kind::Resolution: {
            int32_t w = 0, h = 0, r = 0;
            // A refresh rate of 0 is accepted, while a width or height of 0 is not.
            ok = ParseInt(values[0], w) && ParseInt(values[1], h) && ParseInt(values[2], r) && w > 0 && h > 0 && r >= 0;
            if (ok) {
                cl.resWidth = w;
                cl.resHeight = h;
                cl.resRate = r;
            }
            break;
        }
        case Kind::TwoTextsAndNumber: {
            int32_t n = 0;
            ok = ParseInt(values[2], n);
            if (ok) {
                cl.tolmRunAndSave[0] = values[0];
                cl.tolmRunAndSave[1] = values[1];
                cl.tolmRunAndSaveNumber = n;
            }
            break;
        }
        // Flags have left the loop body before this point; the case only completes the switch.
        case Kind::Flag: break;
        }
        if (!ok) {
            std::string given = arg;
            // An inline value is already part of arg, so the copy starts behind it. "-res=0 720
            // 60" is therefore recorded in full, without repeating the 0.
            for (size_t v = hasInline ? 1 : 0; v < values.size(); ++v) given += " " + values[v];
            Ignore(cl, given, "bad value");
        }
    }
    return cl;
}
