#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "hv/common/HybridArray.h"
#include "hv/common/SharedPtr.h"
#include "hv/common/String.h"
#include "hv/common/WorkerPool.h"
#include "launcher/models/PatchModel.h"

namespace hv::common {
class CommitBatch;
}

namespace launcher::controllers {

class InstalledFiles;

// Brings one folder up to a version published on a patch server: the
// version's signed file list against the files on disk by MD5, then every
// differing file fetched compressed, inflated, checked and put in place.
// Nothing a list names leaves the live or download folder, and nothing goes
// live before its size and digest match the list.
class PatchDownloader : public hv::common::IntrusivePtrBase<PatchDownloader> {
public:
    using PublicKey = std::array<uint8_t, 32>;

    struct Settings {
        hv::common::SharedPtr<InstalledFiles> installedFiles;
        // Each ends with "/".
        hv::common::String baseUrl;
        hv::common::String liveFolder;
        hv::common::String downloadFolder;
        bool onlyUpgrade = true;
        // 0: the latest version the server names.
        uint32_t requestedVersion = 0;
        // The key the file lists are signed with; the launcher's own unless
        // a test gives another.
        PublicKey signingKey = LauncherSigningKey();
        // The next file is fetched while the current one is inflated and
        // written; false fetches each in its turn (the plain form the
        // tests hold the other against).
        bool fetchAhead = true;
    };

    struct FileListRow {
        uint32_t size = 0;
        hv::common::String md5;
        hv::common::String file;
    };
    using FileList = hv::common::HybridArray<FileListRow>;

    explicit PatchDownloader(Settings settings);
    ~PatchDownloader();
    PatchDownloader(const PatchDownloader&) = delete;
    PatchDownloader& operator=(const PatchDownloader&) = delete;

    // Queues one run and returns at once; its outcome is the model's final
    // state. A run queued for a patcher that is gone does nothing.
    void Patch(const hv::common::SharedPtr<models::PatchModel>& model);
    void Start(const hv::common::SharedPtr<models::PatchModel>& model) { Patch(model); }

    static PublicKey LauncherSigningKey();
    // "0007" for 7; wider numbers as they are.
    static hv::common::String VersionFolder(uint32_t version);
    // False for the whole list when one line is not three fields or names a
    // path that could leave its folder.
    static bool ParseFilelist(const hv::common::String& text, FileList& rows);
    // A relative path of "/"-separated, non-empty segments other than "."
    // and "..", without backslashes, colons or control characters.
    static bool IsSafeRelativePath(std::string_view path);
    // The detached signature covers the version folder's name, a line feed
    // and the list's bytes, so a list cannot be replayed as another version.
    static bool VerifyFilelist(const hv::common::String& versionFolder, const std::string& list,
                               const std::string& signature, const PublicKey& key);

private:
    void PrivPatch(hv::common::SharedPtr<models::PatchModel> model);
    // Leaves in kept the lingering files it could not delete yet.
    void PrivRemoveOldFiles(hv::common::HybridArray<hv::common::String>& kept);
    bool PrivGetLatestVersion(uint32_t& version);
    uint32_t PrivGetCurrentVersion();
    bool PrivGetFilelist(const hv::common::String& versionFolder, FileList& rows);
    bool PrivNeedsPatching(const FileListRow& row);
    struct FetchAhead;
    // What fetching the row's file ahead needs, or that a complete copy is
    // already in the download folder; nothing is fetched yet.
    hv::common::SharedPtr<FetchAhead> PrivPrepareFetch(const hv::common::String& versionFolder,
                                                       const FileListRow& row, uint32_t totalBytes,
                                                       uint32_t doneBytes,
                                                       const hv::common::SharedPtr<models::PatchModel>& model);
    void PrivStartFetch(const hv::common::SharedPtr<FetchAhead>& ahead);
    // A verified file waits in the batch for its commit. Takes the fetch
    // prepared for the row when there is one; next, prepared for the
    // following row, starts once this row's body has arrived.
    bool PrivDownloadFile(const hv::common::String& versionFolder, const FileListRow& row,
                          hv::common::CommitBatch& batch, uint32_t totalBytes, uint32_t doneBytes,
                          const hv::common::SharedPtr<models::PatchModel>& model,
                          const hv::common::SharedPtr<FetchAhead>& ahead,
                          const hv::common::SharedPtr<FetchAhead>& next);
    // Puts the batch's files in place; one that cannot replace its live
    // file moves that aside to "_old" (listed on the model). False when
    // a file did not go in place.
    bool PrivCommitBatch(hv::common::CommitBatch& batch, const hv::common::SharedPtr<models::PatchModel>& model);
    bool PrivMoveDirectory(const hv::common::String& source, const hv::common::String& destination,
                           hv::common::HybridArray<hv::common::String>& lingering);
    void PrivWriteLingeringFiles(const hv::common::SharedPtr<models::PatchModel>& model,
                                 const hv::common::HybridArray<hv::common::String>& kept);
    // Every end of a run: the lingering list written, then the final state.
    void PrivFinish(const hv::common::SharedPtr<models::PatchModel>& model,
                    const hv::common::HybridArray<hv::common::String>& kept, models::PatchModel::PatchType type);
    bool Inside(const std::string& folder, const std::string& path) const;
    void Record(const hv::common::String& path);

    hv::common::SharedPtr<InstalledFiles> m_installedFiles;
    hv::common::String m_baseUrl;
    hv::common::String m_liveFolder;
    hv::common::String m_downloadFolder;
    uint32_t m_requestedVersion;
    bool m_onlyUpgrade;
    PublicKey m_signingKey;
    bool m_fetchAhead;
    hv::common::WorkerPool m_pool;
};

} // namespace launcher::controllers
