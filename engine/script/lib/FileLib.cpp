/*
 * Gives scripts numbered handles to stdio files that lie below one folder. An open call splits the
 * path with Components, walks its directories with OpenParent, opens the last part relative to the
 * directory reached, and stores the stream in a free slot of g_files. The handle packs that slot
 * with a serial number, and the read, write and close calls look it up again through Stream, so a
 * handle kept after closing no longer matches. The slots, the serial counter and the folder are
 * state shared by all the calls. SCR_RegisterFileFunctions offers them to scripts through kRows.
 */
#include "script/lib/FileLib.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/Ptr32.h"
#include "core/Sys.h"
#include "kernel/Shell.h"
#include "script/vm/CoreLibrary.h"
#include "script/vm/KeywordsInternal.h"
#include "script/vm/Vm.h"
#include "script/lib/Adapters.h"
#include "script/lib/Libraries.h"
#include "script/lib/LibraryRows.h"
#include "script/lib/Stubs.h"
#include "world/WorldLog.h"

namespace {

constexpr uint32_t kMaxOpenFiles = 64;
constexpr size_t kMaxPathLength = 1024;

// A slot is free when stream is null; serial tells apart the files that use the same slot one
// after another.
struct Slot {
    FILE* stream = nullptr;
    uint32_t serial = 0;
};
Slot g_files[kMaxOpenFiles];
uint32_t g_nextSerial = 1;
std::string g_folder;

// The limit of 32 lines covers the callers together, so a script that fails each frame cannot
// flood the log; the 32nd line carries the suffix.
void Refuse(const char* what, const char* detail) {
    static uint32_t logged = 0;
    if (logged >= 32) return;
    ++logged;
    WOR_Log("[SCR] %s: %s refused%s\n", what, detail, logged == 32 ? " (further reports suppressed)" : "");
}

// Handle: serial in bits 8..31 (never 0), slot + 1 in bits 0..7.
uint32_t MakeHandle(uint32_t slot, uint32_t serial) { return (serial << 8) | (slot + 1); }
// Slot 0 with serial 5 makes handle 1281, which splits back into 1 - 1 = 0 and 5. A low byte of 0
// wraps to a huge slot number and fails the range test before g_files is indexed.
FILE* Stream(uint32_t handle, const char* what) {
    const uint32_t slot = (handle & 0xFF) - 1;
    if (handle != 0 && slot < kMaxOpenFiles && g_files[slot].stream != nullptr &&
        g_files[slot].serial == (handle >> 8))
        return g_files[slot].stream;
    Refuse(what, "a file handle that is not open");
    return nullptr;
}

// The components of a script path below the folder, or false when the path
// is empty, absolute or leaves the folder.
bool Components(const char* path, std::vector<std::string>& out, const char* what) {
    if (path == nullptr || *path == '\0') {
        Refuse(what, "an empty path");
        return false;
    }
    std::string text(path, strnlen(path, kMaxPathLength + 1));
    if (text.size() > kMaxPathLength) {
        Refuse(what, "a path over 1024 characters");
        return false;
    }
    // Backslashes have to become slashes before the tests below, which look for '/' alone.
    for (char& c : text)
        if (c == '\\') c = '/';
    const bool drive = text.size() >= 2 && text[1] == ':';
    if (text[0] == '/' || drive) {
        Refuse(what, "an absolute path");
        return false;
    }
    // Works on the text without touching the disk: saves/../a.txt becomes a.txt, while a/../../b
    // becomes ../b and is refused in the loop. A trailing slash leaves an empty last part, which
    // the loop skips.
    const std::filesystem::path normal = std::filesystem::path(text).lexically_normal();
    out.clear();
    for (const auto& part : normal) {
        const std::string p = part.string();
        if (p.empty() || p == ".") continue;
        if (p == "..") {
            Refuse(what, "a path that leaves the script folder");
            return false;
        }
        out.push_back(p);
    }
    if (out.empty()) {
        Refuse(what, "a path naming the script folder itself");
        return false;
    }
    return true;
}

// The folder holding the last component, walked without following links;
// -1 when a step is missing or is a link.
int OpenParent(const std::vector<std::string>& parts) {
    // For a/b/c.txt this opens the folder, then a, then b, and returns b's descriptor, which the
    // caller closes. Each directory is opened relative to the one before; a failed step makes dir
    // -1 and ends the loop.
    int dir = open(IO_FileFolder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (size_t i = 0; dir >= 0 && i + 1 < parts.size(); ++i) {
        const int next = openat(dir, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        close(dir);
        dir = next;
    }
    return dir;
}

uint32_t Open(const char* path, int flags, const char* mode, const char* what) {
    std::vector<std::string> parts;
    if (!Components(path, parts, what)) return 0;
    uint32_t slot = 0;
    while (slot < kMaxOpenFiles && g_files[slot].stream != nullptr) ++slot;
    // A full table is found before the file is opened, so a refused write call creates or empties
    // nothing.
    if (slot == kMaxOpenFiles) {
        Refuse(what, "a file beyond the 64 open ones");
        return 0;
    }
    const int dir = OpenParent(parts);
    if (dir < 0) return 0;
    const int fd = openat(dir, parts.back().c_str(), flags | O_NOFOLLOW | O_CLOEXEC, 0644);
    close(dir);
    if (fd < 0) return 0;
    struct stat st;
    // Only regular files get a handle; testing the descriptor rather than the path examines the
    // very file that was opened.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return 0;
    }
    // On success the stream owns fd, and fclose closes both.
    FILE* f = fdopen(fd, mode);
    if (f == nullptr) {
        close(fd);
        return 0;
    }
    const uint32_t serial = g_nextSerial;
    // The serial has the handle's upper 24 bits, so after 16777215 it starts again at 1; 0 is
    // skipped.
    g_nextSerial = (g_nextSerial + 1) & 0xFFFFFF;
    if (g_nextSerial == 0) g_nextSerial = 1;
    g_files[slot] = {f, serial};
    return MakeHandle(slot, serial);
}

bool WriteBytes(uint32_t file, const void* bytes, size_t n, const char* what) {
    FILE* f = Stream(file, what);
    return f != nullptr && std::fwrite(bytes, 1, n, f) == n;
}

char g_exePath[260] = "";

}  // namespace

void IO_SetFileFolder(const std::string& folder) { g_folder = folder; }
const std::string& IO_FileFolder() {
    if (g_folder.empty()) g_folder = ENG_AppDataFolder();
    return g_folder;
}

void IO_CloseAllFiles() {
    for (Slot& s : g_files) {
        if (s.stream != nullptr) std::fclose(s.stream);
        // g_nextSerial keeps counting, so handles from before do not match the next files put in
        // these slots.
        s = Slot();
    }
}
uint32_t IO_OpenFileCount() {
    uint32_t n = 0;
    for (const Slot& s : g_files) n += s.stream != nullptr ? 1 : 0;
    return n;
}

uint32_t IO_FileOpenRead(const char* path) { return Open(path, O_RDONLY, "rb", "IO_FileOpenRead"); }
uint32_t IO_FileOpenWrite(const char* path) {
    return Open(path, O_WRONLY | O_CREAT | O_TRUNC, "wb", "IO_FileOpenWrite");
}
uint32_t IO_FileOpenWriteAppend(const char* path) {
    return Open(path, O_WRONLY | O_CREAT | O_APPEND, "ab", "IO_FileOpenWriteAppend");
}
int32_t IO_FileClose(uint32_t file) {
    if (Stream(file, "IO_FileClose") == nullptr) return -1;
    Slot& s = g_files[(file & 0xFF) - 1];
    const int result = std::fclose(s.stream);
    // fclose ends the stream even when it reports an error, so the slot is freed either way.
    s = Slot();
    return result;
}
int32_t IO_FileGetC(uint32_t file) {
    FILE* f = Stream(file, "IO_FileGetC");
    return f != nullptr ? std::fgetc(f) : -1;
}
void IO_FilePutC(uint32_t file, int32_t c) {
    // Only the low eight bits are written: 321 goes out as 65.
    const unsigned char byte = static_cast<unsigned char>(c);
    WriteBytes(file, &byte, 1, "IO_FilePutC");
}
void IO_FilePutI(uint32_t file, int32_t value) { WriteBytes(file, &value, 4, "IO_FilePutI"); }
void IO_FilePutF(uint32_t file, float value) { WriteBytes(file, &value, 4, "IO_FilePutF"); }
int32_t IO_FileGetI(uint32_t file) {
    FILE* f = Stream(file, "IO_FileGetI");
    int32_t v = 0;
    if (f == nullptr || std::fread(&v, 4, 1, f) != 1) return 0;
    return v;
}
float IO_FileGetF(uint32_t file) {
    FILE* f = Stream(file, "IO_FileGetF");
    float v = 0.0f;
    if (f == nullptr || std::fread(&v, 4, 1, f) != 1) return 0.0f;
    return v;
}
// Neither a terminator nor a length is written, so a reader must know where the text ends; null
// counts as empty text.
void IO_FilePutS(uint32_t file, const char* text) {
    if (text == nullptr) text = "";
    WriteBytes(file, text, std::strlen(text), "IO_FilePutS");
}
// Makes one level only: the parents must exist, and a directory already there gives 0.
int32_t IO_FileCreateDir(const char* path) {
    std::vector<std::string> parts;
    if (!Components(path, parts, "IO_FileCreateDir")) return 0;
    const int dir = OpenParent(parts);
    if (dir < 0) return 0;
    const bool made = mkdirat(dir, parts.back().c_str(), 0755) == 0;
    close(dir);
    return made ? 1 : 0;
}
const char* IO_FileGetExePath() {
    SYS_MakeExePath("", g_exePath, sizeof g_exePath);
    return g_exePath;
}

namespace {

using P = SCR_StubPush;

// IO_FileClose and IO_FileCreateDir return an int in C++ but are bound through SCR_AdaptNoResult,
// unlike the other calls with a result.
const SCR_LibraryRow kRows[] = {
    {180, "IO_FileOpenRead", &SCR_Adapt<&IO_FileOpenRead>, SCR_NativeEntry(&IO_FileOpenRead)},
    {181, "IO_FileClose", &SCR_AdaptNoResult<&IO_FileClose>, SCR_NativeEntry(&IO_FileClose)},
    {182, "IO_FileGetC", &SCR_Adapt<&IO_FileGetC>, SCR_NativeEntry(&IO_FileGetC)},
    {183, "IO_FileOpenWrite", &SCR_Adapt<&IO_FileOpenWrite>, SCR_NativeEntry(&IO_FileOpenWrite)},
    {184, "IO_FilePutC", &SCR_Adapt<&IO_FilePutC>, SCR_NativeEntry(&IO_FilePutC)},
    {185, "IO_FilePutI", &SCR_Adapt<&IO_FilePutI>, SCR_NativeEntry(&IO_FilePutI)},
    {186, "IO_FileGetI", &SCR_Adapt<&IO_FileGetI>, SCR_NativeEntry(&IO_FileGetI)},
    {187, "IO_FilePutF", &SCR_Adapt<&IO_FilePutF>, SCR_NativeEntry(&IO_FilePutF)},
    {188, "IO_FileGetF", &SCR_Adapt<&IO_FileGetF>, SCR_NativeEntry(&IO_FileGetF)},
    {189, "IO_FilePutS", &SCR_Adapt<&IO_FilePutS>, SCR_NativeEntry(&IO_FilePutS)},
    {190, "IO_FilePutObj", &SCR_eval_Stub<P::Nothing, 4, 4>, SCR_NativeEntry(&SCR_NativeNothing)},
    {191, "IO_FileOpenWriteAppend", &SCR_Adapt<&IO_FileOpenWriteAppend>, SCR_NativeEntry(&IO_FileOpenWriteAppend)},
    {192, "IO_FileCreateDir", &SCR_AdaptNoResult<&IO_FileCreateDir>, SCR_NativeEntry(&IO_FileCreateDir)},
    {193, "IO_FileGetExePath", &SCR_Adapt<&IO_FileGetExePath>, SCR_NativeEntry(&IO_FileGetExePath)},
};

}  // namespace

void SCR_RegisterFileFunctions() { SCR_RegisterLibraryRows(kRows); }
