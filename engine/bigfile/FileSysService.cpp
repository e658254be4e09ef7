/*
 * Turns a configuration text into a mounted multi-file system and serves its entries by key, as
 * streams or through a background scheduler. Open parses the text, builds the file system and
 * hands it to the front, which the streams and the scheduler both read through. The front holds
 * only a plain pointer, so it has to be switched before a file system is destroyed, and the
 * scheduler has to stop before the front goes away.
 */
#include "bigfile/FileSysService.h"

#include <algorithm>
#include <cstring>

#include "bigfile/FileSysStreams.h"
#include "bigfile/MultiFileSys.h"

namespace big {

// ---- shared by the configuration-driven services -------------------------------------

bool ConfigDrivenService::ParseConfiguration(const char* path, MultiBFConfigParser& parser) {
    if (parser.Parse() != 0) return false;
    std::fprintf(stderr, "%s", parser.DebugOut().c_str());
    configPath_ = path ? path : "";
    const size_t cut = configPath_.find_last_of("\\/");
    // The dot is looked for in the file part alone, so one in a folder name cuts nothing:
    // "data.v/main.txt" gives folder "data.v/" and name "main".
    const std::string file = cut == std::string::npos ? configPath_ : configPath_.substr(cut + 1);
    folder_ = cut == std::string::npos ? std::string() : configPath_.substr(0, cut + 1);
    const size_t dot = file.find_last_of('.');
    name_ = dot == std::string::npos ? file : file.substr(0, dot);
    const std::string drive = parser.GetValue("DriveName");
    if (!drive.empty()) name_ = drive;
    return true;
}

void ConfigDrivenService::GetName(char* buffer, uint32_t size) const { BIG_CopyText(buffer, size, name_); }
void ConfigDrivenService::GetDirectory(char* buffer, uint32_t size) const { BIG_CopyText(buffer, size, folder_); }
void ConfigDrivenService::Describe(char* buffer, uint32_t size) const { BIG_CopyText(buffer, size, configPath_); }

void ConfigDrivenService::ReleaseStream(Stream* stream) {
    if (stream && (stream->GetCapabilities() & Stream::kCapDestroyOnRelease)) delete stream;
}

// ---- the multi-file service -------------------------------------------------------------

com::ClassRecord* ImplementationFileSys::ClassRecord() {
    static com::ClassRecord record{"big::ImplementationFileSys", &com::CreateObject<ImplementationFileSys>,
                                   uint32_t(sizeof(ImplementationFileSys)), nullptr, "big::Interface"};
    return &record;
}

// Members are built in the order of their declaration: the mutex, the front that uses it, then the
// scheduler, which starts work on that front at once.
ImplementationFileSys::ImplementationFileSys() : front_(&mutex_), scheduler_(std::make_unique<FileSysScheduler>(front_)) {}

ImplementationFileSys::~ImplementationFileSys() {
    // The scheduler reads through the front: it goes first.
    scheduler_.reset();
    Close();
}

DiskAccess::GenericScheduler& ImplementationFileSys::Scheduler() { return *scheduler_; }

bool ImplementationFileSys::Open(const char* path, uint32_t, uint32_t) {
    MultiBFConfigParser parser(path ? path : "");
    if (!ParseConfiguration(path, parser)) return false;
    auto fs = std::make_unique<MultiFileSys>(parser.Mounts());
    // The front moves to the new file system before the assignment below destroys the old one. A
    // failed parse returns earlier and leaves the old one in service.
    front_.SetFileSystem(fs.get());
    fs_ = std::move(fs);
    return true;
}

void ImplementationFileSys::Close() {
    front_.SetFileSystem(nullptr);
    fs_.reset();
}

bool ImplementationFileSys::OpenEntry(uint32_t key, Stream** out, uint32_t flags) {
    if (out) *out = nullptr;
    if (!out || key == 0) return false;
    Stream* stream = flags != kEntryInMemory ? static_cast<Stream*>(new FileSysRegionStream(key, &front_))
                                             : static_cast<Stream*>(new FileSysEntryStream(key, &front_));
    // A constructor cannot report failure, so the stream is asked. IsOpen alone would let a
    // missing entry through, since its state is not 0.
    if (!stream->IsOpen() || (stream->GetCapabilities() & Stream::kCapNotOpen)) {
        delete stream;
        return false;
    }
    *out = flags != kEntryInMemory ? BIG_WrapBuffered(stream, flags) : stream;
    return true;
}

std::string ImplementationFileSys::GetLooseFileName(uint32_t key) const {
    char name[kNameBuffer];
    // The result can be ignored because the front writes empty text for an unknown key.
    front_.GetFileName(key, name);
    return name;
}

bool ImplementationFileSys::Locate(uint32_t key, DiskAccess::Scheduler** scheduler, DiskAccess::DiskPosition* position) {
    if (scheduler) *scheduler = scheduler_.get();
    // Key 0x12 becomes offset 0x1200000000, and a place in the file is added in the low word. The
    // key is not looked up here; an unknown one fails in ReadAt.
    if (position) *position = {-1, uint64_t(key) << 32};
    return true;
}

FileSysScheduler::FileSysScheduler(FileSysFront& front)
    : BackgroundQueueScheduler(new DiskAccess::LinearCostModel(10000000.0, 0.012), 32768, DeferStart{}), front_(front) {
    // Started only now that front_ and sequence_ exist, since ReadAt uses the front.
    Start();
}

// Stops the work while ReadAt and front_ can still be used; in the base destructor it would be too
// late.
FileSysScheduler::~FileSysScheduler() { Shutdown(); }

int FileSysScheduler::Submit(const DiskAccess::Request& request, DiskAccess::RequestId id) {
    sequence_.fetch_add(1);
    return BackgroundQueueScheduler::Submit(request, id);
}

bool FileSysScheduler::ReadAt(uint8_t* destination, uint64_t length, const DiskAccess::DiskPosition& position) {
    if (length >> 32) return false;
    const uint32_t key = uint32_t(position.offset >> 32);
    const uint32_t at = uint32_t(position.offset);
    uint32_t handle = 0;
    if (!front_.Open(key, &handle, kAccessRead, kShareRead)) return false;
    bool ok = at == 0 || front_.Seek(handle, int32_t(at), 0);
    // A short read counts as failure. The handle is closed either way, or its share entry would
    // stay behind and restrict later opens of the key.
    ok = ok && front_.Read(handle, destination, uint32_t(length)) == length;
    front_.Close(handle);
    if (ok) SetHead({position.file, position.offset + length});
    return ok;
}

}  // namespace big
