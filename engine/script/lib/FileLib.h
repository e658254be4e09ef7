#pragma once
// Script file access. Scripts name files by paths relative to one folder of
// the game's own (the user-data folder); absolute paths, paths that leave
// the folder after normalising, and symbolic links on the way are refused.
// A file is a checked handle: 0 for a failed open, and a closed or unknown
// handle is refused (logged) by every function.

#include <cstdint>
#include <string>

// The folder scripts' paths are relative to; empty: the game's app-data
// folder, asked for on first use.
void IO_SetFileFolder(const std::string& folder);
const std::string& IO_FileFolder();
// Closes every file still open (the kernel's teardown).
void IO_CloseAllFiles();
uint32_t IO_OpenFileCount();

uint32_t IO_FileOpenRead(const char* path);
uint32_t IO_FileOpenWrite(const char* path);
uint32_t IO_FileOpenWriteAppend(const char* path);
int32_t IO_FileClose(uint32_t file);
int32_t IO_FileGetC(uint32_t file);
void IO_FilePutC(uint32_t file, int32_t c);
void IO_FilePutI(uint32_t file, int32_t value);
void IO_FilePutF(uint32_t file, float value);
// 0 when fewer than 4 bytes remain.
int32_t IO_FileGetI(uint32_t file);
float IO_FileGetF(uint32_t file);
void IO_FilePutS(uint32_t file, const char* text);
int32_t IO_FileCreateDir(const char* path);
// The program's folder and "/", in one buffer that every call rewrites.
const char* IO_FileGetExePath();
