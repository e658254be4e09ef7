/*
 * Keeps a small registry-like store in one text file, which is parsed from disk for each operation
 * and not cached between calls. Reads of values go through FindValue and writes through
 * WriteValue; these, like the create and exists calls, run inside WithStore, which takes one
 * process-wide lock, loads the file and hands the matching key to a callback. A change is made to
 * the loaded copy, and Save then writes that whole copy back. Comment lines and unreadable lines
 * are not part of the copy, so the next successful save removes them from the file.
 */
#include "core/Registry.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <unistd.h>
#include <vector>

#include "core/StringTools.h"
#include "hv/common/win/File.h"

namespace {

struct Value {
    std::string name;
    bool isDword = false;
    uint32_t dword = 0;
    std::string text;
};

struct Key {
    std::string path;
    std::vector<Value> values;
};

// The function-local static is built on first use, so the lock also works for calls made while
// other static objects are still being constructed.
std::mutex& StoreLock() {
    static std::mutex lock;
    return lock;
}

// Only the letters A to Z are folded; bytes outside ASCII must match exactly. The length test
// comes first, so b[i] stays within its string.
bool SameName(const std::string& a, const char* b) {
    size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
        if (x != y) return false;
    }
    return true;
}

// The result points into the vector, so adding a key may leave it dangling; a caller that adds one
// must take the address again.
Key* FindKey(std::vector<Key>& keys, const char* keyPath) {
    for (Key& k : keys)
        if (SameName(k.path, keyPath)) return &k;
    return nullptr;
}

Value* FindValueIn(Key& key, const char* name) {
    for (Value& v : key.values)
        if (SameName(v.name, name)) return &v;
    return nullptr;
}

// A quoted text from pos (at the opening quote); pos ends after the closing
// quote. Backslash escapes a quote or a backslash.
bool ReadQuoted(const std::string& line, size_t* pos, std::string* out) {
    // On failure pos stays where it was, but out may already hold part of the text.
    if (*pos >= line.size() || line[*pos] != '"') return false;
    out->clear();
    for (size_t i = *pos + 1; i < line.size(); ++i) {
        char c = line[i];
        // A backslash before another character is kept as it stands, so a hand-typed "C:\maps"
        // reads the same as "C:\\maps".
        if (c == '\\' && i + 1 < line.size() && (line[i + 1] == '"' || line[i + 1] == '\\')) {
            out->push_back(line[++i]);
        } else if (c == '"') {
            *pos = i + 1;
            return true;
        } else {
            out->push_back(c);
        }
    }
    return false;
}

// Inverse of ReadQuoted: the text a\b is stored as "a\\b" and reads back unchanged. Line ends are
// not escaped, which is why ValidText keeps them out of names and texts.
void WriteQuoted(std::string* out, const std::string& text) {
    out->push_back('"');
    for (char c : text) {
        if (c == '"' || c == '\\') out->push_back('\\');
        out->push_back(c);
    }
    out->push_back('"');
}

// Nothing may stand before, between or after the parts, so a space beside the equals sign makes
// the line unreadable. The value may be half filled when the answer is false.
bool ParseValue(const std::string& line, Value* value) {
    size_t pos = 0;
    if (!ReadQuoted(line, &pos, &value->name) || value->name.empty()) return false;
    if (pos >= line.size() || line[pos] != '=') return false;
    ++pos;
    // pos is at most line.size() here, so compare does not throw when nothing follows the equals
    // sign; it just finds no match.
    if (line.compare(pos, 6, "dword:") == 0) {
        std::string digits = line.substr(pos + 6);
        // Eight hex digits fill 32 bits, so the shifts below lose nothing. The digits 500 give 5,
        // then 0x50, then 0x500, which is 1280.
        if (digits.empty() || digits.size() > 8) return false;
        uint32_t v = 0;
        for (char c : digits) {
            const int d = StringTools::HexValue(c);
            if (d < 0) return false;
            v = v << 4 | uint32_t(d);
        }
        value->isDword = true;
        value->dword = v;
        return true;
    }
    value->isDword = false;
    return ReadQuoted(line, &pos, &value->text) && pos == line.size();
}

// A file that cannot be opened yields no lines and so an empty list, the same as a new store.
std::vector<Key> Load(const std::string& path) {
    std::vector<Key> keys;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    Key* current = nullptr;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            // Cleared first, so that values under an unreadable section line are dropped and not
            // added to the section before it.
            current = nullptr;
            if (line.size() < 3 || line.back() != ']') continue;
            std::string keyPath = line.substr(1, line.size() - 2);
            // A section that occurs twice is merged into its first occurrence.
            current = FindKey(keys, keyPath.c_str());
            if (current == nullptr) {
                keys.push_back(Key{keyPath, {}});
                // Taken after push_back, which may have moved the keys.
                current = &keys.back();
            }
            continue;
        }
        Value value;
        if (current == nullptr || !ParseValue(line, &value)) continue;
        // Where a name is repeated within a key, the later line wins but keeps the earlier one's
        // place.
        if (Value* same = FindValueIn(*current, value.name.c_str()))
            *same = value;
        else
            current->values.push_back(value);
    }
    return keys;
}

bool Save(const std::string& path, const std::vector<Key>& keys) {
    std::string text;
    for (const Key& k : keys) {
        text += "[" + k.path + "]\n";
        for (const Value& v : k.values) {
            WriteQuoted(&text, v.name);
            text.push_back('=');
            if (v.isDword) {
                // The prefix, eight digits and the terminator need 6 + 8 + 1 = 15 bytes.
                char digits[16];
                std::snprintf(digits, sizeof digits, "dword:%08x", v.dword);
                text += digits;
            } else {
                WriteQuoted(&text, v.text);
            }
            text.push_back('\n');
        }
        text.push_back('\n');
    }
    std::string temporary = path + ".new";
    {
        // The inner block ends the stream's life, and so closes the file, before the rename below.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        out.flush();
        // The flush pushes buffered text out first, so a full disk shows up here while the old
        // store is still untouched.
        if (!out) {
            ::unlink(temporary.c_str());
            return false;
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

// A key path must fit on its section line.
bool ValidKeyPath(const char* keyPath) {
    if (keyPath == nullptr || keyPath[0] == '\0') return false;
    for (const char* c = keyPath; *c; ++c)
        if (*c == '\n' || *c == '\r' || *c == ']' || *c == '[') return false;
    return true;
}

// An empty text passes. WriteValue refuses an empty name itself, since ParseValue would not read
// such a line back.
bool ValidText(const char* text) {
    if (text == nullptr) return false;
    for (const char* c = text; *c; ++c)
        if (*c == '\n' || *c == '\r') return false;
    return true;
}

// Loads the store under its lock and hands the keys and the named key (null
// when missing) to use; false when there is no store.
template <typename Use>
bool WithStore(const char* keyPath, Use&& use) {
    const std::string path = SYS_RegStorePath();
    if (path.empty()) return false;
    // Held until use returns, so that load, change and save form one step and two threads cannot
    // undo each other's writes. The mutex is not recursive: use must not call another function
    // that takes it.
    std::lock_guard lock(StoreLock());
    std::vector<Key> keys = Load(path);
    // The keys die with this call, so use must copy out what it wants to keep, as FindValue does.
    return use(path, keys, FindKey(keys, keyPath));
}

bool WriteValue(SYS_RegRoot root, const char* keyPath, const char* valueName, const Value& value) {
    if (root != SYS_RegCurrentUser || !ValidKeyPath(keyPath) || !ValidText(valueName) || valueName[0] == '\0')
        return false;
    return WithStore(keyPath, [&](const std::string& path, std::vector<Key>& keys, Key* key) {
        if (key == nullptr) return false;
        // The caller's Value carries only type and content. Replacing a value therefore also
        // replaces its type and the spelling of its name.
        Value stored = value;
        stored.name = valueName;
        if (Value* same = FindValueIn(*key, valueName))
            *same = stored;
        else
            key->values.push_back(stored);
        return Save(path, keys);
    });
}

bool FindValue(SYS_RegRoot root, const char* keyPath, const char* valueName, Value* out) {
    if (root != SYS_RegCurrentUser || keyPath == nullptr || valueName == nullptr) return false;
    return WithStore(keyPath, [&](const std::string&, std::vector<Key>&, Key* key) {
        const Value* found = key != nullptr ? FindValueIn(*key, valueName) : nullptr;
        if (found == nullptr) return false;
        *out = *found;
        return true;
    });
}

}  // namespace

std::string SYS_RegStorePath() {
    std::string folder = hv::common::File::GetConfigFolder(hv::common::String("Corvane/Tolm"), true).ToStdString();
    if (folder.empty()) return folder;
    // The file name is appended as it is, so the folder must already end in a separator.
    return folder + "registry.txt";
}

bool SYS_RegCreateKey(SYS_RegRoot root, const char* keyPath) {
    if (root != SYS_RegCurrentUser || !ValidKeyPath(keyPath)) return false;
    return WithStore(keyPath, [&](const std::string& path, std::vector<Key>& keys, Key* key) {
        // An existing key counts as success and the file is not rewritten.
        if (key != nullptr) return true;
        keys.push_back(Key{keyPath, {}});
        return Save(path, keys);
    });
}

bool SYS_RegKeyExists(SYS_RegRoot root, const char* keyPath) {
    if (root != SYS_RegCurrentUser || keyPath == nullptr) return false;
    return WithStore(keyPath, [](const std::string&, std::vector<Key>&, Key* key) { return key != nullptr; });
}

bool SYS_RegReadDword(SYS_RegRoot root, const char* keyPath, const char* valueName, uint32_t* value) {
    Value v;
    // On failure the caller's variable is left untouched, so it can hold a default beforehand.
    if (!FindValue(root, keyPath, valueName, &v) || !v.isDword) return false;
    *value = v.dword;
    return true;
}

bool SYS_RegReadValue(SYS_RegRoot root, const char* keyPath, const char* valueName, void* buffer, uint32_t bufferSize) {
    Value v;
    if (!FindValue(root, keyPath, valueName, &v)) return false;
    if (v.isDword) {
        if (bufferSize < 4) return false;
        // The four bytes are copied in the machine's own byte order, and the buffer needs no
        // alignment.
        std::memcpy(buffer, &v.dword, 4);
        return true;
    }
    // The terminator counts: "llvmpipe" has 8 characters and needs 9 bytes. A string that is too
    // long is refused, not cut.
    if (v.text.size() + 1 > bufferSize) return false;
    std::memcpy(buffer, v.text.c_str(), v.text.size() + 1);
    return true;
}

bool SYS_RegWriteDword(SYS_RegRoot root, const char* keyPath, const char* valueName, uint32_t value) {
    Value v;
    v.isDword = true;
    v.dword = value;
    return WriteValue(root, keyPath, valueName, v);
}

bool SYS_RegWriteString(SYS_RegRoot root, const char* keyPath, const char* valueName, const char* text) {
    // Checked before the assignment below, because assigning a null pointer to a std::string is
    // undefined.
    if (!ValidText(text)) return false;
    Value v;
    v.text = text;
    return WriteValue(root, keyPath, valueName, v);
}
