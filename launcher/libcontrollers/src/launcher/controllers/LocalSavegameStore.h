#pragma once
// The launcher's own savegame store. Each signed-in user has a folder under
// the store folder, with one folder per product and in it the files of each
// slot: "<id>.save" (a header with the savegame's name, then the game's
// bytes), "<id>.save.metadata" (synchronisation timestamp and upload mark),
// "<id>.save.extendedmeta" and the ".deleted" forms of the three that a
// removal leaves for the synchronisation. What the game writes lands in
// "<id>.save.tmp" and replaces the save file only when the game asks for it
// to be kept.

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "hv/common/Mutex.h"
#include "hv/common/SharedPtr.h"
#include "hv/common/String.h"
#include "launcher/controllers/GameLink.h"

namespace launcher::controllers {

class InstalledFiles;
class Session;

class LocalSavegameStore final : public SavegameStore {
public:
    // The most one read hands back, whatever the game asks for.
    static constexpr uint32_t kMaxReadSize = 1u << 20;

    // storageFolder ends with "/"; every file the store creates is recorded
    // in installedFiles.
    LocalSavegameStore(hv::common::SharedPtr<Session> session, hv::common::SharedPtr<InstalledFiles> installedFiles,
                       const hv::common::String& storageFolder);

    // The signed-in user's folder, ending with "/"; empty while nobody is
    // signed in.
    hv::common::String UserFolder() const;
    // UserFolder + product id + "/"; empty while nobody is signed in.
    hv::common::String ProductFolder(uint32_t productId) const;
    // The slot ids that the files of a product folder name, each once, in
    // the order of the folder listing; false when there is no such folder.
    bool ListSavegameIds(uint32_t productId, std::vector<uint32_t>& out) const;

    bool ListSavegames(uint32_t productId, std::vector<SavegameListEntry>& out) override;
    StorageResult OpenSavegame(uint32_t productId, uint32_t savegameId, bool forWriting) override;
    bool IsOpen(uint32_t productId, uint32_t savegameId, int& mode) override;
    bool Read(uint32_t productId, uint32_t savegameId, uint32_t offset, uint32_t size, std::string& out) override;
    bool Write(uint32_t productId, uint32_t savegameId, const std::string& data) override;
    void CloseReader(uint32_t productId, uint32_t savegameId) override;
    void CloseWriter(uint32_t productId, uint32_t savegameId, const hv::common::String& name, bool persist) override;
    StorageResult RemoveSavegame(uint32_t productId, uint32_t savegameId) override;

private:
    using Slot = std::pair<uint32_t, uint32_t>;
    // Root + product id + "/" + savegame id; empty while nobody is signed in.
    std::string SlotBase(uint32_t productId, uint32_t savegameId) const;
    // kDone with the slot's base path while somebody is signed in and the
    // slot is not open; called under the lock.
    StorageResult FreeSlot(uint32_t productId, uint32_t savegameId, std::string& base) const;
    // The slot is marked for upload (its timestamp and extended metadata
    // kept) and loses its deletion markers.
    bool MarkForUpload(const std::string& base);
    void Record(const std::string& path);

    hv::common::SharedPtr<Session> m_session;
    hv::common::SharedPtr<InstalledFiles> m_installedFiles;
    hv::common::String m_storageFolder;
    hv::common::Mutex m_lock;
    struct OpenSlot {
        // 0 reading, 1 writing.
        int mode = 0;
        // Taken at the opening, so that a change of user does not move an
        // open slot into another user's folder.
        std::string base;
    };
    // The base path of a slot open in this mode; empty otherwise.
    std::string OpenBase(uint32_t productId, uint32_t savegameId, int mode);

    std::map<Slot, OpenSlot> m_open;
};

} // namespace launcher::controllers
