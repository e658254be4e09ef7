#pragma once
// The engine's file, folder, time and string wrappers over POSIX.
//
// Paths: "\" is accepted anywhere and taken as "/". Every path is resolved
// component by component: an exact name is used when it exists, otherwise
// the one entry of that folder whose name matches ignoring case (data
// folders are written on systems that do not tell case apart).

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>

// ---- files -----------------------------------------------------------------

using SYS_Handle = intptr_t;
constexpr SYS_Handle SYS_InvalidHandle = -1;

// Attribute bits (the classic values, kept for callers that test them).
constexpr uint32_t SYS_AttrReadOnly = 0x01;
constexpr uint32_t SYS_AttrDirectory = 0x10;
constexpr uint32_t SYS_AttrNormal = 0x80;

// Seek origins.
constexpr int SYS_SeekFromStart = 1;
constexpr int SYS_SeekFromEnd = 2;
constexpr int SYS_SeekFromCurrent = 0;  // any other value

// Opens an existing regular file for reading, never blocking on a named
// pipe; SYS_InvalidHandle on failure (the OS error code is kept,
// SYS_GetLastError; a file of another kind is refused with ESPIPE, EISDIR
// for a folder).
SYS_Handle SYS_OpenFileForRead(const char* path, uint32_t ignored = 0);
// Creates or truncates a file for reading and writing.
SYS_Handle SYS_CreateFileForWrite(const char* path, int shareFlag = 0);
void SYS_CloseFile(SYS_Handle handle);
// True only when all count bytes were read.
bool SYS_ReadFile(SYS_Handle handle, void* destination, uint32_t count, uint32_t* countRead = nullptr);
// As SYS_ReadFile from the given position, leaving the file position alone
// (one call instead of a seek and a read; false for a negative offset).
bool SYS_ReadFileAt(SYS_Handle handle, int64_t offset, void* destination, uint32_t count, uint32_t* countRead = nullptr);
bool SYS_WriteFile(SYS_Handle handle, const void* source, uint32_t count, uint32_t* countWritten = nullptr);
// New position or -1.
int64_t SYS_SeekFile(SYS_Handle handle, int64_t offset, int origin);
int64_t SYS_GetFileSize(SYS_Handle handle);
int SYS_GetLastError();
// Why the last call failed, as text (the OS message, or which kind of file
// an open for reading refused).
const char* SYS_GetLastErrorText();

// File time: 100-nanosecond intervals since 1601-01-01 (UTC).
// Last-write time, 0 when the file cannot be opened.
uint64_t SYS_GetFileTime(const char* path);
bool SYS_GetFileTime(const char* path, uint64_t* time);
bool SYS_SetFileTime(const char* path, uint64_t time);
// False when the path does not exist.
bool SYS_GetFileAttributes(const char* path, uint32_t* attributes);
bool SYS_SetFileAttributes(const char* path, uint32_t attributes);  // read-only bit only
bool SYS_FileExists(const char* path);
// The whole contents of a regular file in one read; false (contents
// emptied) when it cannot be opened or read whole, or is 4 GiB or larger.
bool SYS_ReadWholeFile(const char* path, std::string& contents);
bool SYS_FolderExists(const char* path);
bool SYS_DeleteFile(const char* path);
// An existing destination is replaced; a read-only source keeps its
// attribute. Names that differ only in case rename the file; across file
// systems the file is copied beside the destination and renamed over it, so
// that a failed copy leaves the destination as it was.
bool SYS_MoveFile(const char* from, const char* to);
bool SYS_CreateFolder(const char* path);
// Creates one folder (its parent must exist): non-zero when it was created,
// 0 otherwise (an existing folder included).
int SYS_CreateDirectory(const char* path);
// True when at least one folder entry matches the path or pattern.
bool SYS_PathExists(const char* pathOrPattern);
// Not recursive: removes an empty folder only. True on success.
bool SYS_DeleteFolder(const char* path, bool recursive);

// Enumeration of a folder by pattern ("folder/*", "folder/*.kyv.bf"; "*"
// and "?" matched ignoring case). "." and ".." are not reported.
struct SYS_FindData {
    char name[260] = {};
    uint32_t attributes = 0;
    uint64_t size = 0;
    uint64_t writeTime = 0;  // as SYS_GetFileTime
};
SYS_Handle SYS_FindFirstFile(const char* pattern, SYS_FindData* data);  // SYS_InvalidHandle when nothing matches
bool SYS_FindNextFile(SYS_Handle find, SYS_FindData* data);
void SYS_FindClose(SYS_Handle find);

// ---- paths -------------------------------------------------------------------

// The program's folder, "/" separators, no trailing separator.
const char* SYS_GetExeFolder();
// folder + "/" + name; false when the buffer is too small (it is then left
// untouched).
bool SYS_MakeExePath(const char* name, char* buffer, size_t capacity);
// The process-wide base-path buffer (empty unless start-up sets it).
const char* SYS_GetBasePath();
void SYS_SetBasePath(const char* path);
// The path with "\" turned into "/" and each component matched as above
// (components that do not exist are kept as given).
std::string SYS_ResolvePath(const char* path);
void SYS_PathToBackslashes(char* path);
void SYS_PathToSlashes(char* path);
// The user's documents folder, no trailing separator; false (buffer
// untouched) when there is none or it does not fit.
bool SYS_GetDocumentsFolder(char* buffer, size_t capacity = 260);

// ---- time ---------------------------------------------------------------------

// Seconds since the engine timer base (CLOCK_MONOTONIC, first use).
double SYS_GetTime();
// Monotonic counter and its ticks per second (nanoseconds).
uint64_t SYS_GetCounter();
constexpr uint64_t SYS_CounterFrequency = 1000000000ull;
void SYS_Sleep(uint32_t milliseconds);
uint32_t SYS_ProcessorCount();

// Parts of the current local time (year with four digits, month 1-12).
int SYS_GetLocalYear();
int SYS_GetLocalMonth();
int SYS_GetLocalDay();
int SYS_GetLocalHour();
int SYS_GetLocalMinute();
int SYS_GetLocalSecond();

// ---- formatting and checksums ------------------------------------------------------

// printf-style formatting into a buffer of size bytes; "%ls" takes char16_t
// text and "%lc" a char16_t unit. The text is always terminated (size > 0). Answers
// the length written, or -1 when the text did not fit (the buffer then holds
// the part that fits).
int SYS_FormatString(char* buffer, size_t size, const char* format, ...);
int SYS_FormatStringV(char* buffer, size_t size, const char* format, va_list args);
// At most maxCount characters (and the terminator) within size; -1 when the
// text was cut. SYS_FormatTruncate as maxCount: as many as size allows.
constexpr size_t SYS_FormatTruncate = size_t(-1);
int SYS_FormatStringN(char* buffer, size_t size, size_t maxCount, const char* format, ...);
int SYS_FormatStringNV(char* buffer, size_t size, size_t maxCount, const char* format, va_list args);

// CRC-32 (IEEE) of length bytes, or of the text up to its terminator when
// length is -1.
uint32_t SYS_Crc32String(const char* data, int32_t length = -1);

// ---- owned strings ------------------------------------------------------------

// A heap string owned by its holder (storage from the allocator service).
class SYS_String {
public:
    SYS_String() = default;
    explicit SYS_String(const char* text);
    ~SYS_String();
    SYS_String(const SYS_String& other);
    SYS_String& operator=(const SYS_String& other);
    SYS_String(SYS_String&& other) noexcept;
    SYS_String& operator=(SYS_String&& other) noexcept;

    const char* c_str() const { return data_ ? data_ : ""; }
    uint32_t Length() const { return length_; }
    bool Empty() const { return length_ == 0; }

private:
    friend void SYS_StringAssign(SYS_String* string, const char* text);
    friend void SYS_StringAppend(SYS_String* string, const char* text);
    friend void SYS_StringFree(SYS_String* string);
    void Reserve(uint32_t capacity);

    char* data_ = nullptr;
    uint32_t length_ = 0;
    uint32_t capacity_ = 0;
};

// Replaces the string by a copy of the text (null counts as empty).
void SYS_StringAssign(SYS_String* string, const char* text);
void SYS_StringAppend(SYS_String* string, const char* text);
void SYS_StringFree(SYS_String* string);
// Exact, case-sensitive equality (null counts as empty).
bool SYS_StringEquals(const SYS_String* string, const char* text);
bool SYS_StringEquals(const char* a, const char* b);

// The same for a plain heap text held through a pointer field (null: no
// text). The text may lie inside the owned one.
void SYS_StringAssign(char** owned, const char* text);
void SYS_StringAppend(char** owned, const char* text);
void SYS_StringFree(char** owned);
