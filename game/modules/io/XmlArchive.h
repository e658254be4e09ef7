#pragma once
// The XML savegame kind: a section is a readable XML file whose objects are
// elements and whose values are attributes, found again by name. Simulation
// maps written through it become PNG images beside the file.

#include <memory>
#include <string>
#include <vector>

#include "modules/io/Archive.h"

class TiXmlDocument;
class TiXmlElement;
class TiXmlNode;

namespace TolmIO {

class ReplacingFiles;

constexpr int32_t kMaxNumberedAttribute = 500;
// Files larger than this, or nested deeper, are not handed to the parser.
constexpr size_t kMaxXmlBytes = 16u * 1024 * 1024;
constexpr int kMaxXmlDepth = 256;

// The attribute name a value is stored under ("default-name" when empty,
// spaces become '_').
std::string XmlAttributeName(const char* name);
// True when the text nests elements no deeper than the limit.
bool XmlNestingWithin(const std::string& text, int limit);

class XmlArchiveWriter final : public ArchiveWriter {
public:
    XmlArchiveWriter(Document* document, const std::string& path);
    ~XmlArchiveWriter() override;

    int32_t IsBinary() const override { return 0; }
    int32_t BeginObject(const char* name, const std::string* comment) override;
    int32_t EndObject() override;
    int32_t WriteWideString(const char* name, const char16_t* text) override;
    int32_t WriteFloat(const char* name, float value) override;
    int32_t WriteUInt(const char* name, uint32_t value, bool asHex = false) override;
    int32_t WriteInt(const char* name, int32_t value) override;
    int32_t WriteWords(const char*, const uint32_t*, uint32_t) override { return kNotAvailable; }
    int32_t WriteMap(const char* name, int32_t mapKey, int32_t elementType, int32_t simulationKey, int32_t widthExp,
                     int32_t heightExp, int32_t reserved) override;
    int32_t CheckWritable() override;
    int32_t Save(int32_t compress) override;
    void Clear() override;
    int32_t WriteSimulationMap(int32_t mapKey, int32_t elementType, int32_t reduced) override;

    // The file's text as Save writes it.
    std::string Text() const;

private:
    void SetAttribute(const char* name, const std::string& value);

    std::unique_ptr<TiXmlDocument> m_xml;
    TiXmlElement* m_current = nullptr;
    std::string m_folder;
    // The section's images: they replace their old ones with the section's
    // file, on its Save, and not before.
    std::unique_ptr<ReplacingFiles> m_files;
};

class XmlArchiveReader final : public ArchiveReader {
public:
    XmlArchiveReader(Document* document, const std::string& path);
    ~XmlArchiveReader() override;

    // Parses text instead of the section's file; as Load answers.
    int32_t LoadText(const std::string& text);

    uint32_t GetVersion() const override { return m_version; }
    int32_t IsBinary() const override { return 0; }
    int32_t BeginObject(const char* name, std::string* outComment) override;
    int32_t EndObject() override;
    int32_t BeginAnyObject(char* nameOut, uint32_t capacity, std::string* outComment) override;
    int32_t BeginNamedList(const char* name, std::string* outComment) override;
    int32_t NextNamedItem(char* nameOut, uint32_t capacity, std::string* outComment) override;
    int32_t EndNamedList() override;
    int32_t ReadWideString(const char* name, char16_t* buffer, uint32_t capacity) override;
    int32_t ReadFloat(const char* name, float* out) override;
    int32_t ReadUInt(const char* name, uint32_t* out) override;
    int32_t ReadInt(const char* name, int32_t* out) override;
    int32_t ReadWords(const char*, uint32_t*, uint32_t, int32_t) override { return kNotAvailable; }
    int32_t ReadMap(const char* name, int32_t mapKey, int32_t elementType, int32_t simulationKey, int32_t widthExp,
                    int32_t heightExp, int32_t reserved, int32_t skip) override;
    int32_t Load(int32_t option) override;
    void Clear() override;
    int32_t ReadSimulationMap(int32_t mapKey, int32_t elementType) override;

private:
    // The attribute's text, found by the numbering rules; null when missing.
    const char* Find(const char* name, std::string& stored) const;
    template <class Parse>
    int32_t ReadAttribute(const char* name, Parse parse);
    TiXmlElement* TakeChild(TiXmlElement* parent, const char* name, std::string* outComment);

    uint32_t m_version = 0;
    std::unique_ptr<TiXmlDocument> m_xml;
    TiXmlElement* m_current = nullptr;
    std::vector<TiXmlElement*> m_stack;
    // Per open list: the list element and its current item.
    std::vector<std::pair<TiXmlElement*, TiXmlElement*>> m_lists;
    std::string m_folder;
};

void InstallXmlArchives();

} // namespace TolmIO
