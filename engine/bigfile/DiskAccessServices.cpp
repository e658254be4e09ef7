/*
 * Serves container entries by 32-bit key in three ways: through drive schedulers for the mounts of
 * a configuration, through file handles that belong to the calling thread, and through drive
 * schedulers again for a data folder with a stack of opened containers. Open reads container
 * tables into key tables; OpenEntry looks a key up and gives out either a memory stream with the
 * whole entry or a region stream that reads on demand. In the two configuration services an entry
 * location names its container by index, so a container must keep its place in the vector for as
 * long as the table refers to it. Container tables are read under BIG_FileReadLock.
 */
#include "bigfile/DiskAccessServices.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "core/Allocator.h"

namespace big {

namespace {

using DiskAccess::RequestId;


// Key 0 counts as no entry and never reaches the table. The result points at the table's own slot,
// not at a copy, so it must not be kept across a change of the table.
const EntryLocation* FindLocation(const ContainerTable& table, uint32_t key) {
    const auto* slot = key ? table.Find(key) : nullptr;
    return slot ? &slot->value : nullptr;
}

void Report(const std::string& text) { std::fprintf(stderr, "[BigFile] %s\n", text.c_str()); }

// The drive registry tells drives apart by absolute paths.
std::string Absolute(const std::string& path) {
    // With an error code the call does not throw: a failure gives an empty path, and the caller
    // then gets its own text back unchanged.
    std::error_code ignored;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ignored);
    return absolute.empty() ? path : absolute.string();
}

// One request, submitted and waited for.
bool ReadThrough(DiskAccess::Scheduler& scheduler, void* destination, const DiskAccess::DiskPosition& position,
                 uint64_t length, double deadline, uint32_t priorityClass) {
    // The deadline is given in seconds from now; Submit adds the current time to its stored copy,
    // so this local may go once Submit returns.
    DiskAccess::Request request;
    request.deadline = deadline;
    request.position = position;
    request.length = length;
    request.priorityClass = priorityClass;
    // The buffer address is also the request id, and the scheduler writes to the address it gets
    // from the id. Two requests for the same buffer must therefore not be under way at once.
    const RequestId id = reinterpret_cast<RequestId>(destination);
    scheduler.Submit(request, id);
    // Wait takes the finished record out of the scheduler, which frees the address for the next
    // request. It answers false when the read failed, the request was cancelled or the scheduler
    // is closing.
    return scheduler.Wait(id);
}

// Container bytes read through a scheduler (the table read of a DA service).
class ScheduledSource final : public ByteSource {
public:
    ScheduledSource(DiskAccess::Scheduler& scheduler, SYS_Handle handle) : scheduler_(scheduler), handle_(handle) {
        // An error from the size query counts as size 0, so that each later read of one byte or
        // more is refused by the range check.
        const int64_t size = SYS_GetFileSize(handle);
        size_ = size > 0 ? uint64_t(size) : 0;
    }
    uint64_t Size() const override { return size_; }
    bool ReadAt(uint64_t offset, void* dst, size_t n) override {
        // Written as a subtraction so that offset + n cannot overflow. With size 100 and offset
        // 90, n = 20 is refused because only 10 bytes are left.
        if (offset > size_ || n > size_ - offset) return false;
        return n == 0 || ReadThrough(scheduler_, dst, {int32_t(handle_), offset}, n, 0.2, DiskAccess::kBackground);
    }

private:
    DiskAccess::Scheduler& scheduler_;
    SYS_Handle handle_;
    uint64_t size_ = 0;
};

// The big-file mounts of a configuration; false (logged) at the first other one.
bool BigFileSources(const MultiBFConfigParser& parser, std::vector<const MountRecord*>& out) {
    // The output holds pointers to the parser's own mount records, so the parser must outlive the
    // list. On false the list may already hold the mounts before the refused one.
    for (const MountRecord& m : parser.Mounts()) {
        if (m.kind != kMountBigFile) {
            Report(parser.FileName() + ": " + m.sourcePath + " is not a big file; this service mounts big files only");
            return false;
        }
        out.push_back(&m);
    }
    return true;
}

// Takes ownership of the stream: one that did not open is deleted here. The output is written on
// success only; the OpenEntry methods have set it to null beforehand.
bool OpenEntryFrom(Stream* stream, Stream** out) {
    if (!stream) return false;
    if (!stream->IsOpen()) {
        delete stream;
        return false;
    }
    *out = stream;
    return true;
}

}  // namespace

// ---- scheduled streams ---------------------------------------------------------------------

ScheduledRegionStream::ScheduledRegionStream(DiskAccess::Scheduler* scheduler, int32_t file, uint64_t offset,
                                             uint32_t size)
    : scheduler_(scheduler), file_(file), offset_(offset), size_(size) {}

uint32_t ScheduledRegionStream::Read(void* destination, uint32_t count) {
    // With size 100 and position 90, a request for 20 bytes is cut to 10; at the end it becomes 0,
    // and no request is submitted.
    const uint32_t n = std::min(count, position_ < size_ ? size_ - position_ : 0u);
    // A null destination skips the disk but still moves the position on by the clipped count.
    if (destination && n) {
        loa::HookedRead hook(n);
        if (!ReadThrough(*scheduler_, destination, {file_, offset_ + position_}, n, 0.02, 100)) return 0;
    }
    position_ += n;
    return n;
}

bool ScheduledRegionStream::SeekRelative(int32_t delta) {
    // The sum is made in 64 signed bits so that a step back past the start does not wrap: position
    // 10 with delta -20 gives -10 and is clamped to 0. The seeks keep position_ at or below size_,
    // and answer true even when they had to clamp.
    position_ = uint32_t(std::clamp<int64_t>(int64_t(position_) + delta, 0, size_));
    return true;
}

bool ScheduledRegionStream::SeekAbsolute(uint32_t position) {
    position_ = std::min(position, size_);
    return true;
}

Stream* BIG_ReadScheduledEntry(loa::ImplementationPreload* preload, loa::PreloadLocator& locator, uint32_t key,
                               uint32_t size) {
    if (preload) {
        uint32_t preloaded = 0;
        // A preloaded buffer wins over a disk read, and the stream then has the length the
        // preloader reported, not the size passed in.
        if (uint8_t* buffer = preload->TakePreloaded(key, &preloaded)) return new EntryMemoryStream(buffer, preloaded);
    }
    DiskAccess::Scheduler* scheduler = nullptr;
    DiskAccess::DiskPosition position{-1, 0};
    // The locator is the service itself, so this comes back to its Locate, which turns the key
    // into a scheduler, a handle and an offset.
    if (!locator.Locate(key, &scheduler, &position) || !scheduler) return nullptr;
    // At least one byte is asked for, so an empty entry also has a buffer of its own, whose
    // address can serve as the request id.
    auto* buffer = static_cast<uint8_t*>(mem::GetAllocator().TryAlloc(std::max<uint32_t>(size, 1)));
    if (!buffer) return nullptr;
    bool ok;
    {
        // The inner block ends the hook's life right after the wait, before the result is looked
        // at.
        loa::HookedRead hook(size);
        ok = ReadThrough(*scheduler, buffer, position, size, 0.001, DiskAccess::kBackground);
    }
    if (!ok) {
        // Only the failure path frees the buffer here; on success it is handed to the memory
        // stream.
        mem::GetAllocator().Free(buffer);
        return nullptr;
    }
    return new EntryMemoryStream(buffer, size);
}

// ---- configuration, disk access ----------------------------------------------------------------

com::ClassRecord* ImplementationFileSysDA::ClassRecord() {
    // A function-local static is built once, at the first call, and keeps its address, so the
    // pointer stays good for the rest of the run.
    static com::ClassRecord record{"big::ImplementationFileSysDA", &com::CreateObject<ImplementationFileSysDA>,
                                   uint32_t(sizeof(ImplementationFileSysDA)), nullptr, "big::Interface"};
    return &record;
}

ImplementationFileSysDA::ImplementationFileSysDA() : drives_(std::make_unique<DiskAccess::DriveSchedulerTable>(0)) {
    table_.Reset(14);
}

ImplementationFileSysDA::~ImplementationFileSysDA() {
    // The schedulers read the container handles: they stop first.
    drives_.reset();
    // The member function drives_.reset() has run by now, so no scheduler thread can still be
    // reading from the handles that Close gives back.
    Close();
}

// A bad configuration or a mount of another kind fails before any container is recorded. After
// that, a container that cannot be opened or read is reported and passed over, and the answer is
// still true.
bool ImplementationFileSysDA::Open(const char* path, uint32_t, uint32_t) {
    MultiBFConfigParser parser(path ? path : "");
    std::vector<const MountRecord*> sources;
    if (!ParseConfiguration(path, parser) || !BigFileSources(parser, sources)) return false;
    preload_ = loa::LOA_GetPreloadInstance();
    // Containers are appended, and the index goes on from those already held: with two present,
    // the first new one gets index 2, which is also what its entry locations will carry.
    const size_t first = containers_.size();
    for (const MountRecord* m : sources)
        containers_.push_back({m->sourcePath, SYS_InvalidHandle, drives_->GetSchedulerForPath(Absolute(m->sourcePath).c_str())});
    for (size_t i = first; i < containers_.size(); ++i) {
        Container& c = containers_[i];
        if (i >= kMaxContainerFiles) {
            // The record stays in the vector with an invalid handle, so places and indices
            // continue to agree.
            Report(c.path + ": more containers than an entry location can name; left out");
            continue;
        }
        c.handle = SYS_OpenFileForRead(c.path.c_str());
        if (c.handle == SYS_InvalidHandle) {
            Report("cannot open " + c.path + ": " + SYS_GetLastErrorText());
            continue;
        }
        std::lock_guard<std::recursive_mutex> guard(BIG_FileReadLock());
        FileSource source(c.handle);
        uint32_t key = 0;
        std::string why;
        if (!source.Valid() || !BIG_ReadContainerTable(source, uint32_t(i), table_, extensions_, &key, false, &why))
            Report(c.path + ": " + (why.empty() ? "cannot read" : why));
        // The first key other than 0 is kept: containers with keys 0, 7 and 9 leave 7.
        if (configKey_ == 0) configKey_ = key;
    }
    return true;
}

// Containers, key table and extension list are emptied together, because a location is an index
// into the first and the last. A second call finds no containers and closes nothing.
void ImplementationFileSysDA::Close() {
    for (Container& c : containers_)
        if (c.handle != SYS_InvalidHandle) SYS_CloseFile(c.handle);
    containers_.clear();
    table_.Reset(14);
    extensions_.Clear();
}

const EntryLocation* ImplementationFileSysDA::Lookup(uint32_t key) const { return FindLocation(table_, key); }

uint32_t ImplementationFileSysDA::GetSize(uint32_t key) const {
    const EntryLocation* at = Lookup(key);
    return at ? at->size : 0xFFFFFFFFu;
}

std::string ImplementationFileSysDA::GetLooseFileName(uint32_t key) const {
    // A missing entry or extension still gives a name, ending in the bare dot: key 0x12 becomes
    // "Key_0x00000012.".
    const EntryLocation* at = Lookup(key);
    const std::string* ext = at ? extensions_.At(at->Extension()) : nullptr;
    return BIG_KeyName(key) + "." + (ext ? *ext : std::string());
}

bool ImplementationFileSysDA::HasExtension(uint32_t key, const char* extension) const {
    const EntryLocation* at = Lookup(key);
    return at && BIG_ExtensionMatches(extensions_.At(at->Extension()), extension, true);
}

// On failure the outputs are left as they were, so callers set them beforehand.
bool ImplementationFileSysDA::Locate(uint32_t key, DiskAccess::Scheduler** scheduler, DiskAccess::DiskPosition* position) {
    const EntryLocation* at = Lookup(key);
    if (!at || at->FileIndex() >= containers_.size()) return false;
    const Container& c = containers_[at->FileIndex()];
    // Refuses a container that did not open as well as one whose path gave no drive scheduler; its
    // entries can be in the table but cannot be read.
    if (!c.scheduler || c.handle == SYS_InvalidHandle) return false;
    *scheduler = c.scheduler;
    *position = {int32_t(c.handle), at->Offset()};
    return true;
}

bool ImplementationFileSysDA::OpenEntry(uint32_t key, Stream** out, uint32_t flags) {
    // Cleared before any check, so that every failure below leaves the caller with a null stream.
    if (out) *out = nullptr;
    const EntryLocation* at = Lookup(key);
    if (!out || !at) return false;
    // The whole entry is read before this returns; with other flags only a region is set up, and
    // the disk is read when the stream is.
    if (flags == kEntryInMemory) return OpenEntryFrom(BIG_ReadScheduledEntry(preload_, *this, key, at->size), out);
    DiskAccess::Scheduler* scheduler = nullptr;
    DiskAccess::DiskPosition position{-1, 0};
    if (!Locate(key, &scheduler, &position)) return false;
    return OpenEntryFrom(BIG_WrapBuffered(new ScheduledRegionStream(scheduler, position.file, position.offset, at->size), flags),
                         out);
}

// ---- configuration, per-thread handles ------------------------------------------------------------

PerThreadHandles::~PerThreadHandles() { CloseAll(); }

// Handles already open stay filed under their index, so a new list may add paths at the end but
// must keep the earlier ones in place.
void PerThreadHandles::SetPaths(std::vector<std::string> paths) {
    std::lock_guard<std::mutex> guard(mutex_);
    paths_ = std::move(paths);
}

// Closes the handles of all threads, not only the caller's, so no read may be in progress on them.
// The paths remain, and a later GetHandle opens its file again.
void PerThreadHandles::CloseAll() {
    std::lock_guard<std::mutex> guard(mutex_);
    for (auto& [thread, handles] : tables_)
        for (SYS_Handle h : handles)
            if (h != SYS_InvalidHandle) SYS_CloseFile(h);
    tables_.clear();
}

size_t PerThreadHandles::ThreadCount() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return tables_.size();
}

// Opens a file the first time a thread asks for it and returns the same handle to that thread
// afterwards. The table keeps ownership, so callers must not close it. An index past the paths
// gives the invalid handle.
SYS_Handle PerThreadHandles::GetHandle(uint32_t fileIndex) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (fileIndex >= paths_.size()) return SYS_InvalidHandle;
    std::vector<SYS_Handle>& handles = tables_[std::this_thread::get_id()];
    // The list may have grown since this thread first came: with 2 handles and now 3 paths, one
    // invalid slot is added.
    if (handles.size() < paths_.size()) handles.resize(paths_.size(), SYS_InvalidHandle);
    // A failed open leaves the slot invalid, so the next call for this file tries again.
    if (handles[fileIndex] == SYS_InvalidHandle) handles[fileIndex] = SYS_OpenFileForRead(paths_[fileIndex].c_str());
    return handles[fileIndex];
}

com::ClassRecord* ImplementationFileSysOpt::ClassRecord() {
    static com::ClassRecord record{"big::ImplementationFileSysOpt", &com::CreateObject<ImplementationFileSysOpt>,
                                   uint32_t(sizeof(ImplementationFileSysOpt)), nullptr, "big::Interface"};
    return &record;
}

ImplementationFileSysOpt::ImplementationFileSysOpt() : handles_(std::make_shared<PerThreadHandles>()) { table_.Reset(14); }

ImplementationFileSysOpt::~ImplementationFileSysOpt() { Close(); }

// Stricter than the scheduler variant: the first container that cannot be opened or read ends the
// call with false.
bool ImplementationFileSysOpt::Open(const char* path, uint32_t, uint32_t) {
    MultiBFConfigParser parser(path ? path : "");
    std::vector<const MountRecord*> sources;
    if (!ParseConfiguration(path, parser) || !BigFileSources(parser, sources)) return false;
    for (const MountRecord* m : sources) {
        if (paths_.size() >= kMaxContainerFiles) {
            Report(m->sourcePath + ": more containers than an entry location can name");
            return false;
        }
        // Taken before the push, so it is the container's place in paths_ and later its index in
        // the per-thread handles.
        const uint32_t index = uint32_t(paths_.size());
        paths_.push_back(m->sourcePath);
        const SYS_Handle handle = SYS_OpenFileForRead(m->sourcePath.c_str());
        if (handle == SYS_InvalidHandle) {
            Report("cannot open " + m->sourcePath + ": " + SYS_GetLastErrorText());
            return false;
        }
        uint32_t key = 0;
        std::string why;
        bool ok;
        {
            // The lock and the source live in this block only, so both are gone before the handle
            // is closed.
            std::lock_guard<std::recursive_mutex> guard(BIG_FileReadLock());
            FileSource source(handle);
            ok = source.Valid() && BIG_ReadContainerTable(source, index, table_, extensions_, &key, false, &why);
        }
        // Reads go through the per-thread handles; this one has done its job.
        SYS_CloseFile(handle);
        if (!ok) {
            Report(m->sourcePath + ": " + (why.empty() ? "cannot read" : why));
            return false;
        }
        // Only a mount at "/" may give the configuration key, and the first such key other than 0
        // stays.
        if (m->mountPath == "/" && key != 0 && configKey_ == 0) configKey_ = key;
    }
    // Up to here the per-thread table knows none of the new paths, and entries of these containers
    // get no handle from it.
    handles_->SetPaths(paths_);
    return true;
}

void ImplementationFileSysOpt::Close() {
    // Closes what all threads have open; the fresh table made below has no paths until the next
    // Open.
    handles_->CloseAll();
    // Streams still out keep the old handle table; new opens start afresh.
    handles_ = std::make_shared<PerThreadHandles>();
}

const EntryLocation* ImplementationFileSysOpt::Lookup(uint32_t key) const { return FindLocation(table_, key); }

uint32_t ImplementationFileSysOpt::GetSize(uint32_t key) const {
    const EntryLocation* at = Lookup(key);
    // An absent key and an empty entry both answer 0; Exists tells them apart.
    return at ? at->size : 0;
}

std::string ImplementationFileSysOpt::GetLooseFileName(uint32_t key) const {
    const EntryLocation* at = Lookup(key);
    return BIG_LooseFileName(key, at ? extensions_.At(at->Extension()) : nullptr);
}

bool ImplementationFileSysOpt::HasExtension(uint32_t key, const char* extension) const {
    const EntryLocation* at = Lookup(key);
    return at && BIG_ExtensionMatches(extensions_.At(at->Extension()), extension, false);
}

bool ImplementationFileSysOpt::OpenEntry(uint32_t key, Stream** out, uint32_t flags) {
    if (out) *out = nullptr;
    const EntryLocation* at = Lookup(key);
    if (!out || !at) return false;
    if (flags == kEntryInMemory) return OpenEntryFrom(new EntryMemoryStream(BIG_ReadEntryData(*handles_, *at), at->size), out);
    // The stream shares ownership of the handle table, so it can outlive the service's own use of
    // it after Close.
    return OpenEntryFrom(BIG_WrapBuffered(new EntryRegionStream(handles_, at->FileIndex(), at->size, at->Offset()), flags),
                         out);
}

// ---- data folder, disk access ----------------------------------------------------------------------

com::ClassRecord* ImplementationKyvFSDA::ClassRecord() {
    static com::ClassRecord record{"big::ImplementationKyvFSDA", &com::CreateObject<ImplementationKyvFSDA>,
                                   uint32_t(sizeof(ImplementationKyvFSDA)), nullptr, "big::Interface"};
    return &record;
}

ImplementationKyvFSDA::ImplementationKyvFSDA() : drives_(std::make_unique<DiskAccess::DriveSchedulerTable>(0)) {}

ImplementationKyvFSDA::~ImplementationKyvFSDA() {
    // The schedulers go first because their threads read through the handles that Close gives
    // back.
    drives_.reset();
    Close();
    // Close takes off one record of the stack; this empties the rest.
    while (CloseContainer()) {
    }
}

bool ImplementationKyvFSDA::Open(const char* path, uint32_t, uint32_t) {
    preload_ = loa::LOA_GetPreloadInstance();
    folder_ = path ? path : "";
    // Brings the folder to one form to which file names can be appended: "data\pack" becomes
    // "data/pack/".
    std::replace(folder_.begin(), folder_.end(), '\\', '/');
    if (folder_.empty() || folder_.back() != '/') folder_ += '/';
    std::vector<std::string> names;
    std::string why;
    const bool listed = BIG_ListContainerFiles(folder_, names, &why);
    if (!listed) Report(why);
    // Files are only listed here; OpenContainer opens each one when it is first needed.
    for (const std::string& name : names) found_.push_back({name, folder_, SYS_InvalidHandle});
    const bool inf = BIG_ReadDataInf(folder_, dataInf_, &why);
    if (!inf) Report(why);
    // The common container goes in at the bottom of the stack, even when the listing or the data
    // file failed; the result still reports that failure.
    OpenContainer(0, kKindGeneric);
    return listed && inf;
}

void ImplementationKyvFSDA::Close() {
    CloseContainer();
    for (Found& f : found_) {
        // The handles belong to found_, not to the stack records. Marking them invalid keeps a
        // second Close from closing them twice.
        if (f.handle != SYS_InvalidHandle) SYS_CloseFile(f.handle);
        f.handle = SYS_InvalidHandle;
    }
}

void ImplementationKyvFSDA::GetName(char* buffer, uint32_t size) const { BIG_CopyText(buffer, size, dataInf_.name); }
void ImplementationKyvFSDA::GetDirectory(char* buffer, uint32_t size) const { BIG_CopyText(buffer, size, folder_); }
void ImplementationKyvFSDA::Describe(char* buffer, uint32_t size) const {
    BIG_DescribeFolder(buffer, size, folder_);
}

void ImplementationKyvFSDA::ReleaseStream(Stream* stream) {
    // Null is accepted, and a stream without the destroy capability is left alone.
    if (stream && (stream->GetCapabilities() & Stream::kCapDestroyOnRelease)) delete stream;
}

bool ImplementationKyvFSDA::OpenContainer(uint32_t key, uint32_t kind) {
    const std::string name = BIG_ContainerName(key, kind);
    // Names are compared without regard to case, and the first match is taken.
    auto found = std::find_if(found_.begin(), found_.end(),
                              [&](const Found& f) { return strcasecmp(f.fileName.c_str(), name.c_str()) == 0; });
    Opened record{{}, SYS_InvalidHandle, nullptr, std::make_unique<ContainerTable>()};
    if (found == found_.end()) {
        record.table->Reset(2);
        // The empty record keeps calls in pairs: each OpenContainer can be undone by one
        // CloseContainer, whether or not the file was there.
        stack_.push_back(std::move(record));
        return true;
    }
    record.path = found->folder + found->fileName;
    // The file is opened once and its handle kept in found_, so opening the same container again
    // reuses it.
    if (found->handle == SYS_InvalidHandle) found->handle = SYS_OpenFileForRead(record.path.c_str());
    record.handle = found->handle;
    record.table->Reset(2);
    if (record.handle != SYS_InvalidHandle) {
        record.scheduler = drives_->GetSchedulerForPath(Absolute(record.path).c_str());
        if (record.scheduler) {
            std::lock_guard<std::recursive_mutex> guard(BIG_FileReadLock());
            ScheduledSource source(*record.scheduler, record.handle);
            std::string why;
            // The container index is 0 for each table here, since Lookup tells containers apart by
            // their stack record.
            if (!BIG_ReadContainerTable(source, 0, *record.table, extensions_, &configKey_, true, &why))
                Report(record.path + ": " + why);
        }
    }
    stack_.push_back(std::move(record));
    return true;
}

bool ImplementationKyvFSDA::CloseContainer() {
    if (stack_.empty()) return false;
    // The record goes with its key table; the file handle stays open in found_ for the next
    // opening.
    stack_.pop_back();
    return true;
}

ImplementationKyvFSDA::Hit ImplementationKyvFSDA::Lookup(uint32_t key) const {
    if (key == 0) return {nullptr, nullptr};
    // Searched from the newest record down, so a key held by both the first and the third
    // container is answered from the third. The hit points into the stack and is good only until
    // the next push or pop.
    for (auto it = stack_.rbegin(); it != stack_.rend(); ++it)
        if (const auto* slot = it->table->Find(key)) return {&*it, &slot->value};
    return {nullptr, nullptr};
}

uint32_t ImplementationKyvFSDA::GetSize(uint32_t key) const {
    const Hit hit = Lookup(key);
    return hit.location ? hit.location->size : 0xFFFFFFFFu;
}

std::string ImplementationKyvFSDA::GetLooseFileName(uint32_t key) const { return BIG_KeyName(key); }

bool ImplementationKyvFSDA::HasExtension(uint32_t key, const char* extension) const {
    const Hit hit = Lookup(key);
    return hit.location && BIG_ExtensionMatches(extensions_.At(hit.location->Extension()), extension, true);
}

bool ImplementationKyvFSDA::Locate(uint32_t key, DiskAccess::Scheduler** scheduler, DiskAccess::DiskPosition* position) {
    const Hit hit = Lookup(key);
    // A miss overwrites both outputs, with no scheduler and an offset of all ones. A hit fills
    // them too, even when the answer is false for want of a scheduler.
    if (!hit.location) {
        *scheduler = nullptr;
        *position = {-1, ~uint64_t(0)};
        return false;
    }
    *scheduler = hit.container->scheduler;
    *position = {int32_t(hit.container->handle), hit.location->Offset()};
    return hit.container->scheduler != nullptr;
}

bool ImplementationKyvFSDA::OpenEntry(uint32_t key, Stream** out, uint32_t flags) {
    if (out) *out = nullptr;
    const Hit hit = Lookup(key);
    if (!out || !hit.location) return false;
    if (flags == kEntryInMemory)
        return OpenEntryFrom(BIG_ReadScheduledEntry(preload_, *this, key, hit.location->size), out);
    DiskAccess::Scheduler* scheduler = nullptr;
    DiskAccess::DiskPosition position{-1, 0};
    if (!Locate(key, &scheduler, &position)) return false;
    return OpenEntryFrom(
        BIG_WrapBuffered(new ScheduledRegionStream(scheduler, position.file, position.offset, hit.location->size), flags),
        out);
}

void BIG_RegisterOtherServices(com::ClassManager& manager) {
    manager.RegisterClass(ImplementationFileSys::ClassRecord());
    manager.RegisterClass(ImplementationFileSysDA::ClassRecord());
    manager.RegisterClass(ImplementationFileSysOpt::ClassRecord());
    manager.RegisterClass(ImplementationKyvFSDA::ClassRecord());
}

}  // namespace big
