/*
 * Builds the game's services, runs them each frame and takes them down again. StartGameModules
 * creates the core, whose constructor makes the cloud, file, online-client and viewer services,
 * publishes the latter three by interface name and fills the table of operations; the game manager
 * receives that table only afterwards. FrameGameModules then drives the screens, the launcher's
 * client and the manager in that order. The services live in process-wide pointers whose null
 * value means "not created", and StopGameModules depends on a fixed order of deletion because the
 * services use one another.
 */
#include "modules/core/GameCore.h"

#include <chrono>
#include <cstdio>
#include <cstring>

#include "core/Sys.h"
#include "hv/kestoclient/KestoClient.h"
#include "kernel/MoviePlayer.h"
#include "modules/cloud/CloudSaveSlots.h"
#include "modules/core/TempoMaps.h"
#include "modules/io/Documents.h"
#include "modules/io/FileService.h"
#include "modules/io/StoreSimulation.h"

namespace TolmKesto {
com::ClassRecord TolmKestoImplementation::s_record = {"TolmKesto::TolmKestoImplementation",
                                                     &com::CreateObject<TolmKestoImplementation>,
                                                     sizeof(TolmKestoImplementation), nullptr, nullptr};
}
namespace TolmSim {
com::ClassRecord TolmSimImplementation::s_record = {"TolmSim::TolmSimImplementation",
                                                   &com::CreateObject<TolmSimImplementation>,
                                                   sizeof(TolmSimImplementation), nullptr, nullptr};
}

namespace TolmCore {

// The factory is null because the constructor needs arguments; the class manager knows this class
// only through the instance StartGameModules publishes.
com::ClassRecord CoreImplementation::s_record = {"TolmCore::CoreImplementation", nullptr, sizeof(CoreImplementation),
                                                 nullptr, nullptr};

// The process-wide cloud-save facade the online-client service hands out.
CloudSaveSlots* g_cloud = nullptr;

namespace {

// These pointers own their objects. The core's destructor deletes g_files, while StopGameModules
// deletes the core, g_kesto and g_sim.
CoreImplementation* g_core = nullptr;
TolmIO::TolmIOUtilsImplementation* g_files = nullptr;
TolmKesto::TolmKestoImplementation* g_kesto = nullptr;
TolmSim::TolmSimImplementation* g_sim = nullptr;

constexpr const char* kCoreInterface = "TolmCore::CoreInterface";
constexpr const char* kFilesInterface = "TolmIO::TolmIOUtilsInterface";
constexpr const char* kKestoInterface = "TolmKesto::TolmKestoInterface";
constexpr const char* kSimInterface = "TolmSim::TolmSimInterface";

void Publish(com::Object* instance, com::ClassRecord& record, const char* interfaceName)
{
    com::ClassManager& classes = com::ClassManager::Get();
    if (classes.FindClass(record.name) == nullptr)
        classes.RegisterClass(&record);
    // If the class manager does not accept the instance, the record is filled in by hand so that
    // it still names the instance and its interface.
    if (!classes.Publish(instance, interfaceName)) {
        record.instance = instance;
        record.interfaceName = interfaceName;
    }
}

// Has to run before the instance is deleted, or the record would go on pointing at a dead object.
void Unpublish(com::ClassRecord& record, const char* interfaceName)
{
    com::ClassManager::Get().Unpublish(interfaceName);
    record.instance = nullptr;
    record.interfaceName = nullptr;
}

// Waits for one answer of the achievement pipe.
struct UnlockWait final : hv::kestoclient::IUnlockAchievementListener {
    void OnUnlockAchievement(uint32_t, int32_t e) override
    {
        error = e;
        done = true;
    }
    bool done = false;
    int32_t error = -1;
};

// The pointer must have been stored from a CoreImplementation*. The class has two bases, so a
// stored base pointer could carry another address and this cast would not correct it.
CoreImplementation* CoreOf(void* core) { return static_cast<CoreImplementation*>(core); }

// The entries are matched by position, so their order must follow the fields of QelCoreOps. The
// lambdas capture nothing, which lets them become plain function pointers; the core arrives as the
// first argument.
const QelCoreOps kCoreOps = {
    [](void* core) { CoreOf(core)->EndLoadingScreen(); },
    [](void* core, uint32_t id) { return CoreOf(core)->UnlockAchievement(id); },
    [](void* core, const char* name) { return CoreOf(core)->Option(name); },
    [](void*, const char* text) { std::fprintf(stderr, "[Tolm] %s\n", text != nullptr ? text : ""); },
    [](void* core, const char* name, int32_t flag) { CoreOf(core)->PlayMovieFile(name, flag != 0); },
    [](void* core, int32_t enabled) { CoreOf(core)->SetDebugShapesEnabled(enabled != 0); },
};

// An empty folder stays empty instead of turning into "/", so a path built on it remains relative.
std::string WithSlash(std::string folder)
{
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    return folder;
}

} // namespace

CoreImplementation* GetCore() { return g_core; }
TolmKesto::TolmKestoImplementation* GetKesto() { return g_kesto; }

CoreImplementation::CoreImplementation(const StartOptions& options,
                                       std::unique_ptr<hv::kestoclient::KestoClient> client,
                                       const QelGameManager* manager)
    : m_options(options), m_client(std::move(client)), m_manager(manager)
{
    std::string documents = options.documentsFolder;
    if (documents.empty()) {
        char buffer[260];
        if (SYS_GetDocumentsFolder(buffer, sizeof buffer))
            documents = buffer;
    }
    // If neither the options nor the system name a folder, this becomes the relative path "Tolm/".
    m_documents = WithSlash(documents) + "Tolm/";
    // The start-up screens begin with the still image.
    ShowImage(kStartImageKey, 5.0f);
    m_screenState = kStartImage;
    m_hub = m_board.TakeHub();
    // The facade has to exist before the file service, which is built with it. Without a client it
    // gets a null pointer and false.
    if (g_cloud == nullptr)
        g_cloud = new CloudSaveSlots(m_client.get(), m_client != nullptr && m_client->IsUsable());
    if (g_files == nullptr) {
        TolmIO::FileServiceFolders folders;
        folders.documentsRoot = m_documents;
        folders.dataFolder = WithSlash(MakeDataPath(""));
        g_files = new TolmIO::TolmIOUtilsImplementation(folders, g_cloud);
        Publish(g_files, TolmIO::TolmIOUtilsImplementation::s_record, kFilesInterface);
    }
    m_files = g_files;
    if (g_kesto == nullptr) {
        g_kesto = new TolmKesto::TolmKestoImplementation;
        Publish(g_kesto, TolmKesto::TolmKestoImplementation::s_record, kKestoInterface);
    }
    if (g_sim == nullptr) {
        g_sim = new TolmSim::TolmSimImplementation;
        Publish(g_sim, TolmSim::TolmSimImplementation::s_record, kSimInterface);
    }
    // These process-wide pointers lead into this core, so the destructor sets them back to null.
    TolmIO::GetDocumentServices().manager = m_manager;
    TolmIO::GetDocumentServices().board = &m_board;
    // The simulation access is built on the map store, so the store comes first. The members are
    // declared in the same order, so the access is also destroyed before the store.
    m_maps = std::make_unique<meridan::MeridanMapStore>();
    m_simulation = std::make_unique<TolmIO::StoreSimulationAccess>(*m_maps);
    TolmIO::SetSimulationAccess(m_simulation.get());
    m_services.archive = TolmIO::GetArchiveOps();
    m_services.files = TolmIO::TolmIOUtilsImplementation::GetOps();
    m_services.fileService = m_files;
    m_services.core = &kCoreOps;
    m_services.coreObject = this;
    // Must precede CreateRegistered, which returns null for a class name the manager does not
    // know.
    RegisterTempoMapClasses();
    m_tempoMap = CreateRegistered("TempoMap::TempoMapImplementation");
    // The music map is still null here, so this call rebuilds the tempo map alone.
    OnWorldReinit();
    m_musicTempoMap = CreateRegistered("musictempomap::MusicTempoMap");
    if (auto* music = dynamic_cast<musictempomap::MusicTempoMap*>(m_musicTempoMap))
        music->Bind(m_tempoMap);
    m_lastActivity = m_loadingStart = Now();
    // With the user-manager service, OnFrame drives FrameStep. Without it m_listening stays false
    // and Frame does that work.
    if (QeLUserManagerInterface* events = QeLUserManagerInterface::Get()) {
        events->AddListener(this, kEventMask);
        m_listening = true;
    }
}

CoreImplementation::~CoreImplementation()
{
    if (QeLUserManagerInterface* events = QeLUserManagerInterface::Get())
        events->RemoveListener(this);
    // The manager loses its services first, while everything they point to still exists.
    if (m_manager != nullptr && m_manager->ops != nullptr && m_manager->ops->attach != nullptr)
        m_manager->ops->attach(m_manager->self, nullptr);
    // The music map was bound to the tempo map, so it goes first.
    delete m_musicTempoMap;
    delete m_tempoMap;
    TolmIO::GetDocumentServices().manager = nullptr;
    TolmIO::GetDocumentServices().board = nullptr;
    // Cleared only if it is still this core's access; one set by someone else stays in place.
    if (TolmIO::GetSimulationAccess() == m_simulation.get())
        TolmIO::SetSimulationAccess(nullptr);
    if (g_files != nullptr) {
        Unpublish(TolmIO::TolmIOUtilsImplementation::s_record, kFilesInterface);
        delete g_files;
        g_files = nullptr;
    }
    m_files = nullptr;
    // StopGameModules has already cleared the record through Unpublish; this covers a published
    // core that is deleted in another way.
    if (s_record.instance == this) {
        s_record.instance = nullptr;
        s_record.interfaceName = nullptr;
    }
}

// One trailing slash is dropped before joining: "/games/tolm/" with "a.txt" gives
// "/games/tolm/TOLM/a.txt". A null name acts like an empty one and leaves the data folder with its
// final slash.
std::string CoreImplementation::MakeDataPath(const char* name) const
{
    std::string folder = m_options.programFolder.empty() ? std::string(SYS_GetExeFolder()) : m_options.programFolder;
    if (!folder.empty() && folder.back() == '/')
        folder.pop_back();
    return folder + "/" + kDataFolderName + "/" + (name != nullptr ? name : "");
}

// The screens step before the hand-over is tried, so when the last movie has ended, the loading
// screen can end within the same frame.
void CoreImplementation::FrameStep()
{
    StepScreens();
    if (m_finishRequested && FinishLoadingScreen()) {
        m_finishRequested = false;
        m_loadingScreen = false;
        std::fprintf(stderr, "[Tolm] the loading screen ends\n");
    }
    if (m_hub != nullptr)
        m_hub->Update();
}

void CoreImplementation::Frame(float seconds)
{
    // Skipped while listening, as the screens and the hub would otherwise step twice a frame.
    if (!m_listening)
        FrameStep();
    if (m_client)
        m_client->Update();
    if (m_manager != nullptr && m_manager->ops != nullptr && m_manager->ops->frame != nullptr)
        m_manager->ops->frame(m_manager->self, seconds);
}

// Only records the request; FrameStep carries it out. Once the loading screen has ended, further
// requests have no effect.
void CoreImplementation::EndLoadingScreen()
{
    if (m_loadingScreen)
        m_finishRequested = true;
}

// Waits for the answer on the calling thread, for up to about 15 seconds. The wait ends when the
// answer arrives, the request is no longer pending or the time is up.
int32_t CoreImplementation::UnlockAchievement(uint32_t achievementId)
{
    if (!m_client || !m_client->IsUsable())
        return hv::kestoclient::kDisconnected;
    UnlockWait wait;
    const uint32_t id = m_client->GetRequestUniqueId();
    m_client->UnlockAchievement(id, &wait, kProductId, achievementId);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (!wait.done && m_client->IsPending(id) && std::chrono::steady_clock::now() < deadline)
        m_client->Update(1);
    // The listener is a local variable, so the request is given up before returning; an answer
    // delivered later would reach a destroyed object.
    m_client->Forget(id);
    std::fprintf(stderr, "[Tolm] achievement %u %s\n", achievementId, wait.error == 0 ? "unlocked" : "not unlocked");
    // Without an answer the error still holds its initial -1, so kFailed is returned in its place.
    return wait.done ? wait.error : hv::kestoclient::kFailed;
}

// Names are compared exactly, including case. An empty value counts as not given and yields null.
// The returned text belongs to m_options and must not be used after the core is gone.
const char* CoreImplementation::Option(const char* name) const
{
    if (name == nullptr)
        return nullptr;
    if (std::strcmp(name, "tolmsave") == 0)
        return m_options.saveName.empty() ? nullptr : m_options.saveName.c_str();
    if (std::strcmp(name, "tolmload") == 0)
        return m_options.loadName.empty() ? nullptr : m_options.loadName.c_str();
    return nullptr;
}

// A second call while the core exists returns true and ignores its arguments. A null client is
// allowed: UnlockAchievement then answers kDisconnected.
bool StartGameModules(const StartOptions& options, const QelGameManager* manager)
{
    if (g_core != nullptr)
        return true;
    std::unique_ptr<hv::kestoclient::KestoClient> client =
        hv::kestoclient::KestoClient::CreateFromEnvironment(CoreImplementation::kProductId);
    // Logged before the client is moved into the core, since the local pointer is null after that.
    std::fprintf(stderr, "[Tolm] %s\n",
                 client ? "connected to the launcher's pipes" : "no launcher: the cloud slots are off");
    // g_core is assigned when the constructor returns, so GetCore still answers null while the
    // constructor runs.
    g_core = new CoreImplementation(options, std::move(client), manager);
    Publish(g_core, CoreImplementation::s_record, kCoreInterface);
    // The manager gets the services once they all exist.
    if (manager != nullptr && manager->ops != nullptr && manager->ops->attach != nullptr)
        manager->ops->attach(manager->self, g_core->GetServices());
    return true;
}

void FrameGameModules(float seconds)
{
    if (g_core != nullptr)
        g_core->Frame(seconds);
}

void StopGameModules()
{
    if (g_core == nullptr)
        return;
    // As the window closes: no movie outlives the core.
    g_core->StopMovie();
    Unpublish(CoreImplementation::s_record, kCoreInterface);
    delete g_core;
    g_core = nullptr;
    // Deleted after the core because its destructor frees g_cloud, which the file service was
    // given and which must outlast it; the core's destructor has just deleted that service.
    if (g_kesto != nullptr) {
        Unpublish(TolmKesto::TolmKestoImplementation::s_record, kKestoInterface);
        delete g_kesto;
        g_kesto = nullptr;
    }
    if (g_sim != nullptr) {
        Unpublish(TolmSim::TolmSimImplementation::s_record, kSimInterface);
        delete g_sim;
        g_sim = nullptr;
    }
}

} // namespace TolmCore

namespace TolmKesto {

// Owns the cloud facade although the core's constructor creates it. Setting the pointer to null
// lets a later core make a new one.
TolmKestoImplementation::~TolmKestoImplementation()
{
    delete TolmCore::g_cloud;
    TolmCore::g_cloud = nullptr;
}

CloudSaveSlots* TolmKestoImplementation::GetCloudSaveSlots() { return TolmCore::g_cloud; }

// Null texts become empty strings because printf's %s must not be given a null pointer.
void TolmKestoImplementation::Log(int32_t level, const char* file, int32_t line, const char* text)
{
    std::fprintf(stderr, "[Kesto] %d %s:%d %s\n", level, file != nullptr ? file : "", line, text != nullptr ? text : "");
}

} // namespace TolmKesto

namespace TolmSim {

// Goes down two levels: the first entry of the outer record is itself read as a record, and its
// first entry is the result. If that inner record has three entries, the first of them is
// returned.
void* TolmSimImplementation::FirstLayerEntry(const QelLayerRecord* record)
{
    if (record == nullptr || record->count == 0 || record->entries == nullptr || record->entries[0] == nullptr)
        return nullptr;
    const auto* inner = static_cast<const QelLayerRecord*>(record->entries[0]);
    if (inner->count == 0 || inner->entries == nullptr)
        return nullptr;
    return inner->entries[0];
}

} // namespace TolmSim
