#include "launcher/controllers/LocalSavegameStore.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <unordered_set>

#include "hv/common/Base64.h"
#include "hv/common/Logger.h"
#include "launcher/controllers/Constants.h"
#include "launcher/controllers/InstalledFiles.h"
#include "launcher/controllers/Session.h"

namespace launcher::controllers {

using hv::common::ScopedLock;
using hv::common::SharedPtr;
using hv::common::String;
namespace fs = std::filesystem;

namespace {

// The save file: uint32 header length (the bytes after this field), uint32
// reserved 0, a UTF-16LE name field, then the game's bytes. Only the short
// form is written; both are read.
constexpr uint32_t kShortHeaderLength = 516;
constexpr uint32_t kLongHeaderLength = 1028;
constexpr size_t kShortDataOffset = 8 + kShortHeaderLength - 4;
// A written name leaves room for its closing zero unit.
constexpr size_t kMaxWrittenNameUnits = 255;

constexpr size_t kMetadataSize = 9;
constexpr uint32_t kMaxExtendedMetadataLength = 32;

constexpr const char* kTemporarySuffix = ".save.tmp";

// Every file of a slot, in the order in which the store takes them all.
enum SlotFile { kSave, kSaveDeleted, kMetadata, kMetadataDeleted, kExtendedMeta, kExtendedMetaDeleted, kSlotFileCount };
constexpr const char* kSlotSuffixes[kSlotFileCount] = {
    kSavegameSuffix,          kSavegameDeletedSuffix,      kSavegameMetadataSuffix,
    kSavegameMetadataDeletedSuffix, kSavegameExtendedMetaSuffix, kSavegameExtendedMetaDeletedSuffix,
};

uint32_t LoadU32(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

void StoreU32(unsigned char* p, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(value >> (8 * i));
}

struct SaveHeader {
    String name;
    uint32_t dataOffset = 0;
};

// False for a header length other than the two forms, a reserved word other
// than 0, or a file too short for its header.
bool ReadSaveHeader(std::istream& in, SaveHeader& header)
{
    unsigned char fixed[8];
    if (!in.read(reinterpret_cast<char*>(fixed), sizeof(fixed)))
        return false;
    const uint32_t length = LoadU32(fixed);
    if ((length != kShortHeaderLength && length != kLongHeaderLength) || LoadU32(fixed + 4) != 0)
        return false;
    const size_t fieldBytes = length - 4;
    std::vector<unsigned char> field(fieldBytes);
    if (!in.read(reinterpret_cast<char*>(field.data()), static_cast<std::streamsize>(fieldBytes)))
        return false;
    std::vector<char16_t> units(fieldBytes / 2);
    for (size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<char16_t>(field[2 * i] | field[2 * i + 1] << 8);
    // A full field still ends: its last unit (two in the long form) is zero.
    units.back() = 0;
    if (length == kLongHeaderLength)
        units[units.size() - 2] = 0;
    // An unpaired surrogate leaves the name empty.
    header.name.FromUtf16(units.data());
    header.dataOffset = static_cast<uint32_t>(8 + fieldBytes);
    return true;
}

std::string ShortSaveHeader(const String& name)
{
    std::string bytes(kShortDataOffset, '\0');
    auto* p = reinterpret_cast<unsigned char*>(bytes.data());
    StoreU32(p, kShortHeaderLength);
    const std::u16string units = name.ToUtf16();
    const size_t count = std::min(units.size(), kMaxWrittenNameUnits);
    for (size_t i = 0; i < count; ++i) {
        p[8 + 2 * i] = static_cast<unsigned char>(units[i]);
        p[9 + 2 * i] = static_cast<unsigned char>(units[i] >> 8);
    }
    return bytes;
}

struct Metadata {
    // 100-ns intervals since 1601; 0 while the online version is unconfirmed.
    uint64_t timestamp = 0;
    bool uploadMark = false;
};

// A file that cannot be read whole leaves both values at 0.
Metadata ReadMetadata(const std::string& path)
{
    unsigned char bytes[kMetadataSize];
    std::ifstream file(path, std::ios::binary);
    if (!file.read(reinterpret_cast<char*>(bytes), sizeof(bytes)))
        return Metadata();
    Metadata metadata;
    metadata.timestamp = LoadU32(bytes) | static_cast<uint64_t>(LoadU32(bytes + 4)) << 32;
    metadata.uploadMark = bytes[8] != 0;
    return metadata;
}

bool WriteMetadata(const std::string& path, const Metadata& metadata)
{
    unsigned char bytes[kMetadataSize];
    StoreU32(bytes, static_cast<uint32_t>(metadata.timestamp));
    StoreU32(bytes + 4, static_cast<uint32_t>(metadata.timestamp >> 32));
    bytes[8] = metadata.uploadMark ? 1 : 0;
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    return file.write(reinterpret_cast<const char*>(bytes), sizeof(bytes)) && file.flush();
}

// uint32 length, then that much UTF-8 text; a length of 0 or above 32 reads
// as no value, and the text stops at its first zero byte.
std::string ReadExtendedMetadata(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    unsigned char lengthBytes[4];
    if (!file.read(reinterpret_cast<char*>(lengthBytes), sizeof(lengthBytes)))
        return std::string();
    const uint32_t length = LoadU32(lengthBytes);
    std::string text(std::min(length, kMaxExtendedMetadataLength), '\0');
    if (length == 0 || length > kMaxExtendedMetadataLength || !file.read(text.data(), length)) {
        HV_LOG_ERROR << "Error while reading extended metadata file '" << String(path) << "'";
        return std::string();
    }
    text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));
    return text;
}

bool WriteExtendedMetadata(const std::string& path, const std::string& text)
{
    unsigned char lengthBytes[4];
    StoreU32(lengthBytes, static_cast<uint32_t>(text.size()));
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    return file.write(reinterpret_cast<const char*>(lengthBytes), sizeof(lengthBytes)) &&
           file.write(text.data(), static_cast<std::streamsize>(text.size())) && file.flush();
}

// A slot as its files show it.
struct SlotState {
    bool hasSave = false;
    bool hasMetadata = false;
    bool deleted = false;
    Metadata metadata;
    std::string extendedMetadata;
};

SlotState ReadSlotState(const std::string& base)
{
    bool present[kSlotFileCount];
    for (int i = 0; i < kSlotFileCount; ++i) {
        std::error_code error;
        present[i] = fs::exists(base + kSlotSuffixes[i], error);
    }
    SlotState state;
    state.hasSave = present[kSave];
    state.hasMetadata = present[kMetadata];
    // A save with its metadata is live, whatever deletion form lies beside it.
    state.deleted = !(state.hasSave && state.hasMetadata) && present[kSaveDeleted];
    if (state.hasMetadata) {
        state.metadata = ReadMetadata(base + kSavegameMetadataSuffix);
        state.extendedMetadata = ReadExtendedMetadata(base + kSavegameExtendedMetaSuffix);
    } else if (state.deleted) {
        state.metadata = ReadMetadata(base + kSavegameMetadataDeletedSuffix);
        state.extendedMetadata = ReadExtendedMetadata(base + kSavegameExtendedMetaDeletedSuffix);
    }
    return state;
}

// Decimal digits with white space around them; 0 for anything else and for
// a value that needs more than 32 bits.
uint32_t DecimalOrZero(const std::string& text)
{
    const auto isSpace = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    size_t begin = 0, end = text.size();
    while (begin < end && isSpace(text[begin]))
        ++begin;
    while (end > begin && isSpace(text[end - 1]))
        --end;
    if (begin == end)
        return 0;
    uint64_t value = 0;
    for (size_t i = begin; i < end; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return 0;
        value = value * 10 + static_cast<uint64_t>(text[i] - '0');
        if (value > UINT32_MAX)
            return 0;
    }
    return static_cast<uint32_t>(value);
}

// Every file of a slot has "save" as the second part of its name (the
// ".deleted" forms too), so any one of them names the slot.
uint32_t SlotIdOf(const std::string& fileName)
{
    const size_t firstDot = fileName.find('.');
    if (firstDot == std::string::npos)
        return 0;
    const size_t secondDot = fileName.find('.', firstDot + 1);
    const size_t secondLength = secondDot == std::string::npos ? std::string::npos : secondDot - firstDot - 1;
    const std::string second = fileName.substr(firstDot + 1, secondLength);
    if (second != "save" && second != "deleted")
        return 0;
    return DecimalOrZero(fileName.substr(0, firstDot));
}

// The user's folder name: the profile names the user's old savegame folders
// with the Base64 text of the lower-case user name, whose '/' would make a
// folder in a folder; here the URL-safe alphabet keeps it one name, and no
// Base64 text holds a '.' to climb out with.
String UserFolderName(const String& userName)
{
    String name = hv::common::Base64::Encode(userName.ToLower());
    name.ReplaceAll(String("/"), String("_"));
    name.ReplaceAll(String("+"), String("-"));
    return name;
}

// Replaces the target; a missing source leaves no target behind.
void MoveReplacing(const std::string& from, const std::string& to)
{
    std::error_code error;
    fs::remove(to, error);
    if (fs::exists(from, error))
        fs::rename(from, to, error);
    if (error)
        HV_LOG_ERROR << "Could not move " << String(from) << " to " << String(to) << ": " << String(error.message());
}

} // namespace

LocalSavegameStore::LocalSavegameStore(SharedPtr<Session> session, SharedPtr<InstalledFiles> installedFiles,
                                       const String& storageFolder)
    : m_session(std::move(session)), m_installedFiles(std::move(installedFiles)), m_storageFolder(storageFolder)
{
}

String LocalSavegameStore::UserFolder() const
{
    const String user = m_session->GetUserInfo().userName;
    if (m_storageFolder.IsEmpty() || user.IsEmpty() || m_session->GetAuthenticationState() != Session::kLoggedIn)
        return String();
    return m_storageFolder + UserFolderName(user) + "/";
}

String LocalSavegameStore::ProductFolder(uint32_t productId) const
{
    const String root = UserFolder();
    return root.IsEmpty() ? root : root + productId + "/";
}

std::string LocalSavegameStore::SlotBase(uint32_t productId, uint32_t savegameId) const
{
    const String folder = ProductFolder(productId);
    if (folder.IsEmpty())
        return std::string();
    return (folder + savegameId).ToStdString();
}

void LocalSavegameStore::Record(const std::string& path)
{
    m_installedFiles->AddFile(String(path));
}

bool LocalSavegameStore::ListSavegameIds(uint32_t productId, std::vector<uint32_t>& out) const
{
    const String folder = ProductFolder(productId);
    if (folder.IsEmpty())
        return false;
    std::error_code error;
    fs::directory_iterator it(folder.ToStdString(), error);
    if (error)
        return false;
    std::unordered_set<uint32_t> seen;
    for (const fs::directory_entry& entry : it) {
        if (entry.is_directory(error))
            continue;
        const uint32_t id = SlotIdOf(entry.path().filename().string());
        if (id != 0 && seen.insert(id).second)
            out.push_back(id);
    }
    return true;
}

bool LocalSavegameStore::ListSavegames(uint32_t productId, std::vector<SavegameListEntry>& out)
{
    const String folder = ProductFolder(productId);
    if (folder.IsEmpty())
        return false;
    std::vector<uint32_t> ids;
    if (!ListSavegameIds(productId, ids)) {
        // A product that never saved has no folder yet: an empty list.
        std::error_code error;
        return !fs::exists(folder.ToStdString(), error) && !error;
    }
    for (const uint32_t id : ids) {
        const std::string base = (folder + id).ToStdString();
        // A removed slot has no save file to read.
        if (!ReadSlotState(base).hasSave)
            continue;
        const std::string path = base + kSavegameSuffix;
        std::ifstream file(path, std::ios::binary);
        SaveHeader header;
        if (!ReadSaveHeader(file, header)) {
            HV_LOG_ERROR << "Failed to read header for save " << String(path);
            continue;
        }
        std::error_code error;
        const uintmax_t size = fs::file_size(path, error);
        if (error || size < header.dataOffset || size - header.dataOffset > UINT32_MAX)
            continue;
        SavegameListEntry item;
        item.savegameId = id;
        item.size = static_cast<uint32_t>(size - header.dataOffset);
        item.name = header.name;
        out.push_back(item);
    }
    return true;
}

SavegameStore::StorageResult LocalSavegameStore::FreeSlot(uint32_t productId, uint32_t savegameId,
                                                          std::string& base) const
{
    base = SlotBase(productId, savegameId);
    if (base.empty())
        return kFailed;
    return m_open.count({productId, savegameId}) != 0 ? kLocked : kDone;
}

bool LocalSavegameStore::MarkForUpload(const std::string& base)
{
    const SlotState state = ReadSlotState(base);
    const std::string metadataPath = base + kSavegameMetadataSuffix;
    Metadata metadata = state.metadata;
    metadata.uploadMark = true;
    const bool written = WriteMetadata(metadataPath, metadata);
    Record(metadataPath);
    std::error_code error;
    if (String(state.extendedMetadata).IsWhiteSpace()) {
        fs::remove(base + kSavegameExtendedMetaSuffix, error);
        fs::remove(base + kSavegameExtendedMetaDeletedSuffix, error);
    } else {
        Record(base + kSavegameExtendedMetaSuffix);
        WriteExtendedMetadata(base + kSavegameExtendedMetaSuffix, state.extendedMetadata);
    }
    fs::remove(base + kSavegameMetadataDeletedSuffix, error);
    fs::remove(base + kSavegameDeletedSuffix, error);
    return written;
}

SavegameStore::StorageResult LocalSavegameStore::OpenSavegame(uint32_t productId, uint32_t savegameId,
                                                              bool forWriting)
{
    ScopedLock lock(&m_lock);
    std::string base;
    const StorageResult free = FreeSlot(productId, savegameId, base);
    if (free != kDone)
        return free;
    std::error_code error;
    if (!forWriting) {
        const SlotState state = ReadSlotState(base);
        if (!state.hasSave || state.deleted)
            return kNotFound;
        std::ifstream file(base + kSavegameSuffix, std::ios::binary);
        SaveHeader header;
        if (!ReadSaveHeader(file, header)) {
            HV_LOG_ERROR << "Failed to read header for save " << String(base + kSavegameSuffix);
            return kFailed;
        }
    } else {
        fs::create_directories(ProductFolder(productId).ToStdString(), error);
        const std::string temporary = base + kTemporarySuffix;
        Record(temporary);
        const std::string header = ShortSaveHeader(String());
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        if (!file.write(header.data(), static_cast<std::streamsize>(header.size())) || !file.flush()) {
            HV_LOG_ERROR << "Failed to open save for writing " << productId << ", " << savegameId;
            file.close();
            fs::remove(temporary, error);
            return kFailed;
        }
        // Marked as soon as the game starts writing: a write that is never
        // kept still makes the synchronisation look at the slot.
        if (!MarkForUpload(base))
            HV_LOG_ERROR << "Could not mark save " << productId << ", " << savegameId << " for upload";
    }
    m_open[{productId, savegameId}] = OpenSlot{forWriting ? 1 : 0, base};
    return kDone;
}

std::string LocalSavegameStore::OpenBase(uint32_t productId, uint32_t savegameId, int mode)
{
    ScopedLock lock(&m_lock);
    const auto it = m_open.find({productId, savegameId});
    return it != m_open.end() && it->second.mode == mode ? it->second.base : std::string();
}

bool LocalSavegameStore::IsOpen(uint32_t productId, uint32_t savegameId, int& mode)
{
    ScopedLock lock(&m_lock);
    const auto it = m_open.find({productId, savegameId});
    if (it == m_open.end())
        return false;
    mode = it->second.mode;
    return true;
}

bool LocalSavegameStore::Read(uint32_t productId, uint32_t savegameId, uint32_t offset, uint32_t size,
                              std::string& out)
{
    const std::string base = OpenBase(productId, savegameId, 0);
    if (base.empty())
        return false;
    const std::string path = base + kSavegameSuffix;
    std::ifstream file(path, std::ios::binary);
    SaveHeader header;
    if (!ReadSaveHeader(file, header))
        return false;
    std::error_code error;
    const uintmax_t fileSize = fs::file_size(path, error);
    // The file may have shrunk since its header was read.
    if (error || fileSize < header.dataOffset)
        return false;
    const uint64_t dataSize = fileSize - header.dataOffset;
    if (offset > dataSize)
        return false;
    // The game's size is a wish: never more than the file holds or one
    // read's limit.
    const uint64_t count = std::min<uint64_t>({size, dataSize - offset, kMaxReadSize});
    out.resize(static_cast<size_t>(count));
    file.seekg(static_cast<std::streamoff>(header.dataOffset + static_cast<uint64_t>(offset)));
    return static_cast<bool>(file.read(out.data(), static_cast<std::streamsize>(count)));
}

bool LocalSavegameStore::Write(uint32_t productId, uint32_t savegameId, const std::string& data)
{
    const std::string base = OpenBase(productId, savegameId, 1);
    if (base.empty())
        return false;
    std::ofstream file(base + kTemporarySuffix, std::ios::binary | std::ios::app);
    return file && file.write(data.data(), static_cast<std::streamsize>(data.size())) && file.flush();
}

void LocalSavegameStore::CloseReader(uint32_t productId, uint32_t savegameId)
{
    ScopedLock lock(&m_lock);
    const auto it = m_open.find({productId, savegameId});
    if (it != m_open.end() && it->second.mode == 0)
        m_open.erase(it);
}

void LocalSavegameStore::CloseWriter(uint32_t productId, uint32_t savegameId, const String& name, bool persist)
{
    ScopedLock lock(&m_lock);
    const auto it = m_open.find({productId, savegameId});
    if (it == m_open.end() || it->second.mode != 1)
        return;
    const std::string base = it->second.base;
    m_open.erase(it);
    const std::string temporary = base + kTemporarySuffix;
    const std::string target = base + kSavegameSuffix;
    std::error_code error;
    if (persist) {
        // The name goes into the header the writer left empty, in place.
        const std::string header = ShortSaveHeader(name);
        std::fstream file(temporary, std::ios::binary | std::ios::in | std::ios::out);
        const bool named = file && file.write(header.data(), static_cast<std::streamsize>(header.size())) &&
                           file.flush();
        file.close();
        if (named)
            fs::rename(temporary, target, error);
        if (!named || error)
            HV_LOG_ERROR << "Failed to persist savegame " << String(temporary) << " to " << String(target);
        else
            Record(target);
    }
    fs::remove(temporary, error);
}

SavegameStore::StorageResult LocalSavegameStore::RemoveSavegame(uint32_t productId, uint32_t savegameId)
{
    ScopedLock lock(&m_lock);
    std::string base;
    const StorageResult free = FreeSlot(productId, savegameId, base);
    if (free != kDone)
        return free;
    const SlotState state = ReadSlotState(base);
    if (!state.hasSave || state.deleted)
        return kNotFound;
    // The files stay as their deletion forms until the synchronisation has
    // carried the removal online.
    const SlotFile live[] = {kMetadata, kSave, kExtendedMeta};
    for (const SlotFile file : live) {
        MoveReplacing(base + kSlotSuffixes[file], base + kSlotSuffixes[file + 1]);
        Record(base + kSlotSuffixes[file + 1]);
    }
    return ReadSlotState(base).deleted ? kDone : kFailed;
}

} // namespace launcher::controllers
