/*
 * Turns savegame, document and cloud requests into paths, archive documents and queued disk
 * writes. Savegame names, and document paths not marked raw, must pass IsSafeName before
 * KindFolder and PrefixProfileFolder place them under the documents root. A world save is built in
 * memory, handed to the SavegameThread and then, when the cloud is ready, packed into a slot as
 * well; a load from disk tries the profile folder and then the data folder. Saves, loads, opens
 * and closes leave their result in m_lastResult. Documents find the thread and the data folder
 * through GetDocumentServices, which the constructor fills.
 */
#include "modules/io/FileService.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "modules/cloud/CloudSaveSlots.h"
#include "modules/io/BinaryArchive.h"
#include "modules/io/SavegameThread.h"
#include "modules/io/XmlArchive.h"

namespace TolmIO {

namespace fs = std::filesystem;

com::ClassRecord TolmIOUtilsImplementation::s_record = {"TolmIO::TolmIOUtilsImplementation", nullptr,
                                                       sizeof(TolmIOUtilsImplementation), nullptr, nullptr};

namespace {

// Gives both separators one form, so that IsSafeName splits "a\..\b" into the same parts as
// "a/../b" and finds the "..".
std::string Slashed(std::string path)
{
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

// True for a folder as well as for a file; a savegame path without an extension may name either.
bool Exists(const std::string& path)
{
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0;
}

// Each byte becomes one unit of the same value, with no UTF-8 decoding. A null text gives an empty
// string. The step through unsigned char matters where char is signed: 0xE9 would otherwise widen
// to 0xFFE9 instead of 0x00E9.
std::u16string Widened(const char* text)
{
    std::u16string out;
    for (const char* p = text; p != nullptr && *p != 0; ++p)
        out += static_cast<char16_t>(static_cast<unsigned char>(*p));
    return out;
}

void Refuse(const char* what, const std::string& name)
{
    std::fprintf(stderr, "[Tolm] refused the %s name \"%s\": not a plain name inside the game's folders\n", what,
                 name.c_str());
}

} // namespace

// The cloud object is borrowed and may be null, so each use of it tests the pointer first. The
// thread is made before the body runs, because the body publishes it to the documents.
TolmIOUtilsImplementation::TolmIOUtilsImplementation(const FileServiceFolders& folders, CloudSaveSlots* cloud)
    : m_folders(folders), m_cloud(cloud), m_thread(new SavegameThread(kStagingBytes))
{
    GetDocumentServices().thread = m_thread.get();
    GetDocumentServices().dataFolder = m_folders.dataFolder;
    InstallXmlArchives();
    InitFolders();
}

TolmIOUtilsImplementation::~TolmIOUtilsImplementation()
{
    // The order matters: the kept load document goes while the thread still exists, and the shared
    // pointer is withdrawn before the thread is destroyed, so that no document can pick up a
    // dangling one.
    m_currentLoad.reset();
    // Only this object's own thread is withdrawn; a service made later may have put another one
    // there.
    if (GetDocumentServices().thread == m_thread.get())
        GetDocumentServices().thread = nullptr;
    // Writes what is still queued before it ends.
    m_thread.reset();
    if (s_record.instance == this) {
        s_record.instance = nullptr;
        s_record.interfaceName = nullptr;
    }
}

int32_t TolmIOUtilsImplementation::InitFolders()
{
    // Relative paths with a closing slash: SaveGame and LoadGame put the data folder in front and
    // the bare name right behind.
    m_sandboxFolder = "TolmSave/Sandbox/";
    m_ingameFolder = "TolmSave/Ingame/";
    m_eventsFolder = "TolmSave/EventsSequences/";
    m_rulesFolder = "TolmSave/TolmRulesLibrary/";
    return kOk;
}

// Judges the text alone and never looks at the disk. Subfolders are allowed, and only a whole part
// equal to ".." is refused: "a/../b" fails while "a..b" passes.
bool TolmIOUtilsImplementation::IsSafeName(const std::string& name)
{
    if (name.empty() || name.size() >= kMaxPath)
        return false;
    if (name[0] == '/' || name[0] == '\\' || (name.size() >= 2 && name[1] == ':'))
        return false;
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and every
    // non-ASCII name would be refused as control characters.
    for (const char c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f || c == ':')
            return false;
    const std::string path = Slashed(name);
    size_t start = 0;
    // At the last part find gives npos, which min turns into the length; start then becomes length
    // + 1 and ends the loop.
    while (start <= path.size()) {
        const size_t end = std::min(path.find('/', start), path.size());
        if (path.compare(start, end - start, "..") == 0)
            return false;
        start = end + 1;
    }
    return true;
}

// With documents root "D/", profile "P" and path "ingame/a" the result is "D/TolmSave/P/ingame/a";
// without a profile it is "D/TolmSave/ingame/a". The path itself is not checked here, so a name
// from outside has to pass IsSafeName first.
std::string TolmIOUtilsImplementation::PrefixProfileFolder(const std::string& path)
{
    // Without a profile the save root holds the kinds' folders: a relative
    // name never lands wherever the game happens to run.
    std::string folder = m_folders.documentsRoot + "TolmSave/";
    if (!m_profileName.empty())
        folder += m_profileName + "/";
    // Folders that already exist are no error. A failure to make them is not reported either: the
    // path is returned all the same.
    std::error_code ignored;
    fs::create_directories(folder + "ingame", ignored);
    fs::create_directories(folder + "sandbox", ignored);
    return folder + Slashed(path);
}

// Types 2, 4 and 5 lie directly in the profile folder. Any type not listed, such as 1, counts as
// "ingame".
std::string TolmIOUtilsImplementation::KindFolder(int32_t type) const
{
    switch (type) {
    case 0:
        return "sandbox/";
    case 2:
    case 4:
    case 5:
        return std::string();
    default:
        return "ingame/";
    }
}

// The flag is a latch: SaveGame or MarkBusy sets it, and it falls only when this is called and
// finds the thread idle. While it is down the thread is not asked at all.
bool TolmIOUtilsImplementation::IsBusy()
{
    if (m_busy && !m_thread->IsBusy())
        m_busy = false;
    return m_busy;
}

// Also overwrites m_lastResult, so a result still needed from an earlier call has to be read
// before this.
int32_t TolmIOUtilsImplementation::GetWriteError()
{
    m_lastResult = m_thread->GetLastError();
    return m_lastResult;
}

void TolmIOUtilsImplementation::ClearWriteError() { m_thread->ClearLastError(); }

bool TolmIOUtilsImplementation::RemoveCloudLevel(const char* levelKey)
{
    return m_cloud != nullptr && m_cloud->RemoveWorldSlot(m_cloudName.c_str(), levelKey);
}

bool TolmIOUtilsImplementation::CloudLevelExists(const char* levelKey)
{
    return m_cloud != nullptr && m_cloud->WorldSlotExists(m_cloudName.c_str(), levelKey);
}

bool TolmIOUtilsImplementation::RemoveCloudSlotsNamed(const char16_t* name)
{
    return m_cloud != nullptr && m_cloud->RemoveSlotsNamed(name);
}

// Builds the world in a memory section, queues the local file and then tries the cloud. Type 3
// differs: it writes event sequences under the data folder and has no cloud copy. A null name
// counts as empty and is refused.
int32_t TolmIOUtilsImplementation::SaveGame(const char* name, int32_t type, int32_t wait, int32_t userValue)
{
    const std::string given = name != nullptr ? name : "";
    if (!IsSafeName(given)) {
        Refuse("savegame", given);
        m_lastResult = kNoFileName;
        return m_lastResult;
    }
    m_busy = true;
    SaveDocument document(userValue);
    document.OpenMemorySection();
    int32_t result = kOk;
    if (type == 3) {
        result = document.SaveEventSequences((m_folders.dataFolder + m_eventsFolder + given).c_str());
    } else {
        const std::string path = PrefixProfileFolder(KindFolder(type) + given);
        result = document.SaveGame();
        auto* section = dynamic_cast<BinaryArchiveWriter*>(document.GetCurrentSection());
        if (result == kOk && section != nullptr) {
            // The local copy, written by the thread, so that "wait" waits
            // for it as well.
            std::string extension, folder, base;
            SplitPath(path.c_str(), folder, base, &extension, nullptr, nullptr);
            SavegameWriteRequest request;
            request.content = section->GetContent();
            request.compressed = true;
            // "World" becomes "World.sav", while "World.sav" stays as it is. LoadGame tries the
            // same ending for a name without an extension, so the two have to change together.
            request.path = extension.empty() ? path + ".sav" : path;
            std::error_code ignored;
            // The name may hold subfolders, as in "a/b", which PrefixProfileFolder does not
            // create.
            fs::create_directories(fs::path(request.path).parent_path(), ignored);
            m_thread->Enqueue(std::move(request));
            // An upload that was tried and failed is said so; the local copy
            // stays either way.
            if (m_cloud != nullptr && m_cloud->IsReady() && SaveCloudLevel(&document, given.c_str()) != kOk)
                result = kCannotGrow;
        }
    }
    m_lastResult = result;
    // Calling IsBusy is what lowers m_busy, so the loop ends at the first poll that finds the
    // thread idle.
    if (wait != 0)
        while (IsBusy())
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // The thread's error is taken over only when the save itself went well, so the first cause is
    // kept. Without wait the file may still be unwritten here, and its failure then shows later
    // through GetWriteError.
    if (m_lastResult == kOk && m_thread->GetLastError() != kOk)
        m_lastResult = m_thread->GetLastError();
    return m_lastResult;
}

// Can run in several calls: with finish 0 the document stays in m_currentLoad and the next call
// goes on with it, until a call with finish set drops it.
int32_t TolmIOUtilsImplementation::LoadGame(const char* name, int32_t type, int32_t managerOnly, int32_t finish,
                                            int32_t userValue, int32_t fromCloud)
{
    const std::string given = name != nullptr ? name : "";
    if (!IsSafeName(given)) {
        Refuse("savegame", given);
        m_lastResult = kNoFileName;
        return m_lastResult;
    }
    int32_t result = kOk;
    // A kept document only gets the new user value. The cloud slot is fetched just when a new
    // document is made, since a kept one already holds its data.
    if (m_currentLoad) {
        m_currentLoad->SetUserValue(userValue);
    } else {
        m_currentLoad.reset(new LoadDocument(userValue));
        if (fromCloud != 0)
            result = LoadCloudLevel(m_currentLoad.get(), given.c_str());
    }
    if (result == kOk) {
        std::string path = PrefixProfileFolder(KindFolder(type) + given);
        if (fromCloud == 0) {
            std::string extension, folder, base;
            SplitPath(path.c_str(), folder, base, &extension, nullptr, nullptr);
            // For the name "World" the order is "World" in the profile folder, then "World.sav"
            // there, then "World" in the data folder. The last path is used without a test, so a
            // missing file shows up as the result of the document's LoadGame.
            if (extension.empty() && !Exists(path) && Exists(path + ".sav"))
                path += ".sav";
            else if (!Exists(path))
                path = m_folders.dataFolder + (type == 0 ? m_sandboxFolder : m_ingameFolder) + given;
        }
        result = m_currentLoad->LoadGame(path.c_str(), managerOnly, fromCloud);
    }
    m_lastResult = result;
    if (finish != 0)
        m_currentLoad.reset();
    return m_lastResult;
}

// Appends to the list without clearing it and returns how many entries were added, the proposed
// new name included.
int32_t TolmIOUtilsImplementation::ListSavegames(std::vector<std::string>& list, int32_t type, const char* newName,
                                                 int32_t fileListing)
{
    std::string folder;
    std::string extension = ".sav";
    bool files = fileListing != 0;
    switch (type) {
    case 0:
        folder = "sandbox/";
        break;
    case 1:
        folder = "ingame/";
        break;
    case 3:
        folder = m_eventsFolder;
        files = true;
        extension = ".xml";
        break;
    default:
        folder = m_ingameFolder;
        break;
    }
    const size_t before = list.size();
    const std::string where = PrefixProfileFolder(folder);
    std::error_code error;
    std::vector<std::string> found;
    // With the error code a missing folder yields an empty range instead of an exception, and so
    // no entries.
    for (const fs::directory_entry& entry : fs::directory_iterator(where, error)) {
        const std::string entryName = entry.path().filename().string();
        if (files) {
            if (!entry.is_directory() && entryName.size() >= extension.size() &&
                entryName.compare(entryName.size() - extension.size(), extension.size(), extension) == 0)
                found.push_back(entryName);
        } else if (entry.is_directory() && !entryName.empty() && entryName[0] != '.') {
            found.push_back(entryName);
        }
    }
    // Directory order is unspecified, so the names are sorted; entries that were in the list
    // before keep their place.
    std::sort(found.begin(), found.end());
    list.insert(list.end(), found.begin(), found.end());
    if (newName != nullptr) {
        const std::string suffix = files ? extension : std::string();
        std::string candidate = std::string(newName) + suffix;
        // The whole list is searched, earlier entries included. If "New.sav" and "New0.sav" are
        // taken, n = 0 gives "New0.sav" again and n = 1 gives "New1.sav", which is free.
        for (uint32_t n = 0; std::find(list.begin(), list.end(), candidate) != list.end(); ++n)
            candidate = std::string(newName) + std::to_string(n) + suffix;
        list.push_back(candidate);
    }
    return static_cast<int32_t>(list.size() - before);
}

// A non-zero rawPath takes the path as given, with neither the name check nor the profile folder.
int32_t TolmIOUtilsImplementation::OpenSaveDocument(const char* path, int32_t mode, SaveDocument** out,
                                                    int32_t userValue, int32_t rawPath)
{
    if (out == nullptr) {
        m_lastResult = kNoDocument;
        return m_lastResult;
    }
    const std::string given = path != nullptr ? path : "";
    if (rawPath == 0 && !IsSafeName(given)) {
        Refuse("document", given);
        *out = nullptr;
        m_lastResult = kNoFileName;
        return m_lastResult;
    }
    const std::string full = rawPath != 0 ? given : PrefixProfileFolder(given);
    auto* document = new (std::nothrow) SaveDocument(userValue);
    if (document == nullptr) {
        m_lastResult = kNoMemory;
        return m_lastResult;
    }
    *out = document;
    // The document is handed out even when OpenMain fails, so the caller has to end it with
    // CloseSaveDocument in both cases.
    m_lastResult = document->OpenMain(full.c_str(), mode);
    return m_lastResult;
}

// Unlike OpenSaveDocument, this hands out a document only on success: after a failure the
// unique_ptr frees it and the caller's pointer is null.
int32_t TolmIOUtilsImplementation::OpenLoadDocument(const char* path, int32_t mode, LoadDocument** out,
                                                    int32_t userValue, int32_t option, int32_t rawPath)
{
    if (out == nullptr) {
        m_lastResult = kNoDocument;
        return m_lastResult;
    }
    *out = nullptr;
    const std::string given = path != nullptr ? path : "";
    if (rawPath == 0 && !IsSafeName(given)) {
        Refuse("document", given);
        m_lastResult = kNoFileName;
        return m_lastResult;
    }
    const std::string full = rawPath != 0 ? given : PrefixProfileFolder(given);
    std::unique_ptr<LoadDocument> document(new (std::nothrow) LoadDocument(userValue));
    if (!document) {
        m_lastResult = kNoMemory;
        return m_lastResult;
    }
    m_lastResult = document->OpenMain(full.c_str(), mode, option);
    if (m_lastResult == kOk)
        *out = document.release();
    return m_lastResult;
}

// Saves all sections and then deletes the document, whatever the outcome; the pointer is dead
// afterwards.
int32_t TolmIOUtilsImplementation::CloseSaveDocument(SaveDocument* document)
{
    if (document == nullptr) {
        m_lastResult = kNoDocument;
        return m_lastResult;
    }
    document->SaveAll(1);
    // Has to be read before the delete, because the result lives in the document.
    m_lastResult = document->GetResult();
    delete document;
    return m_lastResult;
}

int32_t TolmIOUtilsImplementation::CloseLoadDocument(LoadDocument* document)
{
    m_lastResult = document == nullptr ? kNoDocument : kOk;
    delete document;
    return m_lastResult;
}

// No cloud, no such slot and a failed read all give the same kReadPastEnd. The size is asked first
// so that the block fits the slot exactly.
int32_t TolmIOUtilsImplementation::LoadCloudLevel(LoadDocument* document, const char* levelKey)
{
    uint32_t size = 0;
    if (m_cloud == nullptr || !m_cloud->GetWorldSlotSize(m_cloudName.c_str(), levelKey, &size))
        return kReadPastEnd;
    std::vector<uint8_t> block(size);
    if (!m_cloud->ReadWorldSlot(m_cloudName.c_str(), levelKey, block.data(), size))
        return kReadPastEnd;
    return document->OpenMemory(block.data(), block.size(), true);
}

// The code tells the stage that failed: kNoDocument for no binary section, kNoMemory for the
// packing, kCannotGrow for the cloud itself. SaveGame folds them all into kCannotGrow.
int32_t TolmIOUtilsImplementation::SaveCloudLevel(SaveDocument* document, const char* levelKey)
{
    auto* section = dynamic_cast<BinaryArchiveWriter*>(document->GetCurrentSection());
    if (section == nullptr)
        return kNoDocument;
    std::vector<uint8_t> packed;
    if (PackCloudLevel(section->GetContent().data(), static_cast<uint32_t>(section->GetContent().size()),
                       kStagingBytes, packed) != kOk)
        return kNoMemory;
    if (m_cloud == nullptr ||
        !m_cloud->WriteWorldSlot(m_cloudName.c_str(), levelKey, packed.data(), static_cast<uint32_t>(packed.size())))
        return kCannotGrow;
    return kOk;
}

// The caller owns the document and can end it with CloseLoadDocument. Null means that the
// allocation failed.
LoadDocument* TolmIOUtilsImplementation::OpenMemoryLoadDocument(const uint8_t* bytes, size_t size, bool compressed)
{
    auto* document = new (std::nothrow) LoadDocument(0);
    if (document != nullptr)
        document->OpenMemory(bytes, size, compressed);
    return document;
}

namespace {

TolmIOUtilsImplementation* Service(void* s) { return static_cast<TolmIOUtilsImplementation*>(s); }

// The entries are matched by position, so their order has to follow the fields of
// QelFileServiceOps. The lambdas capture nothing and so convert to plain function pointers; the
// object comes in as the first argument and must be a TolmIOUtilsImplementation.
const QelFileServiceOps kOps = {
    [](void* s, const char* name, int32_t type, int32_t wait, int32_t user) {
        return Service(s)->SaveGame(name, type, wait, user);
    },
    [](void* s, const char* name, int32_t type, int32_t managerOnly, int32_t finish, int32_t user, int32_t cloud) {
        return Service(s)->LoadGame(name, type, managerOnly, finish, user, cloud);
    },
    [](void* s) -> int32_t { return Service(s)->IsBusy() ? 1 : 0; },
    [](void* s) { return Service(s)->GetLastResult(); },
    [](void* s, const char* key) -> int32_t { return Service(s)->CloudLevelExists(key) ? 1 : 0; },
    [](void* s, const char* name) { Service(s)->SetCloudName(Widened(name).c_str()); },
};

} // namespace

const QelFileServiceOps* TolmIOUtilsImplementation::GetOps() { return &kOps; }

} // namespace TolmIO
