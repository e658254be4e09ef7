#pragma once
// One save file of the local savegame store: uint32 header length (516 or
// 1028, the bytes after the field), uint32 reserved 0, a UTF-16LE name field
// of 512 or 1024 bytes, then the game's bytes. Only the short form is
// written; both are read.

#include <cstdint>
#include <cstdio>
#include <string>

#include "hv/common/SharedPtr.h"
#include "hv/common/String.h"

namespace launcher::controllers {

class InstalledFiles;

// A calendar time in UTC as 100-ns intervals since 1601-01-01 00:00, the
// form of the store's timestamps; 0 for a date the conversion refuses
// (years before 1601 or after 30827, a day the month lacks, fields out of
// range).
uint64_t MakeSavegameTimestamp(uint16_t year, uint16_t month, uint16_t day, uint16_t hour, uint16_t minute,
                               uint16_t second, uint16_t milliseconds);

namespace savegame_format {
inline constexpr uint32_t kShortHeaderLength = 516;
inline constexpr uint32_t kLongHeaderLength = 1028;
inline constexpr uint32_t kShortDataOffset = 520;
inline constexpr uint32_t kLongDataOffset = 1032;
// A written name leaves room for its closing zero unit.
inline constexpr size_t kMaxWrittenNameUnits = 255;
inline constexpr const char* kTemporarySuffix = ".tmp";

// The 520 bytes of a short header naming the savegame.
std::string ShortHeader(const hv::common::String& name);
} // namespace savegame_format

class SavegameDataReader : public hv::common::IntrusivePtrBase<SavegameDataReader> {
public:
    // Closed at once when the file is missing or its header is refused.
    explicit SavegameDataReader(const hv::common::String& savePath);
    ~SavegameDataReader();
    SavegameDataReader(const SavegameDataReader&) = delete;
    SavegameDataReader& operator=(const SavegameDataReader&) = delete;

    bool ReadHeader();
    // Up to size bytes from data offset `offset`; true when at least one
    // byte came.
    bool Read(void* buffer, uint32_t offset, uint32_t size, uint32_t& read);
    bool GetName(hv::common::String& out) const;
    uint32_t GetFileSize();
    // The file size minus the header; 0 for a shorter file or a closed one.
    uint32_t GetSize();
    void Close();
    bool IsClosed() const { return m_file == nullptr; }

private:
    std::FILE* m_file = nullptr;
    hv::common::String m_name;
    uint32_t m_dataOffset = 0;
};

// Writes into the save path + ".tmp"; only a persisting close puts that in
// the save file's place.
class SavegameDataWriter : public hv::common::IntrusivePtrBase<SavegameDataWriter> {
public:
    SavegameDataWriter(hv::common::SharedPtr<InstalledFiles> installedFiles, const hv::common::String& savePath);
    // Closes without persisting.
    ~SavegameDataWriter();
    SavegameDataWriter(const SavegameDataWriter&) = delete;
    SavegameDataWriter& operator=(const SavegameDataWriter&) = delete;

    // The name goes into the header in place; the write position stays.
    bool WriteHeader(const hv::common::String& name);
    bool SetName(const hv::common::String& name) { return WriteHeader(name); }
    bool Write(const void* bytes, uint32_t size, uint32_t& written);
    // False when the file was not open or, persisting, the save file could
    // not be replaced; then the temporary file stays, so that what the game
    // wrote is not lost.
    bool Close(bool persist);
    bool Persist();
    bool IsClosed() const { return m_file == nullptr; }
    bool HasHeader();
    const hv::common::String& GetTemporaryPath() const { return m_temporaryPath; }

private:
    hv::common::SharedPtr<InstalledFiles> m_installedFiles;
    hv::common::String m_temporaryPath;
    hv::common::String m_savePath;
    std::FILE* m_file = nullptr;
};

} // namespace launcher::controllers
