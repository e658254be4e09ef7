/*
 * Turns the configuration text into mount records and variables, one line at a time. Parse reads
 * the file and hands its bytes to ParseText, which cuts them into lines for ParseLine; a "set"
 * line fills variables_, and what is neither that, blank nor a comment goes to ParseMount, which
 * appends a MountRecord once its checks pass. Lines take effect in order, so a mount line sees
 * just the variables set above it. A faulty line costs only itself. Counts, variables and mounts
 * add up in the object and are not reset between calls.
 */
#include "bigfile/MultiBFConfig.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "bigfile/FileSys.h"
#include "core/StringTools.h"
#include "core/Sys.h"

namespace big {

namespace {

constexpr const char* kWordSeparators = " \t\r\n";
// The angle brackets count as separators here, so "<*.wav *.ogg>" splits into the bare patterns
// "*.wav" and "*.ogg".
constexpr const char* kPatternSeparators = " \t\r\n<>";
// No path a file system can open is longer; variables that expand into
// each other must not grow a line without bound.
constexpr size_t kMaxExpandedPath = 1023;

void Log(const std::string& text) { std::fprintf(stderr, "[MultiBFConfig] %s\n", text.c_str()); }

}  // namespace

MultiBFConfigParser::MultiBFConfigParser(std::string fileName) : fileName_(std::move(fileName)) {
    const size_t cut = fileName_.find_last_of("\\/");
    // Without a separator the configuration lies in the current folder.
    folder_ = cut == std::string::npos ? std::string() : fileName_.substr(0, cut);
}

MultiBFConfigParser::~MultiBFConfigParser() = default;

// The position is lines_, which ParseText raises before it parses a piece, so the first line is
// reported as 1.
void MultiBFConfigParser::Error(const std::string& message) {
    ++errors_;
    messages_.push_back(fileName_ + "(" + std::to_string(lines_) + ") : error : " + message);
    Log(messages_.back());
}

std::string MultiBFConfigParser::GetValue(const std::string& name) const {
    const auto it = variables_.find(name);
    return it == variables_.end() ? std::string() : it->second;
}

int MultiBFConfigParser::Parse() {
    // Joined without a separator, so a base path that is not empty must end with one;
    // CompleteSource relies on the same.
    const std::string path = std::string(SYS_GetBasePath()) + fileName_;
    std::string text;
    // Read whole or not at all: a part of the text would mount a part of the sources.
    if (!SYS_ReadWholeFile(path.c_str(), text)) {
        ++errors_;
        Log("Can not open config file " + fileName_);
        return 1;
    }
    return ParseText(text);
}

int MultiBFConfigParser::ParseText(const std::string& raw) {
    // Text mode: CR LF reads as LF.
    std::string text;
    text.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); ++i)
        if (!(raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n')) text += raw[i];
    // Lines as a 1,024-character read buffer takes them: a longer line is
    // several pieces, each counted as a line; a zero byte ends the piece's text.
    size_t at = 0;
    while (at < text.size()) {
        const size_t newline = text.find('\n', at);
        const size_t lineEnd = newline == std::string::npos ? text.size() : newline + 1;
        // One character of the buffer is left for the terminator: a line of 2,000 characters,
        // newline included, gives pieces of 1,023 and 977 and counts as two lines.
        const size_t end = std::min(lineEnd, at + kLineBuffer - 1);
        const std::string piece = text.substr(at, end - at);
        at = end;
        ++lines_;
        ParseLine(piece.c_str());
    }
    return errors_;
}

void MultiBFConfigParser::ParseLine(const char* line) {
    std::vector<std::string> words;
    StringTools::Split(line, words, kWordSeparators);
    if (words.empty() || words[0][0] == ';') return;
    if (words[0] == "set") {
        // Name, "=" and value must stand apart: "set A = b" is four words, "set A=b" only two and
        // an error. Words after the value are ignored.
        if (words.size() < 4) {
            Error(words.size() == 3 && words[2] != "=" ? "Syntax error : found \"" + words[2] + "\", expected \"=\" "
                                                       : "Syntax error : set needs a name, \"=\" and a value");
            return;
        }
        if (words[2] != "=") {
            Error("Syntax error : found \"" + words[2] + "\", expected \"=\" ");
            return;
        }
        variables_[words[1]] = words[3];
        return;
    }
    ParseMount(words);
}

void MultiBFConfigParser::ParseMount(const std::vector<std::string>& words) {
    if (!StringTools::StartsWith(words[0].c_str(), "//")) {
        Error("Syntax error : Word[0] should start with //");
        return;
    }
    if (words.size() < 2 || !StringTools::StartsWith(words[1].c_str(), "//")) {
        Error("Syntax error : Word[1] should start with //");
        return;
    }
    MountRecord record;
    std::string source = words[1].substr(2);
    // One slash stays as the root of the tree, while the source above loses both: "//sound/..."
    // becomes "/sound/..." and, with the dots cut below, "/sound/"; "//DATA/main.bf" becomes
    // "DATA/main.bf".
    std::string mount = words[0].substr(1);
    if (StringTools::EndsWith(mount.c_str(), "/")) {
        record.subDirs = false;
    } else if (StringTools::EndsWith(mount.c_str(), "/...")) {
        record.subDirs = true;
        mount.resize(mount.size() - 3);
    } else {
        Error("Syntax error : Word[0] should end with \"/\" or \"/...\". Found " + words[0]);
        return;
    }

    std::string group;
    // Splitting at blanks tore the group apart; joined again, "<*.wav" and "*.ogg>" can be checked
    // for a bracket at both ends.
    for (size_t i = 2; i < words.size(); ++i) group += (i > 2 ? " " : "") + words[i];
    if (group.empty() || group.front() != '<') {
        Error("Syntax error : found \"" + group.substr(0, 1) + "\", expected \"<\"");
        return;
    }
    if (group.back() != '>') {
        Error("Syntax error : found \"" + group.substr(group.size() - 1) + "\", expected \">\"");
        return;
    }
    StringTools::Split(group.c_str(), record.patterns, kPatternSeparators);

    // The map hands out the names in sorted order, so text that one variable brings in can still
    // be replaced by a later name but not by an earlier one. The length is tested after each
    // variable, before the next can multiply it.
    for (const auto& [name, value] : variables_) {
        StringTools::ReplaceWord(source, name.c_str(), value.c_str());
        StringTools::ReplaceWord(mount, name.c_str(), value.c_str());
        if (source.size() > kMaxExpandedPath || mount.size() > kMaxExpandedPath) {
            Error("path too long after the variables are put in");
            return;
        }
    }
    // A variable may have eaten the slashes that frame the mount path.
    if (mount.empty() || mount.front() != '/' || mount.back() != '/') {
        Error("mount path " + mount + " does not begin and end with \"/\" after the variables are put in");
        return;
    }
    // Comes after the variables are put in, because a value may itself bring a drive, a leading
    // slash or "..".
    if (!CompleteSource(source)) return;
    record.sourcePath = source;
    record.kind = StringTools::EndsWithNoCase(source.c_str(), ".bf") ? kMountBigFile : kMountFolder;
    std::replace(mount.begin(), mount.end(), '\\', '/');
    record.mountPath = mount;
    record.components = FS_SplitPath(mount, "/");
    // MultiFileSys lowers each file name before it matches, so the patterns must be lower case
    // too.
    for (std::string& pattern : record.patterns) StringTools::ToLowerPattern(pattern);
    mounts_.push_back(std::move(record));
}

bool MultiBFConfigParser::CompleteSource(std::string& source) {
    const bool network = source.size() >= 2 && (source[0] == '\\' || source[0] == '/') &&
                         (source[1] == '\\' || source[1] == '/');
    if (source.size() >= 2 && source[1] == ':') {
        const bool wellFormed = std::isalpha(static_cast<unsigned char>(source[0])) && source.size() >= 3 &&
                                (source[2] == '\\' || source[2] == '/');
        if (!wellFormed) return false;  // a malformed drive drops the line without an error
    }
    std::string why;
    if (network)
        why = "a network path";
    else if (source.size() >= 2 && source[1] == ':')
        why = "an absolute path";
    else if (!source.empty() && (source[0] == '\\' || source[0] == '/'))
        why = "an absolute path";
    // Must precede the search for "..": the split knows only "/", and "a\..\b" would otherwise
    // pass as a single component.
    std::replace(source.begin(), source.end(), '\\', '/');
    if (why.empty()) {
        for (const std::string& part : FS_SplitPath(source, "/"))
            if (part == "..") why = "a path that leaves the configuration's folder";
    }
    if (!why.empty()) {
        Error("source " + source + " refused: " + why + " (sources lie below the configuration's folder)");
        return false;
    }
    std::string folder = folder_;
    std::replace(folder.begin(), folder.end(), '\\', '/');
    // With base path "/game/", configuration "cfg/mounts.txt" and source "data/a.bf" this gives
    // "/game/cfg/data/a.bf". A source written as just "//" is empty here and names the
    // configuration's folder itself.
    source = std::string(SYS_GetBasePath()) + (folder.empty() ? source : folder + "/" + source);
    return true;
}

std::string MultiBFConfigParser::DebugOut() const {
    std::string out = ">> MultiBFConfigParser::debugOut()\n";
    for (const MountRecord& m : mounts_) {
        out += m.mountPath + " <-> " + m.sourcePath + " [subDirs : " + (m.subDirs ? "yes" : "no") +
               "] [FileSys : " + (m.kind == kMountBigFile ? "BigFile" : "Win32") + "]\n";
        for (const std::string& p : m.patterns) out += "\t" + p + "\n";
    }
    return out + "<< MultiBFConfigParser::debugOut()\n";
}

}  // namespace big
