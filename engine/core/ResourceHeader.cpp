/*
 * Reads a resource header, checks its announced sizes against the stream and copies the entry
 * table into an array the object owns. Read does the checks and, unless the table is deferred,
 * calls ReadEntryTable, which needs a successful Read before it. Failures go through Fail, which
 * records the reason and releases the entries.
 */
#include "core/ResourceHeader.h"

#include "core/Allocator.h"
#include "core/ByteOrder.h"

ResourceHeader::~ResourceHeader() { FreeEntries(); }

void ResourceHeader::FreeEntries() {
    mem::GetAllocator().Free(entries_);
    entries_ = nullptr;
    entryCount_ = 0;
}

// The 0 is Read's failure answer, so Read can return this call directly; ReadEntryTable turns it
// into false with a comma expression.
uint32_t ResourceHeader::Fail(Error error) {
    error_ = error;
    FreeEntries();
    return 0;
}

const char* ResourceHeader::ErrorText(Error error) {
    switch (error) {
        case Error::None: return "no error";
        case Error::NotRead: return "header not read";
        case Error::NoStream: return "no stream";
        case Error::TruncatedHeader: return "header shorter than 32 bytes";
        case Error::BadTableSize: return "entry table size is not a multiple of 12";
        case Error::PayloadPastEnd: return "payload reaches past the end of the data";
        case Error::TablePastEnd: return "entry table reaches past the end of the data";
        case Error::SeekFailed: return "cannot seek to the entry table";
        case Error::TruncatedTable: return "entry table is shorter than announced";
    }
    return "unknown error";
}

uint32_t ResourceHeader::Read(StreamReader& reader) {
    // What an earlier read left is dropped first, so one object can read several headers in turn.
    FreeEntries();
    payloadSize_ = tableSize_ = 0;
    for (uint32_t& w : words_) w = 0;
    Stream* stream = reader.GetStream();
    if (!stream || !stream->IsOpen()) return Fail(Error::NoStream);

    uint8_t raw[kSize];
    if (reader.Read(raw, kSize) != kSize) return Fail(Error::TruncatedHeader);
    for (uint32_t i = 0; i < 8; ++i) words_[i] = LE_ReadU32(raw + 4 * i);
    payloadSize_ = words_[1];
    tableSize_ = words_[2];
    payloadStart_ = stream->GetPosition();

    if (tableSize_ % kEntrySize) return Fail(Error::BadTableSize);
    const uint64_t size = stream->GetSize();
    // Summed in 64 bits: a start of 32 plus a size of 0xFFFFFFF0 would wrap to 16 in 32 bits and
    // pass the check.
    const uint64_t payloadEnd = uint64_t(payloadStart_) + payloadSize_;
    if (payloadEnd > size) return Fail(Error::PayloadPastEnd);
    if (payloadEnd + tableSize_ > size) return Fail(Error::TablePastEnd);

    // Must be set before the call below, since ReadEntryTable refuses to work while an error is
    // recorded.
    error_ = Error::None;
    if (deferTable_ || tableSize_ == 0) return kSize;
    if (!ReadEntryTable(reader)) return 0;
    return kSize + tableSize_;
}

bool ResourceHeader::ReadEntryTable(StreamReader& reader) {
    // A failure in this method is recorded too, so a second attempt needs a new Read first.
    if (error_ != Error::None) return false;
    FreeEntries();
    if (tableSize_ == 0) return true;
    Stream* stream = reader.GetStream();
    if (!stream) return Fail(Error::NoStream), false;
    // Checked again: the stream given here may not be the one of Read.
    const uint64_t tableStart = uint64_t(payloadStart_) + payloadSize_;
    if (tableStart + tableSize_ > stream->GetSize()) return Fail(Error::TablePastEnd), false;

    const uint32_t back = stream->GetPosition();
    if (!stream->SeekAbsolute(uint32_t(tableStart))) return Fail(Error::SeekFailed), false;
    // A table of 24 bytes gives 2 entries; Read has already refused sizes with a remainder.
    const uint32_t count = tableSize_ / kEntrySize;
    auto* entries = static_cast<ResourceEntry*>(mem::GetAllocator().TryAlloc(size_t(count) * sizeof(ResourceEntry)));
    if (!entries) {
        stream->SeekAbsolute(back);
        return Fail(Error::TruncatedTable), false;
    }
    bool ok = true;
    for (uint32_t i = 0; i < count && ok; ++i) {
        uint8_t raw[kEntrySize];
        ok = reader.Read(raw, kEntrySize) == kEntrySize;
        if (ok) entries[i] = ResourceEntry{LE_ReadU32(raw), LE_ReadU32(raw + 4), LE_ReadU32(raw + 8)};
    }
    stream->SeekAbsolute(back);
    if (!ok) {
        mem::GetAllocator().Free(entries);
        return Fail(Error::TruncatedTable), false;
    }
    // Stored only once the whole table is read, so callers never see a partly filled array.
    entries_ = entries;
    entryCount_ = count;
    return true;
}
