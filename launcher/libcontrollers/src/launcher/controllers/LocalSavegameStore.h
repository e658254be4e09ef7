#pragma once
// The launcher's own savegame store as the game sees it through its pipe.
// Each signed-in user has a folder under the store folder (the session
// names it at every sign-in and empties it at the sign-out), with one
// folder per product and in it the files of each slot (see KestoSavegameFs
// and SavegameItem). A slot is open once at most: for reading or for
// writing. While nobody is signed in every operation is refused.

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
class KestoSavegameFs;
class SavegameDataReader;
class SavegameDataWriter;
class Session;

class LocalSavegameStore final : public SavegameStore {
public:
    // The most one read hands back, whatever the game asks for.
    static constexpr uint32_t kMaxReadSize = 1u << 20;

    // storageFolder ends with "/": each user's folder lies in it. Every file
    // the store creates is recorded in installedFiles.
    LocalSavegameStore(hv::common::SharedPtr<Session> session, hv::common::SharedPtr<InstalledFiles> installedFiles,
                       const hv::common::String& storageFolder);
    ~LocalSavegameStore() override;

    // The folder the session last named, ending with "/"; empty while
    // nobody is signed in.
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
    bool CloseWriter(uint32_t productId, uint32_t savegameId, const hv::common::String& name, bool persist) override;
    StorageResult RemoveSavegame(uint32_t productId, uint32_t savegameId) override;

private:
    class FolderListener;
    using Slot = std::pair<uint32_t, uint32_t>;
    // Exactly one of the two is set.
    struct ReaderAndWriter {
        hv::common::SharedPtr<SavegameDataReader> reader;
        hv::common::SharedPtr<SavegameDataWriter> writer;
    };

    // Somebody is signed in and the session has named their folder.
    bool Serving() const;
    // kDone while serving and the slot is not open; called under the lock.
    StorageResult FreeSlot(uint32_t productId, uint32_t savegameId) const;

    hv::common::SharedPtr<Session> m_session;
    // Shared with the listener of the session's folder signal, which may
    // still run while the store goes.
    hv::common::SharedPtr<KestoSavegameFs> m_folder;
    hv::common::SharedPtr<FolderListener> m_listener;
    hv::common::Mutex m_lock;
    std::map<Slot, ReaderAndWriter> m_open;
};

} // namespace launcher::controllers
