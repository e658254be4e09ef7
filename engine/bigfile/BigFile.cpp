/*
 * Serves resource entries by 32-bit key out of a folder of container files. Open picks the folder,
 * lists its containers, reads data.inf and opens the common container; OpenContainer and
 * CloseContainer then push and pop entry tables on a stack that Lookup searches from the newest
 * down. OpenEntry turns the location found into a copy in memory or a stream over a region of the
 * file. The paths, handles and use counts live in a shared ContainerFiles, so streams may outlast
 * the container and the service. Reads of container data are serialised by BIG_FileReadLock, which
 * also guards the read window.
 */
#include "bigfile/BigFile.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "bigfile/Loader.h"
#include "core/Allocator.h"
#include "core/ResourceHeader.h"
#include "core/StreamReader.h"
#include "core/StringTools.h"
#include "core/Sys.h"

namespace big {

namespace {

void Report(const std::string& text) { std::fprintf(stderr, "[BigFile] %s\n", text.c_str()); }

using loa::HookedRead;

// A plain pointer without ownership: whoever sets it keeps the table alive, and
// ImplementationKyvFS clears it on destruction if it is the one set.
OpenFileTable* g_openFileTable = nullptr;

// File-name prefixes by container kind; every kind from 4 on is "Gen".
constexpr const char* kKindPrefixes[] = {"Wor", "Tex", "Snd", "Text", "Gen"};

}  // namespace

// Cuts the text to fit and terminates it: "abcdef" into a buffer of 4 gives "abc". A null buffer
// or a size of 0 is left untouched.
void BIG_CopyText(char* buffer, uint32_t size, const std::string& text) {
    if (!buffer || size == 0) return;
    const size_t n = std::min<size_t>(text.size(), size - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = 0;
}

void BIG_DescribeFolder(char* buffer, uint32_t size, const std::string& folder) {
    SYS_String text;
    SYS_StringAssign(&text, "KyvFS in directory ");
    SYS_StringAppend(&text, folder.c_str());
    BIG_CopyText(buffer, size, text.c_str());
}

// Recursive, so code that already holds it can call something that takes it again on the same
// thread. Made on first use, which avoids any dependence on the order of static set-up.
std::recursive_mutex& BIG_FileReadLock() {
    static std::recursive_mutex lock;
    return lock;
}

OpenFileTable::~OpenFileTable() = default;

// The string must match the service name in ImplementationKyvFS::ClassRecord. The cast is
// unchecked, so whatever is registered under that name has to be an Interface.
Interface* GetInterface() {
    return static_cast<Interface*>(com::ClassManager::Get().FindService("big::Interface"));
}

OpenFileTable* GetOpenFileTable() { return g_openFileTable; }
void SetOpenFileTable(OpenFileTable* table) { g_openFileTable = table; }

com::ClassRecord* ImplementationKyvFS::ClassRecord() {
    static com::ClassRecord record{"big::ImplementationKyvFS", &com::CreateObject<ImplementationKyvFS>,
                                   uint32_t(sizeof(ImplementationKyvFS)), nullptr, "big::Interface"};
    return &record;
}

void BIG_RegisterOtherServices(com::ClassManager& manager);

void BIG_RegisterClasses(com::ClassManager& manager) {
    manager.RegisterClass(ImplementationKyvFS::ClassRecord());
    BIG_RegisterOtherServices(manager);
}

// Key 0 with the generic kind gives "Gen_Common.kyv.bf"; key 0x1A2B with kind 0 gives
// "Wor_00001A2B.kyv.bf". Kinds above the last prefix are clamped to it, which keeps the table
// index in range.
std::string BIG_ContainerName(uint32_t key, uint32_t kind) {
    const char* prefix = kKindPrefixes[std::min<uint32_t>(kind, kKindGeneric)];
    char name[64];
    if (key == 0)
        std::snprintf(name, sizeof name, "%s_Common.kyv.bf", prefix);
    else
        std::snprintf(name, sizeof name, "%s_%08X.kyv.bf", prefix, key);
    return name;
}

// Accepts a known prefix, an underscore, and then "Common" or eight hex digits.
// KeepContainersThatFit uses it to prefer files that OpenContainer can ask for by key.
bool BIG_IsNamedContainer(const char* fileName) {
    if (!BIG_IsContainerName(fileName)) return false;
    const char* underscore = std::strchr(fileName, '_');
    const char* dot = std::strchr(fileName, '.');
    // An underscore behind the first dot belongs to the extension and does not separate a prefix
    // from an id.
    if (!underscore || underscore > dot) return false;
    const size_t prefixLength = size_t(underscore - fileName);
    bool prefixOk = false;
    for (const char* p : kKindPrefixes)
        prefixOk |= std::strlen(p) == prefixLength && strncasecmp(p, fileName, prefixLength) == 0;
    // The lengths were compared as well as the letters, so "Tex" does not pass for the start of
    // "Text" or the other way round.
    if (!prefixOk) return false;
    const char* id = underscore + 1;
    const size_t idLength = size_t(dot - id);
    if (idLength == 6 && strncasecmp(id, "Common", 6) == 0) return true;
    if (idLength != 8) return false;
    for (size_t i = 0; i < 8; ++i)
        if (StringTools::HexValue(id[i]) < 0) return false;
    return true;
}

// Everything from the first dot on must be the extension, in any letter case, so "a.b.kyv.bf" is
// refused. A null name gives false.
bool BIG_IsContainerName(const char* fileName) {
    const char* dot = fileName ? std::strchr(fileName, '.') : nullptr;
    return dot && strcasecmp(dot, ".kyv.bf") == 0;
}

// Runs when the last owner lets go, be it the service or a region stream, so no handle is closed
// while a stream can still read through it.
ContainerFiles::~ContainerFiles() {
    for (File& f : files_)
        if (f.handle != SYS_InvalidHandle) SYS_CloseFile(f.handle);
}

// Takes both locks because growing the vector may move its elements, which the handle methods and
// the use-count methods each touch under a lock of their own.
void ContainerFiles::Add(std::string path) {
    std::lock_guard<std::mutex> handles(handleMutex_);
    std::lock_guard<std::mutex> uses(useMutex_);
    files_.push_back({std::move(path), 0, SYS_InvalidHandle});
}

size_t ContainerFiles::Count() const {
    std::lock_guard<std::mutex> guard(handleMutex_);
    return files_.size();
}

// Returns a copy made under the lock, since a reference could be invalidated by a later Add. An
// index out of range gives an empty string.
std::string ContainerFiles::Path(uint32_t fileIndex) const {
    std::lock_guard<std::mutex> guard(handleMutex_);
    return fileIndex < files_.size() ? files_[fileIndex].path : std::string();
}

// Letter case is ignored so that a name formed by BIG_ContainerName finds a file spelled
// differently on disk. The first file added wins, and -1 means none matched.
int32_t ContainerFiles::IndexOf(const std::string& path) const {
    std::lock_guard<std::mutex> guard(handleMutex_);
    for (size_t i = 0; i < files_.size(); ++i)
        if (strcasecmp(files_[i].path.c_str(), path.c_str()) == 0) return int32_t(i);
    return -1;
}

// Opens the file on first demand and keeps it open until the destructor. The lock stops two
// threads from opening it twice, and a failed open leaves the handle invalid, so the next call
// tries again.
SYS_Handle ContainerFiles::GetHandle(uint32_t fileIndex) {
    std::lock_guard<std::mutex> guard(handleMutex_);
    if (fileIndex >= files_.size()) return SYS_InvalidHandle;
    File& f = files_[fileIndex];
    if (f.handle == SYS_InvalidHandle) f.handle = SYS_OpenFileForRead(f.path.c_str());
    return f.handle;
}

// Counts one use per opened container record and one per region stream. It has a lock of its own,
// so counting need not wait while GetHandle opens a file.
void ContainerFiles::AddUse(uint32_t fileIndex) {
    std::lock_guard<std::mutex> guard(useMutex_);
    if (fileIndex < files_.size()) ++files_[fileIndex].useCount;
}

// Reaching zero closes nothing; the handle stays with ContainerFiles.
void ContainerFiles::ReleaseUse(uint32_t fileIndex) {
    std::lock_guard<std::mutex> guard(useMutex_);
    if (fileIndex < files_.size()) --files_[fileIndex].useCount;
}

int32_t ContainerFiles::UseCount(uint32_t fileIndex) const {
    std::lock_guard<std::mutex> guard(useMutex_);
    return fileIndex < files_.size() ? files_[fileIndex].useCount : 0;
}

// Shared and not held by value, because OpenEntry gives region streams a share that can outlive
// this object.
ImplementationKyvFS::ImplementationKyvFS() : files_(std::make_shared<ContainerFiles>()) {}

ImplementationKyvFS::~ImplementationKyvFS() {
    // Region streams still out keep the container files (and their handles)
    // until they are released.
    if (g_openFileTable == this) g_openFileTable = nullptr;
}

// Returns false so that callers can end with it. While quiet_ is set the reason is still stored
// for LastError, but neither printed nor counted.
bool ImplementationKyvFS::Fail(std::string reason) {
    error_ = std::move(reason);
    if (!quiet_) {
        Report(error_);
        // Open compares this count before and after a step to learn whether a failure has already
        // been printed.
        ++reports_;
    }
    return false;
}

// Succeeds only if the listing, data.inf and the common container all do. Later steps still run
// after a failure, so the object can be left partly filled when false is returned.
bool ImplementationKyvFS::Open(const char* path, uint32_t, uint32_t) {
    error_.clear();
    std::string given = path ? path : "";
    std::replace(given.begin(), given.end(), '\\', '/');
    size_t skip = 0;
    while (skip < given.size() && given[skip] == '/') ++skip;
    // The folder below the program's folder comes first: "/Data" on the
    // command line must not open a folder of that name at the root. Without
    // one there, a path beginning with "/" is the absolute path it names, so
    // that what goes wrong next names the path given.
    folder_ = std::string(SYS_GetExeFolder()) + "/" + given.substr(skip);
    // Falls back only for a path that began with a slash. A plain "Data" that does not exist stays
    // below the program's folder, and the errors name it there.
    if (!SYS_FolderExists(folder_.c_str()) && skip > 0) folder_ = given;
    // File names are appended to folder_ directly everywhere else, so it has to end in a slash.
    if (folder_.empty() || folder_.back() != '/') folder_ += '/';

    // Every step runs; the first failure is the one LastError names.
    // Without a listing the other steps fail for the same cause: they are
    // not reported again.
    const bool scanned = ScanFolder();
    // Kept aside because the following steps overwrite error_.
    std::string first = error_;
    quiet_ = !scanned;
    const bool dataInf = ReadDataInf();
    if (first.empty()) first = error_;
    // If the count is unchanged after OpenContainer, the failure was stored without being printed,
    // as with a missing file, and is reported below under its fuller text.
    const uint32_t reported = reports_;
    const bool common = OpenContainer(0, kKindGeneric);
    if (!common) {
        std::string why = "cannot open the common container: " + error_;
        // Said once: a cause the container's open reported is not repeated.
        if (reports_ == reported)
            Fail(std::move(why));
        else
            error_ = std::move(why);
    }
    quiet_ = false;
    // Puts back the earliest failure over whatever the common container left. If that container
    // was the first to fail, its own message stays.
    if (!first.empty()) error_ = first;
    return scanned && dataInf && common;
}

// The order of adding fixes the index of each file, which entry locations carry from then on. The
// paths are joined just as OpenContainer joins them for IndexOf.
bool ImplementationKyvFS::ScanFolder() {
    std::vector<std::string> names;
    std::string why;
    if (!BIG_ListContainerFiles(folder_, names, &why)) return Fail(why);
    for (const std::string& name : names) files_->Add(folder_ + name);
    return true;
}

namespace {

// File indices are stored in 10 bits of an entry location. The common
// container comes first, then the names OpenContainer can form; which of
// the rest go depends on their sorted names, never on the listing order.
void KeepContainersThatFit(const std::string& folder, std::vector<std::string>& names) {
    if (names.size() <= kMaxContainerFiles) return;
    // Lower ranks are kept first: 0 for the common container, 1 for names with a known form, 2 for
    // the rest.
    auto rank = [](const std::string& name) {
        if (strcasecmp(name.c_str(), BIG_ContainerName(0, kKindGeneric).c_str()) == 0) return 0;
        return BIG_IsNamedContainer(name.c_str()) ? 1 : 2;
    };
    // Indices are sorted and not the names, so the survivors can later be picked out in listing
    // order.
    std::vector<size_t> order(names.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        const int ra = rank(names[a]), rb = rank(names[b]);
        if (ra != rb) return ra < rb;
        const int byName = strcasecmp(names[a].c_str(), names[b].c_str());
        // Names equal but for their case are settled by an exact comparison, which keeps the
        // choice the same whatever order the listing gave.
        return byName != 0 ? byName < 0 : names[a] < names[b];
    });
    std::vector<bool> kept(names.size(), false);
    for (size_t i = 0; i < kMaxContainerFiles; ++i) kept[order[i]] = true;
    Report(std::to_string(names.size()) + " containers in " + folder + ", at most " +
           std::to_string(kMaxContainerFiles) + " can be used; " + std::to_string(names.size() - kMaxContainerFiles) +
           " ignored:");
    for (size_t i = kMaxContainerFiles; i < order.size(); ++i) Report("  ignored: " + names[order[i]]);
    // The kept ones stay in listing order.
    std::vector<std::string> keep;
    keep.reserve(kMaxContainerFiles);
    for (size_t i = 0; i < names.size(); ++i)
        if (kept[i]) keep.push_back(std::move(names[i]));
    names = std::move(keep);
}

}  // namespace

// A folder that cannot be listed is a failure, while one without containers succeeds with an empty
// list. The caller's names are cleared in either case.
bool BIG_ListContainerFiles(const std::string& folder, std::vector<std::string>& names, std::string* error) {
    names.clear();
    SYS_FindData data;
    const std::string pattern = folder + "*";
    SYS_Handle find = SYS_FindFirstFile(pattern.c_str(), &data);
    if (find == SYS_InvalidHandle) {
        if (error) *error = "cannot list the data folder " + folder + ": " + SYS_GetLastErrorText();
        return false;
    }
    // The first find has already filled `data`, so it is examined before asking for the next one.
    do {
        if (!(data.attributes & SYS_AttrDirectory) && BIG_IsContainerName(data.name)) names.push_back(data.name);
    } while (SYS_FindNextFile(find, &data));
    SYS_FindClose(find);
    KeepContainersThatFit(folder, names);
    return true;
}

// The members are assigned only after a successful read, so a failure keeps the values they had.
bool ImplementationKyvFS::ReadDataInf() {
    DataInf info;
    std::string why;
    if (!BIG_ReadDataInf(folder_, info, &why)) return Fail(why);
    dataSetName_ = info.name;
    dataSetNumber_ = info.number;
    compressed_ = info.compressed;
    cached_ = info.cached;
    return true;
}

// The first line is the name, the second a hex number, and further lines are flags. Only a file
// that cannot be opened is an error; a short or empty one returns true and leaves the missing
// fields as the caller set them.
bool BIG_ReadDataInf(const std::string& folder, DataInf& info, std::string* error) {
    const std::string path = folder + "data.inf";
    SYS_Handle h = SYS_OpenFileForRead(path.c_str());
    if (h == SYS_InvalidHandle) {
        if (error) *error = "cannot open " + path + ": " + SYS_GetLastErrorText();
        return false;
    }
    const int64_t size = SYS_GetFileSize(h);
    std::string text;
    // An empty file, one of 1 GiB or more, or a failed read all leave the text empty, which below
    // counts as having no lines.
    if (size > 0 && size < (int64_t(1) << 30)) {
        text.resize(size_t(size));
        if (!SYS_ReadFile(h, text.data(), uint32_t(size))) text.clear();
    }
    SYS_CloseFile(h);

    size_t at = 0;
    // Hands out one line per call and returns false at the end or at an empty line.
    // "A\n1F\nCached" gives three lines, while "A\n\nCached" stops after the first.
    auto nextLine = [&](std::string& line) {
        if (at >= text.size() || text[at] == '\n' || text[at] == '\r') return false;
        const size_t end = text.find_first_of("\r\n", at);
        line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? text.size() : end;
        if (at < text.size() && text[at] == '\n') ++at;  // CR is not skipped: CR LF ends the reading
        return true;
    };
    std::string line;
    if (!nextLine(line)) return true;
    info.name = line;
    if (!nextLine(line)) return true;
    // Skips an optional "0x" so that both ways of writing the number are read alike.
    size_t i = (line.size() >= 2 && line[0] == '0' && (line[1] == 'x' || line[1] == 'X')) ? 2 : 0;
    uint32_t number = 0;
    // Stops at the first character that is no hex digit: "1F" gives 1 * 16 + 15 = 31, and "1F end"
    // gives the same. With more than eight digits the high ones are shifted out.
    for (int d; i < line.size() && (d = StringTools::HexValue(line[i])) >= 0; ++i) number = number * 16 + uint32_t(d);
    info.number = number;
    // Flags may come in any order and letter case, and unknown lines are passed over. A flag is
    // switched on here but not off.
    while (nextLine(line)) {
        if (strcasecmp(line.c_str(), "Compressed") == 0) info.compressed = true;
        if (strcasecmp(line.c_str(), "Cached") == 0) info.cached = true;
    }
    return true;
}

// Takes one container off the stack, the newest, and leaves any below it open.
void ImplementationKyvFS::Close() {
    DropWindow();
    CloseContainer();
}

// The files under the window may change while no container holds them.
void ImplementationKyvFS::DropWindow() {
    // BIG_ReadEntryData uses the window under this same lock, so it cannot be emptied in the
    // middle of a copy.
    std::lock_guard<std::recursive_mutex> guard(BIG_FileReadLock());
    window_.Drop();
}

void ImplementationKyvFS::GetName(char* buffer, uint32_t size) const { BIG_CopyText(buffer, size, dataSetName_); }
void ImplementationKyvFS::GetDirectory(char* buffer, uint32_t size) const { BIG_CopyText(buffer, size, folder_); }
void ImplementationKyvFS::Describe(char* buffer, uint32_t size) const {
    BIG_DescribeFolder(buffer, size, folder_);
}

// Pushes a record even when opening fails, so a failed call also leaves something for
// CloseContainer to pop.
bool ImplementationKyvFS::OpenContainer(uint32_t key, uint32_t kind) {
    DropWindow();
    const std::string name = BIG_ContainerName(key, kind);
    // The index -1 marks a record without a file, for which CloseContainer has no use to give
    // back.
    stack_.push_back({-1, ContainerTable()});
    // The reference stays good as long as stack_ is not changed, so nothing below may push or pop.
    OpenedContainer& record = stack_.back();
    record.table.Reset(2);

    const int32_t index = files_->IndexOf(folder_ + name);
    if (index < 0) {
        // Stored without going through Fail, so a missing container prints nothing here and the
        // caller decides whether that matters.
        error_ = name + " not found in " + folder_;
        return false;
    }
    record.fileIndex = index;
    // Counted before the handle is opened: from here on the record has a valid index, and
    // CloseContainer gives back exactly one use whether or not the rest succeeds.
    AddUse(uint32_t(index));
    const SYS_Handle handle = GetHandle(uint32_t(index));
    const std::string path = files_->Path(uint32_t(index));
    if (handle == SYS_InvalidHandle) return Fail("cannot open " + path + ": " + SYS_GetLastErrorText());

    std::string why;
    std::vector<std::string> notes;
    bool ok;
    {
        std::lock_guard<std::recursive_mutex> guard(BIG_FileReadLock());
        FileSource source(handle);
        ok = source.Valid() && BIG_ReadContainerTable(source, uint32_t(index), record.table, extensions_, &configKey_,
                                                      true, &why, &notes);
    }
    // Printed after the lock is released, and also when the table could not be read.
    for (const std::string& note : notes) Report(path + ": " + note);
    if (!ok) return Fail(path + ": " + (why.empty() ? "cannot read" : why));
    return true;
}

// Returns false when nothing is open.
bool ImplementationKyvFS::CloseContainer() {
    DropWindow();
    if (stack_.empty()) return false;
    const int32_t index = stack_.back().fileIndex;
    if (index >= 0 && size_t(index) < files_->Count()) ReleaseUse(uint32_t(index));
    stack_.pop_back();
    return true;
}

// The newest container wins when several hold the key. The pointer leads into that container's
// table, so it must not be kept across opening or closing containers. Key 0 stands for no entry.
const EntryLocation* ImplementationKyvFS::Lookup(uint32_t key) const {
    if (key == 0) return nullptr;
    for (auto it = stack_.rbegin(); it != stack_.rend(); ++it)
        if (const auto* slot = it->table.Find(key)) return &slot->value;
    return nullptr;
}

std::string ImplementationKyvFS::ExtensionOf(const EntryLocation& location) const {
    const std::string* text = extensions_.At(location.Extension());
    return text ? *text : std::string();
}

bool ImplementationKyvFS::Exists(uint32_t key) const { return Lookup(key) != nullptr; }

// Every open container: a Lookup may have to pass through all of them.
void ImplementationKyvFS::PrefetchEntry(uint32_t key) const {
    if (key == 0) return;
    for (const OpenedContainer& c : stack_) c.table.Prefetch(key);
}

// A missing entry and an empty one both give 0; Exists tells them apart.
uint32_t ImplementationKyvFS::GetSize(uint32_t key) const {
    const EntryLocation* at = Lookup(key);
    return at ? at->size : 0;
}

std::string ImplementationKyvFS::GetLooseFileName(uint32_t key) const {
    const EntryLocation* at = Lookup(key);
    return BIG_LooseFileName(key, at ? extensions_.At(at->Extension()) : nullptr);
}

// Key 0x1234 with extension "stm" gives "Key_0x00001234.stm". A null or empty extension leaves the
// bare key name, and the result is cut at 255 characters.
std::string BIG_LooseFileName(uint32_t key, const std::string* extension) {
    std::string result = BIG_KeyName(key);
    if (extension && !extension->empty()) result += "." + *extension;
    return result.substr(0, 255);
}

bool ImplementationKyvFS::HasExtension(uint32_t key, const char* extension) const {
    const EntryLocation* at = Lookup(key);
    return at && BIG_ExtensionMatches(extensions_.At(at->Extension()), extension, false);
}

std::string BIG_KeyName(uint32_t key) {
    char name[32];
    std::snprintf(name, sizeof name, "Key_0x%08X", key);
    return name;
}

// Leading dots in the asked extension are dropped, so ".stm" and "stm" are the same question. An
// entry without an extension matches nothing, not even an empty string.
bool BIG_ExtensionMatches(const std::string* text, const char* extension, bool ignoreCase) {
    if (!extension || !text || text->empty()) return false;
    while (*extension == '.') ++extension;
    return ignoreCase ? strcasecmp(text->c_str(), extension) == 0 : SYS_StringEquals(text->c_str(), extension);
}

// Forgets the contents and the last position but keeps the buffer for reuse. The next read counts
// as the first one in its file and does not fill the window.
void ReadWindow::Drop() {
    length_ = 0;
    hasLast_ = false;
}

// Returning false is no error: it tells the caller to read the file directly. The caller must hold
// BIG_FileReadLock, as the members have no guard of their own.
bool ReadWindow::Read(SYS_Handle handle, uint32_t fileIndex, uint64_t offset, uint8_t* out, uint32_t size) {
    const bool sameFile = hasLast_ && handle == handle_ && fileIndex == fileIndex_;
    // Written with differences so that nothing overflows, which needs offset >= start_ tested
    // first. With start_ 4096 and length_ 1000, offset 5000 lies 904 in, so 90 bytes are served
    // from the 96 left and 100 are not.
    if (sameFile && offset >= start_ && offset - start_ <= length_ && length_ - (offset - start_) >= size) {
        std::memcpy(out, bytes_.get() + (offset - start_), size);
        lastEnd_ = offset + size;
        return true;
    }
    // A read far from the last one starts no window: scattered reads would
    // each pay for bytes nobody asks for.
    constexpr uint64_t kNear = kBytes / 4;
    // The gap is measured from the end of the last read in either direction. The first read in a
    // file is not near, whatever its offset.
    const bool near = sameFile && (offset >= lastEnd_ ? offset - lastEnd_ : lastEnd_ - offset) <= kNear;
    // The bytes held are another file's once the reads move to a new one.
    if (!sameFile) length_ = 0;
    // Noted even when this read goes directly to the file, so that the next one can be judged as
    // near or far.
    handle_ = handle;
    fileIndex_ = fileIndex;
    lastEnd_ = offset + size;
    hasLast_ = true;
    if (!near || size > kNear) return false;
    // Allocated when a window is first wanted and then kept. Without memory the reads still work,
    // only unbuffered.
    if (!bytes_) bytes_.reset(new (std::nothrow) uint8_t[kBytes]);
    if (!bytes_) return false;
    // Neighbours are often read just before an entry as well as after it.
    const uint64_t start = offset > 4096 ? (offset - 4096) & ~uint64_t(4095) : 0;
    // The window begins one page early, rounded down: offset 10000 gives 5904, hence 4096.
    // Starting `got` at 0 makes a read that delivers nothing look like an empty window.
    uint32_t got = 0;
    SYS_ReadFileAt(handle, int64_t(start), bytes_.get(), kBytes, &got);  // short at the end of the file
    start_ = start;
    length_ = got;
    // The window does not cover the request, so it is emptied and the caller reads directly, which
    // also decides whether the entry can be read at all.
    if (got < offset - start + size) {
        length_ = 0;
        return false;
    }
    std::memcpy(out, bytes_.get() + (offset - start), size);
    return true;
}

// Returns a buffer from the engine allocator that the caller must free there, as EntryMemoryStream
// does, or null on failure. The window is tried first if one is given; otherwise the entry is read
// piece by piece.
uint8_t* BIG_ReadEntryData(OpenFileTable& files, const EntryLocation& loc, ReadWindow* window) {
    HookedRead hook(loc.size);
    // One byte for an empty entry, so that it opens as an empty stream.
    uint8_t* data = static_cast<uint8_t*>(mem::GetAllocator().TryAlloc(std::max<uint32_t>(loc.size, 1)));
    const SYS_Handle handle = data ? files.GetHandle(loc.FileIndex()) : SYS_InvalidHandle;
    bool ok = handle != SYS_InvalidHandle;
    if (ok && window && loc.size != 0) {
        std::lock_guard<std::recursive_mutex> guard(BIG_FileReadLock());
        if (window->Read(handle, loc.FileIndex(), loc.Offset(), data, loc.size)) return data;
    }
    for (uint32_t done = 0; ok && done < loc.size;) {
        // The lock is taken anew for each piece, so a large entry does not hold up other readers
        // for its full length.
        const uint32_t piece = std::min(loc.size - done, kReadPiece);
        std::lock_guard<std::recursive_mutex> guard(BIG_FileReadLock());
        ok = BIG_ReadFileAt(handle, loc.Offset() + done, data + done, piece);
        done += piece;
    }
    // A partly filled buffer is given up, so the caller gets the complete entry or null.
    if (!ok) {
        mem::GetAllocator().Free(data);
        data = nullptr;
    }
    return data;
}

// The bits besides kEntryBuffered are the block size, with the default used when they are zero. A
// stream that is not open comes back unwrapped, so that OpenEntry can see it and delete it.
Stream* BIG_WrapBuffered(Stream* stream, uint32_t flags) {
    if (!stream->IsOpen() || !(flags & kEntryBuffered)) return stream;
    const uint32_t block = (flags & ~kEntryBuffered) ? (flags & ~kEntryBuffered) : kDefaultBlockSize;
    return new BufferedStream(stream, block);
}

bool ImplementationKyvFS::OpenEntry(uint32_t key, Stream** out, uint32_t flags) {
    // Cleared before anything can fail, so the caller finds null after each false return.
    if (out) *out = nullptr;
    const EntryLocation* at = Lookup(key);
    if (!out || !at) return false;
    // Copied, because the pointer from Lookup leads into a container's table.
    const EntryLocation loc = *at;

    Stream* stream = nullptr;
    // An exact comparison: any other flags value leads to a stream that reads from the file on
    // demand.
    if (flags == kEntryInMemory)
        stream = new EntryMemoryStream(BIG_ReadEntryData(*files_, loc, &window_), loc.size);
    else
        stream = BIG_WrapBuffered(new EntryRegionStream(files_, loc.FileIndex(), loc.size, loc.Offset()), flags);
    // Deleted here and not through ReleaseStream, which would pass over an EntryMemoryStream that
    // is not open because it lacks the destroy capability.
    if (!stream->IsOpen()) {
        delete stream;
        return false;
    }
    *out = stream;
    return true;
}

// Deletes only streams that declare kCapDestroyOnRelease, so one that belongs to somebody else can
// be passed in without being destroyed. Null is accepted.
void ImplementationKyvFS::ReleaseStream(Stream* stream) {
    if (stream && (stream->GetCapabilities() & Stream::kCapDestroyOnRelease)) delete stream;
}

SYS_Handle ImplementationKyvFS::GetHandle(uint32_t fileIndex) { return files_->GetHandle(fileIndex); }
void ImplementationKyvFS::AddUse(uint32_t fileIndex) { files_->AddUse(fileIndex); }
void ImplementationKyvFS::ReleaseUse(uint32_t fileIndex) { files_->ReleaseUse(fileIndex); }
int32_t ImplementationKyvFS::UseCount(uint32_t fileIndex) const { return files_->UseCount(fileIndex); }

// ---- entry streams ---------------------------------------------------------

EntryMemoryStream::EntryMemoryStream(uint8_t* data, uint32_t size) : MemoryStream(data, size) {}

// The data must come from this allocator, as what BIG_ReadEntryData returns does.
EntryMemoryStream::~EntryMemoryStream() { mem::GetAllocator().Free(data_); }

uint32_t EntryMemoryStream::GetCapabilities() const { return IsOpen() ? kCapDestroyOnRelease | kCapRead : kCapNotOpen; }

// Holds a share of the file table and one use for its whole life, so it can go on reading after
// its container is closed.
EntryRegionStream::EntryRegionStream(std::shared_ptr<OpenFileTable> files, uint32_t fileIndex, uint32_t size,
                                     uint64_t offset)
    : files_(std::move(files)), fileIndex_(fileIndex), size_(size), offset_(offset) {
    if (files_) files_->AddUse(fileIndex_);
}

EntryRegionStream::~EntryRegionStream() {
    if (files_) files_->ReleaseUse(fileIndex_);
}

// A null destination skips forward without touching the file. A failed read returns 0 and leaves
// the position, so the same bytes can be asked for again.
uint32_t EntryRegionStream::Read(void* destination, uint32_t count) {
    if (!IsOpen()) return 0;
    // Seeks here are not clamped, so the position may lie beyond the end, where the subtraction
    // would wrap without this test. With size 100 and position 90, asking for 20 gives 10.
    const uint32_t n = std::min(count, position_ < size_ ? size_ - position_ : 0u);
    if (!destination) {
        position_ += n;
        return n;
    }
    if (n == 0) return 0;
    std::lock_guard<std::recursive_mutex> guard(BIG_FileReadLock());
    const SYS_Handle handle = files_->GetHandle(fileIndex_);
    if (!BIG_ReadFileAt(handle, offset_ + position_, destination, n)) return 0;
    position_ += n;
    return n;
}

bool EntryRegionStream::SeekRelative(int32_t delta) {
    // A negative delta works through unsigned wrap-around: from position 10, a delta of -4 gives
    // 6. A bad target shows up as an empty Read, not as a failed seek.
    position_ += uint32_t(delta);
    return true;
}

bool EntryRegionStream::SeekAbsolute(uint32_t position) {
    position_ = position;
    return true;
}

// Takes ownership of the inner stream, which the destructor deletes.
BufferedStream::BufferedStream(Stream* inner, uint32_t blockSize) : inner_(inner), blockSize_(blockSize) {
    if (blockSize_) buffer_ = static_cast<uint8_t*>(mem::GetAllocator().TryAlloc(blockSize_));
}

BufferedStream::~BufferedStream() {
    mem::GetAllocator().Free(buffer_);
    delete inner_;
}

// Makes the buffer hold the block around position_. True does not promise data: after an inner
// read of nothing loadedBytes_ is 0, and Read has to check that.
bool BufferedStream::Refill() {
    // Seeks change position_ alone, so the block start and offset are checked against it before
    // the buffer is taken as current.
    if (loadedStart_ >= 0 && offsetInBlock_ >= 0 && loadedStart_ + offsetInBlock_ == int64_t(position_) &&
        offsetInBlock_ < int64_t(blockSize_))
        return true;
    // With blocks of 2048, position 5000 lies 904 into the block that starts at 4096. If that
    // block is already loaded, correcting the offset is enough and nothing is read.
    offsetInBlock_ = position_ % blockSize_;
    const int64_t start = int64_t(position_) - offsetInBlock_;
    if (start != loadedStart_) {
        HookedRead hook(blockSize_);
        // Marked as unloaded before the seek, so a failure cannot leave old bytes passing for the
        // new block.
        loadedStart_ = -1;
        loadedBytes_ = 0;
        if (!inner_->SeekAbsolute(uint32_t(start))) return false;
        loadedBytes_ = inner_->Read(buffer_, blockSize_);
        // A failed read is tried again by the next Read.
        loadedStart_ = loadedBytes_ ? start : -1;
    }
    return true;
}

// Gathers the request block by block and may return less than asked if the inner stream delivers
// less. A null destination moves the position without loading anything.
uint32_t BufferedStream::Read(void* destination, uint32_t count) {
    if (!IsOpen()) return 0;
    const uint32_t size = InnerSize();
    const uint32_t n = std::min(count, position_ < size ? size - position_ : 0u);
    if (!destination) {
        position_ += n;
        return n;
    }
    uint8_t* out = static_cast<uint8_t*>(destination);
    uint32_t done = 0;
    while (done < n) {
        if (!Refill()) break;
        // A block that came up short ends the read where its data ends.
        const uint32_t inBlock = uint32_t(offsetInBlock_);
        if (inBlock >= loadedBytes_) break;
        // Limited by what is still wanted, by the block's end and by the bytes loaded. With blocks
        // of 2048, reading 3000 bytes from position 1000 copies 1048 and then 1952.
        const uint32_t c = std::min({n - done, blockSize_ - inBlock, loadedBytes_ - inBlock});
        std::memcpy(out + done, buffer_ + inBlock, c);
        done += c;
        position_ += c;
        offsetInBlock_ += c;
    }
    return done;
}

// Computed in 64 bits so that a step back past the start becomes 0 and does not wrap. Unlike
// EntryRegionStream, both seeks keep the position within the stream.
bool BufferedStream::SeekRelative(int32_t delta) {
    const int64_t target = std::clamp<int64_t>(int64_t(position_) + delta, 0, InnerSize());
    position_ = uint32_t(target);
    return true;
}

bool BufferedStream::SeekAbsolute(uint32_t position) {
    position_ = std::min(position, InnerSize());
    return true;
}

// ---- link entries -------------------------------------------------------------

bool BIG_ReadLinkKeys(Interface* service, uint32_t key, uint32_t keys[3]) {
    // Cleared first, so the keys are zero on an early false return as well.
    keys[0] = keys[1] = keys[2] = 0;
    Stream* stream = nullptr;
    if (!service || !service->OpenEntry(key, &stream, kEntryInMemory)) return false;
    StreamReader reader(stream, false);
    ResourceHeader header;
    bool ok = header.Read(reader) != 0;
    // Stops at the first key that cannot be read, which may leave earlier ones filled; the failure
    // branch below clears them again.
    for (int i = 0; ok && i < 3; ++i) ok = reader.ReadU32(keys[i]);
    // Released on success and failure alike, once the last key has been read.
    service->ReleaseStream(stream);
    if (!ok) {
        keys[0] = keys[1] = keys[2] = 0;
        char text[64];
        std::snprintf(text, sizeof text, "link entry $k%08X is damaged", key);
        Report(text);
    }
    return ok;
}

// Yields the first of the three keys, or 0 when the entry is missing or damaged.
uint32_t BIG_GetLinkTarget(Interface* service, uint32_t key) {
    uint32_t keys[3];
    return BIG_ReadLinkKeys(service, key, keys) ? keys[0] : 0;
}

}  // namespace big
