#include "core/Config.h"

#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>

#include "core/Allocator.h"
#include "core/StringTools.h"

namespace {
std::mutex g_mutex;
std::map<std::string, std::string>& Values() {
    // Outlives every static, its values too.
    static auto* values = mem::KeptForProcess(new std::map<std::string, std::string>());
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
