/*
 * Merges several mounted folders and containers into one directory tree. The constructor runs
 * Build, which makes nodes from the mount paths and the sources' directories, attaches to them the
 * source directories that show through, and has Register collect the visible files and index them
 * by name and by key. From then on a DirId is an index into nodes_ and a FileId is the key the
 * source gives its file; the lookups find the FileRef and pass the call on to the source.
 * fileSystems_ owns the sources and mounts_ the entries; the nodes only point to them.
 */
#include "bigfile/MultiFileSys.h"

#include "core/Crc.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <unordered_set>

#include "bigfile/ContainerFileSys.h"
#include "bigfile/StdFileSys.h"
#include "core/StringTools.h"

namespace big {

namespace {

// Container directory trees come from outside; a damaged one may be as deep
// or as wide as its table, never more.
constexpr int kMaxMirrorDepth = 128;

uint32_t OneAtATime(uint64_t key) {
    const uint32_t words[2] = {uint32_t(key), uint32_t(key >> 32)};
    return CRC_OneAtATimeWords(words, 2);
}

std::string Lower(const char* text) {
    std::string out(text ? text : "");
    if (out.size() > kNameBuffer - 1) out.resize(kNameBuffer - 1);
    for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

// ---- name index ------------------------------------------------------------------

MultiFileSys::NameIndex::NameIndex() : slots_(4, {kEmpty, FileRef{}}) {}

// The mask stands in for a modulo; this works because the slot count starts at 4 and only doubles,
// so it stays a power of two.
uint32_t MultiFileSys::NameIndex::Home(uint64_t key) const { return OneAtATime(key) & uint32_t(slots_.size() - 1); }

// Linear probing from the home slot. Entries are never removed, so an empty slot proves that the
// key is absent. Only the hash of a name is compared; its text is not kept here.
const MultiFileSys::FileRef* MultiFileSys::NameIndex::Find(uint64_t key) const {
    if (key == kEmpty) return nullptr;
    const uint32_t mask = uint32_t(slots_.size() - 1);
    for (uint32_t i = Home(key), n = 0; n < slots_.size(); ++n, i = (i + 1) & mask) {
        if (slots_[i].first == key) return &slots_[i].second;
        if (slots_[i].first == kEmpty) return nullptr;
    }
    return nullptr;
}

// A key already present takes the new ref, so the last file inserted under a name wins. kEmpty
// marks free slots and is ignored as a key.
void MultiFileSys::NameIndex::Insert(uint64_t key, const FileRef& ref) {
    if (key == kEmpty) return;
    // Grows at three quarters full: with 4 slots, an insert that finds 3 in use doubles the table
    // to 8 first. So an empty slot is left at all times; without one, the probing loop below would
    // never end for a new key.
    if (uint64_t(count_) * 4 >= uint64_t(slots_.size()) * 3) {
        std::vector<std::pair<uint64_t, FileRef>> old(slots_.size() * 2, {kEmpty, FileRef{}});
        old.swap(slots_);
        // The refill counts each entry again. The doubled table is far enough below its limit that
        // these nested calls do not grow it.
        count_ = 0;
        for (const auto& slot : old)
            if (slot.first != kEmpty) Insert(slot.first, slot.second);
    }
    const uint32_t mask = uint32_t(slots_.size() - 1);
    for (uint32_t i = Home(key);; i = (i + 1) & mask) {
        if (slots_[i].first == key) {
            slots_[i].second = ref;
            return;
        }
        if (slots_[i].first == kEmpty) {
            slots_[i] = {key, ref};
            ++count_;
            return;
        }
    }
}

// ---- construction -------------------------------------------------------------------

MultiFileSys::MultiFileSys(const std::vector<MountRecord>& mounts) {
    nodes_.emplace_back("/", 0, -1);
    valid_ = Build(mounts);
}

MultiFileSys::~MultiFileSys() = default;

int32_t MultiFileSys::ChildNamed(int32_t node, const std::string& name) const {
    for (int32_t c = nodes_[size_t(node)].firstChild; c >= 0; c = nodes_[size_t(c)].nextSibling)
        if (strcasecmp(nodes_[size_t(c)].name.c_str(), name.c_str()) == 0) return c;
    return -1;
}

// Mounts that name the same directory share one node, matched without regard to case and keeping
// the first spelling: "Sound" followed by "sound" leaves one node "Sound". A new node goes to the
// end of the sibling chain, so siblings stand in order of creation.
int32_t MultiFileSys::AddChild(int32_t parent, const std::string& name) {
    if (const int32_t found = ChildNamed(parent, name); found >= 0) return found;
    const int32_t id = int32_t(nodes_.size());
    nodes_.emplace_back(name, id, parent);
    // Taken after the append, so that it does not depend on nodes_ keeping its elements in place
    // while it grows.
    int32_t& link = nodes_[size_t(parent)].firstChild;
    if (link < 0) {
        link = id;
    } else {
        int32_t at = link;
        while (nodes_[size_t(at)].nextSibling >= 0) at = nodes_[size_t(at)].nextSibling;
        nodes_[size_t(at)].nextSibling = id;
    }
    return id;
}

// Copies only the directory names of a source into the tree; Attach settles later which source
// directories lie behind a node. The mount's direct children are made at depth 0, so at most 128
// levels appear below the mount point.
void MultiFileSys::Mirror(int32_t node, FileSys& fs, DirId dir, int depth, std::unordered_set<DirId>& visited) {
    // Each directory of the source is mirrored once: a damaged tree that
    // loops back into itself must not multiply.
    if (depth >= kMaxMirrorDepth) return;
    // The insert fails for a directory met before, which ends this sibling chain instead of
    // following a loop forever.
    for (DirId d = fs.GetFirstSubDir(dir); fs.IsValidDir(d) && visited.insert(d).second; d = fs.GetNextDir(d)) {
        char name[kNameBuffer];
        if (!fs.GetDirName(d, name)) continue;
        Mirror(AddChild(node, name), fs, d, depth + 1, visited);
    }
}

// Walks the tree's nodes, not the source's directories, so the tree bounds the recursion and nodes
// made by other mounts are reached too. With a container at "/..." and a folder at "/sound/", the
// node "sound" gets the folder and, if the container has a "sound" directory, the container as
// well.
void MultiFileSys::Attach(int32_t node, DirId dir, MountEntry* entry) {
    nodes_[size_t(node)].pairs.push_back({entry, dir});
    if (!entry->subDirs) return;
    for (int32_t c = nodes_[size_t(node)].firstChild; c >= 0; c = nodes_[size_t(c)].nextSibling) {
        const DirId sub = entry->fs->FindSubDir(dir, nodes_[size_t(c)].name.c_str());
        if (entry->fs->IsValidDir(sub)) Attach(c, sub, entry);
    }
}

// Lists the files of one attached directory after another, in mount order, so equal names from two
// mounts both stand in node.files. An entry without patterns shows nothing.
void MultiFileSys::CollectVisible(DirNode& node) {
    for (uint32_t p = 0; p < node.pairs.size(); ++p) {
        const MountEntry& entry = *node.pairs[p].entry;
        FileSys& fs = *entry.fs;
        std::unordered_set<FileId> seen;
        for (FileId f = fs.GetFirstFile(node.pairs[p].dir); fs.IsValidFile(f) && seen.insert(f).second;
             f = fs.GetNextFile(f)) {
            char name[kNameBuffer];
            // A file without a key cannot be named by this system's ids.
            if (!fs.GetFileName(f, name) || fs.GetFileKey(f) == 0) continue;
            const std::string lower = Lower(name);
            const bool visible = std::any_of(entry.patterns.begin(), entry.patterns.end(),
                                             [&](const std::string& pattern) { return FS_WildcardMatch(pattern.c_str(), lower.c_str()); });
            // The last field is the file's own index in node.files. GetNextFile steps on from it,
            // so the list must not be reordered later.
            if (visible) node.files.push_back({node.id, p, f, uint32_t(node.files.size())});
        }
    }
}

void MultiFileSys::Register(int32_t start) {
    // Depth first: a node, then its first child's subtree, then its next sibling.
    std::vector<int32_t> stack{start};
    while (!stack.empty()) {
        const int32_t id = stack.back();
        stack.pop_back();
        DirNode& node = nodes_[size_t(id)];
        CollectVisible(node);
        for (const FileRef& ref : node.files) {
            FileSys& fs = *node.pairs[ref.pair].entry->fs;
            // emplace keeps an entry that is already there, while the name index below replaces
            // it: a key shown in two places resolves to the one registered first, a name shown
            // twice in a node to the last.
            keys_.emplace(fs.GetFileKey(ref.file), ref);
            char name[kNameBuffer];
            fs.GetFileName(ref.file, name);
            node.names.Insert(StringTools::NameHash(name), ref);
        }
        // The sibling is pushed first so that the child, on top of the stack, is taken next.
        if (node.nextSibling >= 0) stack.push_back(node.nextSibling);
        if (node.firstChild >= 0) stack.push_back(node.firstChild);
    }
}

// Takes the records in order; the first invalid component or source that cannot be mounted ends
// the build with false, which the constructor keeps in valid_.
bool MultiFileSys::Build(const std::vector<MountRecord>& records) {
    for (const MountRecord& record : records) {
        int32_t node = 0;
        for (const std::string& component : record.components) {
            if (StringTools::ValidateName(component.c_str()) != StringTools::NameValid) {
                std::fprintf(stderr, "[MultiFileSys] mount path %s: \"%s\" is not a valid name\n",
                             record.mountPath.c_str(), component.c_str());
                return false;
            }
            node = AddChild(node, component);
        }
        auto entry = std::make_unique<MountEntry>();
        entry->patterns = record.patterns;
        entry->mountPath = record.mountPath;
        entry->subDirs = record.subDirs;
        // Entries are held by pointer, so this address and those the nodes keep in their pairs
        // survive the growth of mounts_.
        MountEntry* e = entry.get();
        mounts_.push_back(std::move(entry));

        // Mounts with the same source path share one file system object, so a container mounted at
        // two places is opened once.
        auto shared = fileSystems_.find(record.sourcePath);
        if (shared != fileSystems_.end()) {
            e->fs = shared->second.get();
        } else {
            std::unique_ptr<FileSys> fs;
            if (record.kind == kMountBigFile)
                fs = std::make_unique<ContainerFileSys>(record.sourcePath.c_str());
            else
                fs = std::make_unique<StdFileSys>(record.sourcePath.c_str());
            if (!fs->IsValid()) {
                std::fprintf(stderr, "[MultiFileSys] cannot mount %s\n", record.sourcePath.c_str());
                return false;
            }
            e->fs = fs.get();
            fileSystems_.emplace(record.sourcePath, std::move(fs));
        }
        const DirId mirrored = e->fs->FindDir("root");
        if (record.subDirs && e->fs->IsValidDir(mirrored) && mirrored != kNoDir) {
            std::unordered_set<DirId> visited{mirrored};
            Mirror(node, *e->fs, mirrored, 0, visited);
        }
    }
    // Runs only after every record has made its nodes, since Attach walks those that exist: done
    // earlier, a mount would miss directories that a later one adds. The order of mounts_ also
    // becomes the order of each node's pairs.
    for (const auto& entry : mounts_) {
        const DirId node = FindDir(entry->mountPath.c_str());
        if (node != kNoDir) Attach(node, entry->fs->GetRootDir(), entry.get());
    }
    Register(0);
    return true;
}

// ---- lookups ----------------------------------------------------------------------------

const MultiFileSys::DirNode* MultiFileSys::Node(DirId dir) const {
    return dir >= 0 && size_t(dir) < nodes_.size() ? &nodes_[size_t(dir)] : nullptr;
}

// Null for an unknown id. Id 0 is unknown too, because CollectVisible lets no file with key 0 in,
// which leaves 0 free to mean "no file".
const MultiFileSys::FileRef* MultiFileSys::Resolve(FileId key) const {
    const auto it = keys_.find(key);
    return it == keys_.end() ? nullptr : &it->second;
}

// Refreshes each source once, however many mounts share it. The nodes, name indexes and keys_ are
// not rebuilt.
void MultiFileSys::Refresh() {
    for (auto& [path, fs] : fileSystems_) fs->Refresh();
}

FileId MultiFileSys::FindFileByKey(uint32_t key) const { return keys_.count(key) ? key : 0; }

// Makes no new file: the name must already be visible in the directory, and that file is cut to
// size 0 in its source. An unknown name or a source that refuses answers 0.
FileId MultiFileSys::CreateFile(DirId dir, const char* name) {
    const DirNode* node = Node(dir);
    const FileRef* ref = node && name ? node->names.Find(StringTools::NameHash(name)) : nullptr;
    if (!ref) return 0;
    FileSys* fs = FsOf(*ref);
    return fs->SetFileSize(ref->file, 0) ? fs->GetFileKey(ref->file) : 0;
}

// The source is called with ref->file, its own id for the file, not with the key that came in. An
// unknown id reads 0 bytes. The file calls below take the same path.
uint32_t MultiFileSys::ReadFile(FileId file, uint32_t offset, void* buffer, uint32_t count) {
    const FileRef* ref = Resolve(file);
    return ref ? FsOf(*ref)->ReadFile(ref->file, offset, buffer, count) : 0;
}

uint32_t MultiFileSys::GetFileSize(FileId file) {
    const FileRef* ref = Resolve(file);
    return ref ? FsOf(*ref)->GetFileSize(ref->file) : 0;
}

bool MultiFileSys::GetFileName(FileId file, char* name) const {
    const FileRef* ref = Resolve(file);
    return ref && FsOf(*ref)->GetFileName(ref->file, name);
}

bool MultiFileSys::HasExtension(FileId file, const char* extension) const {
    const FileRef* ref = Resolve(file);
    return ref && FsOf(*ref)->HasExtension(ref->file, extension);
}

bool MultiFileSys::GetExtension(FileId file, char* buffer) const {
    const FileRef* ref = Resolve(file);
    return ref && FsOf(*ref)->GetExtension(ref->file, buffer);
}

uint64_t MultiFileSys::GetFileTime(FileId file) {
    const FileRef* ref = Resolve(file);
    return ref ? FsOf(*ref)->GetFileTime(ref->file) : 0;
}

bool MultiFileSys::GetFileAttributes(FileId file, int32_t* attributes) {
    const FileRef* ref = Resolve(file);
    return ref && FsOf(*ref)->GetFileAttributes(ref->file, attributes);
}

// The first attached source directory answers for the merged node. A node with no source behind
// it, such as an intermediate part of a mount path, answers false.
bool MultiFileSys::GetDirAttributes(DirId dir, int32_t* attributes) {
    const DirNode* node = Node(dir);
    if (!node || node->pairs.empty()) return false;
    return node->pairs[0].entry->fs->GetDirAttributes(node->pairs[0].dir, attributes);
}

DirId MultiFileSys::GetFileDir(FileId file) const {
    const FileRef* ref = Resolve(file);
    return ref ? ref->node : kNoDir;
}

FileId MultiFileSys::GetNextFile(FileId file) const {
    const FileRef* ref = Resolve(file);
    if (!ref) return 0;
    const DirNode& node = nodes_[size_t(ref->node)];
    if (ref->position + 1 >= node.files.size()) return 0;
    return FsOf(node.files[ref->position + 1])->GetFileKey(node.files[ref->position + 1].file);
}

// The path must begin with "/"; after that either slash separates the parts. One unknown part ends
// the walk with kNoDir.
DirId MultiFileSys::FindDir(const char* path) const {
    if (!path || path[0] != '/') return kNoDir;
    DirId at = 0;
    for (const std::string& part : FS_SplitPath(path + 1, "/\\")) {
        at = FindSubDir(at, part.c_str());
        if (at == kNoDir) return kNoDir;
    }
    return at;
}

bool MultiFileSys::GetDirName(DirId dir, char* name) const {
    const DirNode* node = Node(dir);
    return node && FS_CopyName(name, node->name.c_str());
}

bool MultiFileSys::GetDirPath(DirId dir, char* out) const {
    const DirNode* node = Node(dir);
    if (!node) return false;
    std::vector<const DirNode*> chain;
    for (; node; node = Node(node->parent)) chain.push_back(node);
    std::string path = "/";
    // The chain runs from the directory up to the root and is read backwards; the + 1 skips the
    // root, whose own name is "/". "fx" inside "sound" gives "/sound/fx", and the root itself
    // stays "/".
    for (auto it = chain.rbegin() + 1; it < chain.rend(); ++it) {
        if (path.back() != '/') path += '/';
        path += (*it)->name;
    }
    return FS_CopyName(out, path.c_str());
}

int32_t MultiFileSys::CountFiles(DirId dir) const {
    const DirNode* node = Node(dir);
    return node ? int32_t(node->files.size()) : 0;
}

DirId MultiFileSys::GetParentDir(DirId dir) const {
    const DirNode* node = Node(dir);
    return node ? node->parent : kNoDir;
}

DirId MultiFileSys::GetFirstSubDir(DirId dir) const {
    const DirNode* node = Node(dir);
    return node ? node->firstChild : kNoDir;
}

DirId MultiFileSys::GetNextDir(DirId dir) const {
    const DirNode* node = Node(dir);
    return node ? node->nextSibling : kNoDir;
}

DirId MultiFileSys::FindSubDir(DirId dir, const char* name) const {
    if (!Node(dir) || !name) return kNoDir;
    return ChildNamed(dir, name);
}

FileId MultiFileSys::GetFirstFile(DirId dir) const {
    const DirNode* node = Node(dir);
    if (!node || node->files.empty()) return 0;
    return FsOf(node->files[0])->GetFileKey(node->files[0].file);
}

FileId MultiFileSys::FindFile(DirId dir, const char* name) const {
    const DirNode* node = Node(dir);
    const FileRef* ref = node && name ? node->names.Find(StringTools::NameHash(name)) : nullptr;
    return ref ? FsOf(*ref)->GetFileKey(ref->file) : 0;
}

// Reads a key as 12 bits of type above 20 bits of number. With 0x12300005 and 0x12300010 present,
// type 0x123 answers 0x12300010; a type without files answers 0.
uint32_t MultiFileSys::GetLastKeyOfType(uint32_t type) const {
    bool found = false;
    uint32_t low = 0;
    for (const auto& [key, ref] : keys_) {
        if ((key >> 20) != (type & 0xFFF)) continue;
        low = found ? std::max(low, key & 0xFFFFF) : key & 0xFFFFF;
        found = true;
    }
    return found ? ((type & 0xFFF) << 20) | low : 0;
}

// Only mounts at "/" are asked, in mount order, and a key of 0 passes the question to the next
// one. The two getters that follow take the first such mount's answer, whatever it is.
uint32_t MultiFileSys::GetConfigKey() const {
    for (const auto& entry : mounts_) {
        if (!entry->fs || entry->mountPath != "/") continue;
        if (const uint32_t key = entry->fs->GetConfigKey()) return key;
    }
    return 0;
}

const char* MultiFileSys::GetTextProperty1() const {
    for (const auto& entry : mounts_)
        if (entry->fs && entry->mountPath == "/") return entry->fs->GetTextProperty1();
    return "";
}

int32_t MultiFileSys::GetNumberProperty() const {
    for (const auto& entry : mounts_)
        if (entry->fs && entry->mountPath == "/") return entry->fs->GetNumberProperty();
    return 0;
}

// Asks mounts at every path, passes over empty texts and answers the text they share, or "" once
// two differ by more than case. The text lives in property2_, which each call clears, so the
// pointer holds only until the next call, and calls from several threads must be kept apart.
const char* MultiFileSys::GetTextProperty2() const {
    property2_.clear();
    for (const auto& entry : mounts_) {
        const char* text = entry->fs ? entry->fs->GetTextProperty2() : "";
        if (!text || !*text) continue;
        if (property2_.empty()) {
            property2_ = text;
        } else if (strcasecmp(property2_.c_str(), text) != 0) {
            property2_.clear();
            break;
        }
    }
    return property2_.c_str();
}

// Compares with regard to case, unlike GetTextProperty2: "EN" and "en" agree there but not here.
bool MultiFileSys::TextProperty2Agrees() const {
    const char* reference = nullptr;
    for (const auto& entry : mounts_) {
        if (!entry->fs) continue;
        const char* text = entry->fs->GetTextProperty2();
        if (!text) text = "";
        if (!reference) {
            if (*text) reference = text;
        } else if (std::strcmp(reference, text) != 0) {
            return false;
        }
    }
    return true;
}

bool MultiFileSys::CheckIntegrity() const {
    auto owned = [&](const FileRef& ref) {
        const MountEntry* entry = nodes_[size_t(ref.node)].pairs[ref.pair].entry;
        return std::any_of(mounts_.begin(), mounts_.end(), [&](const auto& m) { return m.get() == entry; });
    };
    // Comes before the check of the keys, which calls into the sources: owned only compares the
    // entry's address with those in mounts_ and does not follow it.
    for (const DirNode& node : nodes_)
        for (const FileRef& ref : node.files)
            if (!owned(ref)) return false;
    for (const auto& [key, ref] : keys_) {
        if (!owned(ref)) return false;
        char name[kNameBuffer];
        if (!FsOf(ref)->GetFileName(ref.file, name)) return false;
        const DirNode& node = nodes_[size_t(ref.node)];
        for (const FileRef& other : node.files) {
            char otherName[kNameBuffer];
            if (!FsOf(other)->GetFileName(other.file, otherName) || strcasecmp(name, otherName) != 0) continue;
            // The first file of this name in the node must be the keyed one, so a file listed
            // behind another of the same name fails here.
            if (other.pair != ref.pair || other.file != ref.file) return false;
            break;
        }
        // The name's entry must lead to this very file: a second mount
        // showing the name in this node has taken it over.
        const FileRef* named = node.names.Find(StringTools::NameHash(name));
        if (!named || named->pair != ref.pair || named->file != ref.file) return false;
    }
    return true;
}

}  // namespace big
