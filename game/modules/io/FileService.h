#pragma once
// The game's file service for what it keeps: world savegames, profiles,
// configuration and event sequences, on disk under the player's documents
// folder and the game's data folder, and in the cloud slots.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/com/ClassManager.h"
#include "modules/GameAbi.h"
#include "modules/io/Documents.h"

class CloudSaveSlots;

namespace TolmIO {

class SavegameThread;

struct FileServiceFolders {
    // The player's documents folder for the game, ending in "/".
    std::string documentsRoot;
    // The game's data folder, ending in "/".
    std::string dataFolder;
};

class TolmIOUtilsImplementation final : public com::Object {
public:
    static com::ClassRecord s_record;

    // cloud may be null (no launcher): cloud operations then fail.
    TolmIOUtilsImplementation(const FileServiceFolders& folders, CloudSaveSlots* cloud);
    ~TolmIOUtilsImplementation() override;
    const com::ClassRecord* GetClassRecord() const override { return &s_record; }

    int32_t InitFolders();
    bool RemoveCloudLevel(const char* levelKey);
    bool CloudLevelExists(const char* levelKey);
    int32_t SaveGame(const char* name, int32_t type, int32_t wait, int32_t userValue);
    int32_t LoadGame(const char* name, int32_t type, int32_t managerOnly, int32_t finish, int32_t userValue,
                     int32_t fromCloud);
    int32_t ListSavegames(std::vector<std::string>& list, int32_t type, const char* newName, int32_t fileListing);
    void MarkBusy() { m_busy = true; }
    bool IsBusy();
    int32_t GetWriteError();
    void ClearWriteError();
    int32_t OpenSaveDocument(const char* path, int32_t mode, SaveDocument** out, int32_t userValue, int32_t rawPath);
    int32_t OpenLoadDocument(const char* path, int32_t mode, LoadDocument** out, int32_t userValue, int32_t option,
                             int32_t rawPath);
    int32_t CloseSaveDocument(SaveDocument* document);
    int32_t CloseLoadDocument(LoadDocument* document);
    void SetProfileName(const char* name) { m_profileName = name != nullptr ? name : ""; }
    void SetCloudName(const char16_t* name) { m_cloudName = name != nullptr ? name : u""; }
    const std::u16string& GetCloudName() const { return m_cloudName; }
    bool RemoveCloudSlotsNamed(const char16_t* name);
    int32_t LoadCloudLevel(LoadDocument* document, const char* levelKey);
    int32_t SaveCloudLevel(SaveDocument* document, const char* levelKey);
    LoadDocument* OpenMemoryLoadDocument(const uint8_t* bytes, size_t size, bool compressed);
    int32_t GetLastResult() const { return m_lastResult; }

    static int32_t SplitPath(const char* path, std::string& folder, std::string& name, std::string* extension,
                             int32_t* isSav, int32_t* isFolder)
    {
        return TolmIO::SplitPath(path, folder, name, extension, isSav, isFolder);
    }

    // A name from game logic, a player or a cloud listing: no "..", no
    // absolute path or drive, no control characters.
    static bool IsSafeName(const std::string& name);
    // The profile save folder (or the save root without a profile) in front
    // of a relative path, creating the folders.
    std::string PrefixProfileFolder(const std::string& path);
    const FileServiceFolders& GetFolders() const { return m_folders; }

    // The C table the game manager reaches this service through.
    static const QelFileServiceOps* GetOps();

private:
    std::string KindFolder(int32_t type) const;
    void SetCloudSlots(CloudSaveSlots* cloud) { m_cloud = cloud; }

    FileServiceFolders m_folders;
    CloudSaveSlots* m_cloud;
    std::string m_profileName;
    std::u16string m_cloudName;
    bool m_busy = false;
    std::unique_ptr<LoadDocument> m_currentLoad;
    std::unique_ptr<SavegameThread> m_thread;
    std::string m_sandboxFolder, m_ingameFolder, m_eventsFolder, m_rulesFolder;
    int32_t m_lastResult = 0;
};

} // namespace TolmIO
