#pragma once
// The launcher's own savegame store: one folder per user and product under
// the launcher's data folder, a savegame "<id>.save" with its name in
// "<id>.save.metadata". What the game writes lands in "<id>.save.partial"
// and replaces the savegame only when the game asks for it to be kept.

#include <cstdint>
#include <map>
#include <utility>

#include "hv/common/Mutex.h"
#include "hv/common/SharedPtr.h"
#include "hv/common/String.h"
#include "launcher/controllers/GameLink.h"

namespace launcher::controllers {

class Session;

class LocalSavegameStore final : public SavegameStore {
public:
    // The most one read hands back, whatever the game asks for.
    static constexpr uint32_t kMaxReadSize = 1u << 20;

    LocalSavegameStore(hv::common::SharedPtr<Session> session, const hv::common::String& rootFolder);

    // The signed-in user's folder for a product; empty while nobody is
    // signed in. The user name is written in hex, so no name makes a path.
    hv::common::String ProductFolder(uint32_t productId) const;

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
    std::string SavegamePath(uint32_t productId, uint32_t savegameId, const char* suffix) const;
    // kDone with the savegame's path while somebody is signed in and the
    // slot is not open; called under the lock.
    StorageResult FreeSlot(uint32_t productId, uint32_t savegameId, std::string& path) const;

    hv::common::SharedPtr<Session> m_session;
    hv::common::String m_root;
    hv::common::Mutex m_lock;
    // Open slots: 0 reading, 1 writing.
    std::map<Slot, int> m_open;
};

} // namespace launcher::controllers
