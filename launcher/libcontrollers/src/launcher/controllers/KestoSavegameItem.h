#pragma once
// One slot of the local savegame store as its files show it, and every
// change of its state. Items cache only what their last refresh read; two
// items of one slot may exist at once.

#include <cstdint>
#include <string>

#include "hv/common/SharedPtr.h"
#include "hv/common/String.h"

namespace hv::common {
class CommitBatch;
class MD5;
}

namespace launcher::controllers {

class InstalledFiles;
class SavegameDataReader;
class SavegameDataWriter;

class SavegameItem : public hv::common::IntrusivePtrBase<SavegameItem> {
public:
    // The six endings of a slot's files, in the order in which every
    // operation on all of them takes them.
    static constexpr int kSuffixCount = 6;
    static const char* const kSuffixes[kSuffixCount];

    SavegameItem(hv::common::SharedPtr<InstalledFiles> installedFiles, uint32_t productId, uint32_t savegameId,
                 const hv::common::String& basePath);

    uint32_t GetProductId() const { return m_productId; }
    uint32_t GetSavegameId() const { return m_savegameId; }
    // FILETIME of the online version last confirmed to match; 0 = none.
    uint64_t GetTimestamp() const { return m_timestamp; }
    bool IsMarkedForUpload() const { return m_uploadMark; }
    // The MD5 (hex) of the save file as last uploaded, while unverified.
    hv::common::String GetExtendedMetadata() const { return m_extendedMetadata; }
    bool HasSave() const { return m_hasSave; }
    bool HasMetadata() const { return m_hasMetadata; }
    bool IsDeleted() const { return m_deleted; }
    // A slot exists while it has a save file or is deleted.
    bool Exists() const { return m_hasSave || m_deleted; }
    const hv::common::String& GetBasePath() const { return m_basePath; }

    // Empty for an empty base path.
    hv::common::String GetSaveFilePath() const;
    void GetSavePath(hv::common::String& out) const;
    // Of the whole save file, header included; empty when it cannot be read.
    hv::common::String GetMd5Hex() const;
    hv::common::String GetMd5Base64() const;

    void Refresh();
    bool ReadMetadata(const hv::common::String& path);
    void ReadExtendedMetadata(const hv::common::String& path);
    bool WriteMetadata();
    bool WriteExtendedMetadata();
    void DeleteExtendedMetadataFiles();

    void MarkForUpload(bool clearTimestamp);
    bool MarkUploaded();
    bool MarkInSync(uint64_t timestamp);
    // The same for many slots at once: the new metadata waits in the
    // batch, and FinishMetadata after the batch's commit completes the
    // slot, telling whether its metadata went in place.
    bool MarkInSync(uint64_t timestamp, hv::common::CommitBatch& batch);
    bool FinishMetadata(bool placed);
    // MarkUploaded for many slots at once, its metadata and extended
    // metadata waiting in the batch in that order; FinishUploaded after the
    // commit tells which of them went in place.
    bool MarkUploaded(hv::common::CommitBatch& batch);
    bool FinishUploaded(bool placed, bool extendedPlaced);
    void MarkDeleted();
    void MoveFilesTo(const hv::common::String& newBasePath);
    void CopyFilesTo(const hv::common::String& newBasePath);
    void MarkRestored();

    bool OpenWriter(hv::common::SharedPtr<SavegameDataWriter>& out);
    bool OpenReader(hv::common::SharedPtr<SavegameDataReader>& out);

private:
    bool AddMetadataTo(hv::common::CommitBatch& batch);
    std::string ExtendedMetadataBytes() const;
    // A save found without metadata gets it, unless createMissing is off
    // (the creation failed once in this refresh).
    void RefreshFiles(bool createMissing);
    hv::common::String Path(const char* suffix) const { return m_basePath + suffix; }
    // Of the save file; logged when it cannot be read.
    bool ComputeMd5(hv::common::MD5& md5) const;
    // The metadata file's content: timestamp, then the upload mark.
    void MetadataBytes(unsigned char (&bytes)[9]) const;

    hv::common::SharedPtr<InstalledFiles> m_installedFiles;
    hv::common::String m_basePath;
    uint32_t m_productId = 0;
    uint32_t m_savegameId = 0;
    uint64_t m_timestamp = 0;
    bool m_uploadMark = false;
    hv::common::String m_extendedMetadata;
    bool m_hasSave = false;
    bool m_hasMetadata = false;
    bool m_deleted = false;
};

} // namespace launcher::controllers
