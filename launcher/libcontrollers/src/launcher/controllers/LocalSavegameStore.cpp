#include "launcher/controllers/LocalSavegameStore.h"

#include <algorithm>

#include "hv/common/Assert.h"
#include "hv/common/HybridArray.h"
#include "hv/common/Logger.h"
#include "launcher/controllers/InstalledFiles.h"
#include "launcher/controllers/KestoSavegameFs.h"
#include "launcher/controllers/KestoSavegameIO.h"
#include "launcher/controllers/KestoSavegameItem.h"
#include "launcher/controllers/Session.h"

namespace launcher::controllers {

using hv::common::HybridArray;
using hv::common::ScopedLock;
using hv::common::SharedPtr;
using hv::common::String;

// Takes each folder the session names as the root.
class LocalSavegameStore::FolderListener : public hv::common::IntrusivePtrBase<FolderListener> {
public:
    explicit FolderListener(SharedPtr<KestoSavegameFs> folder) : m_folder(std::move(folder)) {}
    void OnSavegameFolderChanged(String folder) { m_folder->SetRoot(folder); }

private:
    SharedPtr<KestoSavegameFs> m_folder;
};

LocalSavegameStore::LocalSavegameStore(SharedPtr<Session> session, SharedPtr<InstalledFiles> installedFiles,
                                       const String& storageFolder)
    : m_session(std::move(session)), m_folder(new KestoSavegameFs(std::move(installedFiles))),
      m_listener(new FolderListener(m_folder))
{
    m_session->OnSavegameFolderChanged.Subscribe(m_listener, &FolderListener::OnSavegameFolderChanged);
    m_session->SetSavegameStorageFolder(storageFolder);
}

LocalSavegameStore::~LocalSavegameStore() = default;

bool LocalSavegameStore::Serving() const
{
    // The session's own state too: a sign-out is refused at once, before
    // the emptied folder has reached the store.
    return m_session->GetAuthenticationState() == Session::kLoggedIn && !m_folder->GetRoot().IsEmpty();
}

SavegameStore::StorageResult LocalSavegameStore::FreeSlot(uint32_t productId, uint32_t savegameId) const
{
    if (!Serving())
        return kFailed;
    return m_open.count({productId, savegameId}) != 0 ? kLocked : kDone;
}

String LocalSavegameStore::UserFolder() const
{
    return Serving() ? m_folder->GetRoot() : String();
}

String LocalSavegameStore::ProductFolder(uint32_t productId) const
{
    const String root = UserFolder();
    return root.IsEmpty() ? root : root + productId + "/";
}

bool LocalSavegameStore::ListSavegameIds(uint32_t productId, std::vector<uint32_t>& out) const
{
    HybridArray<uint32_t> ids;
    if (!Serving() || !m_folder->ListSavegameIds(productId, ids))
        return false;
    out.insert(out.end(), ids.Data(), ids.Data() + ids.Count());
    return true;
}

bool LocalSavegameStore::ListSavegames(uint32_t productId, std::vector<SavegameListEntry>& out)
{
    ScopedLock lock(m_lock);
    std::vector<uint32_t> ids;
    if (!ListSavegameIds(productId, ids))
        return false;
    for (const uint32_t id : ids) {
        SharedPtr<SavegameItem> item;
        SharedPtr<SavegameDataReader> reader;
        // A removed slot has no save file to read; an unreadable one is
        // logged by its reader.
        if (!m_folder->GetSavegame(productId, id, item) || item->IsDeleted() || !item->OpenReader(reader))
            continue;
        SavegameListEntry entry;
        entry.savegameId = id;
        entry.size = reader->GetSize();
        reader->GetName(entry.name);
        out.push_back(entry);
    }
    return true;
}

SavegameStore::StorageResult LocalSavegameStore::OpenSavegame(uint32_t productId, uint32_t savegameId,
                                                              bool forWriting)
{
    ScopedLock lock(m_lock);
    if (const StorageResult free = FreeSlot(productId, savegameId); free != kDone)
        return free;
    SharedPtr<SavegameItem> item;
    if (!m_folder->GetSavegame(productId, savegameId, item)) {
        if (!forWriting)
            return kNotFound;
        if (!m_folder->CreateSavegame(productId, savegameId, item))
            return kFailed;
    }
    ReaderAndWriter entry;
    if (forWriting) {
        // Marks the slot for upload at once: a write that is never kept
        // still makes the synchronisation look at the slot.
        if (!item->OpenWriter(entry.writer))
            return kFailed;
    } else {
        if (item->IsDeleted())
            return kNotFound;
        if (!item->OpenReader(entry.reader))
            return kFailed;
    }
    m_open[{productId, savegameId}] = entry;
    return kDone;
}

bool LocalSavegameStore::IsOpen(uint32_t productId, uint32_t savegameId, int& mode)
{
    ScopedLock lock(m_lock);
    const auto it = m_open.find({productId, savegameId});
    if (it == m_open.end())
        return false;
    HV_ASSERT(it->second.reader || it->second.writer);
    mode = it->second.writer ? 1 : 0;
    return true;
}

bool LocalSavegameStore::Read(uint32_t productId, uint32_t savegameId, uint32_t offset, uint32_t size,
                              std::string& out)
{
    ScopedLock lock(m_lock);
    const auto it = m_open.find({productId, savegameId});
    if (!Serving() || it == m_open.end() || !it->second.reader)
        return false;
    SavegameDataReader& reader = *it->second.reader;
    const uint32_t dataSize = reader.GetSize();
    if (offset >= dataSize)
        return false;
    // The game's size is a wish: never more than the file holds or one
    // read's limit.
    out.resize(std::min({size, dataSize - offset, kMaxReadSize}));
    uint32_t read = 0;
    const bool ok = reader.Read(out.data(), offset, static_cast<uint32_t>(out.size()), read);
    out.resize(read);
    return ok;
}

bool LocalSavegameStore::Write(uint32_t productId, uint32_t savegameId, const std::string& data)
{
    ScopedLock lock(m_lock);
    const auto it = m_open.find({productId, savegameId});
    if (!Serving() || it == m_open.end() || !it->second.writer || data.size() > UINT32_MAX)
        return false;
    uint32_t written = 0;
    return it->second.writer->Write(data.data(), static_cast<uint32_t>(data.size()), written);
}

void LocalSavegameStore::CloseReader(uint32_t productId, uint32_t savegameId)
{
    ScopedLock lock(m_lock);
    const auto it = m_open.find({productId, savegameId});
    if (it != m_open.end() && it->second.reader)
        m_open.erase(it);
}

bool LocalSavegameStore::CloseWriter(uint32_t productId, uint32_t savegameId, const String& name, bool persist)
{
    ScopedLock lock(m_lock);
    HV_LOG_DEBUG << "Closing a savegame writer! prodid: " << productId << " slotId: " << savegameId
                 << " persist: " << persist;
    const auto it = m_open.find({productId, savegameId});
    if (it == m_open.end()) {
        HV_LOG_ERROR << "Failed to get IO Handler";
        return false;
    }
    if (!it->second.writer) {
        HV_LOG_ERROR << "Did not get a valid writer";
        return false;
    }
    const SharedPtr<SavegameDataWriter> writer = it->second.writer;
    HV_LOG_DEBUG << "Removing savegame writer";
    m_open.erase(it);
    // Signed out meanwhile: nothing is kept, but the slot is free again.
    if (!Serving()) {
        writer->Close(false);
        return false;
    }
    if (!writer->SetName(name))
        return false;
    return writer->Close(persist);
}

SavegameStore::StorageResult LocalSavegameStore::RemoveSavegame(uint32_t productId, uint32_t savegameId)
{
    ScopedLock lock(m_lock);
    if (const StorageResult free = FreeSlot(productId, savegameId); free != kDone)
        return free;
    SharedPtr<SavegameItem> item;
    if (!m_folder->GetSavegame(productId, savegameId, item) || item->IsDeleted())
        return kNotFound;
    // The files stay as their deletion forms until the synchronisation has
    // carried the removal online.
    item->MarkDeleted();
    return item->IsDeleted() ? kDone : kFailed;
}

} // namespace launcher::controllers
