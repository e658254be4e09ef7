#pragma once
// The 32-byte header at the start of every engine resource file, and the
// table of referenced resources behind its payload.
//
// Stored form (always little-endian, whatever the reader's swap flag):
//   offset  0  u32  not interpreted (kept as word 0)
//   offset  4  u32  payload size in bytes (0: empty resource)
//   offset  8  u32  byte size of the entry table (a multiple of 12)
//   offset 12  u32  not interpreted
//   offset 16  u32  not interpreted
//   offset 20  u32  not interpreted
//   offset 24  u32  format (version) word
//   offset 28  u32  not interpreted
// The payload follows the header; the entry table follows the payload:
// entries of {u32 key, u32 flags, u32 info}.
//
// The header is outside input: a table size that is not a multiple of 12 or
// a payload or table reaching past the end of the stream fails the read;
// nothing is allocated beyond what the stream holds.

#include <cstdint>

#include "core/StreamReader.h"

struct ResourceEntry {
    uint32_t key = 0;
    uint32_t flags = 0;  // kPassOver: the entry is to be passed over
    uint32_t info = 0;   // engine-type number in the low 16 bits, or 0xFFFFFFFF while still to be loaded

    static constexpr uint32_t kPassOver = 0x10000000u;
    static constexpr uint32_t kNotLoaded = 0xFFFFFFFFu;
};

class ResourceHeader {
public:
    static constexpr uint32_t kSize = 32;
    static constexpr uint32_t kEntrySize = 12;
    // Bytes of the header in front of every payload.
    static constexpr uint32_t GetSize() { return kSize; }

    enum class Error : uint8_t {
        None,
        NotRead,           // Read was not called yet
        NoStream,
        TruncatedHeader,   // fewer than 32 bytes
        BadTableSize,      // not a multiple of 12
        PayloadPastEnd,    // header + payload beyond the end of the stream
        TablePastEnd,      // entry table beyond the end of the stream
        SeekFailed,
        TruncatedTable,
    };

    // With deferTable the entry table is read only by ReadEntryTable.
    explicit ResourceHeader(bool deferTable = false) : deferTable_(deferTable) {}
    ~ResourceHeader();
    ResourceHeader(const ResourceHeader&) = delete;
    ResourceHeader& operator=(const ResourceHeader&) = delete;

    // Reads the header at the reader's position and, unless deferred, the
    // entry table behind the payload (the position is then back at the start
    // of the payload). Answers the bytes read (32 + table size), 0 on failure
    // (see GetError); a failed read keeps no entries.
    uint32_t Read(StreamReader& reader);
    // The deferred table: seeks behind the payload, reads the table and
    // restores the position. False on failure.
    bool ReadEntryTable(StreamReader& reader);

    bool IsValid() const { return error_ == Error::None; }
    Error GetError() const { return error_; }
    static const char* ErrorText(Error error);

    bool HasPayload() const { return IsValid() && payloadSize_ != 0; }
    uint32_t GetPayloadSize() const { return payloadSize_; }
    uint32_t GetTableSize() const { return tableSize_; }
    uint32_t GetFormat() const { return words_[6]; }
    uint32_t GetWord(uint32_t index) const { return index < 8 ? words_[index] : 0; }
    // Stream position of the first payload byte.
    uint32_t GetPayloadStart() const { return payloadStart_; }

    uint32_t GetEntryCount() const { return entryCount_; }
    const ResourceEntry* GetEntries() const { return entries_; }
    ResourceEntry* GetEntries() { return entries_; }
    const ResourceEntry* GetEntry(uint32_t index) const { return index < entryCount_ ? &entries_[index] : nullptr; }

private:
    void FreeEntries();
    uint32_t Fail(Error error);

    bool deferTable_ = false;
    Error error_ = Error::NotRead;
    uint32_t words_[8] = {};
    uint32_t payloadSize_ = 0;
    uint32_t tableSize_ = 0;
    uint32_t payloadStart_ = 0;
    uint32_t entryCount_ = 0;
    ResourceEntry* entries_ = nullptr;
};
