#include "hv/common/Localization.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "hv/common/win/File.h"
#include "hv/common/Logger.h"

namespace hv::common {

namespace {

// One line, [begin, end) of the text: a key, a tab and its text. The
// fields are cut straight from the text: copies of every line and of its
// pieces took longer than reading the whole file.
void AddLine(const String& text, uint32_t begin, uint32_t end, Localization::Table& table)
{
    const uint32_t* cps = text.CodePoints();
    const uint32_t* tab = std::find(cps + begin, cps + end, static_cast<uint32_t>('\t'));
    if (tab == cps + end || std::find(tab + 1, cps + end, static_cast<uint32_t>('\t')) != cps + end)
        return;
    const auto at = static_cast<uint32_t>(tab - cps);
    const String key = text.Substring(begin, at).Trim();
    if (key.Length() == 0)
        return;
    const String value = text.Substring(at + 1, end).Trim();
    table.Insert(key, value.Length() != 0 ? value : key);
}

} // namespace

Localization::Localization() = default;
Localization::~Localization() = default;

void Localization::Load(const String& languageFile, const String& secondFile)
{
    m_languageFailed = !LoadTable(languageFile.Utf8Data(), m_language);
    if (!secondFile.IsWhiteSpace())
        m_secondFailed = !LoadTable(secondFile.Utf8Data(), m_second);
}

bool Localization::LoadTable(const char* fileName, Table& table)
{
    std::FILE* file = File::Open(String(fileName), File::kRead | File::kBinary);
    if (file == nullptr)
        return false;
    std::vector<char> bytes;
    char chunk[16384];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof(chunk), file)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + got);
    std::fclose(file);
    if (bytes.size() > 0x7FFFFFFF)
        return true;  // no table is that large; read as not UTF-8

    String text;
    if (!text.FromUtf8(bytes.data(), static_cast<int>(bytes.size())))
        return true;
    const String lineEnd("\r\n");
    const uint32_t n = text.Length();
    uint32_t position = 0;
    for (;;) {
        const int32_t found = position < n ? text.Find(lineEnd, position) : -1;
        const uint32_t end = found < 0 ? n : static_cast<uint32_t>(found);
        AddLine(text, position, end, table);
        if (found < 0)
            break;
        position = end + 2;
    }
    return true;
}

const String& Localization::Translate(const String& key)
{
    m_usedKeys.Insert(key, true);
    if (const Table::KeyItem* item = m_language.Find(key))
        return item->value;
    // The English table stands in for texts the chosen language lacks.
    if (const Table::KeyItem* item = m_second.Find(key))
        return item->value;
    return m_missing;
}

void Localization::ReportUnusedKeys() const
{
    Table::Iterator it(m_language);
    while (it.Next()) {
        if (!m_usedKeys.Contains(it.Key()))
            HV_LOG_DEBUG << it.Key() << " is unused";
    }
}

} // namespace hv::common
