/*
 * Brings the savegame slots of one product into agreement with the online store. Sync fetches and
 * parses the online listing; SyncWithListing confirms saves whose MD5 already matches, pairs local
 * and online saves by slot, and has DecidePair choose an upload, a download, a deletion, a move to
 * another slot or nothing. Transfers run as jobs on the queue's threads and collect their files
 * for shared commits. WaitForAll must come before the second confirmation, which gives downloaded
 * saves their online timestamp. Between runs a slot's timestamp, upload mark and extended metadata
 * carry the state, timestamp 0 meaning that no listing has confirmed the local version yet.
 */
#include "launcher/controllers/KestoSavegameSynchronizer.h"

#include <chrono>
#include <cstdio>
#include <set>
#include <string>
#include <thread>
#include <string_view>
#include <vector>

#include "hv/clientbox/HttpConnection.h"
#include "hv/common/Base64.h"
#include "hv/common/Functor.h"
#include "hv/common/Logger.h"
#include "hv/common/Md5.h"
#include "hv/common/SideBySide.h"
#include "hv/common/win/File.h"
#include "launcher/controllers/DebugOverrides.h"
#include "launcher/controllers/InstalledFiles.h"
#include "launcher/controllers/KestoSavegameFs.h"
#include "launcher/controllers/KestoSavegameIO.h"
#include "launcher/controllers/KestoSavegameItem.h"
#include "launcher/controllers/Session.h"

namespace launcher::controllers {

using hv::common::SharedPtr;
using hv::common::String;

namespace {

constexpr uint32_t kRequestTimeoutMs = 600000;
constexpr const char* kListingRoot = "ListBucketResult";
// ConfirmSyncedSaves commits as soon as this many metadata files wait in its batch.
constexpr uint32_t kConfirmBatch = 128;

// Hands each request to the facade's blocking call and returns its result unchanged, which is why
// results are compared with KestoFacade's constants.
class FacadeAccessSource final : public StorageAccessSource {
public:
    explicit FacadeAccessSource(SharedPtr<KestoFacade> facade) : m_facade(std::move(facade)) {}
    int32_t GetStorageAccess(uint32_t productId, uint32_t savegameId, uint32_t size, const String& md5,
                             StorageOperation operation, StorageAccess& access) override
    {
        return m_facade->BlockingGetStorageRequest(productId, savegameId, size, md5, operation, access);
    }

private:
    SharedPtr<KestoFacade> m_facade;
};

// Takes an unsigned char because a plain char can be negative for bytes from 0x80 on, and those
// bytes of UTF-8 text would then pass for control characters.
bool IsControl(unsigned char c)
{
    return c < 0x20 || c == 0x7f;
}

bool IsDigits(std::string_view text)
{
    if (text.empty())
        return false;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

// Decimal digits only; false past 32 bits.
bool ParseUInt32(std::string_view text, uint32_t& out)
{
    if (!IsDigits(text))
        return false;
    uint64_t value = 0;
    for (const char c : text) {
        value = value * 10 + static_cast<uint64_t>(c - '0');
        // Tested after every digit, so value is at most 32 bits wide before the next
        // multiplication and cannot overflow its 64. 4294967295 passes, 4294967296 does not.
        if (value > 0xffffffffull)
            return false;
    }
    out = static_cast<uint32_t>(value);
    return true;
}

// Accepts a name of letters, digits, dots, hyphens and underscores, with an optional port from 1
// to 65535. "host:8443" passes; "host:", "host:0" and ":8443" do not. A slash, an @ or a blank is
// refused, so the text cannot reach beyond the host part of the URL.
bool IsValidHost(std::string_view host)
{
    if (host.empty())
        return false;
    const size_t colon = host.find(':');
    const std::string_view name = host.substr(0, colon);
    if (name.empty())
        return false;
    for (const char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                        c == '-' || c == '_';
        if (!ok)
            return false;
    }
    if (colon == std::string_view::npos)
        return true;
    uint32_t port = 0;
    return ParseUInt32(host.substr(colon + 1), port) && port != 0 && port <= 0xffff;
}

// Capital letters only: a blank or a line end in the method would change the request line that
// Serialize puts together.
bool IsValidMethod(std::string_view method)
{
    if (method.empty())
        return false;
    for (const char c : method) {
        if (c < 'A' || c > 'Z')
            return false;
    }
    return true;
}

// The path follows the host directly in the URL, so it has to begin with a character that ends the
// host. Blanks and control characters would end the request target early.
bool IsValidPath(std::string_view path)
{
    if (path.empty() || (path[0] != '/' && path[0] != '?'))
        return false;
    for (const char c : path) {
        if (c == ' ' || IsControl(static_cast<unsigned char>(c)))
            return false;
    }
    return true;
}

// Every line, the last one included, must end in a line feed, with or without a carriage return
// before it, and needs a name before its colon. An empty line is refused because it would end the
// header block early. No lines at all is valid.
bool IsValidHeaderLines(std::string_view lines)
{
    size_t at = 0;
    while (at < lines.size()) {
        const size_t end = lines.find('\n', at);
        if (end == std::string_view::npos)
            return false;
        std::string_view line = lines.substr(at, end - at);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // A leading blank would continue the previous header.
        if (line.empty() || line[0] == ' ' || line[0] == '\t' || line.find(':') == std::string_view::npos ||
            line.find(':') == 0)
            return false;
        for (const char c : line) {
            if (c != '\t' && IsControl(static_cast<unsigned char>(c)))
                return false;
        }
        at = end + 1;
    }
    return true;
}

// Splits "host:8443" into the host and the number 8443; a host without a port goes in whole. The
// cast to 16 bits loses nothing on the way through PerformStorageRequest, which has checked the
// port's range before it builds a request.
hv::clientbox::Url StorageUrl(const StorageAccess& access)
{
    const std::string host = access.host.ToStdString();
    const size_t colon = host.find(':');
    uint32_t port = 0;
    if (colon != std::string::npos && ParseUInt32(std::string_view(host).substr(colon + 1), port))
        return hv::clientbox::Url(String("https"), String(host.substr(0, colon)), static_cast<uint16_t>(port),
                                  access.path);
    return hv::clientbox::Url(String("https"), access.host, access.path);
}

String Quoted(const String& text)
{
    return String("\"") + text + String("\"");
}

String Md5Hex(const uint8_t* data, size_t size)
{
    hv::common::MD5 md5;
    md5.Compute(data, size);
    char hex[hv::common::MD5::kHexDigestSize];
    md5.GetHexDigest(hex);
    return String(hex);
}

} // namespace

SharedPtr<StorageAccessSource> MakeFacadeAccessSource(SharedPtr<KestoFacade> facade)
{
    return SharedPtr<StorageAccessSource>(new FacadeAccessSource(std::move(facade)));
}

// The four texts are pasted into the URL and the request as they are, so each is held to
// characters that cannot end its place there.
bool IsValidStorageAccess(const StorageAccess& access)
{
    return IsValidHost(access.host.Utf8View()) && IsValidMethod(access.method.Utf8View()) &&
           IsValidPath(access.path.Utf8View()) && IsValidHeaderLines(access.headerLines.Utf8View());
}

// The path is cut at the first '?', so what the query carries does not reach the log. Without a
// '?' find gives npos and the path stays whole.
String StorageLogUrl(const StorageAccess& access)
{
    const std::string path = access.path.ToStdString();
    return String("https://") + access.host + String(path.substr(0, path.find('?')));
}

StorageHttpRequest::StorageHttpRequest(const StorageAccess& access, const uint8_t* body, uint32_t bodySize)
    : m_access(access), m_body(body), m_bodySize(bodySize)
{
    m_url = StorageUrl(access);
}

// The granted header lines bring their own line ends, so the single line feed at the end makes the
// empty line that closes the block, even when there are no such lines.
String StorageHttpRequest::Serialize(bool) const
{
    return m_access.method + String(" ") + m_url.ToString() + String(" HTTP/1.1\nUser-Agent: Brennick\n") +
           m_access.headerLines + String("\n");
}

int32_t StorageHttpRequest::GetMethod() const
{
    return m_access.method == String("PUT") ? kPut : kGet;
}

// Blocks until the request is over. True says that an answer came, not that the storage agreed:
// callers still look at the status code. A refused access leaves response untouched.
bool PerformStorageRequest(const StorageAccess& access, const uint8_t* body, uint32_t bodySize,
                           hv::clientbox::HttpResponsePtr& response)
{
    if (!IsValidStorageAccess(access)) {
        HV_LOG_ERROR << "Refusing malformed storage access for " << StorageLogUrl(access);
        return false;
    }
    const SharedPtr<hv::clientbox::HttpConnection> connection = hv::clientbox::HttpConnection::Create();
    const hv::clientbox::HttpRequestPtr request(new StorageHttpRequest(access, body, bodySize));
    response = hv::clientbox::HttpResponsePtr(new hv::clientbox::HttpResponse());
    return connection->Perform(request, response, kRequestTimeoutMs);
}

bool RemoteListing::IsUnparsed(uint32_t productId, uint32_t savegameId) const
{
    for (const SavegameKey& key : unparsed) {
        if (key.productId == productId && key.savegameId == savegameId)
            return true;
    }
    return false;
}

KestoSaveGameSynchronizer::KestoSaveGameSynchronizer(SharedPtr<KestoFacade> facade, SharedPtr<Session> session,
                                                     SharedPtr<InstalledFiles> installedFiles,
                                                     SharedPtr<DebugOverrides> debugOverrides)
    : KestoSaveGameSynchronizer(MakeFacadeAccessSource(std::move(facade)), std::move(session),
                                std::move(installedFiles), std::move(debugOverrides))
{
}

KestoSaveGameSynchronizer::KestoSaveGameSynchronizer(SharedPtr<StorageAccessSource> storage,
                                                     SharedPtr<Session> session,
                                                     SharedPtr<InstalledFiles> installedFiles,
                                                     SharedPtr<DebugOverrides> debugOverrides)
    : m_storage(std::move(storage)), m_session(std::move(session)), m_installedFiles(std::move(installedFiles)),
      m_debugOverrides(std::move(debugOverrides))
{
}

// Without session and overrides, Override answers false and Sync stops for want of a folder;
// fetching and parsing the listing needs m_storage alone.
KestoSaveGameSynchronizer::KestoSaveGameSynchronizer(SharedPtr<StorageAccessSource> storage)
    : m_storage(std::move(storage))
{
}

bool KestoSaveGameSynchronizer::Override(uint32_t id) const
{
    return m_debugOverrides && m_debugOverrides->GetBool(id);
}

bool KestoSaveGameSynchronizer::Sync(uint32_t productId)
{
    HV_LOG_DEBUG << "Syncing savegames";
    // A skipped sync counts as a success for the caller, unlike the simulated failure below.
    if (Override(kOverrideSkip))
        return true;
    // Asked again every half second, so the sync waits for as long as the override stays on.
    while (Override(kOverrideDelay))
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    if (Override(kOverrideSimulateFailure)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        HV_LOG_INFO << "Simulating savegamesync failure";
        return false;
    }
    // Nobody signed in: no store to bring into agreement, and nothing may
    // land relative to the current folder.
    const String root = m_session ? m_session->GetSavegameFolder() : String();
    if (root.IsEmpty()) {
        HV_LOG_ERROR << "No savegame folder, nobody is signed in";
        return false;
    }
    KestoSavegameFs fs(m_installedFiles);
    fs.SetRoot(root);
    RemoteListing listing;
    // No decision may be taken without a listing: with none, every local save would look as if it
    // were missing online.
    if (!GetRemoteSavegames(listing)) {
        HV_LOG_ERROR << "Failed to download savegamelist";
        return false;
    }
    return SyncWithListing(productId, fs, listing);
}

bool KestoSaveGameSynchronizer::SyncWithListing(uint32_t productId, KestoSavegameFs& fs,
                                                const RemoteListing& listing)
{
    // Runs before the pairing so that an upload of an earlier run, now visible in the listing,
    // gets its timestamp first. DecidePair would otherwise take that save for a modified one and
    // send it again.
    ConfirmSyncedSaves(fs, listing);
    hv::common::HybridArray<SavegamePair> pairs;
    PairSavegames(fs, listing, productId, pairs);
    UsedSlots used;
    CollectUsedSlots(pairs, listing, used);
    SavegameTransferQueue queue(m_installedFiles);
    for (const SavegamePair& pair : pairs) {
        // Given up: the queue goes without waiting for what it started.
        if (!DecidePair(fs, listing, used, pair, queue))
            return false;
    }
    HV_LOG_DEBUG << "Downloading " << queue.DownloadCount() << " saves";
    HV_LOG_DEBUG << "Uploading " << queue.UploadCount() << " saves";
    HV_LOG_DEBUG << "Deleting " << queue.DeleteCount() << " saves";
    // The jobs have to be over and their files committed before the next pass hashes the saves. A
    // failed job has logged its error and does not change the result; its slot is looked at again
    // in the next run.
    queue.WaitForAll();
    // Downloads were recorded with timestamp 0 and now match the listing by MD5, so they get its
    // timestamp here. A changed save that was just uploaded still differs from this older listing
    // and waits for the next one.
    ConfirmSyncedSaves(fs, listing);
    HV_LOG_DEBUG << "Done.";
    return true;
}

// The result gets all its elements before the threads start, so each thread writes to an element
// of its own and none makes the array grow. A null item, or a save that cannot be read, leaves its
// string empty.
void KestoSaveGameSynchronizer::HashSaveFiles(const hv::common::IArray<SharedPtr<SavegameItem>>& items,
                                              hv::common::HybridArray<String>& out)
{
    out.Clear();
    for (uint32_t i = 0; i < items.Count(); ++i)
        out.Add(String());
    hv::common::ForEachSideBySide(items.Count(), kHashThreads, 1, [&](size_t i) {
        if (const SharedPtr<SavegameItem>& item = items[static_cast<uint32_t>(i)])
            out[static_cast<uint32_t>(i)] = item->GetMd5Hex();
    });
}

void KestoSaveGameSynchronizer::ConfirmSyncedSaves(KestoSavegameFs& fs, const RemoteListing& listing)
{
    // The slots that may be confirmed are hashed first, side by side: after
    // a run that downloaded many saves, hashing them one by one is most of
    // the pass. One item and one hash for each entry; an entry of a slot
    // listed before has neither, as an earlier entry may change the slot.
    const uint32_t count = listing.entries.Count();
    hv::common::HybridArray<SharedPtr<SavegameItem>> items;
    hv::common::HybridArray<SharedPtr<SavegameItem>> toHash;
    std::vector<bool> again(count, false);
    std::set<std::pair<uint32_t, uint32_t>> seen;
    for (uint32_t e = 0; e < count; ++e) {
        const RemoteMetadata& entry = listing.entries[e];
        SharedPtr<SavegameItem> item;
        // The second member of insert's result is false for a key already in the set: entries for
        // the slots A, B, A give false, false, true.
        again[e] = !seen.insert({entry.productId, entry.savegameId}).second;
        if (!again[e])
            fs.GetSavegame(entry.productId, entry.savegameId, item);
        items.Add(item);
        // A live save whose timestamp is not 0 was confirmed earlier and needs no hash. The null
        // put in its place keeps the index the same as that of the entry.
        toHash.Add(item && !item->IsDeleted() && item->GetTimestamp() == 0 ? item : SharedPtr<SavegameItem>());
    }
    hv::common::HybridArray<String> md5s;
    HashSaveFiles(toHash, md5s);
    // A run that downloaded many saves confirms them all here: their
    // metadata goes in place in batches, not with two syncs each.
    hv::common::CommitBatch batch;
    hv::common::HybridArray<SharedPtr<SavegameItem>> waiting;
    // placed[i] belongs to waiting[i] because a MarkInSync that returned true added exactly one
    // entry, and one that failed added none and is not in waiting. If the commit as a whole fails,
    // each item is finished as not placed and deletes its temporary file.
    auto commit = [&] {
        hv::common::HybridArray<bool> placed;
        const bool committed = batch.Commit(placed);
        for (uint32_t i = 0; i < waiting.Count(); ++i)
            waiting[i]->FinishMetadata(committed && i < placed.Count() && placed[i]);
        waiting.Clear();
    };
    for (uint32_t e = 0; e < count; ++e) {
        const RemoteMetadata& entry = listing.entries[e];
        // A slot listed before is read anew, and hashed anew.
        SharedPtr<SavegameItem> item = items[e];
        if (again[e])
            fs.GetSavegame(entry.productId, entry.savegameId, item);
        if (!item)
            continue;
        if (!item->IsDeleted()) {
            // Equal MD5s mean that the local file is the online version, whatever the upload mark
            // says. MarkInSync then clears the mark and takes over the listing's timestamp.
            if (item->GetTimestamp() == 0 && (again[e] ? item->GetMd5Hex() : md5s[e]) == entry.md5) {
                HV_LOG_DEBUG << "Savegame(" << entry.productId << ", " << entry.savegameId << ") is in sync";
                if (item->MarkInSync(entry.timestamp, batch))
                    waiting.Add(item);
                if (batch.Count() >= kConfirmBatch)
                    commit();
            }
        } else if (entry.deleted) {
            HV_LOG_DEBUG << "savegame marked for delete has been deleted online, deleting local files "
                            "(prodid,savegameid = "
                         << entry.productId << "," << entry.savegameId << ")";
            // Deleted on both sides, so nothing is left to transfer. A slot deleted here but alive
            // online stays as it is for DecidePair.
            fs.MoveSavegameToHistory(entry.productId, entry.savegameId);
        }
    }
    // Completes the saves left over from the last full batch.
    commit();
}

// Local saves come first; each online entry then joins the local save of its slot or forms a pair
// of its own. Local slots 1 and 2 with online slots 2 and 3 give (1, none), (2, 2) and (none, 3).
// Every pair therefore has at least one side, and DecidePair reads the remote side without a test
// when the local one is missing.
void KestoSaveGameSynchronizer::PairSavegames(KestoSavegameFs& fs, const RemoteListing& listing, uint32_t productId,
                                              hv::common::HybridArray<SavegamePair>& out)
{
    hv::common::HybridArray<SharedPtr<SavegameItem>> locals;
    fs.GetAllSavegames(locals);
    for (const SharedPtr<SavegameItem>& item : locals) {
        if (item->GetProductId() != productId)
            continue;
        HV_LOG_DEBUG << "Found local save: " << item->GetProductId() << ", " << item->GetSavegameId();
        out.Add(SavegamePair{item, SharedPtr<RemoteMetadata>()});
    }
    for (const RemoteMetadata& entry : listing.entries) {
        if (entry.productId != productId)
            continue;
        SharedPtr<RemoteMetadata> remote(new RemoteMetadata(entry));
        bool matched = false;
        for (SavegamePair& pair : out) {
            if (pair.local && pair.local->GetProductId() == entry.productId &&
                pair.local->GetSavegameId() == entry.savegameId) {
                pair.remote = remote;
                matched = true;
                break;
            }
        }
        if (matched) {
            HV_LOG_DEBUG << "Found matching remote save: " << entry.productId << ", " << entry.savegameId
                         << " deleted=" << (entry.deleted ? 1 : 0);
        } else {
            HV_LOG_DEBUG << "Found remote save without matching local save: " << entry.productId << ", "
                         << entry.savegameId << " deleted=" << (entry.deleted ? 1 : 0);
            out.Add(SavegamePair{SharedPtr<SavegameItem>(), remote});
        }
    }
}

// Lists for each product the slots that a moved save must not take. A local slot counts even when
// it is deleted, since its deletion may still have to go online. A slot that is known only as
// deleted online is free.
void KestoSaveGameSynchronizer::CollectUsedSlots(const hv::common::HybridArray<SavegamePair>& pairs,
                                                 const RemoteListing& listing, UsedSlots& out)
{
    auto use = [&out](uint32_t productId, uint32_t savegameId) {
        hv::common::HybridArray<uint32_t>& ids = out[productId];
        if (ids.IndexOf(savegameId) == hv::common::IArray<uint32_t>::kNotFound)
            ids.Add(savegameId);
    };
    for (const SavegamePair& pair : pairs) {
        if (pair.local)
            use(pair.local->GetProductId(), pair.local->GetSavegameId());
        else if (!pair.remote->deleted)
            use(pair.remote->productId, pair.remote->savegameId);
    }
    // An online save nobody could read still holds its slot: a reslot there
    // would go up over it.
    for (const SavegameKey& key : listing.unparsed)
        use(key.productId, key.savegameId);
}

// Moves a local save that is in conflict to a free slot, so that the online version can have the
// old one. An empty result means that the save has no usable new place, and the caller must not
// download over it. The item returned has been through MarkRestored, which prefixes its name and
// marks it for upload.
SharedPtr<SavegameItem> KestoSaveGameSynchronizer::ReslotLocalSave(KestoSavegameFs& fs, const UsedSlots& used,
                                                                   uint32_t productId, uint32_t savegameId)
{
    static const hv::common::HybridArray<uint32_t> kNone;
    // Looked up with find, as used is const here. A product without an entry has no taken slots
    // and gets the empty list.
    const auto slots = used.find(productId);
    uint32_t newId = 0;
    if (!fs.ReslotSavegame(productId, savegameId, slots == used.end() ? kNone : slots->second, newId)) {
        HV_LOG_ERROR << "Failed to reslot save " << productId << ", " << savegameId;
        return SharedPtr<SavegameItem>();
    }
    HV_LOG_DEBUG << "Reslotted save " << productId << ", " << savegameId << " to slot " << newId;
    SharedPtr<SavegameItem> item;
    if (!fs.GetSavegame(productId, newId, item)) {
        HV_LOG_ERROR << "Failed to get reslotted save " << productId << ", " << savegameId;
        return SharedPtr<SavegameItem>();
    }
    item->MarkRestored();
    return item;
}

// False comes only from a storage access that was not granted, and it ends the whole run. Trouble
// with a single slot is logged and answered with true, so that the other slots still get their
// turn. The order of the cases matters: a missing side first, then a deletion online, a deletion
// here, the upload mark, and last a plain comparison of content.
bool KestoSaveGameSynchronizer::DecidePair(KestoSavegameFs& fs, const RemoteListing& listing, const UsedSlots& used,
                                           const SavegamePair& pair, SavegameTransferQueue& queue)
{
    const SharedPtr<SavegameItem>& local = pair.local;
    const SharedPtr<RemoteMetadata>& remote = pair.remote;
    const uint32_t productId = local ? local->GetProductId() : remote->productId;
    const uint32_t savegameId = local ? local->GetSavegameId() : remote->savegameId;
    auto upload = [&](const SharedPtr<SavegameItem>& item, const char* failure) {
        // A save that cannot be read passes as true, because it says nothing about the other
        // slots; a missing access would most likely meet them too.
        if (StartUpload(item, queue) != kUploadNoAccess)
            return true;
        HV_LOG_ERROR << failure << item->GetProductId() << ", " << item->GetSavegameId();
        return false;
    };
    auto download = [&](const SharedPtr<SavegameItem>& item, const char* failure) {
        if (StartDownload(item, *remote, queue))
            return true;
        HV_LOG_ERROR << failure << productId << ", " << savegameId;
        return false;
    };

    // The online entry of this slot did not parse: whatever it holds may be
    // newer than the local save, and a local deletion could not be
    // mirrored. The slot waits for a readable listing.
    if (!remote && local && listing.IsUnparsed(productId, savegameId)) {
        HV_LOG_ERROR << "Online entry of save is unreadable, leaving it for this run " << productId << ", " << savegameId;
        return true;
    }

    if (!remote) {
        if (local->IsDeleted()) {
            HV_LOG_DEBUG << "Local only saved marked for delete, deleting local files " << productId << ", " << savegameId;
            fs.MoveSavegameToHistory(productId, savegameId);
            return true;
        }
        HV_LOG_DEBUG << "Local only save, not marked for delete, uploading. " << productId << ", " << savegameId;
        return upload(local, "Failed to start upload for save (network error) ");
    }
    if (!local) {
        // Gone online and unknown here, so there is nothing to do.
        if (remote->deleted)
            return true;
        HV_LOG_DEBUG << "Downloading save " << productId << ", " << savegameId;
        SharedPtr<SavegameItem> created;
        if (!fs.CreateSavegame(productId, savegameId, created)) {
            HV_LOG_ERROR << "Failed to create savegame " << productId << ", " << savegameId;
            return true;
        }
        return download(created, "Failed to start download ");
    }
    const uint64_t ts = local->GetTimestamp();
    const String ext = local->GetExtendedMetadata();
    // After an upload the slot holds timestamp 0 and the MD5 of the file sent. If the listing
    // shows the same MD5, the online version is that very upload and nobody has replaced it since.
    const bool uploadVerified = ts == 0 && ext == remote->md5;
    if (remote->deleted) {
        // The upload mark stands for local changes that the online store has not confirmed, and
        // these outlive the deletion online. Without the mark the deletion is carried out here as
        // well.
        if (local->IsMarkedForUpload()) {
            HV_LOG_DEBUG << "Uploading save (remote save deleted) " << productId << ", " << savegameId;
            return upload(local, "Failed to start upload for save (network error) ");
        }
        HV_LOG_DEBUG << "Deleting local save " << productId << ", " << savegameId;
        fs.MoveSavegameToHistory(productId, savegameId);
        return true;
    }
    if (local->IsDeleted()) {
        // The deletion may go online only if the online version is the one this slot last knew, by
        // MD5 after an unconfirmed upload or else by timestamp. If the slot knows T1 and the
        // listing shows T2, a different version was stored meanwhile, and it comes back instead of
        // being deleted.
        if (uploadVerified || ts == remote->timestamp) {
            HV_LOG_DEBUG << "Deleting remote save " << productId << ", " << savegameId;
            if (StartRemoteDelete(local, queue))
                return true;
            HV_LOG_ERROR << "Failed to start remote delete for save " << productId << ", " << savegameId;
            return false;
        }
        HV_LOG_DEBUG << "Local save is deleted, but timestamp doesn't match the online version. "
                               "Downloading save " << productId << ", " << savegameId;
        return download(local, "Failed to start download for save ");
    }
    if (local->IsMarkedForUpload()) {
        // The online version is this slot's own upload, but the local file has changed since; had
        // it not, the confirmation pass would have cleared the mark. The change simply follows
        // that upload.
        if (uploadVerified) {
            HV_LOG_DEBUG << "Uploading modified save (not yet verified upload) " << productId << ", " << savegameId;
            return upload(local, "Failed to start upload for save (network error) ");
        }
        // The online version has not moved since the last match, so the local change builds on it
        // and may replace it. With T1 here and T2 online both sides have changed, and the cases
        // below decide.
        if (ts == remote->timestamp) {
            HV_LOG_DEBUG << "Uploading modified save " << productId << ", " << savegameId;
            return upload(local, "Failed to start upload for save (network error) ");
        }
        // Both sides changed but ended with the same bytes, so there is no conflict and nothing to
        // transfer. Clearing the timestamp makes the slot one that the confirmation pass looks at.
        if (local->GetMd5Hex() == remote->md5) {
            // The confirmation pass records the online timestamp.
            local->MarkForUpload(true);
            return true;
        }
        HV_LOG_DEBUG << "Conflict found, reslotting local save " << productId << ", " << savegameId;
        const SharedPtr<SavegameItem> reslotted = ReslotLocalSave(fs, used, productId, savegameId);
        // Without a new place for the local version, the download would overwrite the one copy of
        // it. The slot is left as it is until the next run.
        if (!reslotted) {
            HV_LOG_ERROR << "Failed to start reslot save " << productId << ", " << savegameId;
            return true;
        }
        if (!upload(reslotted, "Failed to start upload for reslotted save (network error) "))
            return false;
        // local still names the old slot, so the online version lands there while the local one
        // lives on in its new slot. Both versions are kept.
        return download(local, "Failed to start download for save ");
    }
    // No mark means no local change worth keeping, so the content alone decides and the online
    // version wins any difference.
    if (local->GetMd5Hex() != remote->md5) {
        HV_LOG_DEBUG << "Local save (not marked for upload/delete) differs from online version, "
                               "downloading prod, slot = " << productId << ", " << savegameId;
        return download(local, "Failed to start download for save ");
    }
    return true;
}

bool KestoSaveGameSynchronizer::GetRemoteSavegames(RemoteListing& out)
{
    StorageAccess access;
    // A listing concerns no single save, so product, slot, size and MD5 stay empty in the request.
    if (m_storage->GetStorageAccess(0, 0, 0, String(), kStorageList, access) != KestoFacade::kStorageGranted)
        return false;
    hv::clientbox::HttpResponsePtr response;
    if (!PerformStorageRequest(access, nullptr, 0, response)) {
        HV_LOG_ERROR << "Failed to get http response, bailing";
        return false;
    }
    const auto& body = response->GetBody();
    HV_LOG_DEBUG << "Got savegamelistxml: " << response->GetBodyAsString();
    // An error document parses too, and would read as an empty listing:
    // every local save would then look new and go up over the online one.
    if (response->GetStatusCode() != 200) {
        HV_LOG_ERROR << "Savegame list from " << StorageLogUrl(access) << " answered status "
                     << static_cast<int>(response->GetStatusCode());
        return false;
    }
    return ParseSavegameList(body.Data(), body.Count(), out);
}

// One bad entry does not spoil the listing. If at least its key can be read, the slot goes into
// unparsed, where DecidePair leaves it alone and CollectUsedSlots holds it as taken; an entry
// without a readable key is dropped. False is kept for a document that is no listing at all.
bool KestoSaveGameSynchronizer::ParseSavegameList(const uint8_t* data, size_t length, RemoteListing& out)
{
    hv::common::XmlParser parser;
    if (!parser.Parse(reinterpret_cast<const char*>(data), length, true)) {
        HV_LOG_ERROR << "failed to parse savegamelist: \""
                     << std::string_view(reinterpret_cast<const char*>(data), length) << "\"";
        return false;
    }
    const auto elements = parser.GetElements();
    if (elements.Count() == 0)
        return false;
    const hv::common::XmlParser::Element& root = *elements[0];
    if (root.name != String(kListingRoot)) {
        HV_LOG_ERROR << "Savegame list has the root element \"" << root.name << "\", not " << kListingRoot;
        return false;
    }
    for (const auto& child : root.children) {
        if (child->name != String("Contents"))
            continue;
        RemoteMetadata entry;
        bool keyParsed = false;
        if (ParseSavegameEntry(*child, entry, keyParsed))
            out.entries.Add(entry);
        else if (keyParsed)
            out.unparsed.Add(SavegameKey{entry.productId, entry.savegameId});
    }
    return true;
}

// keyParsed tells the caller, even when the result is false, whether out holds a valid product and
// slot. It is set as soon as the key is read, before size, timestamp and ETag can fail.
bool KestoSaveGameSynchronizer::ParseSavegameEntry(const hv::common::XmlParser::Element& contents,
                                                   RemoteMetadata& out, bool& keyParsed)
{
    keyParsed = false;
    String key;
    String lastModified;
    String etag;
    String size;
    for (const auto& child : contents.children) {
        if (child->name == String("Key"))
            key = child->text;
        else if (child->name == String("LastModified"))
            lastModified = child->text;
        else if (child->name == String("ETag"))
            etag = child->text;
        else if (child->name == String("Size"))
            size = child->text;
    }
    if (key.IsEmpty() || lastModified.IsEmpty() || size.IsEmpty() || etag.IsEmpty()) {
        // Without a key nothing tells which slot it is; with one the slot
        // is held back.
        keyParsed = !key.IsEmpty() && ParseSavegameKey(key, out.productId, out.savegameId);
        HV_LOG_ERROR << "Missing information, ignoring savegame";
        return false;
    }
    if (!ParseSavegameKey(key, out.productId, out.savegameId)) {
        HV_LOG_ERROR << "Failed to parse savegame key";
        return false;
    }
    keyParsed = true;
    const std::string sizeText = size.ToStdString();
    if (!IsDigits(sizeText)) {
        HV_LOG_ERROR << "Bad size string; Expected number, got " << Quoted(size);
        return false;
    }
    uint32_t sizeValue = 0;
    // A size past 32 bits does not refuse the entry. It becomes 0, which cannot be mistaken for
    // the size 1 that marks a deletion.
    out.size = ParseUInt32(sizeText, sizeValue) ? sizeValue : 0;
    if (!ParseTimestamp(lastModified, out.timestamp)) {
        HV_LOG_ERROR << "Failed to parse timestamp " << Quoted(lastModified);
        return false;
    }
    const std::string tag = etag.ToStdString();
    const size_t first = tag.find('"');
    const size_t last = tag.size() > 1 ? tag.find_last_of('"') : std::string::npos;
    // The MD5 is what stands between the first and the last quote: for "abc" in quotes, first is 0
    // and last is 4, so three characters are taken from position 1. A lone quote makes both
    // positions equal and is refused.
    if (first == std::string::npos || last == std::string::npos || last == 0 || last <= first) {
        HV_LOG_ERROR << "Failed to parse etag " << Quoted(etag);
        return false;
    }
    out.md5 = String(tag.substr(first + 1, last - first - 1));
    // DeleteJob stores a single byte in place of a deleted save. A real save file is longer
    // through its header alone.
    out.deleted = out.size == 1;
    return true;
}

// Reads a key of exactly three pieces, such as "a/12/3.savegame", as product 12 and slot 3. The
// first piece is not looked at, and neither is anything behind ".savegame". Zero is refused for
// both numbers, and the results are set only when the whole key is good.
bool KestoSaveGameSynchronizer::ParseSavegameKey(const String& key, uint32_t& productId, uint32_t& savegameId)
{
    const std::string text = key.ToStdString();
    std::vector<std::string_view> pieces;
    size_t at = 0;
    for (;;) {
        const size_t slash = text.find('/', at);
        pieces.push_back(std::string_view(text).substr(at, slash == std::string::npos ? std::string::npos : slash - at));
        if (slash == std::string::npos)
            break;
        at = slash + 1;
    }
    if (pieces.size() != 3)
        return false;
    uint32_t product = 0;
    if (!ParseUInt32(pieces[1], product) || product == 0)
        return false;
    const size_t suffix = pieces[2].find(".savegame");
    uint32_t savegame = 0;
    if (suffix == std::string_view::npos || !ParseUInt32(pieces[2].substr(0, suffix), savegame) || savegame == 0)
        return false;
    productId = product;
    savegameId = savegame;
    return true;
}

// Walks through the seven fields with one position: in "2024-03-05T07:08:09.123Z" the first round
// reads 2024, finds the hyphen at index 4 and goes on at 5. out is set only when the whole text is
// a valid date.
bool KestoSaveGameSynchronizer::ParseTimestamp(const String& text, uint64_t& out)
{
    // "%4u-%2u-%2uT%2u:%2u:%2u.%3uZ" read strictly: digits only (no sign or
    // blank that a scan would let through), each field 1 to its width.
    const std::string value = text.ToStdString();
    if (value.empty() || (value.back() != 'Z' && value.back() != 'z'))
        return false;
    static constexpr int kWidths[7] = {4, 2, 2, 2, 2, 2, 3};
    static constexpr char kAfter[7] = {'-', '-', 'T', ':', ':', '.', 'Z'};
    uint16_t fields[7] = {};
    size_t at = 0;
    for (int i = 0; i < 7; ++i) {
        size_t digits = 0;
        uint32_t number = 0;
        // Stops at the width of the field, so a fifth digit in the year is then met where a hyphen
        // is expected and refuses the text. The limit also keeps each number within 16 bits.
        while (at < value.size() && digits < static_cast<size_t>(kWidths[i]) && value[at] >= '0' && value[at] <= '9') {
            number = number * 10 + static_cast<uint32_t>(value[at] - '0');
            ++at;
            ++digits;
        }
        // The test against the end comes before value[at] is read. The closing letter alone may
        // also be a small z.
        if (digits == 0 || at >= value.size() || (value[at] != kAfter[i] && !(i == 6 && value[at] == 'z')))
            return false;
        ++at;
        fields[i] = static_cast<uint16_t>(number);
    }
    // Nothing may follow the closing letter, so a second date or stray text behind it is refused.
    if (at != value.size())
        return false;
    // Not a calendar date (month 13, day 32): the conversion answers 0.
    const uint64_t timestamp =
        MakeSavegameTimestamp(fields[0], fields[1], fields[2], fields[3], fields[4], fields[5], fields[6]);
    if (timestamp == 0)
        return false;
    out = timestamp;
    return true;
}

// Run reports failure by simply returning, so done is set then as well. WaitForAll waits for it on
// every job and would hang without it.
void SavegameTransferQueue::Job::RunAndFinish()
{
    Run();
    done.Set();
}

SavegameTransferQueue::SavegameTransferQueue(SharedPtr<InstalledFiles> installedFiles)
    : m_installedFiles(std::move(installedFiles)), m_pool(kThreadCount)
{
}

SavegameTransferQueue::~SavegameTransferQueue()
{
    m_pool.SignalStop();
}

// The pool gets a weak pointer only; the strong ones are in the queue's three lists. A job
// therefore has to be in its list before it is posted, as the Add methods do it.
void SavegameTransferQueue::Post(const SharedPtr<Job>& job)
{
    m_pool.AddJob(SharedPtr<hv::common::Functor>(
        new hv::common::FunctorMethod0WeakPtr<Job>(hv::common::WeakPtr<Job>(job), &Job::RunAndFinish)));
}

void SavegameTransferQueue::AddDownload(const StorageAccess& access, const SharedPtr<SavegameItem>& item,
                                        const String& expectedMd5)
{
    // Every field is filled in before Post, because a pool thread may start the job at once.
    SharedPtr<DownloadJob> job(new DownloadJob());
    job->access = access;
    job->item = item;
    job->expectedMd5 = expectedMd5;
    job->installedFiles = m_installedFiles;
    job->commits = m_commits;
    m_downloads.Add(job);
    Post(SharedPtr<Job>(job));
}

void SavegameTransferQueue::AddUpload(const StorageAccess& access, const SharedPtr<SavegameItem>& item)
{
    SharedPtr<UploadJob> job(new UploadJob());
    job->access = access;
    job->item = item;
    job->commits = m_commits;
    m_uploads.Add(job);
    Post(SharedPtr<Job>(job));
}

void SavegameTransferQueue::AddDelete(const StorageAccess& access)
{
    SharedPtr<DeleteJob> job(new DeleteJob());
    job->access = access;
    m_deletes.Add(job);
    Post(SharedPtr<Job>(job));
}

void SavegameTransferQueue::WaitForAll()
{
    for (const auto& job : m_downloads)
        job->done.Wait();
    for (const auto& job : m_uploads)
        job->done.Wait();
    for (const auto& job : m_deletes)
        job->done.Wait();
    // Jobs commit by themselves only when enough of them have gathered, so the rest goes in place
    // here. It has to be the last step, as a job still running could add more. A download's
    // succeeded flag is set no earlier than its commit.
    m_commits->Commit();
}

void SavegameTransferQueue::DownloadJob::Run()
{
    hv::clientbox::HttpResponsePtr response;
    if (!PerformStorageRequest(access, nullptr, 0, response)) {
        HV_LOG_ERROR << "Http request failed";
        return;
    }
    if (response->GetStatusCode() != 200) {
        HV_LOG_ERROR << "Http request failed, statuscode: " << static_cast<int>(response->GetStatusCode());
        return;
    }
    const auto& body = response->GetBody();
    // A mismatch means that the body is damaged or that the online save has changed since the
    // listing was made. Either way the local save stays as it is.
    if (Md5Hex(body.Data(), body.Count()) != expectedMd5) {
        HV_LOG_ERROR << "md5sum of downloaded save doesn't match md5sum in listing, bailing";
        return;
    }
    const String path = item->GetSaveFilePath();
    const String temporary = path + String(".temp");
    if (body.Count() == 0) {
        HV_LOG_ERROR << "Failed to write to file " << Quoted(temporary);
        return;
    }
    if (installedFiles)
        installedFiles->AddFile(temporary);
    hv::common::CommitBatch entries;
    if (!hv::common::File::WriteTemporary(temporary, body.Data(), body.Count())) {
        HV_LOG_ERROR << "Failed to write to file " << Quoted(temporary);
        return;
    }
    // The save goes in first and its metadata second; Commit tells the two apart by this order.
    entries.Add(temporary, path);
    // Timestamp 0 leaves the slot open for the confirmation pass after WaitForAll, which compares
    // the MD5 and records the online timestamp.
    if (!item->MarkInSync(0, entries)) {
        // The save alone: its metadata stays as it was, as after a failed write.
        HV_LOG_ERROR << "Failed to write the metadata of " << path;
    }
    commits->Add(*this, item, installedFiles, entries, false);
}

// The two flags stand for the first and the second entry of the job. For a download that is the
// save and its metadata, and the result follows the save alone.
bool SavegameTransferQueue::TransferCommits::Finish(const Pending& pending, bool savePlaced, bool metadataPlaced)
{
    // An upload's entries are its metadata and extended metadata; it
    // succeeded when the storage took it.
    if (pending.upload) {
        pending.item->FinishUploaded(savePlaced, metadataPlaced);
        return true;
    }
    const String path = pending.item->GetSaveFilePath();
    // With no new save in place, new metadata would describe a file that is not there, so both
    // temporary files are removed.
    if (!savePlaced) {
        HV_LOG_ERROR << "Failed to move file " << path << String(".temp") << " to " << path;
        hv::common::File::Delete(path + String(".temp"));
        pending.item->FinishMetadata(false);
        return false;
    }
    if (pending.installedFiles)
        pending.installedFiles->AddFile(path);
    // A save that is in place counts as downloaded even if its metadata is not; the old metadata
    // file then stays.
    pending.item->FinishMetadata(metadataPlaced);
    HV_LOG_DEBUG << "Successfully downloaded save " << path;
    return true;
}

// Called from the job threads. Entries and job are added under one lock, so m_batch holds the
// entries in the order of m_jobs, on which Commit's counting rests.
void SavegameTransferQueue::TransferCommits::Add(Job& job, const SharedPtr<SavegameItem>& item,
                                                 const SharedPtr<InstalledFiles>& installedFiles,
                                                 const hv::common::CommitBatch& entries, bool upload)
{
    bool full = false;
    {
        hv::common::ScopedLock lock(m_lock);
        for (uint32_t i = 0; i < entries.Count(); ++i)
            m_batch.Add(entries.At(i).temporary, entries.At(i).target);
        m_jobs.Add(Pending{job.GetWeakPtr(), item, installedFiles, entries.Count(), upload});
        full = m_jobs.Count() >= kCommitFiles;
    }
    // Done after the lock is released, because Commit takes the same lock itself.
    if (full)
        Commit();
}

// Takes over what has gathered and empties the shared lists under the lock, then works on its own
// copies. Other jobs can go on adding while the files are put in place, and no entry is committed
// twice.
void SavegameTransferQueue::TransferCommits::Commit()
{
    hv::common::CommitBatch batch;
    hv::common::HybridArray<Pending> jobs;
    {
        hv::common::ScopedLock lock(m_lock);
        batch = m_batch;
        jobs = m_jobs;
        m_batch = hv::common::CommitBatch();
        m_jobs.Clear();
    }
    if (jobs.IsEmpty())
        return;
    hv::common::HybridArray<bool> placed;
    const bool committed = batch.Commit(placed);
    // A failed commit, or an index beyond the results, counts as not placed.
    const auto wasPlaced = [&](uint32_t index) { return committed && index < placed.Count() && placed[index]; };
    // A job's entries are its save, then its metadata when that was written.
    uint32_t next = 0;
    for (const Pending& pending : jobs) {
        // next is the first entry of this job: jobs with 2, 1 and 2 entries begin at 0, 2 and 3.
        // The test for more than one entry is needed because next + 1 would otherwise belong to
        // the following job.
        const bool succeeded = Finish(pending, wasPlaced(next), pending.entries > 1 && wasPlaced(next + 1));
        next += pending.entries;
        // An upload has set its own flag already, when the storage accepted it.
        if (pending.upload)
            continue;
        // The queue owns the jobs and may be gone by now; the files are finished all the same, and
        // only the flag is left out.
        if (const SharedPtr<Job> job = pending.job.Lock())
            job->succeeded = succeeded;
    }
}

void SavegameTransferQueue::UploadJob::Run()
{
    const String path = item->GetSaveFilePath();
    std::FILE* file = hv::common::File::Open(path, hv::common::File::kRead | hv::common::File::kBinary);
    if (file == nullptr) {
        HV_LOG_ERROR << "Failed to open file \"" << path << "\" for reading";
        return;
    }
    std::vector<uint8_t> bytes;
    // Each step runs only if the one before it succeeded, and the file is closed in one place
    // whatever happened. The upper limit keeps the size within what the 32-bit body size can hold.
    bool complete = std::fseek(file, 0, SEEK_END) == 0;
    const long length = complete ? std::ftell(file) : -1;
    complete = complete && length >= 0 && length <= 0x7fffffffL && std::fseek(file, 0, SEEK_SET) == 0;
    if (complete) {
        bytes.resize(static_cast<size_t>(length));
        complete = std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size();
    }
    std::fclose(file);
    if (!complete) {
        HV_LOG_ERROR << "Failed to read file " << Quoted(path);
        return;
    }
    hv::clientbox::HttpResponsePtr response;
    if (!PerformStorageRequest(access, bytes.data(), static_cast<uint32_t>(bytes.size()), response))
        return;
    if (response->GetStatusCode() == 200) {
        // The storage has the save, so the upload succeeded even if the metadata cannot be
        // written. In that case the metadata on disk stays as it was.
        succeeded = true;
        hv::common::CommitBatch entries;
        // No InstalledFiles goes along, because FinishUploaded registers the files through the
        // item's own.
        if (item->MarkUploaded(entries))
            commits->Add(*this, item, SharedPtr<InstalledFiles>(), entries, true);
        else
            HV_LOG_ERROR << "Failed to write the metadata of " << path;
        return;
    }
    HV_LOG_ERROR << "Upload failed, statuscode=" << static_cast<int>(response->GetStatusCode()) << " rsp="
                 << Quoted(response->GetBodyAsString());
}

// Deleting online means storing one zero byte over the save. The next listing shows it with size
// 1, and ConfirmSyncedSaves then removes the local files as well; until that happens they stay in
// their deletion form.
void SavegameTransferQueue::DeleteJob::Run()
{
    static const uint8_t kMarker[1] = {0};
    hv::clientbox::HttpResponsePtr response;
    if (!PerformStorageRequest(access, kMarker, sizeof(kMarker), response)) {
        HV_LOG_ERROR << "Delete failed: httpConnection->BlockingSend returned false";
        return;
    }
    if (response->GetStatusCode() == 200) {
        HV_LOG_DEBUG << "Delete was successful";
        succeeded = true;
        return;
    }
    HV_LOG_ERROR << "Delete failed, statuscode=" << static_cast<int>(response->GetStatusCode()) << " rsp="
                 << Quoted(response->GetBodyAsString());
}

// Asks for access on the calling thread and leaves the transfer to the queue. True says that the
// download is queued, not that it worked.
bool KestoSaveGameSynchronizer::StartDownload(const SharedPtr<SavegameItem>& item, const RemoteMetadata& remote,
                                              SavegameTransferQueue& queue)
{
    StorageAccess access;
    if (m_storage->GetStorageAccess(remote.productId, remote.savegameId, 0, String(), kStorageFetch, access) !=
        KestoFacade::kStorageGranted) {
        HV_LOG_ERROR << "BlockingGetStorageRequest failed";
        return false;
    }
    queue.AddDownload(access, item, remote.md5);
    return true;
}

KestoSaveGameSynchronizer::UploadStartResult KestoSaveGameSynchronizer::StartUpload(
    const SharedPtr<SavegameItem>& item, SavegameTransferQueue& queue)
{
    SharedPtr<SavegameDataReader> reader;
    // Opening the reader checks the header, so a file that is missing or is no save is dropped
    // before any access is asked for.
    if (!item->OpenReader(reader)) {
        HV_LOG_ERROR << "Failed to open savegame for reading (prodid:" << item->GetProductId()
                     << " savegameid:" << item->GetSavegameId() << ")";
        return kUploadUnreadable;
    }
    // The size of the whole file, header included, since UploadJob sends the file as it is. The
    // MD5 in the request covers the same bytes.
    const uint32_t size = reader->GetFileSize();
    reader = SharedPtr<SavegameDataReader>();
    StorageAccess access;
    const int32_t result = m_storage->GetStorageAccess(item->GetProductId(), item->GetSavegameId(), size,
                                                       item->GetMd5Base64(), kStorageStore, access);
    if (result != KestoFacade::kStorageGranted) {
        HV_LOG_ERROR << "BlockingGetStorageRequest failed (" << item->GetProductId() << ", "
                     << item->GetSavegameId() << "), reason: "
                     << (result == KestoFacade::kStorageRefused ? "accout server is down" : "Unknown") << " ("
                     << static_cast<int>(result) << ")";
        return kUploadNoAccess;
    }
    queue.AddUpload(access, item);
    return kUploadQueued;
}

// A deletion is requested as a store of size 1 with the MD5 of the one byte to be sent. That byte
// must be the same as the one in DeleteJob, or the body would not match the MD5 named in the
// request.
bool KestoSaveGameSynchronizer::StartRemoteDelete(const SharedPtr<SavegameItem>& item, SavegameTransferQueue& queue)
{
    static const uint8_t kMarker[1] = {0};
    hv::common::MD5 md5;
    md5.Compute(kMarker, sizeof(kMarker));
    uint8_t digest[hv::common::MD5::kDigestSize];
    md5.Final(digest);
    StorageAccess access;
    if (m_storage->GetStorageAccess(item->GetProductId(), item->GetSavegameId(), 1,
                                    hv::common::Base64::Encode(reinterpret_cast<const char*>(digest), static_cast<int>(sizeof(digest))), kStorageStore,
                                    access) != KestoFacade::kStorageGranted) {
        HV_LOG_ERROR << "BlockingGetStorageRequest failed when trying to delete save, prodid: "
                     << item->GetProductId() << " savegameid: " << item->GetSavegameId();
        return false;
    }
    queue.AddDelete(access);
    return true;
}

} // namespace launcher::controllers
