/*
 * Writes savegames as an XML tree with PNG maps beside it, and reads them back. The writer adds
 * elements and attributes at m_current and collects its map files in one set, which Save commits
 * together with the XML text. The reader checks size and nesting before TinyXML parses, then
 * consumes the tree: attributes go as they are read, and objects as they are ended. Repeated names
 * therefore come back in the order they were written. Both sides derive attribute names through
 * XmlAttributeName, and InstallXmlArchives makes the two classes available to the documents.
 */
#include "modules/io/XmlArchive.h"

#include <sys/stat.h>

#include <tinyxml.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "hv/common/String.h"
#include "modules/io/Documents.h"
#include "modules/io/PngMaps.h"
#include "modules/io/SavegameThread.h"

namespace TolmIO {

namespace {

constexpr const char* kRoot = "TolmSavegame";
constexpr const char* kVersionAttribute = "TolmVersion";

// The maps are written to and read from the folder of the XML file itself.
std::string FolderOf(const std::string& path)
{
    std::string folder, name;
    SplitPath(path.c_str(), folder, name, nullptr, nullptr, nullptr);
    return folder;
}

// True only when the file exists and nobody has a write bit: mode 0444 counts as read-only, 0464
// does not. A missing file is not read-only, so a first save goes through.
bool IsReadOnly(const std::string& path)
{
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

// Numbered("x", 3) gives "x-3".
std::string Numbered(const std::string& name, int32_t n) { return name + "-" + std::to_string(n); }

} // namespace

// The stored form of an attribute name: "map size" becomes "map_size", a null or empty name
// becomes "default-name", and anything beyond 255 bytes is cut. Writer and reader must share this
// mapping, or a written value is not found again.
std::string XmlAttributeName(const char* name)
{
    std::string out = name != nullptr && name[0] != 0 ? std::string(name, strnlen(name, 255)) : "default-name";
    for (char& c : out)
        if (c == ' ')
            c = '_';
    return out;
}

namespace {

// TinyXML's reading rules, as far as they decide where markup lies: its
// white space (byte order marks too), its name characters, its quoted values,
// and its characters: in text, values and comments a UTF-8 lead byte takes
// its whole sequence's length, whatever bytes follow, even markup.
struct XmlScan {
    // Held by reference: the text must outlive the scan.
    const std::string& text;
    size_t at = 0;

    // Zero stands for the end of the text, and a zero byte inside the text ends the scan just the
    // same. Callers may look ahead or step beyond the end without checking the size.
    unsigned char Peek(size_t ahead = 0) const
    {
        return at + ahead < text.size() ? static_cast<unsigned char>(text[at + ahead]) : 0;
    }
    // True when the text continues with s. The end of the text counts as a mismatch, so a cut-off
    // "<!-" is not taken for the start of a comment.
    bool Ahead(const char* s, bool anyCase = false) const
    {
        for (size_t k = 0; s[k] != 0; ++k) {
            const unsigned char c = Peek(k);
            if (c == 0 || (anyCase ? std::tolower(c) != std::tolower(static_cast<unsigned char>(s[k])) : c != s[k]))
                return false;
        }
        return true;
    }
    static bool Space(unsigned char c) { return std::isspace(c) != 0; }
    // From 127 up every byte passes, so the bytes of a UTF-8 sequence can all be part of a name.
    static bool NameStart(unsigned char c) { return c >= 127 || std::isalpha(c) || c == '_'; }
    static bool NameChar(unsigned char c) { return NameStart(c) || std::isdigit(c) || c == '-' || c == '.' || c == ':'; }
    // The length is judged by the lead byte alone: 0xC3 gives 2, 0xE2 gives 3, and stray
    // continuation bytes give 1.
    static size_t CharLength(unsigned char c) { return c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 1; }
    // May carry the position beyond the end when a sequence is cut short; Peek then reports the
    // end.
    void StepChar() { at += CharLength(Peek()); }
    void SkipSpace()
    {
        while (Peek() != 0) {
            // Two kinds of three-byte marks count as white space: EF BB BF, and EF BF followed by
            // BE or above.
            if (Peek() == 0xEF && ((Peek(1) == 0xBB && Peek(2) == 0xBF) || (Peek(1) == 0xBF && Peek(2) >= 0xBE)))
                at += 3;
            else if (Space(Peek()))
                ++at;
            else
                break;
        }
    }
    // Past the end string, by bytes or by characters; false when the text
    // ends first.
    bool SkipPast(const char* end, bool byCharacters)
    {
        // The two ways differ on broken UTF-8. With the byte E2 right before "-->", stepping by
        // characters takes E2 and both dashes as one character and misses the end, while stepping
        // by bytes finds it.
        while (Peek() != 0 && !Ahead(end)) {
            if (byCharacters)
                StepChar();
            else
                ++at;
        }
        if (Peek() == 0)
            return false;
        at += std::strlen(end);
        return true;
    }
    // name = value, the value quoted or up to white space, '/' or '>';
    // false where the parser gives up.
    bool Attribute()
    {
        SkipSpace();
        if (!NameStart(Peek()))
            return false;
        while (NameChar(Peek()))
            ++at;
        SkipSpace();
        if (Peek() != '=')
            return false;
        ++at;
        SkipSpace();
        const unsigned char quote = Peek();
        if (quote == '"' || quote == '\'') {
            ++at;
            const char end[2] = {static_cast<char>(quote), 0};
            return SkipPast(end, true);
        }
        // An unquoted value stops before its delimiter, which is left for the caller to judge. A
        // quote inside such a value makes the parser give up.
        while (Peek() != 0 && !Space(Peek()) && Peek() != '/' && Peek() != '>') {
            if (Peek() == '"' || Peek() == '\'')
                return false;
            ++at;
        }
        return Peek() != 0;
    }
};

} // namespace

// Walks the markup as TinyXML reads it, counting open elements, up to where
// the parser itself would give up: its recursion goes as deep as the text
// nests, and the stack must not.
bool XmlNestingWithin(const std::string& text, int limit)
{
    XmlScan s{text};
    // "<a><b/></a>" reaches depth 2 at "<b" and falls back to 1 at the slash, so it passes a limit
    // of 2 and fails a limit of 1.
    int depth = 0;
    while (s.Peek() != 0) {
        if (s.Peek() != '<') {
            s.StepChar();
            continue;
        }
        if (s.Ahead("<?xml", true)) {
            // Only these three names' values are read as quoted.
            s.at += 5;
            while (s.Peek() != '>') {
                s.SkipSpace();
                if (s.Ahead("version", true) || s.Ahead("encoding", true) || s.Ahead("standalone", true)) {
                    // True here means that the parser stops at this point and so never nests
                    // deeper, not that the markup is well formed. The other early returns of true
                    // follow the same reasoning.
                    if (!s.Attribute())
                        return true;
                } else {
                    // Other words are passed over up to white space or '>', quotes or not, so a
                    // '>' inside such a value ends the declaration.
                    while (s.Peek() != 0 && s.Peek() != '>' && !XmlScan::Space(s.Peek()))
                        ++s.at;
                }
                // Without this check an unclosed declaration would loop forever, since the end of
                // the text is never '>'.
                if (s.Peek() == 0)
                    return true;
            }
            ++s.at;
        } else if (s.Ahead("<!--")) {
            s.at += 4;
            if (!s.SkipPast("-->", true))
                return true;
        } else if (s.Ahead("<![CDATA[")) {
            s.at += 9;
            if (!s.SkipPast("]]>", false))
                return true;
        } else if (s.Ahead("</")) {
            // Inside an element it ends that element (or the parse); at the
            // top it is read over like any unknown tag.
            depth = depth > 0 ? depth - 1 : 0;
            if (!s.SkipPast(">", false))
                return true;
        } else if (XmlScan::NameStart(s.Peek(1))) {
            // Counted at the start tag, before it is known whether the element is empty, so an
            // empty element needs room within the limit too.
            if (++depth > limit)
                return false;
            ++s.at;
            // Matters for a byte order mark right after '<', whose first byte, EF, passes as a
            // name start.
            s.SkipSpace();
            while (XmlScan::NameChar(s.Peek()))
                ++s.at;
            for (;;) {
                s.SkipSpace();
                if (s.Peek() == '/') {
                    --depth; // an empty element (or a broken one)
                    // The '>' after the slash is left to the outer loop, which steps over it like
                    // text.
                    ++s.at;
                    break;
                }
                if (s.Peek() == '>') {
                    ++s.at;
                    break;
                }
                // Each round either moves forward over an attribute or returns, so the loop ends
                // on any input.
                if (!s.Attribute())
                    return true;
            }
        } else {
            // "<!" and anything else the parser does not know: up to '>'.
            ++s.at;
            if (!s.SkipPast(">", false))
                return true;
        }
    }
    return true;
}

// ---- writer ----

XmlArchiveWriter::XmlArchiveWriter(Document* document, const std::string& path)
    : ArchiveWriter(document, path), m_xml(new TiXmlDocument), m_folder(FolderOf(path)),
      m_files(std::make_unique<ReplacingFiles>())
{
    // From here on m_current points to an element, which the attribute writers rely on; the
    // version can only be written after this.
    m_current = m_xml->LinkEndChild(new TiXmlElement(kRoot))->ToElement();
    WriteInt(kVersionAttribute, static_cast<int32_t>(kFormatVersion));
}

// Destroying m_files removes the temporaries of maps that no Save has committed.
XmlArchiveWriter::~XmlArchiveWriter() = default;

// A name already used on this element gets a number: writing "x" three times stores "x", "x-0" and
// "x-1". Without it the later value would overwrite the earlier one.
void XmlArchiveWriter::SetAttribute(const char* name, const std::string& value)
{
    const std::string plain = XmlAttributeName(name);
    std::string chosen = plain;
    if (m_current->Attribute(plain.c_str()) != nullptr) {
        int32_t n = 0;
        while (n < kMaxNumberedAttribute && m_current->Attribute(Numbered(plain, n).c_str()) != nullptr)
            ++n;
        chosen = Numbered(plain, n);
    }
    m_current->SetAttribute(chosen.c_str(), value.c_str());
}

int32_t XmlArchiveWriter::BeginObject(const char* name, const std::string* comment)
{
    // The comment becomes the sibling just before the element, where the reader meets it on its
    // way to that element. It must be linked before m_current moves down.
    if (comment != nullptr)
        m_current->LinkEndChild(new TiXmlComment(comment->c_str()));
    const std::string element = name != nullptr && name[0] != 0 ? name : "default-name";
    m_current = m_current->LinkEndChild(new TiXmlElement(element.c_str()))->ToElement();
    return kOk;
}

int32_t XmlArchiveWriter::EndObject()
{
    // The root's parent is the document, which is no element: one EndObject too many reports
    // kStackEmpty and leaves m_current on the root.
    TiXmlNode* parent = m_current->Parent();
    if (parent == nullptr || parent->ToElement() == nullptr)
        return kStackEmpty;
    m_current = parent->ToElement();
    return kOk;
}

// Null text is stored as an empty attribute, so the reader finds the name and gets an empty
// string.
int32_t XmlArchiveWriter::WriteWideString(const char* name, const char16_t* text)
{
    SetAttribute(name, text != nullptr ? hv::common::String(text).ToStdString() : std::string());
    return kOk;
}

int32_t XmlArchiveWriter::WriteFloat(const char* name, float value)
{
    // The longest float in "%f" form has a sign, 39 digits, the point and 6 decimals, 47
    // characters, and fits. Six decimals are all that is kept: 0.0000001 is stored as 0.000000.
    char text[64];
    std::snprintf(text, sizeof text, "%f", static_cast<double>(value));
    SetAttribute(name, text);
    return kOk;
}

int32_t XmlArchiveWriter::WriteUInt(const char* name, uint32_t value, bool asHex)
{
    // Both forms need at most 10 characters and the terminator: "4294967295" or "0xFFFFFFFF".
    char text[16];
    std::snprintf(text, sizeof text, asHex ? "0x%X" : "%u", value);
    SetAttribute(name, text);
    return kOk;
}

int32_t XmlArchiveWriter::WriteInt(const char* name, int32_t value)
{
    SetAttribute(name, std::to_string(value));
    return kOk;
}

// The image joins m_files and replaces its old file only when Save commits the set, so maps have
// to be written before the Save they belong to.
int32_t XmlArchiveWriter::WriteMap(const char* name, int32_t mapKey, int32_t elementType, int32_t simulationKey,
                                   int32_t widthExp, int32_t heightExp, int32_t)
{
    return WritePngMap(m_folder, name, mapKey, elementType, simulationKey, widthExp, heightExp, m_files.get());
}

int32_t XmlArchiveWriter::WriteSimulationMap(int32_t mapKey, int32_t elementType, int32_t reduced)
{
    return WritePngSimulationMap(m_folder, mapKey, elementType, reduced, m_files.get());
}

int32_t XmlArchiveWriter::CheckWritable() { return IsReadOnly(m_path) ? kReadOnly : kOk; }

std::string XmlArchiveWriter::Text() const
{
    TiXmlPrinter printer;
    m_xml->Accept(&printer);
    return printer.CStr();
}

int32_t XmlArchiveWriter::Save(int32_t)
{
    // Checked before anything is added to the set, so a refused save touches no file and the maps
    // already collected stay pending.
    if (IsReadOnly(m_path)) {
        if (m_document != nullptr)
            m_document->SetResult(kReadOnly);
        return kReadOnly;
    }
    const std::string text = Text();
    // Whole or not at all: the old files stay when these cannot be made.
    const bool added = m_files->Add(m_path, reinterpret_cast<const uint8_t*>(text.data()), text.size());
    // Commit runs even when Add failed, because it is what discards the temporaries in that case;
    // with the operands swapped it would be skipped. The XML is added after the maps and so is
    // renamed after them.
    const bool committed = m_files->Commit() && added;
    // A failure sticks to its set, so the next save needs a fresh one.
    m_files = std::make_unique<ReplacingFiles>();
    return committed ? kOk : kCannotOpen;
}

void XmlArchiveWriter::Clear()
{
    // This deletes the elements, m_current's among them, so m_current must be set to a new root at
    // once.
    m_xml->Clear();
    m_current = m_xml->LinkEndChild(new TiXmlElement(kRoot))->ToElement();
}

// ---- reader ----

XmlArchiveReader::XmlArchiveReader(Document* document, const std::string& path)
    : ArchiveReader(document, path), m_xml(new TiXmlDocument("DefaultTolmSaveName")), m_folder(FolderOf(path))
{
}

XmlArchiveReader::~XmlArchiveReader() = default;

// m_current, m_stack and m_lists hold plain pointers into the tree and have to go along with it.
void XmlArchiveReader::Clear()
{
    m_xml->Clear();
    m_current = nullptr;
    m_stack.clear();
    m_lists.clear();
}

int32_t XmlArchiveReader::Load(int32_t)
{
    std::ifstream in(m_path);
    if (!in)
        return kCannotOpen;
    in.seekg(0, std::ios::end);
    // A failed tellg gives -1, which the next check turns into kCannotOpen. The size is tested
    // before reading so that an oversized file is never taken into memory.
    const std::streamoff size = in.tellg();
    if (size < 0 || size > static_cast<std::streamoff>(kMaxXmlBytes))
        return kCannotOpen;
    in.seekg(0);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Text mode: CR before LF goes.
    std::string stripped;
    stripped.reserve(text.size());
    // "a\r\nb" becomes "a\nb"; a CR without an LF after it stays.
    for (size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            stripped += text[i];
    return LoadText(stripped);
}

int32_t XmlArchiveReader::LoadText(const std::string& text)
{
    Clear();
    // Both limits must be checked before Parse, which recurses once per nesting level.
    if (text.size() > kMaxXmlBytes || !XmlNestingWithin(text, kMaxXmlDepth))
        return kCannotOpen;
    // The parser steps over a UTF-8 sequence's length even where the text
    // ends inside it: zeros after the end keep it within the buffer.
    std::string padded = text;
    padded.append(8, '\0');
    m_xml->Parse(padded.c_str(), nullptr, TIXML_ENCODING_UTF8);
    if (m_xml->Error())
        return kCannotOpen;
    TiXmlElement* root = m_xml->FirstChildElement(kRoot);
    if (root == nullptr)
        return kCannotOpen;
    // Needed before ReadInt, which looks for the attribute on m_current.
    m_current = root;
    int32_t version = 0;
    ReadInt(kVersionAttribute, &version);
    // A missing, unreadable or negative version counts as 0 and is accepted as an old one.
    m_version = version > 0 ? static_cast<uint32_t>(version) : 0;
    // Even for a newer version the tree stays loaded with m_current on the root, so the caller can
    // decide whether to read on.
    return m_version > kFormatVersion ? kNewerVersion : kOk;
}

// Tries the plain name, then "-0", "-1" and so on. Gaps are stepped over rather than ending the
// search, because reading removes attributes: once "x" and "x-0" are consumed, the next read has
// to get to "x-1". The name found goes to `stored`, which the caller needs for the removal.
const char* XmlArchiveReader::Find(const char* name, std::string& stored) const
{
    if (m_current == nullptr)
        return nullptr;
    const std::string plain = XmlAttributeName(name);
    if (const char* value = m_current->Attribute(plain.c_str())) {
        stored = plain;
        return value;
    }
    for (int32_t n = 0; n < kMaxNumberedAttribute; ++n) {
        const std::string numbered = Numbered(plain, n);
        if (const char* value = m_current->Attribute(numbered.c_str())) {
            stored = numbered;
            return value;
        }
    }
    return nullptr;
}

// Finds the first child element of that name, or of any name when it is null. Elements passed over
// stay, so objects with different names can be read in any order. Comments passed over are removed
// even if no element matches, and the last of them is the one handed out. The element found
// remains in the tree until EndObject.
TiXmlElement* XmlArchiveReader::TakeChild(TiXmlElement* parent, const char* name, std::string* outComment)
{
    TiXmlNode* node = parent->FirstChild();
    while (node != nullptr) {
        // Fetched first, because RemoveChild deletes the node.
        TiXmlNode* next = node->NextSibling();
        if (TiXmlComment* comment = node->ToComment()) {
            if (outComment != nullptr)
                *outComment = comment->Value();
            parent->RemoveChild(node);
        } else if (TiXmlElement* element = node->ToElement()) {
            if (name == nullptr || std::strcmp(element->Value(), name) == 0)
                return element;
        }
        node = next;
    }
    return nullptr;
}

int32_t XmlArchiveReader::BeginObject(const char* name, std::string* outComment)
{
    if (m_current == nullptr)
        return kNoElement;
    // A null name turns into "" because null would match any element in TakeChild.
    TiXmlElement* child = TakeChild(m_current, name != nullptr ? name : "", outComment);
    if (child == nullptr)
        return kNoElement;
    m_stack.push_back(m_current);
    m_current = child;
    return kOk;
}

int32_t XmlArchiveReader::BeginAnyObject(char* nameOut, uint32_t capacity, std::string* outComment)
{
    if (m_current == nullptr)
        return kNoElement;
    TiXmlElement* child = TakeChild(m_current, nullptr, outComment);
    if (child == nullptr)
        return kNoElement;
    // The name is cut to fit and always terminated: a capacity of 5 turns "Market" into "Mark".
    if (nameOut != nullptr && capacity != 0) {
        std::strncpy(nameOut, child->Value(), capacity - 1);
        nameOut[capacity - 1] = 0;
    }
    m_stack.push_back(m_current);
    m_current = child;
    return kOk;
}

int32_t XmlArchiveReader::EndObject()
{
    if (m_current == nullptr || m_stack.empty())
        return kStackEmpty;
    TiXmlElement* parent = m_stack.back();
    m_stack.pop_back();
    // Lists open inside what is removed go with it; an item removed from
    // its list leaves the list to start again at what is left.
    const auto within = [&](const TiXmlNode* n) {
        for (; n != nullptr; n = n->Parent())
            if (n == m_current)
                return true;
        return false;
    };
    // The lists must be put right before RemoveChild below: it deletes the nodes, and `within`
    // still walks up their parents.
    std::erase_if(m_lists, [&](const std::pair<TiXmlElement*, TiXmlElement*>& l) { return within(l.first); });
    for (auto& [list, item] : m_lists)
        if (within(item))
            item = nullptr;
    // Reading consumes: the next object of that name comes next. A list's
    // item is its list's child, not the parent's: it stays.
    if (m_current->Parent() == parent)
        parent->RemoveChild(m_current);
    m_current = parent;
    return kOk;
}

// The list element is opened like any object, so its parent is on m_stack, and is also noted in
// m_lists. The null item means that iteration starts at the first child.
int32_t XmlArchiveReader::BeginNamedList(const char* name, std::string* outComment)
{
    const int32_t result = BeginObject(name, outComment);
    if (result != kOk)
        return result;
    m_lists.emplace_back(m_current, nullptr);
    return kOk;
}

// Moves m_current to the next child element without pushing on m_stack; items are stepped through
// and stay in the tree. Of the comments before an item, the first is handed out and removed, and
// the others are skipped in place. At the end of the list m_current stays where it was.
int32_t XmlArchiveReader::NextNamedItem(char* nameOut, uint32_t capacity, std::string* outComment)
{
    if (m_lists.empty())
        return kEndOfList;
    auto& [list, item] = m_lists.back();
    TiXmlNode* node = item != nullptr ? item->NextSibling() : list->FirstChild();
    bool commentTaken = false;
    while (node != nullptr && node->ToElement() == nullptr) {
        TiXmlNode* next = node->NextSibling();
        if (TiXmlComment* comment = node->ToComment(); comment != nullptr && !commentTaken) {
            if (outComment != nullptr)
                *outComment = comment->Value();
            list->RemoveChild(node);
            commentTaken = true;
        }
        node = next;
    }
    if (node == nullptr)
        return kEndOfList;
    item = node->ToElement();
    m_current = item;
    if (nameOut != nullptr && capacity != 0) {
        std::strncpy(nameOut, item->Value(), capacity - 1);
        nameOut[capacity - 1] = 0;
    }
    return kOk;
}

int32_t XmlArchiveReader::EndNamedList()
{
    if (m_lists.empty())
        return kStackEmpty;
    // m_current may still be on an item. It has to be back on the list element so that EndObject
    // removes the whole list from its parent.
    m_current = m_lists.back().first;
    m_lists.pop_back();
    return EndObject();
}

int32_t XmlArchiveReader::ReadWideString(const char* name, char16_t* buffer, uint32_t capacity)
{
    std::string stored;
    const char* value = Find(name, stored);
    // Emptied before the result is known, so a missing attribute leaves an empty string instead of
    // old contents.
    if (buffer != nullptr && capacity != 0)
        buffer[0] = 0;
    if (value == nullptr)
        return kNoAttribute;
    if (buffer != nullptr && capacity != 0) {
        const std::u16string wide = hv::common::String(value).ToUtf16();
        // One unit is kept for the terminator: with a capacity of 4, "Hello" is read as "Hel".
        const size_t n = wide.size() < capacity - 1 ? wide.size() : capacity - 1;
        wide.copy(buffer, n);
        buffer[n] = 0;
    }
    // Consumed even when there was no buffer to copy to, or the text was cut.
    m_current->RemoveAttribute(stored.c_str());
    return kOk;
}

// Reading consumes: a found attribute is parsed, then removed.
template <class Parse>
int32_t XmlArchiveReader::ReadAttribute(const char* name, Parse parse)
{
    std::string stored;
    const char* value = Find(name, stored);
    if (value == nullptr)
        return kNoAttribute;
    // The value points into the attribute, so it must be parsed before the removal. For a missing
    // attribute the parser does not run, and the caller's variable keeps its default.
    parse(value);
    m_current->RemoveAttribute(stored.c_str());
    return kOk;
}

int32_t XmlArchiveReader::ReadFloat(const char* name, float* out)
{
    return ReadAttribute(name, [&](const char* value) { *out = static_cast<float>(std::atof(value)); });
}

int32_t XmlArchiveReader::ReadUInt(const char* name, uint32_t* out)
{
    // "0xFF" is read from its third character in base 16 and gives 255. Everything else is
    // decimal, so "010" is 10 and not octal.
    return ReadAttribute(name, [&](const char* value) { const bool hex = value[0] == '0' && (value[1] == 'x' || value[1] == 'X');
        *out = static_cast<uint32_t>(std::strtoul(hex ? value + 2 : value, nullptr, hex ? 16 : 10)); });
}

int32_t XmlArchiveReader::ReadInt(const char* name, int32_t* out)
{
    // Text that does not start with a number gives 0, and the attribute is consumed all the same.
    return ReadAttribute(name, [&](const char* value) { *out = std::atoi(value); });
}

int32_t XmlArchiveReader::ReadMap(const char* name, int32_t, int32_t, int32_t simulationKey, int32_t widthExp,
                                  int32_t heightExp, int32_t, int32_t skip)
{
    return ReadPngMap(m_folder, name, simulationKey, widthExp, heightExp, skip);
}

int32_t XmlArchiveReader::ReadSimulationMap(int32_t mapKey, int32_t elementType)
{
    return ReadPngSimulationMap(m_folder, mapKey, elementType);
}

// Registers how XML writers and readers are made. Each maker hands out a new object as a plain
// pointer, or null when there is no memory for it.
void InstallXmlArchives()
{
    SetXmlMakers(
        [](Document* document, const std::string& path) -> ArchiveWriter* {
            return new (std::nothrow) XmlArchiveWriter(document, path);
        },
        [](Document* document, const std::string& path) -> ArchiveReader* {
            return new (std::nothrow) XmlArchiveReader(document, path);
        });
}

} // namespace TolmIO
