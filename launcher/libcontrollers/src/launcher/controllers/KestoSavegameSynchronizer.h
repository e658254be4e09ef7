#pragma once
// Synchronisation of the local savegame store with the online storage.
// Every storage operation runs on a one-time access the online service
// hands out: the request goes exactly as the access describes it, after
// the access passed the checks below (it comes from the network).

#include <cstdint>
#include <map>

#include "hv/clientbox/HttpRequest.h"
#include "hv/clientbox/HttpResponse.h"
#include "hv/common/Event.h"
#include "hv/common/HybridArray.h"
#include "hv/common/IArray.h"
#include "hv/common/Mutex.h"
#include "hv/common/win/File.h"
#include "hv/common/SharedPtr.h"
#include "hv/common/String.h"
#include "hv/common/WorkerPool.h"
#include "hv/common/XmlParser.h"
#include "launcher/controllers/DebugOverrides.h"
#include "launcher/controllers/OnlineSession.h"
#include "launcher/controllers/Session.h"

namespace launcher::controllers {

class InstalledFiles;
class KestoSavegameFs;
class SavegameItem;

using StorageAccess = KestoFacade::StorageAccess;

using StorageOperation = KestoFacade::StorageOperation;
inline constexpr StorageOperation kStorageFetch = KestoFacade::kStorageFetch;
inline constexpr StorageOperation kStorageStore = KestoFacade::kStorageStore;
inline constexpr StorageOperation kStorageList = KestoFacade::kStorageList;

// Where accesses come from: the facade in the launcher.
class StorageAccessSource : public hv::common::IntrusivePtrBase<StorageAccessSource> {
public:
    virtual ~StorageAccessSource() = default;
    // A KestoFacade::StorageResult; only kStorageGranted fills the access.
    virtual int32_t GetStorageAccess(uint32_t productId, uint32_t savegameId, uint32_t size,
                                     const hv::common::String& md5, StorageOperation operation,
                                     StorageAccess& access) = 0;
};

hv::common::SharedPtr<StorageAccessSource> MakeFacadeAccessSource(hv::common::SharedPtr<KestoFacade> facade);

// Host (with an optional ":port"), method and path make no other request
// line than the one meant, and the header lines add whole header lines
// only: no CR but before the LF that ends a line, no NUL, no empty line
// (which would end the head early), every line ended.
bool IsValidStorageAccess(const StorageAccess& access);
// The address without its query: pre-signed accesses carry credentials
// there.
hv::common::String StorageLogUrl(const StorageAccess& access);

// A request whose head is exactly what the access describes; header
// changes made by anyone else never reach it. The body is not owned.
class StorageHttpRequest final : public hv::clientbox::HttpRequest {
public:
    StorageHttpRequest(const StorageAccess& access, const uint8_t* body, uint32_t bodySize);

    hv::clientbox::HttpHeaderTable GetHeaders() const override { return {}; }
    void SetHeader(const hv::common::String&, const hv::common::String&) override {}
    void SetHeaders(const hv::clientbox::HttpHeaderTable&) override {}
    // Always the absolute target, lines ended by LF alone.
    hv::common::String Serialize(bool absoluteTarget) const override;
    const uint8_t* GetBodyData() const override { return m_body; }
    uint32_t GetBodySize() const override { return m_bodySize; }
    int32_t GetMethod() const override;
    void RemoveHeader(const hv::common::String&) override {}

private:
    StorageAccess m_access;
    const uint8_t* m_body;
    uint32_t m_bodySize;
};

// One exchange on a fresh connection; false when no response arrived or
// the access is refused by IsValidStorageAccess (logged).
bool PerformStorageRequest(const StorageAccess& access, const uint8_t* body, uint32_t bodySize,
                           hv::clientbox::HttpResponsePtr& response);

struct RemoteMetadata {
    uint32_t productId = 0;
    uint32_t savegameId = 0;
    uint64_t timestamp = 0;
    uint32_t size = 0;
    hv::common::String md5;
    bool deleted = false;
};

struct SavegameKey {
    uint32_t productId = 0;
    uint32_t savegameId = 0;
};

// The listing of one run: its entries, and the slots whose entry named
// them but did not parse. Those slots are left alone for the run, so that
// an online save nobody could read is neither overwritten nor taken for
// absent.
struct RemoteListing {
    hv::common::HybridArray<RemoteMetadata> entries;
    hv::common::HybridArray<SavegameKey> unparsed;

    bool IsUnparsed(uint32_t productId, uint32_t savegameId) const;
};

// The jobs of one run on a pool of its own. Destroying the queue stops the
// pool without waiting; queued jobs whose queue is gone do nothing.
class SavegameTransferQueue {
public:
    static constexpr uint32_t kThreadCount = 8;
    // Downloaded saves and uploaded slots' metadata go in place together,
    // up to this many slots a batch.
    static constexpr uint32_t kCommitFiles = 64;

    class TransferCommits;
    struct Job : public hv::common::IntrusivePtrBase<Job> {
        virtual ~Job() = default;
        virtual void Run() = 0;
        void RunAndFinish();

        StorageAccess access;
        hv::common::Event done;
        bool succeeded = false;
    };
    struct DownloadJob final : Job {
        void Run() override;
        hv::common::SharedPtr<SavegameItem> item;
        hv::common::String expectedMd5;
        hv::common::SharedPtr<InstalledFiles> installedFiles;
        hv::common::SharedPtr<TransferCommits> commits;
    };
    struct UploadJob final : Job {
        void Run() override;
        hv::common::SharedPtr<SavegameItem> item;
        hv::common::SharedPtr<TransferCommits> commits;
    };
    struct DeleteJob final : Job {
        void Run() override;
    };
    // The transfers of one queue put their files in place together: a
    // download leaves its save and metadata as finished temporaries, an
    // upload its metadata and extended metadata, and the job that fills
    // the batch commits it while the others go on; the queue's wait
    // commits the rest. Nothing of a job is live before its commit, and a
    // crash leaves each file old or new (an upload not yet recorded is
    // only made again).
    class TransferCommits : public hv::common::IntrusivePtrBase<TransferCommits> {
    public:
        // The job's entries stay together and in order.
        void Add(Job& job, const hv::common::SharedPtr<SavegameItem>& item,
                 const hv::common::SharedPtr<InstalledFiles>& installedFiles, const hv::common::CommitBatch& entries,
                 bool upload);
        void Commit();
        // A queue given up without its wait leaves what finished to the
        // last job that ends.
        ~TransferCommits() { Commit(); }

    private:
        // Weak: the jobs own their commits, not the other way round.
        struct Pending {
            hv::common::WeakPtr<Job> job;
            hv::common::SharedPtr<SavegameItem> item;
            hv::common::SharedPtr<InstalledFiles> installedFiles;
            uint32_t entries = 0;
            bool upload = false;
        };
        static bool Finish(const Pending& pending, bool savePlaced, bool metadataPlaced);
        hv::common::Mutex m_lock;
        hv::common::CommitBatch m_batch;
        hv::common::HybridArray<Pending> m_jobs;
    };


    explicit SavegameTransferQueue(hv::common::SharedPtr<InstalledFiles> installedFiles);
    ~SavegameTransferQueue();
    SavegameTransferQueue(const SavegameTransferQueue&) = delete;
    SavegameTransferQueue& operator=(const SavegameTransferQueue&) = delete;

    void AddDownload(const StorageAccess& access, const hv::common::SharedPtr<SavegameItem>& item,
                     const hv::common::String& expectedMd5);
    void AddUpload(const StorageAccess& access, const hv::common::SharedPtr<SavegameItem>& item);
    void AddDelete(const StorageAccess& access);
    void WaitForAll();

    uint32_t DownloadCount() const { return m_downloads.Count(); }
    uint32_t UploadCount() const { return m_uploads.Count(); }
    uint32_t DeleteCount() const { return m_deletes.Count(); }
    const hv::common::HybridArray<hv::common::SharedPtr<DownloadJob>>& Downloads() const { return m_downloads; }
    const hv::common::HybridArray<hv::common::SharedPtr<UploadJob>>& Uploads() const { return m_uploads; }
    const hv::common::HybridArray<hv::common::SharedPtr<DeleteJob>>& Deletes() const { return m_deletes; }

private:
    void Post(const hv::common::SharedPtr<Job>& job);

    hv::common::HybridArray<hv::common::SharedPtr<DownloadJob>> m_downloads;
    hv::common::HybridArray<hv::common::SharedPtr<UploadJob>> m_uploads;
    hv::common::HybridArray<hv::common::SharedPtr<DeleteJob>> m_deletes;
    hv::common::SharedPtr<InstalledFiles> m_installedFiles;
    hv::common::SharedPtr<TransferCommits> m_commits{new TransferCommits()};
    hv::common::WorkerPool m_pool;
};

// Brings one product's local slots and the online storage into agreement
// before the game starts. Runs block their caller; the caller keeps two
// runs, and a run and the game, apart.
class KestoSaveGameSynchronizer : public hv::common::IntrusivePtrBase<KestoSaveGameSynchronizer> {
public:
    enum UploadStartResult : int32_t {
        kUploadQueued = 0,
        kUploadUnreadable = 1,
        kUploadNoAccess = 2,
    };
    // The debug switches a run obeys.
    static constexpr uint32_t kOverrideSimulateFailure = 30;
    static constexpr uint32_t kOverrideDelay = 31;
    static constexpr uint32_t kOverrideSkip = 32;

    // A local slot and its online entry; either may be missing, never both.
    struct SavegamePair {
        hv::common::SharedPtr<SavegameItem> local;
        hv::common::SharedPtr<RemoteMetadata> remote;
    };
    using UsedSlots = std::map<uint32_t, hv::common::HybridArray<uint32_t>>;

    KestoSaveGameSynchronizer(hv::common::SharedPtr<KestoFacade> facade, hv::common::SharedPtr<Session> session,
                              hv::common::SharedPtr<InstalledFiles> installedFiles,
                              hv::common::SharedPtr<DebugOverrides> debugOverrides);
    KestoSaveGameSynchronizer(hv::common::SharedPtr<StorageAccessSource> storage,
                              hv::common::SharedPtr<Session> session,
                              hv::common::SharedPtr<InstalledFiles> installedFiles,
                              hv::common::SharedPtr<DebugOverrides> debugOverrides);
    explicit KestoSaveGameSynchronizer(hv::common::SharedPtr<StorageAccessSource> storage);

    // True when every needed transfer was started and waited for, whatever
    // each one's outcome.
    bool Sync(uint32_t productId);
    // The run after the listing was fetched, on the given store.
    bool SyncWithListing(uint32_t productId, KestoSavegameFs& fs, const RemoteListing& listing);

    bool GetRemoteSavegames(RemoteListing& out);

    static bool ParseSavegameList(const uint8_t* data, size_t length, RemoteListing& out);
    // False for an entry to drop; keyParsed tells whether its key named a
    // slot (out's ids are then set).
    static bool ParseSavegameEntry(const hv::common::XmlParser::Element& contents, RemoteMetadata& out,
                                   bool& keyParsed);
    static bool ParseSavegameKey(const hv::common::String& key, uint32_t& productId, uint32_t& savegameId);
    static bool ParseTimestamp(const hv::common::String& text, uint64_t& out);

    bool StartDownload(const hv::common::SharedPtr<SavegameItem>& item, const RemoteMetadata& remote,
                       SavegameTransferQueue& queue);
    UploadStartResult StartUpload(const hv::common::SharedPtr<SavegameItem>& item, SavegameTransferQueue& queue);
    bool StartRemoteDelete(const hv::common::SharedPtr<SavegameItem>& item, SavegameTransferQueue& queue);

    static void ConfirmSyncedSaves(KestoSavegameFs& fs, const RemoteListing& listing);
    // What SavegameItem::GetMd5Hex answers for each item (empty for an empty
    // pointer), worked out on up to kHashThreads threads side by side.
    static constexpr uint32_t kHashThreads = 8;
    static void HashSaveFiles(const hv::common::IArray<hv::common::SharedPtr<SavegameItem>>& items,
                              hv::common::HybridArray<hv::common::String>& out);
    static void PairSavegames(KestoSavegameFs& fs, const RemoteListing& listing, uint32_t productId,
                              hv::common::HybridArray<SavegamePair>& out);
    static void CollectUsedSlots(const hv::common::HybridArray<SavegamePair>& pairs, const RemoteListing& listing,
                                 UsedSlots& out);
    static hv::common::SharedPtr<SavegameItem> ReslotLocalSave(KestoSavegameFs& fs, const UsedSlots& used,
                                                               uint32_t productId, uint32_t savegameId);

private:
    bool Override(uint32_t id) const;
    // False when the run fails.
    bool DecidePair(KestoSavegameFs& fs, const RemoteListing& listing, const UsedSlots& used,
                    const SavegamePair& pair, SavegameTransferQueue& queue);

    hv::common::SharedPtr<StorageAccessSource> m_storage;
    hv::common::SharedPtr<Session> m_session;
    hv::common::SharedPtr<InstalledFiles> m_installedFiles;
    hv::common::SharedPtr<DebugOverrides> m_debugOverrides;
};

} // namespace launcher::controllers
