#pragma once
// Savegame documents: a list of sections (each one archive, binary or XML)
// and the whole-game save and load sequences over the game manager.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "modules/GameAbi.h"
#include "modules/io/Archive.h"

class MessageBoard;

namespace TolmIO {

class SavegameThread;

// Splits a path at its last separator and extension; 0, or 1 for no path.
// With an extension: the folder (ending in "/" when not empty), the name
// before the dot, the extension after it. Without one, when isSav or
// isFolder is asked for, the path names a folder.
int32_t SplitPath(const char* path, std::string& folder, std::string& name, std::string* extension, int32_t* isSav,
                  int32_t* isFolder);

// Who a document asks for the game manager, the data folder, the savegame
// thread and the message board the blackboard saves.
struct DocumentServices {
    const QelGameManager* manager = nullptr;
    SavegameThread* thread = nullptr;
    // Null: whole-game saves and loads leave the blackboard out.
    MessageBoard* board = nullptr;
    // The game data folder, ending in "/".
    std::string dataFolder;
};
DocumentServices& GetDocumentServices();

// The C table over a document's current section, handed to game managers.
const QelArchiveOps* GetArchiveOps();

class Document {
public:
    virtual ~Document() = default;

    bool IsBinaryDocument() const { return m_binary != 0; }
    int32_t GetResult() const { return m_result; }
    void SetResult(int32_t result) { m_result = result; }
    int32_t GetUserValue() const { return m_userValue; }
    void SetUserValue(int32_t value) { m_userValue = value; }
    const std::string& GetFolder() const { return m_folder; }
    size_t GetSectionCount() const { return SectionCount(); }
    int32_t GetCurrentIndex() const { return m_current; }

    virtual int32_t OpenSection(const char* name, int32_t mode, int32_t pathKind, int32_t option) = 0;
    int32_t PushSection(int32_t index);
    int32_t PopSection();

protected:
    explicit Document(int32_t userValue) : m_userValue(userValue) {}
    virtual size_t SectionCount() const = 0;
    // The path of a section name for the path kind; empty with result 3
    // for an unknown kind.
    std::string SectionPath(const char* name, int32_t pathKind);
    // Splits the main path; false (result 3) when it names nothing.
    bool SplitMain(const char* path, int32_t mode, std::string& mainName);

    int32_t m_binary = 1;
    int32_t m_current = -1;
    std::vector<int32_t> m_stack;
    int32_t m_result = 0;
    int32_t m_userValue;
    std::string m_folder;
    std::string m_baseName;
};

class SaveDocument final : public Document {
public:
    explicit SaveDocument(int32_t userValue) : Document(userValue) {}

    int32_t OpenMain(const char* path, int32_t mode);
    int32_t OpenSection(const char* name, int32_t mode, int32_t pathKind, int32_t option) override;
    int32_t FileExists(const char* name, int32_t reserved, int32_t pathKind);
    int32_t OpenMemorySection();
    int32_t SaveAll(int32_t compress);
    void CloseAll();
    int32_t SaveGame();
    int32_t SaveEventSequences(const char* path);
    ArchiveWriter* GetCurrentSection() const;

private:
    size_t SectionCount() const override { return m_sections.size(); }
    std::vector<std::unique_ptr<ArchiveWriter>> m_sections;
};

class LoadDocument final : public Document {
public:
    explicit LoadDocument(int32_t userValue) : Document(userValue) {}

    int32_t OpenMain(const char* path, int32_t mode, int32_t option);
    int32_t OpenSection(const char* name, int32_t mode, int32_t pathKind, int32_t option) override;
    int32_t OpenMemory(const uint8_t* data, size_t size, bool compressed);
    int32_t LoadGame(const char* path, int32_t managerOnly, int32_t fromMemory);
    ArchiveReader* GetCurrentSection() const;

private:
    size_t SectionCount() const override { return m_sections.size(); }
    std::vector<std::unique_ptr<ArchiveReader>> m_sections;
};

// Makes an XML section writer or reader; null until the XML kind is linked
// in (the XML archives install their makers at start-up).
using XmlWriterMaker = ArchiveWriter* (*)(Document* document, const std::string& path);
using XmlReaderMaker = ArchiveReader* (*)(Document* document, const std::string& path);
void SetXmlMakers(XmlWriterMaker writer, XmlReaderMaker reader);

} // namespace TolmIO
