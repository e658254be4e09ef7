#include "launcher/controllers/KestoSavegameFs.h"

#include "hv/common/Assert.h"
#include "hv/common/HybridArray.h"
#include "hv/common/Logger.h"
#include "hv/common/win/File.h"
#include "launcher/controllers/InstalledFiles.h"
#include "launcher/controllers/KestoSavegameItem.h"

namespace launcher::controllers {

using hv::common::File;
using hv::common::HybridArray;
using hv::common::IArray;
using hv::common::ScopedLock;
using hv::common::SharedPtr;
using hv::common::String;

KestoSavegameFs::KestoSavegameFs(SharedPtr<InstalledFiles> installedFiles) : m_installedFiles(std::move(installedFiles))
{
}

void KestoSavegameFs::SetRoot(const String& root)
{
    ScopedLock lock(m_lock);
    HV_LOG_DEBUG << "Setting savegame root to '" << root << "'";
    m_root = root;
}

String KestoSavegameFs::GetRoot()
{
    ScopedLock lock(m_lock);
    return m_root;
}

void KestoSavegameFs::GetProductPath(uint32_t productId, String& out)
{
    ScopedLock lock(m_lock);
    out = m_root + productId;
}

void KestoSavegameFs::GetSavegameBasePath(uint32_t productId, uint32_t savegameId, String& out)
{
    ScopedLock lock(m_lock);
    out = m_root + productId + "/" + savegameId;
}

void KestoSavegameFs::CreateParentDirectories(const String& path)
{
    const String native(File::NativePath(path));
    for (uint32_t i = 1; i < native.Length(); ++i) {
        if (native.At(i) == '/')
            File::CreateDirectory(native.Substring(0, i));
    }
}

uint32_t KestoSavegameFs::SlotIdOfFileName(const String& fileName)
{
    HybridArray<String> parts;
    if (!fileName.Split('.', parts) || parts.Count() < 2)
        return 0;
    if (parts.At(1) != String("save") && parts.At(1) != String("deleted"))
        return 0;
    return parts.At(0).ToUInt32();
}

void KestoSavegameFs::ListProductIds(IArray<uint32_t>& out)
{
    ScopedLock lock(m_lock);
    if (!HasRoot())
        return;
    HybridArray<File::DirEntry> entries;
    if (!File::ListDirectory(m_root, entries, File::kFolders))
        return;
    for (uint32_t i = 0; i < entries.Count(); ++i) {
        const String& name = entries.At(i).name;
        if (!entries.At(i).isDirectory || name.IsEmpty() || !name.IsDigits())
            continue;
        const uint32_t id = name.ToUInt32();
        if (id != 0 && out.IndexOf(id) == IArray<uint32_t>::kNotFound)
            out.Add(id);
    }
}

bool KestoSavegameFs::ListSavegameIds(uint32_t productId, IArray<uint32_t>& out)
{
    ScopedLock lock(m_lock);
    if (!HasRoot())
        return false;
    HybridArray<File::DirEntry> entries;
    if (!File::ListDirectory(m_root + productId, entries, File::kFiles))
        return false;
    for (uint32_t i = 0; i < entries.Count(); ++i) {
        if (entries.At(i).isDirectory)
            continue;
        const uint32_t id = SlotIdOfFileName(entries.At(i).name);
        if (id != 0 && out.IndexOf(id) == IArray<uint32_t>::kNotFound)
            out.Add(id);
    }
    return true;
}

bool KestoSavegameFs::FindNextFreeSavegameId(uint32_t productId, const IArray<uint32_t>& reserved, uint32_t& out)
{
    HybridArray<uint32_t> taken;
    if (!ListSavegameIds(productId, taken))
        return false;
    for (uint32_t candidate = 1; candidate <= 4294967294u; ++candidate) {
        if (taken.IndexOf(candidate) == IArray<uint32_t>::kNotFound &&
            reserved.IndexOf(candidate) == IArray<uint32_t>::kNotFound) {
            out = candidate;
            return true;
        }
    }
    HV_ASSERT(!"no free savegame id");
    return false;
}

bool KestoSavegameFs::GetSavegame(uint32_t productId, uint32_t savegameId, SharedPtr<SavegameItem>& out)
{
    ScopedLock lock(m_lock);
    if (!HasRoot())
        return false;
    String base;
    GetSavegameBasePath(productId, savegameId, base);
    SharedPtr<SavegameItem> item(new SavegameItem(m_installedFiles, productId, savegameId, base));
    if (!item->Exists())
        return false;
    out = item;
    return true;
}

bool KestoSavegameFs::CreateSavegame(uint32_t productId, uint32_t savegameId, SharedPtr<SavegameItem>& out)
{
    ScopedLock lock(m_lock);
    if (!HasRoot())
        return false;
    String base;
    GetSavegameBasePath(productId, savegameId, base);
    CreateParentDirectories(base);
    out = SharedPtr<SavegameItem>(new SavegameItem(m_installedFiles, productId, savegameId, base));
    return true;
}

void KestoSavegameFs::GetAllSavegames(IArray<SharedPtr<SavegameItem>>& out)
{
    ScopedLock lock(m_lock);
    HybridArray<uint32_t> products;
    ListProductIds(products);
    for (uint32_t p = 0; p < products.Count(); ++p) {
        const uint32_t productId = products.At(p);
        HybridArray<uint32_t> ids;
        if (!ListSavegameIds(productId, ids)) {
            HV_LOG_ERROR << "Failed to get savegame ids for product " << productId;
            continue;
        }
        for (uint32_t i = 0; i < ids.Count(); ++i) {
            SharedPtr<SavegameItem> item;
            if (GetSavegame(productId, ids.At(i), item))
                out.Add(item);
            else
                HV_LOG_ERROR << "Failed to get savegame prodid:" << productId << " savegameid:" << ids.At(i);
        }
    }
}

void KestoSavegameFs::MoveSavegameToHistory(uint32_t productId, uint32_t savegameId)
{
    ScopedLock lock(m_lock);
    SharedPtr<SavegameItem> item;
    if (!GetSavegame(productId, savegameId, item))
        return;
    const String historyBase = m_root + "/" + productId + "/History/" + savegameId;
    CreateParentDirectories(historyBase);
    item->MoveFilesTo(historyBase);
}

bool KestoSavegameFs::ReslotSavegame(uint32_t productId, uint32_t savegameId, const IArray<uint32_t>& reserved,
                                     uint32_t& newSavegameId)
{
    ScopedLock lock(m_lock);
    SharedPtr<SavegameItem> item;
    if (!GetSavegame(productId, savegameId, item)) {
        HV_LOG_ERROR << "Reslot failed, couldn't find save " << productId << "," << savegameId;
        return false;
    }
    uint32_t freeId = 0;
    if (!FindNextFreeSavegameId(productId, reserved, freeId)) {
        HV_LOG_ERROR << "Failed to find next free slot for " << productId << "," << savegameId;
        return false;
    }
    const String newBase = m_root + "/" + productId + "/" + freeId;
    HV_LOG_DEBUG << "New base for reslotted save '" << newBase << "'";
    item->CopyFilesTo(newBase);
    newSavegameId = freeId;
    return true;
}

} // namespace launcher::controllers
