#pragma once
// The game's end of the launcher's two pipes: the service pipe (start-game
// handshake, savegames) and the achievement pipe. Requests leave when they
// are called; their answers are delivered to the listeners only inside
// Update, on the caller's thread, matched by request id. A read or write
// step moves at most kStepBytes; callers loop over partial counts.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace hv::kestoclient {

class SavegameReader;
class SavegameWriter;

// One savegame of a listing; its name is valid during the callback.
class SavegameInfo {
public:
    const char16_t* GetName() const { return name.c_str(); }
    uint32_t GetProductId() const { return productId; }
    uint32_t GetSavegameId() const { return savegameId; }
    uint32_t GetSize() const { return size; }

    std::u16string name;
    uint32_t productId = 0;
    uint32_t savegameId = 0;
    uint32_t size = 0;
};

// Error codes of the callbacks: 0 success; the others as the launcher said.
enum ErrorCode : int32_t {
    kOk = 0,
    kNotFound = 1,
    kFailed = 2,
    kLocked = 3,
    kRefused = 4,
    // The pipe closed before the answer came.
    kDisconnected = 5,
};

class IGetSavegameListListener {
public:
    virtual ~IGetSavegameListListener() = default;
    virtual void OnGetSavegameList(uint32_t requestId, const SavegameInfo* infos, uint32_t count) = 0;
};
class IGetSavegameReaderListener {
public:
    virtual ~IGetSavegameReaderListener() = default;
    virtual void OnGetSavegameReader(uint32_t requestId, int32_t error, SavegameReader* reader) = 0;
};
class ISavegameReadListener {
public:
    virtual ~ISavegameReadListener() = default;
    virtual void OnSavegameRead(uint32_t requestId, uint32_t bytes) = 0;
};
class IGetSavegameWriterListener {
public:
    virtual ~IGetSavegameWriterListener() = default;
    virtual void OnGetSavegameWriter(uint32_t requestId, int32_t error, SavegameWriter* writer) = 0;
};
class ISavegameWriteListener {
public:
    virtual ~ISavegameWriteListener() = default;
    virtual void OnSavegameWrite(uint32_t requestId, uint32_t bytes) = 0;
};
class IRemoveSavegameListener {
public:
    virtual ~IRemoveSavegameListener() = default;
    virtual void OnRemoveSavegame(uint32_t requestId, int32_t error) = 0;
};
class IUnlockAchievementListener {
public:
    virtual ~IUnlockAchievementListener() = default;
    virtual void OnUnlockAchievement(uint32_t requestId, int32_t error) = 0;
};

class KestoClient;

// An open savegame for reading; owned by the client, released by Close.
class SavegameReader {
public:
    void Read(uint32_t requestId, ISavegameReadListener* listener, uint32_t offset, void* destination, uint32_t count);
    void Close();

private:
    friend class KestoClient;
    SavegameReader(KestoClient& client, uint32_t productId, uint32_t savegameId)
        : m_client(client), m_productId(productId), m_savegameId(savegameId)
    {
    }
    KestoClient& m_client;
    uint32_t m_productId;
    uint32_t m_savegameId;
};

// An open savegame for writing; owned by the client, released by Close.
class SavegameWriter {
public:
    bool SetName(const char16_t* name);
    void Write(uint32_t requestId, ISavegameWriteListener* listener, const void* source, uint32_t count);
    // persist: keep what was written.
    void Close(bool persist);

private:
    friend class KestoClient;
    SavegameWriter(KestoClient& client, uint32_t productId, uint32_t savegameId)
        : m_client(client), m_productId(productId), m_savegameId(savegameId)
    {
    }
    KestoClient& m_client;
    uint32_t m_productId;
    uint32_t m_savegameId;
    std::u16string m_name;
};

class KestoClient {
public:
    // The most bytes one read or write step moves.
    static constexpr uint32_t kStepBytes = 512u * 1024;
    // The largest answer frame taken from the launcher; a bigger header
    // ends the connection.
    static constexpr uint32_t kMaxFrameBytes = 8u * 1024 * 1024;

    // Environment variables the launcher hands the game.
    static constexpr const char* kCookieVariable = "QEL_GAME_COOKIE";
    static constexpr const char* kKestoPipeVariable = "QEL_KESTO_PIPE";
    static constexpr const char* kTarvoPipeVariable = "QEL_TARVO_PIPE";

    KestoClient();
    ~KestoClient();
    KestoClient(const KestoClient&) = delete;
    KestoClient& operator=(const KestoClient&) = delete;

    // A client connected through the launcher's environment, or null when
    // the game was not started by a launcher or the handshakes failed. The
    // cookie leaves the environment once read.
    static std::unique_ptr<KestoClient> CreateFromEnvironment(uint32_t productId, uint32_t timeoutMs = 5000);

    // Connects both pipes and answers their handshakes (blocking up to the
    // time-out each); the cookie is the launcher's hex text.
    bool Connect(const std::string& kestoPipe, const std::string& tarvoPipe, const std::string& cookieHex,
                 uint32_t productId, uint32_t timeoutMs);
    // Both pipes connected and their handshakes answered.
    bool IsUsable() const;
    // The signed-in user's name the launcher answered the handshake with.
    const std::string& GetUserName() const { return m_userName; }

    uint32_t GetRequestUniqueId();
    void GetSavegameList(uint32_t requestId, IGetSavegameListListener* listener, uint32_t productId);
    void GetSavegameReader(uint32_t requestId, IGetSavegameReaderListener* listener, uint32_t productId,
                           uint32_t savegameId);
    void GetSavegameWriter(uint32_t requestId, IGetSavegameWriterListener* listener, uint32_t productId,
                           uint32_t savegameId, bool overwrite);
    void RemoveSavegame(uint32_t requestId, IRemoveSavegameListener* listener, uint32_t productId,
                        uint32_t savegameId);
    void UnlockAchievement(uint32_t requestId, IUnlockAchievementListener* listener, uint32_t productId,
                           uint32_t achievementId);

    // Delivers the answers that have come; waits up to waitMs in poll for
    // the first one when none is there.
    void Update(uint32_t waitMs = 0);
    // True while the request has been sent and its answer not delivered.
    bool IsPending(uint32_t requestId) const;
    // Its answer, should it still come, is dropped.
    void Forget(uint32_t requestId);

private:
    friend class SavegameReader;
    friend class SavegameWriter;
    struct Pipe;
    struct Pending;

    uint32_t TakeWireId() { return m_nextWireId++; }
    bool SendKesto(uint32_t wireId, uint32_t callerId, Pending pending, const std::string& request);
    void Deliver(Pipe& pipe, const std::string& frame);
    void FailAll(int pipeIndex);
    void ReleaseReader(SavegameReader* reader);
    void ReleaseWriter(SavegameWriter* writer);

    std::unique_ptr<Pipe> m_kesto;
    std::unique_ptr<Pipe> m_tarvo;
    std::string m_cookie;
    std::string m_userName;
    uint32_t m_nextCallerId = 1;
    uint32_t m_nextWireId = 1;
    // Wire id -> what to deliver. Caller ids are mapped so that two callers
    // reusing one id cannot take each other's answers.
    std::map<uint32_t, Pending> m_pending;
    std::vector<std::unique_ptr<SavegameReader>> m_readers;
    std::vector<std::unique_ptr<SavegameWriter>> m_writers;
};

} // namespace hv::kestoclient
