#pragma once
// The local savegame store as a folder tree: root + product id + "/" +
// savegame id + a file's ending. Every operation that touches the tree
// holds the folder's lock; while the root is empty (nobody signed in) each
// of them refuses, so that no file lands relative to the current folder.

#include <cstdint>

#include "hv/common/IArray.h"
#include "hv/common/Mutex.h"
#include "hv/common/SharedPtr.h"
#include "hv/common/String.h"

namespace launcher::controllers {

class InstalledFiles;
class SavegameItem;

class KestoSavegameFs {
public:
    explicit KestoSavegameFs(hv::common::SharedPtr<InstalledFiles> installedFiles);
    KestoSavegameFs(const KestoSavegameFs&) = delete;
    KestoSavegameFs& operator=(const KestoSavegameFs&) = delete;

    // Ends with "/"; empty while nobody is signed in.
    void SetRoot(const hv::common::String& root);
    hv::common::String GetRoot();

    void GetProductPath(uint32_t productId, hv::common::String& out);
    void GetSavegameBasePath(uint32_t productId, uint32_t savegameId, hv::common::String& out);
    // Every folder on the way to the path's last component.
    static void CreateParentDirectories(const hv::common::String& path);

    void ListProductIds(hv::common::IArray<uint32_t>& out);
    bool ListSavegameIds(uint32_t productId, hv::common::IArray<uint32_t>& out);
    bool FindNextFreeSavegameId(uint32_t productId, const hv::common::IArray<uint32_t>& reserved, uint32_t& out);
    // True only for a slot that exists (a save file, or deleted).
    bool GetSavegame(uint32_t productId, uint32_t savegameId, hv::common::SharedPtr<SavegameItem>& out);
    // Makes the product folder; false only while the root is empty.
    bool CreateSavegame(uint32_t productId, uint32_t savegameId, hv::common::SharedPtr<SavegameItem>& out);
    void GetAllSavegames(hv::common::IArray<hv::common::SharedPtr<SavegameItem>>& out);
    void MoveSavegameToHistory(uint32_t productId, uint32_t savegameId);
    bool ReslotSavegame(uint32_t productId, uint32_t savegameId, const hv::common::IArray<uint32_t>& reserved,
                        uint32_t& newSavegameId);

    // The slot id a file of a product folder names, 0 for none: the name's
    // second "."-part is "save" or "deleted", its first a non-zero decimal.
    static uint32_t SlotIdOfFileName(const hv::common::String& fileName);

private:
    bool HasRoot() const { return !m_root.IsEmpty(); }

    hv::common::SharedPtr<InstalledFiles> m_installedFiles;
    hv::common::Mutex m_lock;
    hv::common::String m_root;
};

} // namespace launcher::controllers
