/*
 * Keeps a merged tree of directory nodes, where a node lists the mounted directories that lie at
 * its place. A file is described by a FileRef, which names a node, one of that node's mount pairs
 * and the file's own id inside that mount; FsOf follows the first two to the file system behind
 * it. Mount entries, nodes and file systems refer to one another by raw pointer or index, so they
 * have to live and be dropped together.
 */
#pragma once
// Several file systems joined into one tree, as a multi-big-file
// configuration mounts them. A file's id is its resource key: a key met in
// several mounts belongs to the first file the registration walk meets (an
// earlier mount line first, a directory's own files before its
// sub-directories). Read-only; built once, by the constructor.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "bigfile/FileSys.h"
#include "bigfile/MultiBFConfig.h"

namespace big {

class MultiFileSys final : public FileSys {
public:
    // Never throws; a failed build leaves IsValid false and nothing attached.
    explicit MultiFileSys(const std::vector<MountRecord>& mounts);
    ~MultiFileSys() override;
    MultiFileSys(const MultiFileSys&) = delete;
    MultiFileSys& operator=(const MultiFileSys&) = delete;

    const char* GetClassName() const override { return "MultiFileSys"; }
    bool IsValid() const override { return valid_; }
    void Refresh() override;
    // Id and key are the same number, so this is no lookup: an id that was never registered comes
    // back unchanged.
    uint32_t GetFileKey(FileId file) const override { return file; }
    FileId FindFileByKey(uint32_t key) const override;
    FileId CreateFile(DirId dir, const char* name) override;
    // Tests only for the zero id; it does not tell whether the key is registered.
    bool IsValidFile(FileId file) const override { return file != 0; }
    uint32_t ReadFile(FileId file, uint32_t offset, void* buffer, uint32_t count) override;
    uint32_t GetFileSize(FileId file) override;
    bool GetFileName(FileId file, char* name) const override;
    bool HasExtension(FileId file, const char* extension) const override;
    bool GetExtension(FileId file, char* buffer) const override;
    uint64_t GetFileTime(FileId file) override;
    bool GetFileAttributes(FileId file, int32_t* attributes) override;
    bool GetDirAttributes(DirId dir, int32_t* attributes) override;
    DirId GetFileDir(FileId file) const override;
    FileId GetNextFile(FileId file) const override;
    bool IsValidDir(DirId dir) const override { return dir != kNoDir; }
    DirId FindDir(const char* path) const override;
    DirId GetRootDir() const override { return 0; }
    bool GetDirName(DirId dir, char* name) const override;
    bool GetDirPath(DirId dir, char* path) const override;
    int32_t CountFiles(DirId dir) const override;
    DirId GetParentDir(DirId dir) const override;
    DirId GetFirstSubDir(DirId dir) const override;
    DirId FindSubDir(DirId dir, const char* name) const override;
    DirId GetNextDir(DirId dir) const override;
    FileId GetFirstFile(DirId dir) const override;
    FileId FindFile(DirId dir, const char* name) const override;
    uint32_t GetLastKeyOfType(uint32_t type) const override;
    uint32_t GetConfigKey() const override;
    bool CheckIntegrity() const override;
    const char* GetTextProperty1() const override;
    const char* GetTextProperty2() const override;
    int32_t GetNumberProperty() const override;
    bool TextProperty2Agrees() const override;
    // Zero is free to mean no file because ids are keys here. In StdFileSys ids are indices and 0
    // is the first file, so an id must be tested with the file system it came from.
    FileId InvalidFile() const override { return 0; }

    // The map is keyed by a string, so this counts distinct strings, not mount records.
    size_t FileSystemCount() const { return fileSystems_.size(); }
    size_t NodeCount() const { return nodes_.size(); }

private:
    struct MountEntry {
        // Borrowed: the entry has no destructor that deletes it.
        FileSys* fs = nullptr;
        std::vector<std::string> patterns;
        std::string mountPath;
        bool subDirs = false;
    };
    // One real directory of one mount. The id is meaningful only to the file system of this entry.
    struct MountPair {
        MountEntry* entry;
        DirId dir;
    };
    // The id in file belongs to the mount's file system and is not the id this class hands out.
    struct FileRef {
        int32_t node = -1;
        uint32_t pair = 0;
        FileId file = 0;
        uint32_t position = 0;  // in the node's visible files
    };
    // Open addressing on the 64-bit name key, at most three quarters full.
    class NameIndex {
    public:
        NameIndex();
        const FileRef* Find(uint64_t key) const;
        void Insert(uint64_t key, const FileRef& ref);

    private:
        // Marks a free slot, so a name whose key is all ones cannot be told from an empty one. The
        // load limit keeps free slots in the table, which is what lets a probe for an absent key
        // end: 16 slots would hold at most 12 entries.
        static constexpr uint64_t kEmpty = ~uint64_t(0);
        uint32_t Home(uint64_t key) const;
        std::vector<std::pair<uint64_t, FileRef>> slots_;
        uint32_t count_ = 0;
    };
    struct DirNode {
        DirNode(std::string n, int32_t i, int32_t p) : name(std::move(n)), id(i), parent(p) {}
        std::string name;
        // Indices of other nodes; -1 stands for none and ends a sibling chain.
        int32_t id, parent, firstChild = -1, nextSibling = -1;
        std::vector<MountPair> pairs;
        NameIndex names;
        std::vector<FileRef> files;  // the visible files, enumeration order
    };

    const DirNode* Node(DirId dir) const;
    const FileRef* Resolve(FileId key) const;
    // Needs a filled ref: the default node of -1 would index far outside nodes_.
    FileSys* FsOf(const FileRef& ref) const { return nodes_[size_t(ref.node)].pairs[ref.pair].entry->fs; }
    int32_t ChildNamed(int32_t node, const std::string& name) const;
    int32_t AddChild(int32_t parent, const std::string& name);
    void Mirror(int32_t node, FileSys& fs, DirId dir, int depth, std::unordered_set<DirId>& visited);
    void Attach(int32_t node, DirId dir, MountEntry* entry);
    void CollectVisible(DirNode& node);
    void Register(int32_t node);
    bool Build(const std::vector<MountRecord>& mounts);

    bool valid_ = false;
    // Held by value, so growth moves the nodes. An index survives that, a reference or pointer to
    // a node does not.
    std::vector<DirNode> nodes_;
    // Holds one FileRef for a key, so a second file with the same key has no id of its own.
    std::unordered_map<uint32_t, FileRef> keys_;
    std::unordered_map<std::string, std::unique_ptr<FileSys>> fileSystems_;
    // Entries sit behind unique_ptr so that the raw pointers in MountPair stay good when this
    // vector grows.
    std::vector<std::unique_ptr<MountEntry>> mounts_;
    mutable std::string property2_;
};

}  // namespace big
