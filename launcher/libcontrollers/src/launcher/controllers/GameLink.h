#pragma once
// The link between the launcher and the game program: the game's two pipes
// (savegames on one, achievements on the other), the cookie that admits the
// game the launcher started, and the start of that game.

#include <sys/types.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "hv/clientbox/NamedPipeAcceptSocket.h"
#include "hv/clientbox/PBConnection.h"
#include "hv/common/HybridArray.h"
#include "hv/common/Mutex.h"
#include "hv/common/SharedPtr.h"
#include "hv/common/Signal.h"
#include "hv/common/String.h"
#include "hv/common/WorkerPool.h"

namespace launcher::controllers {

class Configuration;
class KestoFacade;
class KestoSaveGameSynchronizer;
class RssFacade;
class Session;

// What admits a game to the pipes: 128 bits from the system's generator,
// handed to the game process at its start and shown back on the handshake.
struct GameCookie {
    std::array<uint8_t, 16> bytes{};

    // False when the system gave no random bytes.
    static bool Generate(GameCookie& out);
    std::string ToHex() const;
    // Constant-time comparison with what a peer sent.
    bool Matches(const std::string& presented) const;
};

// Where the savegames of the service pipe live (the launcher's local
// savegame store). Mode of IsOpen: 0 reading, 1 writing.
class SavegameStore {
public:
    enum StorageResult : int32_t {
        kNotFound = 0,
        kFailed = 1,
        kLocked = 2,
        kDone = 3,
    };
    struct SavegameListEntry {
        uint32_t savegameId = 0;
        uint32_t size = 0;
        hv::common::String name;
    };

    virtual ~SavegameStore() = default;
    virtual bool ListSavegames(uint32_t productId, std::vector<SavegameListEntry>& out) = 0;
    virtual StorageResult OpenSavegame(uint32_t productId, uint32_t savegameId, bool forWriting) = 0;
    virtual bool IsOpen(uint32_t productId, uint32_t savegameId, int& mode) = 0;
    virtual bool Read(uint32_t productId, uint32_t savegameId, uint32_t offset, uint32_t size, std::string& out) = 0;
    virtual bool Write(uint32_t productId, uint32_t savegameId, const std::string& data) = 0;
    virtual void CloseReader(uint32_t productId, uint32_t savegameId) = 0;
    // False when the writer was not open or, persisting, the savegame could
    // not be kept.
    virtual bool CloseWriter(uint32_t productId, uint32_t savegameId, const hv::common::String& name,
                             bool persist) = 0;
    virtual StorageResult RemoveSavegame(uint32_t productId, uint32_t savegameId) = 0;
};

// One of the game's pipes: accepts the game's connections and hands each
// arriving message to Serve, one at a time on a single worker thread. A
// connection is trusted once its handshake showed the current cookie; any
// other first message ends it.
class GamePipeServer : public hv::common::IntrusivePtrBase<GamePipeServer> {
public:
    class Client;

    virtual ~GamePipeServer();
    GamePipeServer(const GamePipeServer&) = delete;
    GamePipeServer& operator=(const GamePipeServer&) = delete;

    // False when the pipe could not be opened.
    bool Open(const hv::common::String& pipeName);
    // Closes the pipe and every connection.
    void Close();
    // A new game start brings a new cookie; an empty cookie admits nobody.
    void SetCookie(const GameCookie& cookie);
    void ClearCookie();
    uint32_t GetClientCount();

    // Connections that have not shown the cookie yet; any more are closed
    // at once, so that strangers cannot make the launcher hold memory
    // without bound.
    static constexpr uint32_t kMaxUntrusted = 16;

protected:
    GamePipeServer();

    // The largest frame the pipe's handshake can take: until a connection
    // is trusted, its frames are bounded by it.
    virtual uint32_t GetHandshakeFrameBound() const = 0;

    enum ServeResult { kServed, kIdle, kEnd };
    // One message of a connection read and answered; kIdle when none is
    // there, kEnd to end the connection.
    virtual ServeResult Serve(hv::clientbox::PBConnection& connection, bool& trusted) = 0;
    // The first message of a connection must be the handshake with the
    // current cookie; a refusal is logged.
    bool Admit(bool isHandshake, const std::string& presented);

private:
    bool CheckCookie(const std::string& presented, const char* what);
    void OnAccepted(hv::clientbox::SocketPtr socket);
    void OnClientMessage(const hv::common::SharedPtr<Client>& client);
    void OnClientClosed(const hv::common::SharedPtr<Client>& client);
    void OnClientTrusted(const hv::common::SharedPtr<Client>& client);

    hv::common::Mutex m_lock;
    hv::common::String m_name;
    hv::common::SharedPtr<hv::clientbox::NamedPipeAcceptSocket> m_acceptor;
    hv::common::HybridArray<hv::common::SharedPtr<Client>> m_clients;
    uint32_t m_untrusted = 0;
    bool m_hasCookie = false;
    GameCookie m_cookie;
    // The game's next request tends to follow our reply within
    // microseconds: the worker waits that long awake.
    hv::common::WorkerPool m_worker{1, std::chrono::microseconds(100)};
    // How long the worker waits on a connection for its next frame.
    static constexpr std::chrono::microseconds kReadOnWait{500};
};

// The service pipe: the start-game handshake and the game's savegame
// requests, handed to the savegame store. Requests for any product but the
// one the launcher serves are refused.
class KestoGameFacade final : public GamePipeServer {
public:
    KestoGameFacade(hv::common::SharedPtr<Session> session, hv::common::SharedPtr<Configuration> configuration,
                    hv::common::SharedPtr<SavegameStore> store);

private:
    ServeResult Serve(hv::clientbox::PBConnection& connection, bool& trusted) override;
    uint32_t GetHandshakeFrameBound() const override;

    hv::common::SharedPtr<Session> m_session;
    hv::common::SharedPtr<Configuration> m_configuration;
    hv::common::SharedPtr<SavegameStore> m_store;
};

// The achievement pipe: after the handshake, the game's unlocked
// achievements are announced for the online side to carry on.
class TarvoGameFacade final : public GamePipeServer {
public:
    TarvoGameFacade(hv::common::SharedPtr<Session> session, hv::common::SharedPtr<Configuration> configuration);

    // Product id, achievement id.
    hv::common::Signal2<uint32_t, uint32_t> OnAchievementUnlocked;

private:
    ServeResult Serve(hv::clientbox::PBConnection& connection, bool& trusted) override;
    uint32_t GetHandshakeFrameBound() const override;

    hv::common::SharedPtr<Session> m_session;
    hv::common::SharedPtr<Configuration> m_configuration;
};

} // namespace launcher::controllers

namespace launcher::controllers {
class ProductConfiguration;
}

namespace launcher::models {
class NewsModel;
class SaveGameSyncModel;

class StartGameModel : public hv::common::IntrusivePtrBase<StartGameModel> {
public:
    hv::common::Signal Started;
    hv::common::Signal Failed;
};

// One read of the product configuration: the splash image only, or whole.
class ProductConfigurationModel : public hv::common::IntrusivePtrBase<ProductConfigurationModel> {
public:
    enum FailReason : int32_t { kFailed = 0 };
    hv::common::Signal Done;
    hv::common::Signal1<FailReason> Failed;
};

class IsGameVersionBannedModel : public hv::common::IntrusivePtrBase<IsGameVersionBannedModel> {
public:
    enum FailReason : int32_t { kFailed = 0, kNoInternet = 1, kServiceFailed = 2 };
    hv::common::String Url;
    hv::common::Signal1<FailReason> Failed;
    hv::common::Signal1<bool> Result;
};
} // namespace launcher::models

namespace launcher::controllers {

// The game controller: opens the pipes and starts the game program.
class Game final : public hv::common::IntrusivePtrBase<Game> {
public:
    // Name of the game program in the program folder.
    static constexpr const char* kGameProgram = "QelStandalone";
    // Environment variables through which the game finds its pipes and
    // proves who it is.
    static constexpr const char* kCookieVariable = "QEL_GAME_COOKIE";
    static constexpr const char* kKestoPipeVariable = "QEL_KESTO_PIPE";
    static constexpr const char* kTarvoPipeVariable = "QEL_TARVO_PIPE";

    // An empty program folder means the launcher's own.
    Game(hv::common::SharedPtr<Session> session, hv::common::SharedPtr<Configuration> configuration,
         hv::common::SharedPtr<KestoFacade> kesto, hv::common::SharedPtr<KestoGameFacade> kestoGame,
         hv::common::SharedPtr<TarvoGameFacade> tarvoGame, hv::common::SharedPtr<RssFacade> rss,
         hv::common::SharedPtr<KestoSaveGameSynchronizer> synchronizer,
         hv::common::SharedPtr<ProductConfiguration> productConfiguration,
         const hv::common::String& programFolder = hv::common::String());
    ~Game();
    Game(const Game&) = delete;
    Game& operator=(const Game&) = delete;

    // Opens both pipes; false when one could not be opened.
    bool Start();
    // Needs a signed-in session.
    void StartGame(const hv::common::SharedPtr<models::StartGameModel>& model);
    void StartGameOffline(const hv::common::SharedPtr<models::StartGameModel>& model);
    bool IsGameRunning() const { return m_gamePid.load() > 0; }
    // Sticky sources first, then the others, each group newest first.
    void GetNews(const hv::common::SharedPtr<models::NewsModel>& model);
    void IsGameVersionBanned(const hv::common::SharedPtr<models::IsGameVersionBannedModel>& model);
    // Skipped when the user's or the product's synchronisation is off.
    // Runs one at a time: a second waits for the first to end.
    void SyncSaveGames(const hv::common::SharedPtr<models::SaveGameSyncModel>& model);

    // Done also when the configuration cannot be read: the splash stays the
    // default one.
    void ReadSplashImage(const hv::common::SharedPtr<models::ProductConfigurationModel>& model);
    void ReadProductConfiguration(const hv::common::SharedPtr<models::ProductConfigurationModel>& model);

    // The product's argument text as a list: blanks separate, double quotes
    // group; no shell sees it.
    static std::vector<std::string> SplitArguments(const std::string& text);

private:
    void QueueStart(const hv::common::SharedPtr<models::StartGameModel>& model, bool online);
    // The game's process, 0 when it did not start.
    pid_t RunGame(const hv::common::SharedPtr<models::StartGameModel>& model, bool online);
    static void WatchGame(const hv::common::WeakPtr<Game>& weak, pid_t pid);
    void OnGameEnded();

    hv::common::SharedPtr<Session> m_session;
    hv::common::SharedPtr<Configuration> m_configuration;
    hv::common::SharedPtr<KestoFacade> m_kesto;
    hv::common::SharedPtr<KestoGameFacade> m_kestoGame;
    hv::common::SharedPtr<TarvoGameFacade> m_tarvoGame;
    hv::common::SharedPtr<RssFacade> m_rss;
    hv::common::SharedPtr<KestoSaveGameSynchronizer> m_synchronizer;
    hv::common::Mutex m_syncLock;
    hv::common::SharedPtr<ProductConfiguration> m_productConfiguration;
    hv::common::String m_programFolder;
    std::atomic<pid_t> m_gamePid{0};
    std::atomic<bool> m_stopping{false};
    hv::common::WorkerPool m_workers{5};
    // News feeds answer slowly or not at all: they never hold up a start.
    hv::common::WorkerPool m_newsWorkers{1};
};

} // namespace launcher::controllers
