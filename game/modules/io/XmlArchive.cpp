#include "modules/io/XmlArchive.h"

#include <sys/stat.h>

#include <tinyxml.h>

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

std::string FolderOf(const std::string& path)
{
    std::string folder, name;
    SplitPath(path.c_str(), folder, name, nullptr, nullptr, nullptr);
    return folder;
}

bool IsReadOnly(const std::string& path)
{
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

std::string Numbered(const std::string& name, int32_t n) { return name + "-" + std::to_string(n); }

} // namespace

std::string XmlAttributeName(const char* name)
{
    std::string out = name != nullptr && name[0] != 0 ? std::string(name, strnlen(name, 255)) : "default-name";
    for (char& c : out)
        if (c == ' ')
            c = '_';
    return out;
}

bool XmlNestingWithin(const std::string& text, int limit)
{
    int depth = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '<') {
            if (text[i] == '/' && i + 1 < text.size() && text[i + 1] == '>')
                --depth;
            continue;
        }
        if (text.compare(i, 4, "<!--") == 0) {
            const size_t end = text.find("-->", i + 4);
            if (end == std::string::npos)
                return true; // the parser refuses it
            i = end + 2;
        } else if (i + 1 < text.size() && (text[i + 1] == '?' || text[i + 1] == '!')) {
            const size_t end = text.find('>', i);
            if (end == std::string::npos)
                return true;
            i = end;
        } else if (i + 1 < text.size() && text[i + 1] == '/') {
            --depth;
        } else if (++depth > limit) {
            return false;
        }
    }
    return true;
}

// ---- writer ----

XmlArchiveWriter::XmlArchiveWriter(Document* document, const std::string& path)
    : ArchiveWriter(document, path), m_xml(new TiXmlDocument), m_folder(FolderOf(path))
{
    m_current = m_xml->LinkEndChild(new TiXmlElement(kRoot))->ToElement();
    WriteInt(kVersionAttribute, static_cast<int32_t>(kFormatVersion));
}

XmlArchiveWriter::~XmlArchiveWriter() = default;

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
    if (comment != nullptr)
        m_current->LinkEndChild(new TiXmlComment(comment->c_str()));
    const std::string element = name != nullptr && name[0] != 0 ? name : "default-name";
    m_current = m_current->LinkEndChild(new TiXmlElement(element.c_str()))->ToElement();
    return kOk;
}

int32_t XmlArchiveWriter::EndObject()
{
    TiXmlNode* parent = m_current->Parent();
    if (parent == nullptr || parent->ToElement() == nullptr)
        return kStackEmpty;
    m_current = parent->ToElement();
    return kOk;
}

int32_t XmlArchiveWriter::WriteWideString(const char* name, const char16_t* text)
{
    SetAttribute(name, text != nullptr ? hv::common::String(text).ToStdString() : std::string());
    return kOk;
}

int32_t XmlArchiveWriter::WriteFloat(const char* name, float value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%f", static_cast<double>(value));
    SetAttribute(name, text);
    return kOk;
}

int32_t XmlArchiveWriter::WriteUInt(const char* name, uint32_t value, bool asHex)
{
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

int32_t XmlArchiveWriter::WriteMap(const char* name, int32_t mapKey, int32_t elementType, int32_t simulationKey,
                                   int32_t widthExp, int32_t heightExp, int32_t)
{
    return WritePngMap(m_folder, name, mapKey, elementType, simulationKey, widthExp, heightExp);
}

int32_t XmlArchiveWriter::WriteSimulationMap(int32_t mapKey, int32_t elementType, int32_t reduced)
{
    return WritePngSimulationMap(m_folder, mapKey, elementType, reduced);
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
    if (IsReadOnly(m_path)) {
        if (m_document != nullptr)
            m_document->SetResult(kReadOnly);
        return kReadOnly;
    }
    const std::string text = Text();
    // Whole or not at all: the old file stays when this one cannot be made.
    return WriteFileReplacing(m_path, reinterpret_cast<const uint8_t*>(text.data()), text.size()) ? kOk
                                                                                                   : kCannotOpen;
}

void XmlArchiveWriter::Clear()
{
    m_xml->Clear();
    m_current = m_xml->LinkEndChild(new TiXmlElement(kRoot))->ToElement();
}

// ---- reader ----

XmlArchiveReader::XmlArchiveReader(Document* document, const std::string& path)
    : ArchiveReader(document, path), m_xml(new TiXmlDocument("DefaultTolmSaveName")), m_folder(FolderOf(path))
{
}

XmlArchiveReader::~XmlArchiveReader() = default;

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
    const std::streamoff size = in.tellg();
    if (size < 0 || size > static_cast<std::streamoff>(kMaxXmlBytes))
        return kCannotOpen;
    in.seekg(0);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Text mode: CR before LF goes.
    std::string stripped;
    stripped.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            stripped += text[i];
    return LoadText(stripped);
}

int32_t XmlArchiveReader::LoadText(const std::string& text)
{
    Clear();
    if (text.size() > kMaxXmlBytes || !XmlNestingWithin(text, kMaxXmlDepth))
        return kCannotOpen;
    m_xml->Parse(text.c_str(), nullptr, TIXML_ENCODING_UTF8);
    if (m_xml->Error())
        return kCannotOpen;
    TiXmlElement* root = m_xml->FirstChildElement(kRoot);
    if (root == nullptr)
        return kCannotOpen;
    m_current = root;
    int32_t version = 0;
    ReadInt(kVersionAttribute, &version);
    m_version = version > 0 ? static_cast<uint32_t>(version) : 0;
    return m_version > kFormatVersion ? kNewerVersion : kOk;
}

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

TiXmlElement* XmlArchiveReader::TakeChild(TiXmlElement* parent, const char* name, std::string* outComment)
{
    TiXmlNode* node = parent->FirstChild();
    while (node != nullptr) {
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
    std::erase_if(m_lists, [&](const std::pair<TiXmlElement*, TiXmlElement*>& l) { return within(l.first); });
    for (auto& [list, item] : m_lists)
        if (within(item))
            item = nullptr;
    // Reading consumes: the next object of that name comes next.
    parent->RemoveChild(m_current);
    m_current = parent;
    return kOk;
}

int32_t XmlArchiveReader::BeginNamedList(const char* name, std::string* outComment)
{
    const int32_t result = BeginObject(name, outComment);
    if (result != kOk)
        return result;
    m_lists.emplace_back(m_current, nullptr);
    return kOk;
}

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
    m_current = m_lists.back().first;
    m_lists.pop_back();
    return EndObject();
}

int32_t XmlArchiveReader::ReadWideString(const char* name, char16_t* buffer, uint32_t capacity)
{
    std::string stored;
    const char* value = Find(name, stored);
    if (buffer != nullptr && capacity != 0)
        buffer[0] = 0;
    if (value == nullptr)
        return kNoAttribute;
    if (buffer != nullptr && capacity != 0) {
        const std::u16string wide = hv::common::String(value).ToUtf16();
        const size_t n = wide.size() < capacity - 1 ? wide.size() : capacity - 1;
        wide.copy(buffer, n);
        buffer[n] = 0;
    }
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
    return ReadAttribute(name, [&](const char* value) { const bool hex = value[0] == '0' && (value[1] == 'x' || value[1] == 'X');
        *out = static_cast<uint32_t>(std::strtoul(hex ? value + 2 : value, nullptr, hex ? 16 : 10)); });
}

int32_t XmlArchiveReader::ReadInt(const char* name, int32_t* out)
{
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
