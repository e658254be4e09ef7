/*
 * Builds and takes apart names that carry a hexadecimal key, compares prefixes and suffixes,
 * hashes names regardless of letter case, and edits, splits and checks text. The functions keep no
 * state of their own between calls, so they can be called in any order. ComposeKeyedName and
 * SplitKeyedName undo each other and must agree on the layout: a caret and eight digits just
 * before the first dot. EndsWithNoCase upper-cases copies and leaves the comparison to EndsWith,
 * while the pattern functions change the caller's text in place.
 */
#include "core/StringTools.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/Crc.h"

namespace StringTools {

namespace {
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
// The last occurrence of needle in text, or null.
const char* LastOccurrence(const char* text, const char* needle) {
    const size_t n = std::strlen(needle), t = std::strlen(text);
    if (n > t) return nullptr;
    // The test comes before the decrement, so the unsigned index still visits 0. For "abcab" and
    // "ab" the first position tried is 3, which already matches.
    for (size_t i = t - n + 1; i-- > 0;)
        if (std::memcmp(text + i, needle, n) == 0) return text + i;
    return nullptr;
}
}  // namespace

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool ComposeKeyedName(char* buffer, size_t size, const char* name, uint32_t key) {
    if (!buffer || size == 0) return false;
    if (!name) name = "";
    const char* dot = std::strchr(name, '.');
    int n;
    // Name "map.dat" with key 0x1F gives "map^0000001F.dat".
    if (dot)
        n = std::snprintf(buffer, size, "%.*s%c%08X%s", int(dot - name), name, '^', key, dot);
    else
        n = std::snprintf(buffer, size, "%s%c%08X", name, '^', key);
    // snprintf answers the length it wanted to write, so n equal to size already means that the
    // last character was lost to the terminator.
    return n >= 0 && size_t(n) < size;
}

uint32_t SplitKeyedName(uint32_t* key, char* name) {
    if (key) *key = 0;
    if (!name) return 0;
    char* dot = std::strchr(name, '.');
    char* end = dot ? dot : name + std::strlen(name);
    // The length test comes first so that end[-9] stays inside the name.
    if (end - name < 9 || end[-9] != '^') return 0;
    uint32_t value = 0;
    for (int i = 8; i > 0; --i) {
        const int h = HexValue(end[-i]);
        if (h < 0) return 0;
        value = (value << 4) | uint32_t(h);
    }
    // The tail moves down over the key together with its terminator. A key of zero is removed as
    // well, so an answer of 0 does not tell whether the name changed.
    std::memmove(end - 9, end, std::strlen(end) + 1);
    if (key) *key = value;
    return value;
}

bool StartsWith(const char* text, const char* prefix) {
    if (!text || !prefix) return false;
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

bool EndsWith(const char* text, const char* suffix) {
    if (!text || !suffix) return false;
    const char* last = LastOccurrence(text, suffix);
    return last && last + std::strlen(suffix) == text + std::strlen(text);
}

bool EndsWithNoCase(const char* text, const char* suffix) {
    if (!text || !suffix) return false;
    std::string a(text), b(suffix);
    for (char& c : a) c = char(std::toupper(static_cast<unsigned char>(c)));
    for (char& c : b) c = char(std::toupper(static_cast<unsigned char>(c)));
    return EndsWith(a.c_str(), b.c_str());
}

uint64_t NameHash(const char* name) {
    uint64_t state = CRC_Crc64Begin();
    for (const char* p = name ? name : ""; *p; ++p)
        state = CRC_Crc64Byte(state, uint8_t(std::tolower(static_cast<unsigned char>(*p))));
    return CRC_Crc64End(state);
}

void ReplaceWord(std::string& text, const char* word, const char* value) {
    if (!word || !*word) return;
    const std::string w(word), v(value ? value : "");
    size_t pos = 0;
    // The search goes on after the inserted value, so a value that contains the word is not
    // replaced again. In "concat cat" the first "cat" follows a letter and is passed over; digits
    // and underscores do not protect a word.
    while ((pos = text.find(w, pos)) != std::string::npos) {
        const bool before = pos > 0 && IsLetter(text[pos - 1]);
        const bool after = pos + w.size() < text.size() && IsLetter(text[pos + w.size()]);
        if (before || after) {
            pos += 1;
            continue;
        }
        text.replace(pos, w.size(), v);
        pos += v.size();
    }
}

void Split(const char* text, std::vector<std::string>& words, const char* separators) {
    words.clear();
    if (!text) return;
    if (!separators) separators = "";
    auto isSep = [separators](char c) { return c && std::strchr(separators, c) != nullptr; };
    const char* p = text;
    while (*p) {
        while (*p && isSep(*p)) ++p;
        if (!*p) break;
        if (*p == '"') {
            const char* close = std::strchr(p + 1, '"');
            // The quotes are dropped and separators between them kept. Without a closing quote the
            // text is read as an ordinary word, opening quote included.
            if (close) {
                words.emplace_back(p + 1, size_t(close - p - 1));
                p = close + 1;
                continue;
            }
        }
        const char* start = p;
        while (*p && !isSep(*p)) ++p;
        words.emplace_back(start, size_t(p - start));
    }
}

void ToLowerPattern(char* pattern) {
    if (!pattern) return;
    if (std::strlen(pattern) == 3 && pattern[0] == '*' && pattern[1] == '.' && pattern[2] == '*') pattern[1] = 0;
    for (char* p = pattern; *p; ++p) *p = char(std::tolower(static_cast<unsigned char>(*p)));
}

void ToLowerPattern(std::string& pattern) {
    if (pattern == "*.*") pattern = "*";
    for (char& c : pattern) c = char(std::tolower(static_cast<unsigned char>(c)));
}

// The first failing test decides: " a." answers NameSpaceAtEdge, not NameEndsWithDot. The empty
// name must be out before name[n - 1] is read.
int ValidateName(const char* name) {
    if (!name) return NameMissing;
    const size_t n = std::strlen(name);
    if (n == 0) return NameEmpty;
    if (n >= 256) return NameTooLong;
    if (std::strpbrk(name, "\\/:*?\"<>|")) return NameBadCharacter;
    if (std::isspace(static_cast<unsigned char>(name[0])) || std::isspace(static_cast<unsigned char>(name[n - 1])))
        return NameSpaceAtEdge;
    if (name[n - 1] == '.') return NameEndsWithDot;
    return NameValid;
}

}  // namespace StringTools
