/*
 * Derives a slot's state from up to six files that share a base path, and carries out the changes
 * of that state on disk. RefreshFiles sets the flags from which files exist, then reads timestamp,
 * upload mark and extended metadata from the live files or, without live metadata, from the
 * deletion forms. MarkForUpload, MarkUploaded and MarkInSync set these fields first and then write
 * them out. The overloads that take a batch write temporary files only, so FinishMetadata or
 * FinishUploaded must follow the batch's commit. OpenWriter marks the slot for upload as soon as a
 * writer is open, before any data is written.
 */
#include "launcher/controllers/KestoSavegameItem.h"

#include <cstdio>
#include <string>
#include <vector>

#include "hv/common/Assert.h"
#include "hv/common/Base64.h"
#include "hv/common/Logger.h"
#include "hv/common/Md5.h"
#include "hv/common/win/File.h"
#include "launcher/controllers/Constants.h"
#include "launcher/controllers/InstalledFiles.h"
#include "launcher/controllers/KestoSavegameIO.h"

namespace launcher::controllers {

using hv::common::File;
using hv::common::SharedPtr;
using hv::common::String;

namespace {

constexpr size_t kMetadataSize = 9; // as SavegameItem::MetadataBytes writes
// An MD5 in hex has 32 digits, so the longest text this class sets itself just fits.
constexpr uint32_t kMaxExtendedMetadataLength = 32;

// Read whole or not at all.
bool ReadExactly(std::FILE* file, void* into, size_t count)
{
    // A count of 0 is a failure too, so an extended metadata file that states the length 0 ends in
    // the error branch of its reader.
    return count != 0 && std::fread(into, 1, count, file) == count;
}

} // namespace

// Live and deletion forms alternate: 0 and 1 for the save, 2 and 3 for the metadata, 4 and 5 for
// the extended metadata. MarkDeleted counts on this when it moves index live to live + 1.
const char* const SavegameItem::kSuffixes[kSuffixCount] = {
    kSavegameSuffix,         kSavegameDeletedSuffix,      kSavegameMetadataSuffix,
    kSavegameMetadataDeletedSuffix, kSavegameExtendedMetaSuffix, kSavegameExtendedMetaDeletedSuffix,
};

SavegameItem::SavegameItem(SharedPtr<InstalledFiles> installedFiles, uint32_t productId, uint32_t savegameId,
                           const String& basePath)
    : m_installedFiles(std::move(installedFiles)), m_basePath(basePath), m_productId(productId),
      m_savegameId(savegameId)
{
    // The refresh below can already write, as a save without metadata gets some at once, and that
    // write needs m_installedFiles.
    HV_ASSERT(m_installedFiles);
    Refresh();
}

String SavegameItem::GetSaveFilePath() const
{
    return m_basePath.IsEmpty() ? String() : Path(kSavegameSuffix);
}

void SavegameItem::GetSavePath(String& out) const
{
    HV_ASSERT(!m_basePath.IsEmpty());
    out = Path(kSavegameSuffix);
}

bool SavegameItem::ComputeMd5(hv::common::MD5& md5) const
{
    const String path = GetSaveFilePath();
    if (path.IsEmpty() || !md5.ComputeFile(path)) {
        HV_LOG_ERROR << "Failed to read md5 for file " << path;
        return false;
    }
    return true;
}

String SavegameItem::GetMd5Hex() const
{
    hv::common::MD5 md5;
    if (!ComputeMd5(md5))
        return String();
    char hex[hv::common::MD5::kHexDigestSize];
    md5.GetHexDigest(hex);
    return String(hex);
}

String SavegameItem::GetMd5Base64() const
{
    hv::common::MD5 md5;
    if (!ComputeMd5(md5))
        return String();
    uint8_t digest[hv::common::MD5::kDigestSize];
    md5.Final(digest);
    // The 16 digest bytes become 24 characters of Base64; the extra byte is for a closing zero,
    // which length does not count.
    char text[hv::common::Base64::EncodedSize(sizeof(digest)) + 1] = {};
    const size_t length = hv::common::Base64::EncodeBytes(digest, sizeof(digest), text, sizeof(text));
    return String(text, static_cast<int>(length));
}

void SavegameItem::Refresh()
{
    RefreshFiles(true);
}

void SavegameItem::RefreshFiles(bool createMissing)
{
    // Cleared first because ReadMetadata leaves both fields alone when it fails: a missing or
    // short file then reads as timestamp 0, not marked.
    m_timestamp = 0;
    m_uploadMark = false;
    m_hasSave = File::Exists(Path(kSavegameSuffix));
    m_hasMetadata = File::Exists(Path(kSavegameMetadataSuffix));
    // A save with its metadata is live, whatever deletion form lies beside it.
    m_deleted = !(m_hasSave && m_hasMetadata) && File::Exists(Path(kSavegameDeletedSuffix));
    // A save without metadata that has a deletion form beside it does not come here, since it
    // counts as deleted.
    if (!m_deleted && m_hasSave && !m_hasMetadata) {
        if (!createMissing) {
            // The metadata could not be made: a live slot without it, not
            // marked, rather than another attempt without end.
            return;
        }
        HV_LOG_DEBUG << "Save " << m_productId << "," << m_savegameId << " is missing metadata, creating new meta";
        // MarkForUpload ends in RefreshFiles(false), which sets all flags anew. Hence the return,
        // and hence no second round when the write fails.
        MarkForUpload(false);
        return;
    }
    if (m_hasMetadata) {
        ReadMetadata(Path(kSavegameMetadataSuffix));
        ReadExtendedMetadata(Path(kSavegameExtendedMetaSuffix));
    } else if (m_deleted) {
        ReadMetadata(Path(kSavegameMetadataDeletedSuffix));
        ReadExtendedMetadata(Path(kSavegameExtendedMetaDeletedSuffix));
    }
}

// The fields change only after all nine bytes were read, so a short file does not leave a
// half-read timestamp.
bool SavegameItem::ReadMetadata(const String& path)
{
    std::FILE* file = File::Open(path, File::kRead | File::kBinary);
    if (file == nullptr)
        return false;
    unsigned char bytes[kMetadataSize];
    const bool read = ReadExactly(file, bytes, sizeof(bytes));
    std::fclose(file);
    if (!read)
        return false;
    uint64_t timestamp = 0;
    // From the highest byte down, each step shifting the earlier ones up, so bytes[0] ends as the
    // lowest, the way MetadataBytes stores it.
    for (int i = 7; i >= 0; --i)
        timestamp = timestamp << 8 | bytes[i];
    m_timestamp = timestamp;
    m_uploadMark = bytes[8] != 0;
    return true;
}

// The text is emptied first, so every failure below leaves the slot without extended metadata
// rather than with the old one.
void SavegameItem::ReadExtendedMetadata(const String& path)
{
    m_extendedMetadata = String();
    std::FILE* file = File::Open(path, File::kRead | File::kBinary);
    if (file == nullptr)
        return;
    unsigned char lengthBytes[4];
    uint32_t length = 0;
    std::string text;
    bool ok = ReadExactly(file, lengthBytes, sizeof(lengthBytes));
    if (ok) {
        length = static_cast<uint32_t>(lengthBytes[0]) | static_cast<uint32_t>(lengthBytes[1]) << 8 |
                 static_cast<uint32_t>(lengthBytes[2]) << 16 | static_cast<uint32_t>(lengthBytes[3]) << 24;
        // Checked before the text is sized, so a damaged length cannot ask for a large block.
        ok = length <= kMaxExtendedMetadataLength;
    }
    if (ok) {
        text.resize(length);
        ok = ReadExactly(file, text.data(), length);
    }
    std::fclose(file);
    if (!ok) {
        HV_LOG_ERROR << "Error while reading extended metadata file '" << path << "'";
        return;
    }
    const size_t end = text.find('\0');
    if (end != std::string::npos)
        text.resize(end);
    m_extendedMetadata = String(text);
}

// The fields in memory are already new when this runs. After a failed write they differ from the
// disk until the next refresh, which is why MarkForUpload refreshes in either case.
bool SavegameItem::WriteMetadata()
{
    const String path = Path(kSavegameMetadataSuffix);
    unsigned char bytes[kMetadataSize];
    MetadataBytes(bytes);
    const String temporary = path + savegame_format::kTemporarySuffix;
    m_installedFiles->AddFile(temporary);
    // Never truncated in place: a crash mid-write would leave a file that
    // reads as "not marked for upload".
    return File::WriteReplacing(path, temporary, bytes, sizeof(bytes)) && FinishMetadata(true);
}

void SavegameItem::MetadataBytes(unsigned char (&bytes)[9]) const
{
    for (int i = 0; i < 8; ++i)
        bytes[i] = static_cast<unsigned char>(m_timestamp >> (8 * i));
    bytes[8] = m_uploadMark ? 1 : 0;
}

// Second half of a metadata write. If the file did not get in place, its temporary file goes and
// the old metadata stays valid. If it did, the extended metadata follows: written when there is
// text, deleted when blank. A failure there is logged and does not change the result.
bool SavegameItem::FinishMetadata(bool placed)
{
    const String path = Path(kSavegameMetadataSuffix);
    if (!placed) {
        File::Delete(path + savegame_format::kTemporarySuffix);
        return false;
    }
    m_installedFiles->AddFile(path);
    if (m_extendedMetadata.IsWhiteSpace())
        DeleteExtendedMetadataFiles();
    else
        WriteExtendedMetadata();
    m_hasMetadata = true;
    return true;
}

std::string SavegameItem::ExtendedMetadataBytes() const
{
    const std::string_view text = m_extendedMetadata.Utf8View();
    std::string bytes(4, '\0');
    // Length first, low byte first: an MD5 in hex gives 20 00 00 00 and then its 32 digits, 36
    // bytes in all.
    for (int i = 0; i < 4; ++i)
        bytes[static_cast<size_t>(i)] = static_cast<char>(static_cast<uint32_t>(text.size()) >> (8 * i));
    bytes.append(text);
    return bytes;
}

bool SavegameItem::WriteExtendedMetadata()
{
    HV_ASSERT(!m_extendedMetadata.IsEmpty());
    const String path = Path(kSavegameExtendedMetaSuffix);
    m_installedFiles->AddFile(path);
    const std::string bytes = ExtendedMetadataBytes();
    const String temporary = path + savegame_format::kTemporarySuffix;
    m_installedFiles->AddFile(temporary);
    if (!File::WriteReplacing(path, temporary, bytes.data(), bytes.size())) {
        HV_LOG_ERROR << "Failed while writing to exteded metadata file " << path << "'";
        return false;
    }
    return true;
}

// The deletion form goes too, as the refresh of a deleted slot would otherwise read a text that no
// longer applies.
void SavegameItem::DeleteExtendedMetadataFiles()
{
    File::Delete(Path(kSavegameExtendedMetaSuffix));
    File::Delete(Path(kSavegameExtendedMetaDeletedSuffix));
}

// The extended metadata stays as it is. A save changed after an upload that no listing has
// confirmed thus keeps the MD5 of that upload, by which the synchronizer recognises the online
// version as its own.
void SavegameItem::MarkForUpload(bool clearTimestamp)
{
    if (clearTimestamp)
        m_timestamp = 0;
    m_uploadMark = true;
    const bool written = WriteMetadata();
    // The deletion forms go only once the live metadata is there: a failed
    // write leaves a removed slot removed.
    if (written) {
        File::Delete(Path(kSavegameMetadataDeletedSuffix));
        File::Delete(Path(kSavegameDeletedSuffix));
    }
    RefreshFiles(false);
}

// The upload mark stays on and the timestamp is 0, because the time the storage gave the new
// version is not known yet. Once a listing shows the MD5 noted here, MarkInSync clears the mark
// and records that time.
bool SavegameItem::MarkUploaded()
{
    m_timestamp = 0;
    m_uploadMark = true;
    m_extendedMetadata = GetMd5Hex();
    return WriteMetadata();
}

bool SavegameItem::MarkInSync(uint64_t timestamp)
{
    m_timestamp = timestamp;
    m_uploadMark = false;
    m_extendedMetadata = String();
    return WriteMetadata();
}

// The fields change at once although the metadata file is not in place yet. The item has to live
// until the commit, since FinishMetadata decides by its extended metadata.
bool SavegameItem::MarkInSync(uint64_t timestamp, hv::common::CommitBatch& batch)
{
    m_timestamp = timestamp;
    m_uploadMark = false;
    m_extendedMetadata = String();
    return AddMetadataTo(batch);
}

bool SavegameItem::AddMetadataTo(hv::common::CommitBatch& batch)
{
    const String path = Path(kSavegameMetadataSuffix);
    unsigned char bytes[kMetadataSize];
    MetadataBytes(bytes);
    const String temporary = path + savegame_format::kTemporarySuffix;
    m_installedFiles->AddFile(temporary);
    // Nothing enters the batch when the temporary file fails, so a true result stands for exactly
    // one entry. Callers match commit results to slots by that count.
    if (!File::WriteTemporary(temporary, bytes, sizeof(bytes)))
        return false;
    batch.Add(temporary, path);
    return true;
}

bool SavegameItem::MarkUploaded(hv::common::CommitBatch& batch)
{
    m_timestamp = 0;
    m_uploadMark = true;
    m_extendedMetadata = GetMd5Hex();
    if (!AddMetadataTo(batch))
        return false;
    if (m_extendedMetadata.IsWhiteSpace())
        return true;
    const String path = Path(kSavegameExtendedMetaSuffix);
    const std::string bytes = ExtendedMetadataBytes();
    const String temporary = path + savegame_format::kTemporarySuffix;
    m_installedFiles->AddFile(temporary);
    // A failure here does not fail the method: the batch then holds the metadata alone, and
    // FinishUploaded, told that the second file is not in place, logs it.
    if (File::WriteTemporary(temporary, bytes.data(), bytes.size()))
        batch.Add(temporary, path);
    return true;
}

bool SavegameItem::FinishUploaded(bool placed, bool extendedPlaced)
{
    const String extended = Path(kSavegameExtendedMetaSuffix);
    if (!placed) {
        File::Delete(Path(kSavegameMetadataSuffix) + savegame_format::kTemporarySuffix);
        File::Delete(extended + savegame_format::kTemporarySuffix);
        return false;
    }
    m_installedFiles->AddFile(Path(kSavegameMetadataSuffix));
    m_hasMetadata = true;
    // Blank means that GetMd5Hex could not read the save after the upload; an older MD5 must not
    // stay behind in its place.
    if (m_extendedMetadata.IsWhiteSpace()) {
        DeleteExtendedMetadataFiles();
    } else if (extendedPlaced) {
        m_installedFiles->AddFile(extended);
    } else {
        HV_LOG_ERROR << "Failed while writing to exteded metadata file " << extended << "'";
        File::Delete(extended + savegame_format::kTemporarySuffix);
    }
    return true;
}

void SavegameItem::MarkDeleted()
{
    if (m_deleted)
        return;
    // Each rename replaces its target; a missing source leaves none.
    for (const int live : {2, 0, 4}) {
        // Metadata goes first, then the save, then the extended metadata. If things stop after the
        // first move and no older deletion form exists, the next refresh finds a save without
        // metadata, takes it as live and makes new metadata.
        File::Move(Path(kSuffixes[live]), Path(kSuffixes[live + 1]), true);
        m_installedFiles->AddFile(Path(kSuffixes[live + 1]));
    }
    Refresh();
}

void SavegameItem::MoveFilesTo(const String& newBasePath)
{
    for (const char* suffix : kSuffixes) {
        if (!File::Exists(Path(suffix)))
            continue;
        if (File::Move(Path(suffix), newBasePath + suffix, true))
            m_installedFiles->AddFile(newBasePath + suffix);
    }
    // The base path does not change, so the item now shows what is left at the old place; the new
    // place needs an item of its own.
    Refresh();
}

void SavegameItem::CopyFilesTo(const String& newBasePath)
{
    for (const char* suffix : kSuffixes) {
        if (!File::Exists(Path(suffix)))
            continue;
        const String target = newBasePath + suffix;
        const String temporary = target + savegame_format::kTemporarySuffix;
        m_installedFiles->AddFile(temporary);
        if (File::CopyReplacing(Path(suffix), target, temporary))
            m_installedFiles->AddFile(target);
    }
}

// Rewrites the save in its own slot with a prefix before its name. The data is held in memory
// meanwhile, as the new file replaces the one it came from.
void SavegameItem::MarkRestored()
{
    SharedPtr<SavegameDataReader> reader;
    if (!OpenReader(reader))
        return;
    std::vector<uint8_t> data(reader->GetSize());
    uint32_t read = 0;
    if (data.empty() || !reader->Read(data.data(), 0, static_cast<uint32_t>(data.size()), read) ||
        read != data.size()) {
        HV_LOG_ERROR << "Failed to read data from save when reslotting. product, save: " << m_productId << ", "
                     << m_savegameId;
        return;
    }
    String name;
    reader->GetName(name);
    // Dropping the last reference closes the file. Windows may refuse to replace a save that is
    // still open.
    reader = SharedPtr<SavegameDataReader>();
    SharedPtr<SavegameDataWriter> writer;
    if (!OpenWriter(writer)) {
        HV_LOG_ERROR << "Failed to read data from save when reslotting. product, save: " << m_productId << ", "
                     << m_savegameId;
        return;
    }
    writer->SetName(String(kRestoredSavegamePrefix) + name);
    uint32_t written = 0;
    // After a failed write the writer's destructor deletes the temporary file, and the save stays
    // as it was.
    if (writer->Write(data.data(), static_cast<uint32_t>(data.size()), written))
        writer->Close(true);
    else
        HV_LOG_ERROR << "Failed to write data to reslotted save" << m_productId << ", " << m_savegameId;
}

bool SavegameItem::OpenWriter(SharedPtr<SavegameDataWriter>& out)
{
    String path;
    GetSavePath(path);
    SharedPtr<SavegameDataWriter> writer(new SavegameDataWriter(m_installedFiles, path));
    if (writer->IsClosed()) {
        HV_LOG_ERROR << "Failed to open save for writing " << m_productId << ", " << m_savegameId;
        return false;
    }
    out = writer;
    // The timestamp is kept, so a later sync can tell whether the online version has moved since
    // the last match. In a new slot the metadata is thus there before the save file.
    MarkForUpload(false);
    return true;
}

bool SavegameItem::OpenReader(SharedPtr<SavegameDataReader>& out)
{
    String path;
    GetSavePath(path);
    SharedPtr<SavegameDataReader> reader(new SavegameDataReader(path));
    if (reader->IsClosed())
        return false;
    out = reader;
    return true;
}

} // namespace launcher::controllers
