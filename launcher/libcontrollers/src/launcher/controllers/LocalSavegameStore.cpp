#include "launcher/controllers/LocalSavegameStore.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "hv/common/Hex.h"
#include "hv/common/Logger.h"
#include "launcher/controllers/Constants.h"
#include "launcher/controllers/Session.h"

namespace launcher::controllers {

using hv::common::ScopedLock;
using hv::common::SharedPtr;
using hv::common::String;
namespace fs = std::filesystem;

namespace {

constexpr const char* kPartialSuffix = ".save.partial";

// The savegame id of "<id>.save", false for any other name.
bool SavegameIdOf(const std::string& fileName, uint32_t& id)
{
    const std::string suffix = kSavegameSuffix;
    if (fileName.size() <= suffix.size() || fileName.size() > suffix.size() + 10 ||
        fileName.compare(fileName.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    uint64_t value = 0;
    for (size_t i = 0; i < fileName.size() - suffix.size(); ++i) {
        const char c = fileName[i];
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    if (value > UINT32_MAX)
        return false;
    id = static_cast<uint32_t>(value);
    return true;
}

std::string FirstLine(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::string line;
    std::getline(file, line);
    return line;
}

} // namespace

LocalSavegameStore::LocalSavegameStore(SharedPtr<Session> session, const String& rootFolder)
    : m_session(std::move(session)), m_root(rootFolder)
{
}

String LocalSavegameStore::ProductFolder(uint32_t productId) const
{
    const String user = m_session->GetUserInfo().userName.ToLower();
    if (m_root.IsEmpty() || user.IsEmpty() || m_session->GetAuthenticationState() != Session::kLoggedIn)
        return String();
    const std::string_view name = user.Utf8View();
    return m_root + String(hv::common::ToHex(name.data(), name.size())) + "/" + productId + "/";
}

std::string LocalSavegameStore::SavegamePath(uint32_t productId, uint32_t savegameId, const char* suffix) const
{
    const String folder = ProductFolder(productId);
    if (folder.IsEmpty())
        return std::string();
    return folder.ToStdString() + std::to_string(savegameId) + suffix;
}

bool LocalSavegameStore::ListSavegames(uint32_t productId, std::vector<SavegameListEntry>& out)
{
    const String folder = ProductFolder(productId);
    if (folder.IsEmpty())
        return false;
    std::error_code error;
    fs::directory_iterator it(folder.ToStdString(), error);
    // A product that never saved has no folder yet: an empty list.
    if (error)
        return error == std::errc::no_such_file_or_directory;
    for (const fs::directory_entry& entry : it) {
        uint32_t id = 0;
        if (!entry.is_regular_file(error) || !SavegameIdOf(entry.path().filename().string(), id))
            continue;
        const uintmax_t size = entry.file_size(error);
        if (error || size > UINT32_MAX)
            continue;
        SavegameListEntry item;
        item.savegameId = id;
        item.size = static_cast<uint32_t>(size);
        item.name = String(FirstLine(entry.path().string() + ".metadata"));
        out.push_back(item);
    }
    return true;
}

SavegameStore::StorageResult LocalSavegameStore::FreeSlot(uint32_t productId, uint32_t savegameId,
                                                          std::string& path) const
{
    path = SavegamePath(productId, savegameId, kSavegameSuffix);
    if (path.empty())
        return kFailed;
    return m_open.count({productId, savegameId}) != 0 ? kLocked : kDone;
}

SavegameStore::StorageResult LocalSavegameStore::OpenSavegame(uint32_t productId, uint32_t savegameId,
                                                              bool forWriting)
{
    ScopedLock lock(&m_lock);
    std::string path;
    const StorageResult free = FreeSlot(productId, savegameId, path);
    if (free != kDone)
        return free;
    std::error_code error;
    if (!forWriting) {
        if (!fs::is_regular_file(path, error))
            return kNotFound;
    } else {
        fs::create_directories(fs::path(path).parent_path(), error);
        std::ofstream partial(SavegamePath(productId, savegameId, kPartialSuffix), std::ios::binary | std::ios::trunc);
        if (!partial)
            return kFailed;
    }
    m_open[{productId, savegameId}] = forWriting ? 1 : 0;
    return kDone;
}

bool LocalSavegameStore::IsOpen(uint32_t productId, uint32_t savegameId, int& mode)
{
    ScopedLock lock(&m_lock);
    const auto it = m_open.find({productId, savegameId});
    if (it == m_open.end())
        return false;
    mode = it->second;
    return true;
}

bool LocalSavegameStore::Read(uint32_t productId, uint32_t savegameId, uint32_t offset, uint32_t size,
                              std::string& out)
{
    std::ifstream file(SavegamePath(productId, savegameId, kSavegameSuffix), std::ios::binary);
    if (!file)
        return false;
    file.seekg(0, std::ios::end);
    const uint64_t length = static_cast<uint64_t>(file.tellg());
    if (offset > length)
        return false;
    // The game's size is a wish: never more than the file holds or one
    // read's limit.
    const uint64_t count = std::min<uint64_t>({size, length - offset, kMaxReadSize});
    out.resize(static_cast<size_t>(count));
    file.seekg(static_cast<std::streamoff>(offset));
    return static_cast<bool>(file.read(out.data(), static_cast<std::streamsize>(count)));
}

bool LocalSavegameStore::Write(uint32_t productId, uint32_t savegameId, const std::string& data)
{
    std::ofstream file(SavegamePath(productId, savegameId, kPartialSuffix), std::ios::binary | std::ios::app);
    return file && file.write(data.data(), static_cast<std::streamsize>(data.size())) && file.flush();
}

void LocalSavegameStore::CloseReader(uint32_t productId, uint32_t savegameId)
{
    ScopedLock lock(&m_lock);
    const auto it = m_open.find({productId, savegameId});
    if (it != m_open.end() && it->second == 0)
        m_open.erase(it);
}

void LocalSavegameStore::CloseWriter(uint32_t productId, uint32_t savegameId, const String& name, bool persist)
{
    ScopedLock lock(&m_lock);
    const auto it = m_open.find({productId, savegameId});
    if (it == m_open.end() || it->second != 1)
        return;
    m_open.erase(it);
    const std::string partial = SavegamePath(productId, savegameId, kPartialSuffix);
    const std::string target = SavegamePath(productId, savegameId, kSavegameSuffix);
    std::error_code error;
    if (!persist) {
        fs::remove(partial, error);
        return;
    }
    // The name first, so that a savegame never stands without its own.
    const std::string metadata = SavegamePath(productId, savegameId, kSavegameMetadataSuffix);
    {
        std::ofstream file(metadata + ".tmp", std::ios::binary | std::ios::trunc);
        file << name.ToStdString() << '\n';
    }
    fs::rename(metadata + ".tmp", metadata, error);
    fs::rename(partial, target, error);
    if (error)
        HV_LOG_ERROR << "Could not keep savegame " << savegameId << ": " << String(error.message());
}

SavegameStore::StorageResult LocalSavegameStore::RemoveSavegame(uint32_t productId, uint32_t savegameId)
{
    ScopedLock lock(&m_lock);
    std::string path;
    const StorageResult free = FreeSlot(productId, savegameId, path);
    if (free != kDone)
        return free;
    std::error_code error;
    if (!fs::remove(path, error))
        return error ? kFailed : kNotFound;
    fs::remove(SavegamePath(productId, savegameId, kSavegameMetadataSuffix), error);
    return kDone;
}

} // namespace launcher::controllers
