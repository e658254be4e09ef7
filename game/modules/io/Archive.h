#pragma once
// The archive operations that every savegame kind offers, so that the code
// saving game state never knows whether it writes a binary stream or an XML
// section, and the result codes all of them share.

#include <cstdint>
#include <string>
#include <vector>

namespace TolmIO {

enum Result : int32_t {
    kOk = 0,
    kNewerVersion = 1,
    kCannotOpen = 2,
    kNoFileName = 3,
    kNoMemory = 4,
    kNoElement = 5,
    kBadSection = 6,
    kStackEmpty = 7,
    kBadMapType = 8,
    kNoDocument = 9,
    kEndOfList = 10,
    kNoAttribute = 11,
    kReadPastEnd = 12,
    kCannotGrow = 13,
    kNotAvailable = 14,
    kReadOnly = 15,
    kBadMarker = 18,
};

constexpr uint32_t kFormatVersion = 249;
constexpr uint32_t kMaxPath = 260;
// Simulation maps are 512 x 512 elements.
constexpr uint32_t kSimulationMapElements = 512u * 512u;

// Bytes per element of a map element type; 0 for a type not supported.
uint32_t ElementBytes(int32_t elementType);

class Document;

// What the world simulation offers the savegames: its maps by key, and the
// map store's further maps. Absent, maps save as zeros and load into
// nothing.
class SimulationAccess {
public:
    virtual ~SimulationAccess() = default;
    // Copies simulation map mapKey as the element type into destination.
    virtual void CopyMap(int32_t mapKey, int32_t elementType, void* destination) = 0;
    // Sets simulation map mapKey from the block.
    virtual void SetMap(int32_t mapKey, int32_t elementType, const void* source) = 0;
    // The map store's data for mapKey (32-bit words), or null.
    virtual uint32_t* MapStoreData(int32_t mapKey) = 0;
    // Its size in words; an access that does not know says "all asked".
    virtual uint32_t MapStoreWords(int32_t) { return 0xFFFFFFFFu; }
    // Prepares the store's map mapKey of 2^w x 2^h elements, and releases it.
    virtual bool PrepareMap(int32_t, int32_t, int32_t, int32_t) { return false; }
    virtual void ReleaseMap(int32_t) {}
};
SimulationAccess* GetSimulationAccess();
void SetSimulationAccess(SimulationAccess* access);

class ArchiveWriter {
public:
    ArchiveWriter(Document* document, const std::string& path) : m_document(document), m_path(path) {}
    virtual ~ArchiveWriter() = default;

    virtual int32_t IsBinary() const = 0;
    virtual int32_t BeginObject(const char* name, const std::string* comment) = 0;
    virtual int32_t EndObject() = 0;
    int32_t BeginList(const char* listName, const char* itemName, const std::string* comment);
    int32_t NextListItem(const std::string* comment);
    int32_t EndList();
    int32_t BeginNamedList(const char* name, const std::string* comment);
    int32_t NextNamedItem(const char* itemName, const std::string* comment);
    int32_t EndNamedList();
    virtual int32_t WriteWideString(const char* name, const char16_t* text) = 0;
    virtual int32_t WriteFloat(const char* name, float value) = 0;
    virtual int32_t WriteUInt(const char* name, uint32_t value, bool asHex = false) = 0;
    virtual int32_t WriteInt(const char* name, int32_t value) = 0;
    int32_t WriteVector(const char* name, const float xyz[3]);
    virtual int32_t WriteWords(const char* name, const uint32_t* words, uint32_t count) = 0;
    virtual int32_t WriteMap(const char* name, int32_t mapKey, int32_t elementType, int32_t simulationKey,
                             int32_t widthExp, int32_t heightExp, int32_t reserved) = 0;
    virtual int32_t CheckWritable() = 0;
    virtual int32_t Save(int32_t compress) = 0;
    virtual void Clear() = 0;
    virtual int32_t WriteSimulationMap(int32_t mapKey, int32_t elementType, int32_t reduced) = 0;

    const std::string& GetPath() const { return m_path; }
    Document* GetDocument() const { return m_document; }

protected:
    // The binary kind keeps the item count in the list object.
    virtual int32_t OnListOpened() { return 0; }
    virtual void OnListClosing(int32_t /*itemCount*/) {}

    int32_t OpenList(const char* name, const char* itemName, const std::string* comment);
    int32_t NextItem(const char* itemName, const std::string* comment);
    int32_t CloseList();

    Document* m_document;
    std::string m_path;
    std::vector<std::string> m_itemNames;
    std::vector<int32_t> m_itemCounters;
};

class ArchiveReader {
public:
    ArchiveReader(Document* document, const std::string& path) : m_document(document), m_path(path) {}
    virtual ~ArchiveReader() = default;

    virtual uint32_t GetVersion() const = 0;
    virtual int32_t IsBinary() const = 0;
    virtual int32_t BeginObject(const char* name, std::string* outComment) = 0;
    virtual int32_t EndObject() = 0;
    virtual int32_t BeginAnyObject(char* nameOut, uint32_t capacity, std::string* outComment) = 0;
    int32_t BeginList(const char* listName, const char* itemName, std::string* outComment);
    int32_t NextListItem(std::string* outComment);
    int32_t EndList();
    virtual int32_t BeginNamedList(const char* name, std::string* outComment) = 0;
    virtual int32_t NextNamedItem(char* nameOut, uint32_t capacity, std::string* outComment) = 0;
    virtual int32_t EndNamedList() = 0;
    virtual int32_t ReadWideString(const char* name, char16_t* buffer, uint32_t capacity) = 0;
    virtual int32_t ReadFloat(const char* name, float* out) = 0;
    virtual int32_t ReadUInt(const char* name, uint32_t* out) = 0;
    virtual int32_t ReadInt(const char* name, int32_t* out) = 0;
    int32_t ReadVector(const char* name, float xyz[3]);
    virtual int32_t ReadWords(const char* name, uint32_t* words, uint32_t count, int32_t skip) = 0;
    virtual int32_t ReadMap(const char* name, int32_t mapKey, int32_t elementType, int32_t simulationKey,
                            int32_t widthExp, int32_t heightExp, int32_t reserved, int32_t skip) = 0;
    virtual int32_t Load(int32_t option) = 0;
    virtual void Clear() = 0;
    virtual int32_t ReadSimulationMap(int32_t mapKey, int32_t elementType) = 0;

    const std::string& GetPath() const { return m_path; }

protected:
    Document* m_document;
    std::string m_path;
    std::vector<std::string> m_itemNames;
};

} // namespace TolmIO
