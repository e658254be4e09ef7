/*
 * Opens a savegame document from a path or from memory and runs the whole-game save and load over
 * it. The path or an explicit mode picks the kind: a binary document keeps one stream, which later
 * section names also resolve to, while an XML document adds sections and tracks the current one by
 * index. Saving fills the sections in memory and SaveAll then has them write themselves; loading
 * reads a section's content as it is opened. Steps pass failures on through the shared m_result.
 * The game manager gets the document as an untyped handle and reaches its current section through
 * the C table at the end.
 */
#include "modules/io/Documents.h"

#include <strings.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <new>

#include "modules/io/BinaryArchive.h"
#include "modules/io/Blackboard.h"

namespace TolmIO {

namespace {

// Both stay null until SetXmlMakers runs; opening an XML section before that ends in kNoMemory,
// just like a failed allocation.
XmlWriterMaker g_xmlWriter = nullptr;
XmlReaderMaker g_xmlReader = nullptr;

// One simulation map in a save or load sequence. Only the save passes reduced on;
// ReadSimulationMap takes just the key and the type.
struct MapStep {
    int32_t key;
    int32_t type;
    int32_t reduced;
};
// The whole game's simulation maps, in their stored order.
constexpr MapStep kSavedMaps[] = {{6, 7, 1},  {7, 7, 0},  {8, 7, 1},  {10, 7, 0}, {11, 1, 1}, {12, 4, 0},
                                  {13, 4, 0}, {14, 4, 0}, {15, 4, 0}, {18, 4, 0}, {19, 4, 0}, {21, 1, 0}};

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// Backslashes of stored and given paths become "/" here.
std::string Normalised(const std::string& path)
{
    // Section lookups compare whole paths, so one separator style lets "a\b.xml" and "a/b.xml"
    // find the same section.
    std::string out = path;
    for (char& c : out)
        if (c == '\\')
            c = '/';
    return out;
}

// Calls the manager operation that the member pointer selects. A missing manager, table or slot
// counts as success, so a game without that hook still saves and loads. The handle passed on is a
// Document pointer, which is the type WriterOf and ReaderOf cast it back to.
int32_t CallManager(int32_t (*const QelGameManagerOps::*slot)(void*, void*), Document& document)
{
    const QelGameManager* manager = GetDocumentServices().manager;
    if (manager == nullptr || manager->ops == nullptr || manager->ops->*slot == nullptr)
        return kOk;
    return (manager->ops->*slot)(manager->self, &document);
}

} // namespace

// One set of services shared by all documents, built on first use. It is read at the moment of
// each call, so the manager, board, thread and data folder have to be set before a document needs
// them.
DocumentServices& GetDocumentServices()
{
    static DocumentServices services;
    return services;
}

void SetXmlMakers(XmlWriterMaker writer, XmlReaderMaker reader)
{
    g_xmlWriter = writer;
    g_xmlReader = reader;
}

// Splits a path into folder, name and extension; 1 for a null path, with the outputs untouched. A
// path without an extension depends on what the caller asks: with isSav or isFolder given,
// "saves/slot1" is itself the folder "saves/slot1/" with the name "slot1"; with both null it is
// the file "slot1" in "saves/".
int32_t SplitPath(const char* path, std::string& folder, std::string& name, std::string* extension, int32_t* isSav,
                  int32_t* isFolder)
{
    if (path == nullptr)
        return 1;
    // Reads at most kMaxPath characters; a longer path is cut there.
    const std::string p(path, strnlen(path, kMaxPath));
    const size_t separator = p.find_last_of("/\\");
    const size_t dot = p.find_last_of('.');
    const size_t nameStart = separator == std::string::npos ? 0 : separator + 1;
    // A dot counts only after the last separator: "v1.2/slot" has no extension, "v1/slot.sav" has
    // "sav".
    const bool hasExtension = dot != std::string::npos && (separator == std::string::npos || dot > separator);
    if (hasExtension) {
        const std::string ext = p.substr(dot + 1);
        // The length test demands exactly four characters from the dot on, so ".SAV" matches but
        // ".save" does not, although its first four characters do.
        if (isSav != nullptr)
            *isSav = strncasecmp(p.c_str() + dot, ".sav", 4) == 0 && p.size() - dot == 4 ? 1 : 0;
        if (isFolder != nullptr)
            *isFolder = 0;
        if (extension != nullptr)
            *extension = ext;
        name = p.substr(nameStart, dot - nameStart);
        folder = separator == std::string::npos ? std::string() : p.substr(0, separator);
    } else if (isSav != nullptr || isFolder != nullptr) {
        if (isSav != nullptr)
            *isSav = 0;
        if (isFolder != nullptr)
            *isFolder = 1;
        if (extension != nullptr)
            extension->clear();
        std::string trimmed = p;
        // Drops one trailing separator so that "saves/slot1/" still yields the name "slot1"
        // instead of an empty one.
        if (!trimmed.empty() && IsSeparator(trimmed.back()))
            trimmed.pop_back();
        const size_t last = trimmed.find_last_of("/\\");
        name = last == std::string::npos ? trimmed : trimmed.substr(last + 1);
        folder = trimmed;
    } else {
        if (extension != nullptr)
            extension->clear();
        name = p.substr(nameStart);
        folder = separator == std::string::npos ? std::string() : p.substr(0, separator);
    }
    // A non-empty folder ends in a separator because SectionPath appends file names to it
    // directly. An empty folder stays empty and gives relative paths.
    if (!folder.empty() && !IsSeparator(folder.back()))
        folder += '/';
    return 0;
}

// ---- documents ----

int32_t Document::PushSection(int32_t index)
{
    // Nothing is pushed for a binary document, so its callers must skip the matching PopSection,
    // which would find the stack empty and record kStackEmpty.
    if (IsBinaryDocument())
        return kOk;
    // The -1 of a failed OpenSection also ends up here, and kBadSection then replaces the code
    // that the open had recorded.
    if (index < 0 || static_cast<size_t>(index) >= SectionCount()) {
        m_result = kBadSection;
        return kBadSection;
    }
    m_stack.push_back(m_current);
    m_current = index;
    return kOk;
}

int32_t Document::PopSection()
{
    if (m_stack.empty()) {
        m_result = kStackEmpty;
        return kStackEmpty;
    }
    m_current = m_stack.back();
    m_stack.pop_back();
    return kOk;
}

// Kind 0 is the document's own folder, so SplitMain must have set m_folder first; kind 1 is the
// data folder, which needs its own trailing separator since none is added. Another kind records
// kNoFileName and gives an empty path, which OpenSection answers with -1.
std::string Document::SectionPath(const char* name, int32_t pathKind)
{
    const std::string n = name != nullptr ? name : "";
    if (pathKind == 1)
        return Normalised(GetDocumentServices().dataFolder + n);
    if (pathKind == 0)
        return Normalised(m_folder + n);
    m_result = kNoFileName;
    return std::string();
}

// Mode 0 decides by the path: "slot.sav" is binary, "slot.xml" is XML, and "saves/slot1" is a
// folder whose main file is "MainFile.xml". Mode 1 forces binary and other modes XML; the folder
// question is not asked then, so a name without an extension stays a file name.
bool Document::SplitMain(const char* path, int32_t mode, std::string& mainName)
{
    std::string folder, name, extension;
    int32_t isSav = 0, isFolder = 0;
    const bool askKind = mode == 0;
    if (SplitPath(path, folder, name, &extension, askKind ? &isSav : nullptr, askKind ? &isFolder : nullptr) != 0 ||
        name.empty()) {
        m_result = kNoFileName;
        return false;
    }
    if (mode == 0)
        m_binary = isSav;
    else
        m_binary = mode == 1 ? 1 : 0;
    m_folder = Normalised(folder);
    if (isFolder != 0) {
        m_baseName = "MainFile";
        mainName = "MainFile.xml";
        // Loads pass through here as well as saves. A failure to create the folder is not reported
        // at this point.
        std::error_code ignored;
        std::filesystem::create_directories(m_folder, ignored);
        if (!m_folder.empty() && m_folder.back() != '/')
            m_folder += '/';
    } else {
        m_baseName = name;
        mainName = extension.empty() ? name : name + "." + extension;
    }
    return true;
}

int32_t SaveDocument::OpenMain(const char* path, int32_t mode)
{
    std::string mainName;
    if (!SplitMain(path, mode, mainName))
        return m_result;
    const int32_t index = OpenSection(mainName.c_str(), m_binary != 0 ? 1 : 2, 0, 0);
    m_current = index;
    // Whatever made OpenSection fail, a save reports kCannotOpen; the load's OpenMain keeps the
    // more exact code.
    m_result = index < 0 ? kCannotOpen : kOk;
    return m_result;
}

int32_t SaveDocument::OpenSection(const char* name, int32_t mode, int32_t pathKind, int32_t)
{
    const std::string path = SectionPath(name, pathKind);
    if (path.empty())
        return -1;
    // Opening a path twice gives the section already there, with its content so far. The
    // comparison ignores case, so names differing only in case share a section.
    for (size_t i = 0; i < m_sections.size(); ++i)
        if (strncasecmp(m_sections[i]->GetPath().c_str(), path.c_str(), kMaxPath) == 0)
            return static_cast<int32_t>(i);
    // A binary document has a single stream: opening "Blackboard.xml" in it returns section 0, and
    // the messages continue behind the data already written.
    if (m_binary != 0 && !m_sections.empty())
        return 0;
    ArchiveWriter* writer = nullptr;
    if (mode == 1)
        writer = new (std::nothrow) BinaryArchiveWriter(this, path, GetDocumentServices().thread);
    else if (g_xmlWriter != nullptr)
        writer = g_xmlWriter(this, path);
    if (writer == nullptr) {
        m_result = kNoMemory;
        return -1;
    }
    // The first section opened fixes the kind of the whole document.
    if (m_sections.empty())
        m_binary = mode == 1 ? 1 : 0;
    m_sections.emplace_back(writer);
    return static_cast<int32_t>(m_sections.size() - 1);
}

int32_t SaveDocument::FileExists(const char* name, int32_t, int32_t pathKind)
{
    // Sections of a binary document are not files of their own, so the answer is 0 without looking
    // at the disk.
    const ArchiveWriter* current = GetCurrentSection();
    if (current != nullptr && current->IsBinary() != 0)
        return 0;
    const std::string path = SectionPath(name, pathKind);
    struct stat st{};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 ? 1 : 0;
}

// Adds its section directly, without the path search of OpenSection, and makes it current.
int32_t SaveDocument::OpenMemorySection()
{
    m_folder.clear();
    m_baseName.clear();
    m_binary = 1;
    ArchiveWriter* writer = new (std::nothrow) BinaryArchiveWriter(this, "garbage", GetDocumentServices().thread);
    if (writer == nullptr) {
        m_result = kCannotOpen;
        return m_result;
    }
    m_sections.emplace_back(writer);
    m_current = static_cast<int32_t>(m_sections.size() - 1);
    return kOk;
}

int32_t SaveDocument::SaveAll(int32_t compress)
{
    bool readOnly = false;
    // All sections are checked before the first one is saved, so a read-only file among several
    // stops the save while the others are still unchanged. Only kReadOnly stops it; other codes
    // from this pass are dropped by the reset below.
    for (const auto& section : m_sections) {
        m_result = section->CheckWritable();
        readOnly = readOnly || m_result == kReadOnly;
    }
    if (readOnly) {
        m_result = kReadOnly;
        return m_result;
    }
    m_result = kOk;
    // Stops at the first failure; sections before it have already been told to save.
    for (size_t i = 0; i < m_sections.size() && m_result == kOk; ++i)
        m_result = m_sections[i]->Save(compress);
    return m_result;
}

// A binary document opened on a new path needs this first, or OpenSection would hand back the
// earlier stream as section 0.
void SaveDocument::CloseAll()
{
    m_sections.clear();
    m_current = -1;
    m_folder.clear();
    m_baseName.clear();
}

ArchiveWriter* SaveDocument::GetCurrentSection() const
{
    if (m_current < 0 || static_cast<size_t>(m_current) >= m_sections.size())
        return nullptr;
    return m_sections[static_cast<size_t>(m_current)].get();
}

// Fills the sections with game data, maps and blackboard, in that order, and leaves the writing to
// a later SaveAll. LoadGame depends on this order for binary streams, so a change here needs the
// same change there.
int32_t SaveDocument::SaveGame()
{
    m_result = CallManager(&QelGameManagerOps::writeGameData, *this);
    ArchiveWriter* section = GetCurrentSection();
    if (section == nullptr && m_result == kOk)
        m_result = kNoDocument;
    // The section can be null here only when m_result already holds a failure, so the break has to
    // come before the call through it.
    for (const MapStep& map : kSavedMaps) {
        if (m_result != kOk)
            break;
        m_result = section->WriteSimulationMap(map.key, map.type, map.reduced);
    }
    if (m_result == kOk && GetDocumentServices().board != nullptr)
        SaveBlackboard(*GetDocumentServices().board, *this);
    // SaveBlackboard returns nothing and records its failures in the document's result, hence the
    // second test before afterSave.
    if (m_result == kOk)
        m_result = CallManager(&QelGameManagerOps::afterSave, *this);
    return m_result;
}

int32_t SaveDocument::SaveEventSequences(const char* path)
{
    if (OpenMain(path, 0) != kOk)
        return m_result;
    m_result = CallManager(&QelGameManagerOps::writeEventSequences, *this);
    if (m_result != kOk)
        return m_result;
    // The sections are closed only after a successful save; after a failure they stay open with
    // their content.
    if (SaveAll(0) == kOk)
        CloseAll();
    return m_result;
}

int32_t LoadDocument::OpenMain(const char* path, int32_t mode, int32_t option)
{
    std::string mainName;
    if (!SplitMain(path, mode, mainName))
        return m_result;
    // Cleared first so that a code left by OpenSection, such as the one from a failed Load,
    // reaches the caller; kCannotOpen only fills in when none was left.
    m_result = kOk;
    const int32_t index = OpenSection(mainName.c_str(), m_binary != 0 ? 1 : 2, 0, option);
    if (index < 0) {
        if (m_result == kOk)
            m_result = kCannotOpen;
    } else {
        m_current = index;
    }
    return m_result;
}

int32_t LoadDocument::OpenSection(const char* name, int32_t mode, int32_t pathKind, int32_t option)
{
    const std::string path = SectionPath(name, pathKind);
    if (path.empty())
        return -1;
    for (size_t i = 0; i < m_sections.size(); ++i)
        if (strncasecmp(m_sections[i]->GetPath().c_str(), path.c_str(), kMaxPath) == 0)
            return static_cast<int32_t>(i);
    if (m_binary != 0 && !m_sections.empty())
        return 0;
    ArchiveReader* reader = nullptr;
    if (mode == 1)
        reader = new (std::nothrow) BinaryArchiveReader(this, path);
    else if (g_xmlReader != nullptr)
        reader = g_xmlReader(this, path);
    if (reader == nullptr) {
        m_result = kNoMemory;
        return -1;
    }
    // Owns the reader until Load succeeds: a failed one is destroyed on return and never gets a
    // section index.
    std::unique_ptr<ArchiveReader> owned(reader);
    if (m_sections.empty())
        m_binary = mode == 1 ? 1 : 0;
    const int32_t loaded = reader->Load(option);
    if (loaded != kOk) {
        m_result = loaded;
        return -1;
    }
    m_sections.push_back(std::move(owned));
    return static_cast<int32_t>(m_sections.size() - 1);
}

int32_t LoadDocument::OpenMemory(const uint8_t* data, size_t size, bool compressed)
{
    m_folder.clear();
    m_baseName.clear();
    m_binary = 1;
    auto* reader = new (std::nothrow) BinaryArchiveReader(this, std::string());
    if (reader == nullptr) {
        m_result = kNoMemory;
        return m_result;
    }
    m_sections.emplace_back(reader);
    m_current = static_cast<int32_t>(m_sections.size() - 1);
    const int32_t opened = reader->OpenMemory(data, size, compressed);
    // Only a lack of memory keeps its own code; other failures become kCannotOpen. The reader
    // stays the current section even then.
    m_result = opened == kOk ? kOk : (opened == kNoMemory ? kNoMemory : kCannotOpen);
    return m_result;
}

ArchiveReader* LoadDocument::GetCurrentSection() const
{
    if (m_current < 0 || static_cast<size_t>(m_current) >= m_sections.size())
        return nullptr;
    return m_sections[static_cast<size_t>(m_current)].get();
}

// With fromMemory set, the path is ignored and OpenMemory must have been called before. With
// managerOnly set, just the manager's own data is read, without maps or blackboard.
int32_t LoadDocument::LoadGame(const char* path, int32_t managerOnly, int32_t fromMemory)
{
    if (fromMemory == 0 && OpenMain(path, 0, 0) != kOk)
        return m_result;
    if (managerOnly != 0) {
        m_result = CallManager(&QelGameManagerOps::readManagerData, *this);
        return m_result;
    }
    ArchiveReader* section = GetCurrentSection();
    if (section == nullptr) {
        if (m_result == kOk)
            m_result = kNoDocument;
        return m_result;
    }
    // Map 9 is read only from streams up to version 238, between maps 8 and 10; the save no longer
    // writes it. Reading it from a binary stream of version 239 would consume the data of map 10
    // and shift everything after it.
    const bool oldTemperature = section->GetVersion() <= 238;
    // Apart from map 9, the keys and types must match kSavedMaps entry by entry, since a binary
    // stream holds no names to find a map by.
    const MapStep loaded[] = {{6, 7, 0},  {7, 7, 0},  {8, 7, 0},  {9, 4, 0},  {10, 7, 0}, {11, 1, 0}, {12, 4, 0},
                              {13, 4, 0}, {14, 4, 0}, {15, 4, 0}, {18, 4, 0}, {19, 4, 0}, {21, 1, 0}};
    // A binary stream is read in the order it was written: the save put the
    // game data before the maps, so the game data comes first here too (as
    // the manager-only load reads it). Sections of the XML kind are found by
    // name and keep the maps first.
    const bool binary = section->IsBinary() != 0;
    m_result = binary ? CallManager(&QelGameManagerOps::readGameData, *this) : kOk;
    for (const MapStep& map : loaded) {
        if (m_result != kOk)
            return m_result;
        if (map.key == 9 && !oldTemperature)
            continue;
        m_result = section->ReadSimulationMap(map.key, map.type);
    }
    if (m_result != kOk)
        return m_result;
    if (GetDocumentServices().board != nullptr)
        LoadBlackboard(*GetDocumentServices().board, GetDocumentServices().manager, *this);
    // For XML the game data comes last, and a failure recorded by LoadBlackboard keeps it from
    // being read.
    if (m_result == kOk && !binary)
        m_result = CallManager(&QelGameManagerOps::readGameData, *this);
    return m_result;
}

// ---- the C table over the current section ----

namespace {

// The handle must have been made from a Document pointer, because a void pointer carries no type
// to adjust by. The dynamic_cast then gives null for a load document, which is how the table tells
// the two directions apart.
ArchiveWriter* WriterOf(void* document)
{
    auto* save = dynamic_cast<SaveDocument*>(static_cast<Document*>(document));
    return save != nullptr ? save->GetCurrentSection() : nullptr;
}

ArchiveReader* ReaderOf(void* document)
{
    auto* load = dynamic_cast<LoadDocument*>(static_cast<Document*>(document));
    return load != nullptr ? load->GetCurrentSection() : nullptr;
}

// The entries are matched by position, so they must keep the field order of QelArchiveOps. Calls
// that serve both directions try the writer first and then the reader; a write call on a load
// document, or a read call on a save document, returns kNoDocument.
const QelArchiveOps kArchiveOps = {
    [](void* d) -> int32_t {
        if (ArchiveWriter* w = WriterOf(d))
            return w->IsBinary();
        ArchiveReader* r = ReaderOf(d);
        return r != nullptr ? r->IsBinary() : 0;
    },
    [](void* d, const char* name) -> int32_t {
        if (ArchiveWriter* w = WriterOf(d))
            return w->BeginObject(name, nullptr);
        ArchiveReader* r = ReaderOf(d);
        return r != nullptr ? r->BeginObject(name, nullptr) : int32_t{kNoDocument};
    },
    [](void* d) -> int32_t {
        if (ArchiveWriter* w = WriterOf(d))
            return w->EndObject();
        ArchiveReader* r = ReaderOf(d);
        return r != nullptr ? r->EndObject() : int32_t{kNoDocument};
    },
    [](void* d, const char* name, int32_t v) -> int32_t {
        ArchiveWriter* w = WriterOf(d);
        return w != nullptr ? w->WriteInt(name, v) : int32_t{kNoDocument};
    },
    [](void* d, const char* name, uint32_t v) -> int32_t {
        ArchiveWriter* w = WriterOf(d);
        return w != nullptr ? w->WriteUInt(name, v, false) : int32_t{kNoDocument};
    },
    [](void* d, const char* name, float v) -> int32_t {
        ArchiveWriter* w = WriterOf(d);
        return w != nullptr ? w->WriteFloat(name, v) : int32_t{kNoDocument};
    },
    [](void* d, const char* name, const uint16_t* text) -> int32_t {
        ArchiveWriter* w = WriterOf(d);
        return w != nullptr ? w->WriteWideString(name, reinterpret_cast<const char16_t*>(text)) : int32_t{kNoDocument};
    },
    [](void* d, const char* name, int32_t* out) -> int32_t {
        ArchiveReader* r = ReaderOf(d);
        // A null output pointer gets the same code as a missing section, and nothing is consumed
        // from the stream.
        return r != nullptr && out != nullptr ? r->ReadInt(name, out) : int32_t{kNoDocument};
    },
    [](void* d, const char* name, uint32_t* out) -> int32_t {
        ArchiveReader* r = ReaderOf(d);
        return r != nullptr && out != nullptr ? r->ReadUInt(name, out) : int32_t{kNoDocument};
    },
    [](void* d, const char* name, float* out) -> int32_t {
        ArchiveReader* r = ReaderOf(d);
        return r != nullptr && out != nullptr ? r->ReadFloat(name, out) : int32_t{kNoDocument};
    },
    [](void* d, const char* name, uint16_t* buffer, uint32_t capacity) -> int32_t {
        ArchiveReader* r = ReaderOf(d);
        return r != nullptr ? r->ReadWideString(name, reinterpret_cast<char16_t*>(buffer), capacity)
                            : int32_t{kNoDocument};
    },
};

} // namespace

const QelArchiveOps* GetArchiveOps() { return &kArchiveOps; }

} // namespace TolmIO
