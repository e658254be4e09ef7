#pragma once
// The game's own services and their registration: the game core, which
// makes the file service, the online-client service and the world-viewer
// options service, and serves paths, the launcher's client and the game
// manager of the native AI library.

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

#include "core/com/ClassManager.h"
#include "modules/board/MessageBoard.h"
#include "modules/GameAbi.h"
#include "platform/UserManager.h"

class CloudSaveSlots;
class MeridanInterface;
struct ENG_Movie;
class ENG_MoviePlayer;
namespace hv::kestoclient {
class KestoClient;
}
namespace TolmIO {
class SimulationAccess;
class TolmIOUtilsImplementation;
}
namespace meridan {
class MeridanMapStore;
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
    // The engine clock in seconds, the display's refresh rate in Hz, whether
    // the player did anything this frame, and the movie player; null: the
    // engine's own.
    double (*clock)() = nullptr;
    float (*refreshRate)() = nullptr;
    bool (*activity)() = nullptr;
    ENG_MoviePlayer* movies = nullptr;
    // The command line's "tolmrunandsave" texts and number, the frame-memory
    // mode (1 "fpsmem", 2 "checkfpsmem") and the "mrdras" and "mrdprt" flags.
    std::string runAndSave[2];
    int32_t runAndSaveNumber = 0;
    int32_t fpsMemMode = 0;
    int32_t mrdras = 0, mrdprt = 0;
    // The simulation host, or null when there is none; null function: the
    // program's.
    MeridanInterface* (*simulation)() = nullptr;
    // Sets or clears the world viewer's debug-shape bit (bit 28 of its first
    // flag word) when a world viewer exists; null: nothing to set.
    void (*debugShapes)(bool enabled) = nullptr;
};

// The "tolmrunandsave" option as the core hands it out.
struct RunAndSaveArguments {
    char first[260];
    char second[260];
    int32_t number;
};

// A game module the core steps at the end of each world update: three
// collaborators, the hub it updates and its flags. Nothing in the game
// attaches one; AttachGameModule is the way in.
struct GameModule {
    enum Flags : uint32_t { kPaused = 0x1, kPauseRequested = 0x2, kUpdating = 0x4 };
    struct Collaborator {
        virtual ~Collaborator() = default;
        // The step calls the first's 3, the second's 2, the third's 3 and 4.
        virtual void Run(int32_t operation) = 0;
    };
    Collaborator* first = nullptr;
    Collaborator* second = nullptr;
    Collaborator* third = nullptr;
    MessageHub* hub = nullptr;
    uint32_t flags = 0;
};

// The start-up screens' states.
enum ScreenState : int32_t { kStartImage = 0, kLogoMovie = 1, kLoadingMovie = 4, kLoadingEnds = 6, kScreensDone = 7 };

// A movie name's key for the refresh rate (the second of its pair above
// 25 Hz) and its open flags; "maploading" takes the next of its five pairs.
uint32_t MovieKeyOf(const char* name, float refreshRate, bool flag, uint32_t* flags);
// The time stamp of file names: year, month, day, hour, minute, second.
std::string TimeStampOf(const std::tm& local);

class CoreImplementation final : public com::Object, public QeLUserManagerListener {
public:
    // The engine events the core listens to: re-initialisation, frame, world
    // loading and destruction, bit 7 and the end of the world update.
    static constexpr uint32_t kEventMask = 0x20F4;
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
    // The frame's work: the start-up screens, the launcher's answers, the
    // board's hub, then the game manager.
    void Frame(float seconds);
    // The game manager's hand-over: the loading screen ends as soon as the
    // screens let it (FinishLoadingScreen, tried once a frame).
    void EndLoadingScreen();
    bool IsLoadingScreenShown() const { return m_loadingScreen; }

    // The start-up screens and movies.
    void PlayMovie(const char* name, bool flag);
    void PlayMovieFile(const char* name, bool flag);
    void PauseMovie(bool paused);
    void ShowWaitImage(float seconds);
    void ShowImage(uint32_t key, float seconds);
    // Stops the current movie and waits, a bounded while, until none is.
    void StopMovie();
    bool IsImageShown() const { return m_imageShown; }
    bool PollMovieFinished();
    bool IsScreenFree() const;
    bool IsIdleTimeout() const;
    bool FinishLoadingScreen();
    int32_t GetScreenState() const { return m_screenState; }
    // "%04d%02d%02d%02d%02d%02d" of the local time now.
    const char* MakeTimeStamp();
    bool HasGameManager() const { return m_manager != nullptr; }
    // In hub queue 0, then 1: 0 when found, 2 when not.
    int32_t FindMessage(uint32_t id, BoardMessage** out) const;
    // Requests the attached module's pause or its end; the module, or null
    // (no effect) without one.
    GameModule* SetModulePaused(bool paused);
    // The world viewer's debug shapes (its queued decal circles and lines)
    // drawn or not; nothing without a world viewer.
    void SetDebugShapesEnabled(bool enabled);
    void AttachGameModule(GameModule* module) { m_module = module; }
    // The command line's game options; the setters overwrite what the
    // getters answer.
    void GetRunAndSaveArguments(RunAndSaveArguments* out) const;
    int32_t GetFpsMemMode() const { return m_options.fpsMemMode; }
    int32_t GetMrdrasFlag() const { return m_options.mrdras; }
    int32_t GetMrdprtFlag() const { return m_options.mrdprt; }
    void SetFpsMemMode(int32_t mode) { m_options.fpsMemMode = mode; }
    void SetMrdrasFlag(int32_t flag) { m_options.mrdras = flag; }
    void SetMrdprtFlag(int32_t flag) { m_options.mrdprt = flag; }
    // The simulation host's switches 7 and 8 and the reset of its world's
    // state; nothing without a host.
    void SetSimulationOption7(int32_t value);
    void SetSimulationOption8(int32_t value);
    void ResetSimulationState();

    // The engine's events, while the user-manager service is there.
    void OnReinitBegin() override { OnWorldReinit(); }
    void OnFrame() override { FrameStep(); }
    void OnWorldDestroyed(World*) override { OnWorldReinit(); }
    void OnWorldUpdateEnd() override { StepGameModule(); }
    // Whether the frame step comes with the engine's frame event (else
    // Frame runs it).
    bool IsListening() const { return m_listening; }
    com::Object* GetTempoMap() const { return m_tempoMap; }
    com::Object* GetMusicTempoMap() const { return m_musicTempoMap; }
    // The tempo maps' answer to the engine's re-initialisation events.
    void OnWorldReinit();
    static constexpr uint32_t kStartImageKey = 0x1DC02994u;
    static constexpr uint32_t kWaitImageKey = 0x1DC029AFu;
    static constexpr float kIdleSeconds = 2400.0f;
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
    bool m_finishRequested = false;
    MessageBoard m_board;
    MessageHub* m_hub = nullptr;

    void StepScreens();
    // The screens, the loading hand-over and the hub: once a frame.
    void FrameStep();
    void StepGameModule();
    MeridanInterface* Simulation() const;
    double Now() const;
    ENG_MoviePlayer& Movies() const;
    double m_lastActivity = 0;
    double m_loadingStart = 0;
    int32_t m_screenState = kStartImage;
    bool m_imageShown = false;
    char m_timeStamp[16] = {};
    com::Object* m_tempoMap = nullptr;
    com::Object* m_musicTempoMap = nullptr;
    // The world simulation's maps as the savegames reach them.
    std::unique_ptr<meridan::MeridanMapStore> m_maps;
    std::unique_ptr<TolmIO::SimulationAccess> m_simulation;
    GameModule* m_module = nullptr;
    bool m_listening = false;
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
