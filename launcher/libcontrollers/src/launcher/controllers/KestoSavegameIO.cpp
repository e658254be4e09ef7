/*
 * Frames a game's bytes in the save file format and turns calendar dates into the store's 64-bit
 * timestamps. The reader parses the header in its constructor and keeps the data offset it
 * implies, so later reads count from the first game byte whichever header form the file has. The
 * writer works on a temporary file: the constructor puts down a header without a name and moves
 * behind it, the data follows in sequence, and WriteHeader can put a name in later. Close(true)
 * renames that file over the save, while Close(false) and the destructor delete it. In both
 * classes a null m_file means closed.
 */
#include "launcher/controllers/KestoSavegameIO.h"

#include <algorithm>
#include <climits>
#include <vector>

#include "hv/common/Logger.h"
#include "hv/common/win/File.h"
#include "launcher/controllers/InstalledFiles.h"

namespace launcher::controllers {

using hv::common::File;
using hv::common::SharedPtr;
using hv::common::String;
using namespace savegame_format;

namespace {

bool IsLeapYear(uint32_t year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// Put together byte by byte, low byte first, so neither the machine's byte order nor the alignment
// of p matters: 04 02 00 00 gives 0x0204 = 516.
uint32_t LoadU32(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

void StoreU32(unsigned char* p, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(value >> (8 * i));
}

// The size of an open file, the position kept; false when it cannot be
// found or needs more than 32 bits.
bool FileSize(std::FILE* file, uint32_t& size)
{
    const long position = std::ftell(file);
    if (position < 0 || std::fseek(file, 0, SEEK_END) != 0)
        return false;
    const long end = std::ftell(file);
    // The position goes back before the end is judged, so a refused size still leaves the file
    // where the caller had it.
    const bool back = std::fseek(file, position, SEEK_SET) == 0;
    if (end < 0 || !back || static_cast<unsigned long>(end) > UINT32_MAX)
        return false;
    size = static_cast<uint32_t>(end);
    return true;
}

} // namespace

uint64_t MakeSavegameTimestamp(uint16_t year, uint16_t month, uint16_t day, uint16_t hour, uint16_t minute,
                               uint16_t second, uint16_t milliseconds)
{
    static constexpr uint8_t kDaysInMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month is checked here because it indexes the table next; the day has to wait until the
    // length of its month is known.
    if (year < 1601 || year > 30827 || month < 1 || month > 12 || hour > 23 || minute > 59 || second > 59 ||
        milliseconds > 999)
        return 0;
    const uint32_t monthDays = kDaysInMonth[month - 1] + (month == 2 && IsLeapYear(year) ? 1 : 0);
    if (day < 1 || day > monthDays)
        return 0;
    // Whole years since 1601, then the months of this year.
    const uint64_t years = year - 1601u;
    // Every fourth year adds a day, centuries do not, every 400th does again. Counting from 1601
    // lets the plain quotients do this: for 2001, years is 400 and the sum 146000 + 100 - 4 + 1 =
    // 146097 days.
    uint64_t days = years * 365 + years / 4 - years / 100 + years / 400;
    for (uint32_t m = 1; m < month; ++m)
        days += kDaysInMonth[m - 1] + (m == 2 && IsLeapYear(year) ? 1 : 0);
    days += day - 1u;
    const uint64_t seconds = days * 86400 + hour * 3600u + minute * 60u + second;
    return seconds * 10000000ull + milliseconds * 10000ull;
}

// The string starts as 520 zero bytes, so the reserved field, the unused rest of the name and its
// closing zero unit need no writing. A name longer than 255 units is cut.
std::string savegame_format::ShortHeader(const String& name)
{
    std::string bytes(kShortDataOffset, '\0');
    auto* p = reinterpret_cast<unsigned char*>(bytes.data());
    StoreU32(p, kShortHeaderLength);
    const std::u16string units = name.ToUtf16();
    const size_t count = std::min(units.size(), kMaxWrittenNameUnits);
    for (size_t i = 0; i < count; ++i) {
        // Unit i lies at byte 8 + 2 * i, low byte first. The last possible one, unit 254, takes
        // bytes 516 and 517, which leaves 518 and 519 as the closing zero.
        p[8 + 2 * i] = static_cast<unsigned char>(units[i]);
        p[9 + 2 * i] = static_cast<unsigned char>(units[i] >> 8);
    }
    return bytes;
}

SavegameDataReader::SavegameDataReader(const String& savePath)
{
    // The open is not tested here: ReadHeader answers false for a null file, so a missing file and
    // a refused header end the same way.
    m_file = File::Open(savePath, File::kRead | File::kBinary);
    if (!ReadHeader())
        HV_LOG_ERROR << "Failed to read header for save " << savePath;
}

SavegameDataReader::~SavegameDataReader()
{
    Close();
}

bool SavegameDataReader::ReadHeader()
{
    if (m_file == nullptr)
        return false;
    unsigned char fixed[8];
    const bool fixedRead = std::fread(fixed, 1, sizeof(fixed), m_file) == sizeof(fixed);
    const uint32_t length = fixedRead ? LoadU32(fixed) : 0;
    // Testing the length before it sizes a buffer keeps a damaged file from asking for gigabytes.
    if (!fixedRead || (length != kShortHeaderLength && length != kLongHeaderLength) || LoadU32(fixed + 4) != 0) {
        HV_LOG_ERROR << "Failed to read header for savegame " << m_name << ".";
        Close();
        return false;
    }
    // The length counts the reserved field too, which leaves 516 - 4 = 512 or 1028 - 4 = 1024
    // bytes for the name.
    const size_t fieldBytes = length - 4;
    std::vector<unsigned char> field(fieldBytes, 0);
    const bool fieldRead = std::fread(field.data(), 1, fieldBytes, m_file) == fieldBytes;
    // A full field still ends: its last unit (two in the long form) is zero.
    std::fill(field.end() - (length == kLongHeaderLength ? 4 : 2), field.end(), 0);
    std::vector<char16_t> units(fieldBytes / 2);
    for (size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<char16_t>(field[2 * i] | field[2 * i + 1] << 8);
    // An unpaired surrogate leaves the name empty.
    m_name.FromUtf16(units.data());
    m_dataOffset = length == kLongHeaderLength ? kLongDataOffset : kShortDataOffset;
    // A name field cut short is refused only after its bytes were decoded, so that the log can
    // show what there was of the name.
    if (!fieldRead) {
        HV_LOG_ERROR << "Failed to read name from savegame header " << m_name << ".";
        Close();
        return false;
    }
    HV_LOG_DEBUG << "Successfully read header for savegame " << m_name << ".";
    return true;
}

// Fewer bytes than asked for still count as success, as happens near the end of the file. A caller
// that needs all of them has to compare read with size.
bool SavegameDataReader::Read(void* buffer, uint32_t offset, uint32_t size, uint32_t& read)
{
    read = 0;
    if (m_file == nullptr)
        return false;
    // Added in 64 bits, because header and offset together can pass 32; the test against LONG_MAX
    // then covers the cast that fseek needs.
    const uint64_t position = static_cast<uint64_t>(m_dataOffset) + offset;
    if (position > static_cast<uint64_t>(LONG_MAX) || std::fseek(m_file, static_cast<long>(position), SEEK_SET) != 0)
        return false;
    read = static_cast<uint32_t>(std::fread(buffer, 1, size, m_file));
    return read > 0;
}

bool SavegameDataReader::GetName(String& out) const
{
    if (m_name.IsEmpty())
        return false;
    out = m_name;
    return true;
}

uint32_t SavegameDataReader::GetFileSize()
{
    uint32_t size = 0;
    return m_file != nullptr && FileSize(m_file, size) ? size : 0;
}

uint32_t SavegameDataReader::GetSize()
{
    const uint32_t size = GetFileSize();
    return size > m_dataOffset ? size - m_dataOffset : 0;
}

void SavegameDataReader::Close()
{
    if (m_file != nullptr) {
        std::fclose(m_file);
        m_file = nullptr;
    }
}

SavegameDataWriter::SavegameDataWriter(SharedPtr<InstalledFiles> installedFiles, const String& savePath)
    : m_installedFiles(std::move(installedFiles)), m_temporaryPath(savePath + kTemporarySuffix), m_savePath(savePath)
{
    m_file = File::Open(m_temporaryPath, File::kWrite | File::kBinary);
    m_installedFiles->AddFile(m_temporaryPath);
    if (m_file == nullptr)
        return;
    if (!HasHeader() && !WriteHeader(String()))
        return;
    // WriteHeader puts the position back where it found it, at the start of a new file. Without
    // this seek the first data would land on the header.
    if (m_file != nullptr && std::fseek(m_file, kShortDataOffset, SEEK_SET) != 0)
        Close(false);
}

// Tested first because Close logs an error for a writer that is already closed.
SavegameDataWriter::~SavegameDataWriter()
{
    if (m_file != nullptr)
        Close(false);
}

bool SavegameDataWriter::HasHeader()
{
    uint32_t size = 0;
    return m_file != nullptr && FileSize(m_file, size) && size >= kShortHeaderLength;
}

// The header has a fixed size, so a new name replaces the old one without moving the data behind
// it. When the write or the seek back fails, header and position can no longer be relied on, and
// the temporary file is given up.
bool SavegameDataWriter::WriteHeader(const String& name)
{
    if (m_file == nullptr)
        return false;
    const long position = std::ftell(m_file);
    if (position < 0 || std::fseek(m_file, 0, SEEK_SET) != 0)
        return false;
    const std::string header = ShortHeader(name);
    const bool written = std::fwrite(header.data(), 1, header.size(), m_file) == header.size();
    if (!written || std::fseek(m_file, position, SEEK_SET) != 0) {
        Close(false);
        return false;
    }
    return true;
}

bool SavegameDataWriter::Write(const void* bytes, uint32_t size, uint32_t& written)
{
    if (m_file == nullptr)
        return false;
    // Flushed at once, so that a full disk fails this write, not the close.
    const bool ok = size != 0 && std::fwrite(bytes, size, 1, m_file) == 1 && std::fflush(m_file) == 0;
    written = ok ? size : 0;
    return ok;
}

bool SavegameDataWriter::Close(bool persist)
{
    HV_LOG_DEBUG << "Closing writer";
    if (m_file == nullptr) {
        HV_LOG_ERROR << "Writer has no open file!";
        return false;
    }
    // Data the C library still holds that never reached the file would be
    // missing from the save file without a word.
    const bool flushed = std::fflush(m_file) == 0;
    const bool closed = std::fclose(m_file) == 0;
    m_file = nullptr;
    if (persist) {
        // Persist runs only after a whole flush and close, so a temporary file cut short does not
        // replace a good save.
        if (flushed && closed && Persist())
            return true;
        if (!flushed || !closed)
            HV_LOG_ERROR << "Failed to persist savegame, " << m_temporaryPath << " could not be written whole.";
        // The game's bytes stay in the temporary file rather than go.
        return false;
    }
    if (!File::Delete(m_temporaryPath))
        HV_LOG_ERROR << "Failed to delete tempfile: " << m_temporaryPath;
    return flushed && closed;
}

bool SavegameDataWriter::Persist()
{
    HV_LOG_DEBUG << "Persisting savegame " << m_temporaryPath << " to " << m_savePath;
    // The temporary file becomes the save file in one rename: the old save
    // stays whole until the new one is whole on disk.
    if (!File::CommitReplacing(m_temporaryPath, m_savePath)) {
        HV_LOG_ERROR << "Failed to persist savegame, copy " << m_temporaryPath << " to " << m_savePath
                     << " failed.";
        return false;
    }
    m_installedFiles->AddFile(m_savePath);
    return true;
}

} // namespace launcher::controllers
