/*
 * Turns a text list of indexes and function names into the callback table handed to the native AI
 * libraries. Start locates and reads the file, the parser collects accepted lines in a Mapping,
 * and Build sizes the table from the largest index and fills it in layers: stub, fixed callbacks,
 * mapped natives. That order matters, because a later layer overwrites an earlier one.
 */
#include "kernel/AiEngine.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/Sys.h"

namespace ai {

com::ClassRecord Engine::s_classRecord = {"ai::Engine", &com::CreateObject<Engine>, sizeof(Engine), nullptr,
                                          nullptr};

namespace {
uint32_t g_unmappedCalls = 0;

bool IsSeparator(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The tokens of one line (at most two are needed).
size_t Tokens(std::string_view line, std::string_view out[2]) {
    size_t n = 0, i = 0;
    while (i < line.size() && n < 2) {
        while (i < line.size() && IsSeparator(line[i])) ++i;
        const size_t start = i;
        while (i < line.size() && !IsSeparator(line[i])) ++i;
        // Separators at the end of a line leave an empty run here, which does not count as a
        // token.
        if (i > start) out[n++] = line.substr(start, i - start);
    }
    return n;
}

bool ParseIndex(std::string_view token, int32_t& index) {
    // At most six digits keep the value below 1000000, so it cannot overflow before the range
    // check. Leading zeros count as digits: 000012 gives 12, while 0000012 is refused.
    if (token.empty() || token.size() > 6) return false;
    int32_t value = 0;
    for (char c : token) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    if (value > MaxMappingIndex) return false;
    index = value;
    return true;
}

void ParseLine(std::string_view line, uint32_t number, Mapping& out) {
    std::string_view tokens[2];
    const size_t n = Tokens(line, tokens);
    if (n == 0 || tokens[0][0] == '\'') return;
    int32_t index = 0;
    if (n < 2 || !ParseIndex(tokens[0], index)) {
        // The view has no terminating null, so the precision must bound the print; it also cuts
        // long lines to 80 characters.
        std::fprintf(stderr, "[AI] %s line %u refused: \"%.*s\" is not an index 0..%d and a name\n",
                     MappingFileName, number, int(line.size() > 80 ? 80 : line.size()), line.data(),
                     MaxMappingIndex);
        ++out.refusedLines;
        return;
    }
    out.entries.push_back({index, std::string(tokens[1])});
    // Only accepted entries raise largestIndex, so Build can index the table with any parsed entry
    // without a further check.
    if (index > out.largestIndex) out.largestIndex = index;
}

}  // namespace

void ParseMappingText(std::string_view text, Mapping& out) {
    uint32_t number = 0;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        // A line longer than the reader's buffer goes on as the next line.
        for (size_t piece = at; piece < end; piece += MaxMappingLine)
            ParseLine(text.substr(piece, std::min<size_t>(MaxMappingLine, end - piece)), ++number, out);
        // An empty line never enters the piece loop, so it is counted here. A line of 600
        // characters counts as two, pieces of 511 and 89.
        if (end == at) ++number;
        at = end + 1;
    }
}

bool ReadMappingFile(const char* path, Mapping& out) {
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return false;
    std::string text;
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
    if (std::ferror(file)) std::fprintf(stderr, "[AI] %s: I/O error has occurred\n", path);
    std::fclose(file);
    ParseMappingText(text, out);
    return true;
}

void UnmappedCallback() {
    ++g_unmappedCalls;
    std::fprintf(stderr, "[AI] a native library called an engine-callback slot that nothing fills\n");
}

uint32_t UnmappedCallCount() { return g_unmappedCalls; }

void Engine::Build(const Mapping& mapping, const QelEngineCallback fixed[QEL_CB_FIXED_COUNT], NativeByName natives) {
    // An empty mapping has largestIndex -1, which gives 0 here, so the fixed slots still exist.
    const int32_t size = mapping.largestIndex + 1 > QEL_CB_FIXED_COUNT ? mapping.largestIndex + 1 : QEL_CB_FIXED_COUNT;
    table_.assign(size_t(size), &UnmappedCallback);
    largestIndex_ = mapping.largestIndex;
    for (int32_t i = 0; i < QEL_CB_FIXED_COUNT; ++i)
        if (fixed != nullptr && fixed[i] != nullptr) table_[size_t(i)] = fixed[i];
    for (const MappingEntry& e : mapping.entries) {
        QelEngineCallback native = natives != nullptr ? natives(e.name.c_str()) : nullptr;
        // Entries apply in file order: for a repeated index the last one with a known native wins,
        // and an unresolved name leaves the slot as it was.
        if (native != nullptr) table_[size_t(e.index)] = native;
        else
            std::fprintf(stderr, "[AI] %s: no native script function \"%s\" for index %d\n", MappingFileName,
                         e.name.c_str(), e.index);
    }
}

bool Engine::Start(const QelEngineCallback fixed[QEL_CB_FIXED_COUNT], NativeByName natives) {
    char path[260];
    Mapping mapping;
    if (!SYS_MakeExePath(MappingFileName, path, sizeof path) || !ReadMappingFile(path, mapping)) {
        // A failed start also drops a table built earlier, so Table() then returns null.
        table_.clear();
        largestIndex_ = -1;
        return false;
    }
    Build(mapping, fixed, natives);
    return true;
}

}  // namespace ai
