/*
 * Answers questions about files and directories using only the class's own name lookup and its
 * first/next walks, and supplies the plain string helpers behind them. The extension methods fetch
 * a name into a local buffer and pass it to the free functions, which keep no state.
 */
#include "bigfile/FileSys.h"

#include <strings.h>

#include <cstring>

namespace big {

FileSys::~FileSys() = default;

bool FileSys::HasExtension(FileId file, const char* extension) const {
    char name[kNameBuffer];
    return GetFileName(file, name) && FS_NameHasExtension(name, extension);
}

// On failure the buffer is left untouched; on success the extension keeps its dot, or is empty
// when the name has none.
bool FileSys::GetExtension(FileId file, char* buffer) const {
    char name[kNameBuffer];
    if (!GetFileName(file, name)) return false;
    FS_NameExtension(name, buffer);
    return true;
}

int32_t FileSys::CountFiles(DirId dir) const {
    int32_t n = 0;
    for (FileId f = GetFirstFile(dir); IsValidFile(f); f = GetNextFile(f)) ++n;
    return n;
}

int32_t FileSys::CountSubDirs(DirId dir) const {
    int32_t n = 0;
    for (DirId d = GetFirstSubDir(dir); IsValidDir(d); d = GetNextDir(d)) ++n;
    return n;
}

bool FS_NameHasExtension(const char* name, const char* extension) {
    if (!name || !extension) return false;
    // Both "dat" and ".dat" are accepted; an empty extension matches a name without a dot.
    if (*extension == '.') ++extension;
    const char* dot = std::strrchr(name, '.');
    return strcasecmp(dot ? dot + 1 : "", extension) == 0;
}

void FS_NameExtension(const char* name, char* buffer) {
    const char* dot = name ? std::strrchr(name, '.') : nullptr;
    FS_CopyName(buffer, dot ? dot : "");
}

bool FS_CopyName(char* buffer, const char* text) {
    if (!buffer) return false;
    const size_t n = text ? std::strlen(text) : 0;
    // Leaves room for the terminator, so the buffer must hold kNameBuffer bytes; a shortened copy
    // is still terminated but answers false.
    const size_t kept = n < kNameBuffer ? n : kNameBuffer - 1;
    if (kept) std::memcpy(buffer, text, kept);
    buffer[kept] = 0;
    return kept == n;
}

std::vector<std::string> FS_SplitPath(const std::string& path, const char* separators) {
    std::vector<std::string> parts;
    size_t at = 0;
    while (at < path.size()) {
        const size_t end = path.find_first_of(separators, at);
        const size_t stop = end == std::string::npos ? path.size() : end;
        // Empty pieces are dropped: "a//b/" split at "/" gives "a" and "b".
        if (stop > at) parts.push_back(path.substr(at, stop - at));
        at = stop + 1;
    }
    return parts;
}

bool FS_WildcardMatch(const char* pattern, const char* text) {
    // Greedy with one back-up point: the last "*" seen.
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*text) {
        if (*pattern == '*') {
            star = pattern++;
            resume = text;
        } else if (*pattern == '?' || *pattern == *text) {
            ++pattern;
            ++text;
        } else if (star) {
            // Let the star swallow one more character and retry: "*ab" on "aab" fails at the
            // second "a", then matches from there.
            pattern = star + 1;
            text = ++resume;
        } else {
            return false;
        }
    }
    while (*pattern == '*') ++pattern;
    return *pattern == 0;
}

}  // namespace big
