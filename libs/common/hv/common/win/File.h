#pragma once

#include <cstdint>
#include <cstdio>
#include <fstream>

#include "hv/common/HybridArray.h"
#include "hv/common/IArray.h"
#include "hv/common/String.h"

namespace hv::common {

// The launcher's door to the file system. Stateless; any thread may call.
// Folder paths it returns use "/" and end with "/". "\" in a given path is
// taken as "/".
class File {
public:
    enum OpenFlags : uint32_t {
        kRead = 1,
        kWrite = 2,
        kAppend = 4,
        kBinary = 8,
        kUtf8Text = 16,  // File::Open only
        kTruncate = 32,  // stream openers only
    };

    enum ListKinds : uint32_t {
        kFiles = 1,
        kFolders = 2,
    };

    struct DirEntry {
        String name;
        bool isDirectory = false;
        uint32_t size = 0;  // 0xFFFFFFFF when it needs more than 32 bits
        // A symbolic link; name, flag and size are those of its target.
        bool isLink = false;

        bool operator==(const DirEntry& other) const
        {
            return name == other.name && isDirectory == other.isDirectory && size == other.size;
        }
    };

    // Exactly one of kRead, kWrite, kAppend; null on failure.
    static std::FILE* Open(const String& path, uint32_t flags);
    // A failure leaves the stream closed.
    static void OpenForReading(const String& path, std::ifstream& stream, uint32_t flags = 0);
    static void OpenForWriting(const String& path, std::ofstream& stream, uint32_t flags = 0);
    static void OpenStream(const String& path, std::fstream& stream, uint32_t flags);

    static bool Exists(const String& path);
    // Also removes a read-only file.
    static bool Delete(const String& path);
    static bool Copy(const String& source, const String& target, bool overwrite);
    // Replacing is one atomic rename: a failed move leaves the old target,
    // except that a missing source still removes it (false all the same).
    // Never copies across file systems.
    static bool Move(const String& source, const String& target, bool replace);
    // Puts a finished temporary file in the target's place: its data reach
    // the disk, one rename replaces the target, the folder's entry is
    // synced. A crash at any point leaves the old target or the new one,
    // never a part; a failure keeps the temporary file and the old target.
    static bool CommitReplacing(const String& temporary, const String& target);
    // The bytes as the whole new content of the file, written beside it
    // under temporary and committed as above; on failure the temporary
    // file is removed and the old content stays. errno tells why it failed.
    static bool WriteReplacing(const String& path, const String& temporary, const void* data, size_t size,
                               int mode = 0644);
    // The bytes as the whole content of a temporary file, not yet synced:
    // for a CommitBatch. On failure the file is removed; errno tells why.
    static bool WriteTemporary(const String& temporary, const void* data, size_t size, int mode = 0644);
    // The source's bytes committed over the target the same way.
    static bool CopyReplacing(const String& source, const String& target, const String& temporary);
    // Runs between the temporary file's sync and its rename (of a batch too); for tests that
    // stop the process at that point. Null runs nothing.
    static void SetCommitHookForTesting(void (*hook)(const String& target));

    static bool CreateDirectory(const String& path, bool parentsOnly = false);
    static bool ListDirectory(const String& folder, IArray<DirEntry>& entries,
                              uint32_t kinds = kFiles | kFolders);
    // Both end with "/". Symbolic links are copied as links, never followed.
    static bool CopyDirectory(const String& source, const String& target);
    // Symbolic links, inside or given as the folder, are removed, never
    // followed.
    static bool DeleteDirectory(const String& folder);
    static String GetWorkingDirectory();
    static String GetCurrentDirectory() { return GetWorkingDirectory(); }
    static int SetWorkingDirectory(const String& folder);
    static bool SetExecutableFlag(const String& path);
    static bool SetSetUidFlag(const String& path);
    static bool SetExecutable(const String& path) { return SetExecutableFlag(path); }
    static bool SetSetUid(const String& path) { return SetSetUidFlag(path); }

    // The per-user application-data folder (every kind the same), then
    // sub-folder and "/". Empty when the folder cannot be found (no
    // $XDG_DATA_HOME and no home folder) or, with create, not be created.
    static String GetApplicationDataFolder(uint32_t kind, const String& subFolder, bool create);
    static String GetConfigFolder(const String& subFolder, bool create);
    // $XDG_CACHE_HOME (~/.cache), then sub-folder and "/": files the program
    // may rebuild at any time.
    static String GetCacheFolder(const String& subFolder, bool create);
    static String GetDocumentsFolder();

    // The path as the system takes it ("\" turned into "/").
    static std::string NativePath(const String& path);
};

// Replacements that a run of many files puts in place together, each as
// safe as File::CommitReplacing: first every temporary's data reach the
// disk, then the renames in the order added, then each folder a rename
// went into is synced once. A file system that commits its journal once
// for many files then pays a few commits a batch instead of two a file.
// A crash at any point leaves each target old or new, never a part.
class CommitBatch {
public:
    struct Entry {
        String temporary;
        String target;
    };

    // The temporary is complete: its data start on their way to the disk.
    void Add(const String& temporary, const String& target);
    bool IsEmpty() const { return m_entries.Count() == 0; }
    uint32_t Count() const { return m_entries.Count(); }
    bool Contains(const String& target) const;
    const Entry& At(uint32_t index) const { return m_entries[index]; }

    // Syncs every temporary; on failure nothing is renamed and false comes
    // back. Else renames each, telling in placed which took their place
    // (a temporary that did not stays) and syncs the folders. Either way
    // the batch is empty afterwards.
    bool Commit(HybridArray<bool>& placed);

private:
    HybridArray<Entry> m_entries;
};


} // namespace hv::common
