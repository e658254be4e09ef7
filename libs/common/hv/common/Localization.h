#pragma once

#include <cstdint>

#include "hv/common/HashTable.h"
#include "hv/common/String.h"

namespace hv::common {

// The launcher's visible texts by key, read from a localization text file:
// UTF-8, CR LF line ends, "key<TAB>text" per line. Remembers which keys
// were asked for. No lock: one thread at a time.
class Localization {
public:
    using Table = HashTable<String, String>;

    Localization();
    ~Localization();
    Localization(const Localization&) = delete;
    Localization& operator=(const Localization&) = delete;

    // The second file is read only when its name is not all white space.
    void Load(const String& languageFile, const String& secondFile);
    // False only when the file cannot be opened.
    static bool LoadTable(const char* fileName, Table& table);

    // Records the key as used; the language table's text, else the second
    // table's, else the empty text.
    const String& Translate(const String& key);
    // One debug line "<key> is unused" per language-table key never asked for.
    void ReportUnusedKeys() const;

    uint32_t GetLanguageTableCount() const { return m_language.Count(); }
    uint32_t GetSecondTableCount() const { return m_second.Count(); }
    bool LanguageFileFailed() const { return m_languageFailed; }
    bool SecondFileFailed() const { return m_secondFailed; }

private:
    Table m_second;
    Table m_language;
    HashTable<String, bool> m_usedKeys;  // a set: texts are asked for often
    String m_missing;
    bool m_languageFailed = true;
    bool m_secondFailed = true;
};

} // namespace hv::common
