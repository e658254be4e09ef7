#pragma once
// The game's own services and their registration: the game core, which
// makes the file service, the online-client service and the world-viewer
// options service, and serves paths, the launcher's client and the game
// manager of the native AI library.

#include <cstdint>
#include <memory>
#include <string>

#include "core/com/ClassManager.h"
#include "modules/board/MessageBoard.h"
#include "modules/GameAbi.h"

class CloudSaveSlots;
namespace hv::kestoclient {
class KestoClient;
}
namespace TolmIO {
class TolmIOUtilsImplementation;
}

namespace TolmKesto {

// Hands out the process-wide cloud-save facade.
class TolmKestoImplementation final : public com::Object {
public:
    static com::ClassRecord s_record;
    ~TolmKestoImplementation() override;
    const com::ClassRecord* GetClassRecord() const override { return &s_record; }
    CloudSaveSlots* GetCloudSaveSlots();
    // One line of the online client's side to the game's log.
    void Log(int32_t level, const char* file, int32_t line, const char* text);
};

} // namespace TolmKesto

namespace TolmSim {

// Sets world-viewer options; without a world viewer every operation does
// nothing.
class TolmSimImplementation final : public com::Object {
public:
    static com::ClassRecord s_record;
    const com::ClassRecord* GetClassRecord() const override { return &s_record; }
    // The first entry of a layer record, or null when the record lacks it.
    static void* FirstLayerEntry(const QelLayerRecord* record);
};

} // namespace TolmSim

namespace TolmCore {

struct StartOptions {
    // The command line's "tolmsave" and "tolmload" values (empty: none).
    std::string saveName;
    std::string loadName;
    // The user's documents folder for the game and the program's folder.
    std::string documentsFolder;
    std::string programFolder;
};

class CoreImplementation final : public com::Object {
public:
    static com::ClassRecord s_record;
    // The game's data folder's name inside the program's folder.
    static constexpr const char* kDataFolderName = "TOLM";
    // The id every request to the launcher names.
    static constexpr uint32_t kProductId = 30;

    // client may be null: the game was not started by a launcher.
    CoreImplementation(const StartOptions& options, std::unique_ptr<hv::kestoclient::KestoClient> client,
                       const QelGameManager* manager);
    ~CoreImplementation() override;
    const com::ClassRecord* GetClassRecord() const override { return &s_record; }

    // The documents folder, ending in "/".
    const std::string& GetDocumentsFolder() const { return m_documents; }
    // The program folder, "/", the data folder's name, "/" and the name.
    std::string MakeDataPath(const char* name) const;
    TolmIO::TolmIOUtilsImplementation* GetFileService() const { return m_files; }
    hv::kestoclient::KestoClient* GetClient() const { return m_client.get(); }
    // The frame's work: the launcher's answers, then the game manager.
    void Frame(float seconds);
    void EndLoadingScreen();
    bool IsLoadingScreenShown() const { return m_loadingScreen; }
    // 0 when the unlock reached the launcher.
    int32_t UnlockAchievement(uint32_t achievementId);
    const char* Option(const char* name) const;
    // The tables handed to the game manager.
    const QelGameServices* GetServices() const { return &m_services; }
    // The game's message board and the hub the core updates every frame.
    MessageBoard& GetBoard() { return m_board; }
    MessageHub* GetHub() const { return m_hub; }

private:
    StartOptions m_options;
    std::string m_documents;
    std::unique_ptr<hv::kestoclient::KestoClient> m_client;
    const QelGameManager* m_manager;
    TolmIO::TolmIOUtilsImplementation* m_files = nullptr;
    QelGameServices m_services{};
    bool m_loadingScreen = true;
    MessageBoard m_board;
    MessageHub* m_hub = nullptr;
};

// The process-wide pointers of the module's services.
CoreImplementation* GetCore();
TolmKesto::TolmKestoImplementation* GetKesto();

// The engine start of the game project: registers the game's classes and
// creates the core, which creates the others. Stop deletes the core.
bool StartGameModules(const StartOptions& options, const QelGameManager* manager);
void FrameGameModules(float seconds);
void StopGameModules();

} // namespace TolmCore
