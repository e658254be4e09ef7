/*
 * Walks a RIFF stream chunk by chunk, first to the format chunk and then to the samples, filling a
 * SoundFile on the way. Header reads go through one Reader, whose byte count bounds the header,
 * drives the alignment of chunks and gives the offset of the samples. Cue points must come before
 * the labels and lengths that name them, since those are matched against the list read so far. The
 * decoder is made once the stream stands at the first sample.
 */
#include "sound/data/WaveHeader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <numeric>

#include "core/StreamReader.h"
#include "sound/system/SoundFile.h"

namespace snd {

namespace {

// Packs the four characters in the order a little-endian U32 read delivers them, so a chunk id
// compares as one integer: "RIFF" gives 0x46464952.
constexpr uint32_t Id(const char (&s)[5]) {
    return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
           uint32_t(uint8_t(s[3])) << 24;
}

constexpr uint8_t kGuidTail[8] = {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// Reads with the running count of consumed bytes; past the limit every
// read fails.
class Reader {
public:
    explicit Reader(StreamReader& r) : r_(r) {}
    bool U16(uint16_t& v) { return Count(2) && r_.ReadU16(v); }
    bool U32(uint32_t& v) { return Count(4) && r_.ReadU32(v); }
    bool Bytes(void* out, uint32_t n) { return Count(n) && r_.ReadExact(out, n); }
    bool Skip(uint32_t n) { return Count(n) && r_.Skip(n); }
    // One padding byte after an odd count.
    bool Align() { return (used_ & 1) == 0 || Skip(1); }
    uint64_t used() const { return used_; }

private:
    // Counts before the stream is touched and never takes back, so one request over the limit
    // makes all later ones fail too. The 64-bit sum keeps a huge chunk size from wrapping back
    // under the limit.
    bool Count(uint32_t n) {
        used_ += n;
        return used_ <= WaveFile::kHeaderLimit;
    }
    StreamReader& r_;
    uint64_t used_ = 0;
};

// Sets only info[2], and info[3] for version 1; the first two entries stay as they were. The size
// checks (12 bytes, or 16 for version 1) come before the final skip so that its unsigned
// subtraction cannot wrap.
bool ReadEngineChunk(Reader& r, uint32_t size, uint32_t info[4]) {
    uint32_t version = 0, ignored = 0, flags = 0;
    if (size < 12 || !r.U32(version) || version > 1 || !r.U32(ignored) || !r.U32(flags)) return false;
    info[2] = flags;
    uint32_t used = 12;
    if (version >= 1) {
        if (size < 16 || !r.U32(info[3])) return false;
        used = 16;
    }
    return r.Skip(size - used);
}

// With duplicate names the first cue wins; -1 tells the callers to refuse the header.
int32_t FindCue(const SoundFile& f, uint32_t name) {
    for (size_t i = 0; i < f.cues.size(); ++i)
        if (f.cues[i].name == name) return int32_t(i);
    return -1;
}

// The fixed part is 14 bytes: tag 2, channels 2, rate 4 and 6 skipped. What follows depends on the
// tag, and `used` keeps the closing skip exact, so the reader ends at the chunk's end.
bool ReadFormat(Reader& r, uint32_t size, SoundFile& f) {
    if (size < 14) return false;
    uint16_t tag = 0, channels = 0;
    uint32_t rate = 0;
    if (!r.U16(tag) || !r.U16(channels) || !r.U32(rate) || !r.Skip(6)) return false;
    uint32_t used = 14;
    f.channels = channels;
    f.samplesPerSec = rate;
    if (channels > 1) f.fileFlags |= SoundFile::kMultiChannel;
    switch (tag) {
        case 1:
        case 0x0166:
        case 0x3156:
        case 0x5050:
        case 0x5051:
            break;
        // The extensible form needs 40 bytes: the 14 read so far, 6 skipped, the channel mask (4)
        // and a 16-byte GUID. The GUID's first field then replaces the tag, so the decoder is
        // chosen by the real format, not by 0xFFFE.
        case 0xFFFE: {
            uint32_t data1 = 0;
            uint16_t data2 = 0, data3 = 0;
            uint8_t data4[8];
            if (size < 40 || !r.Skip(6) || !r.U32(f.channelMask) || !r.U32(data1) || !r.U16(data2) ||
                !r.U16(data3) || !r.Bytes(data4, 8))
                return false;
            used = 40;
            if (data2 != 0x0000 || data3 != 0x0010 || std::memcmp(data4, kGuidTail, 8) != 0) return false;
            if (data1 != 0x0001 && data1 != 0x3156 && data1 != 0x5050 && data1 != 0x0166 && data1 != 0x5051)
                return false;
            tag = uint16_t(data1);
            break;
        }
        default:
            return false;
    }
    f.formatTag = tag;
    return r.Skip(size - used);
}

// Splits a label into up to four letters, made lower case, and up to four digits after them.
// "Loop12" gives "loop" and 12; "Marker5" gives "mark" and 0, because the digits must follow
// directly on the letters taken.
bool ReadLabel(Reader& r, uint32_t size, SoundFile& f) {
    uint32_t name = 0;
    if (f.cues.empty() || size < 4 || !r.U32(name)) return false;
    const int32_t i = FindCue(f, name);
    if (i < 0) return false;
    CuePoint& cue = f.cues[size_t(i)];
    std::memset(cue.label, 0, sizeof cue.label);
    cue.labelNumber = 0;
    // The text up to its zero, at most what the buffer holds; the rest of
    // the chunk is skipped.
    char text[1024] = {};
    // `used` counts each byte taken, also those that no longer fit in the text, so the last skip
    // is right whether the loop ended at a zero or at the chunk's end.
    uint32_t used = 4, n = 0;
    while (used < size) {
        uint8_t c = 0;
        if (!r.Bytes(&c, 1)) return false;
        ++used;
        if (c == 0) break;
        if (n < sizeof text - 1) text[n++] = char(c);
    }
    uint32_t k = 0, letters = 0;
    while (k < n && letters < 4 && ((text[k] >= 'a' && text[k] <= 'z') || (text[k] >= 'A' && text[k] <= 'Z'))) {
        cue.label[letters++] = char(text[k] >= 'A' && text[k] <= 'Z' ? text[k] - 'A' + 'a' : text[k]);
        ++k;
    }
    for (uint32_t digits = 0; k < n && digits < 4 && text[k] >= '0' && text[k] <= '9'; ++k, ++digits)
        cue.labelNumber = cue.labelNumber * 10 + uint32_t(text[k] - '0');
    return r.Skip(size - used);
}

}  // namespace

bool WaveFile::ReadHeader(SoundFile& f, StreamReader& stream) {
    Reader r(stream);
    // Up to the format chunk.
    for (;;) {
        uint32_t id = 0, size = 0;
        if (!r.Align() || !r.U32(id) || !r.U32(size)) return false;
        if (id == Id("QeSE")) {
            if (!ReadEngineChunk(r, size, f.engineInfo)) return false;
        } else if (id == Id("RIFF")) {
            // Only the form type is consumed, not the chunk's size, so the chunks nested in the
            // RIFF are met by this same loop.
            uint32_t form = 0;
            if (!r.U32(form) || form != Id("WAVE")) return false;
        } else if (id == Id("fmt ")) {
            if (!ReadFormat(r, size, f)) return false;
            break;
        } else if (!r.Skip(size)) {
            return false;
        }
    }
    // Then chunk by chunk to the samples.
    for (;;) {
        uint32_t id = 0, size = 0;
        if (!r.Align() || !r.U32(id) || !r.U32(size)) return false;
        if (id == Id("data")) {
            f.dataSize = size;
            // The count now includes this chunk's own 8-byte header, so it is the position of the
            // first sample: 12 for RIFF, 24 for a 16-byte format chunk and 8 here make 44. Chunks
            // behind the samples are not read.
            f.dataOffset = uint32_t(r.used());
            break;
        }
        if (id == Id("cue ")) {
            uint32_t count = 0;
            // A count that the chunk cannot hold is refused.
            if (size < 4 || !r.U32(count) || count > (size - 4) / 24) return false;
            f.cues.assign(count, CuePoint{});
            // Each record is 24 bytes: name, position and 16 skipped. The bound on count also
            // keeps count * 24 from overflowing in the skip below.
            for (CuePoint& c : f.cues)
                if (!r.U32(c.name) || !r.U32(c.position) || !r.Skip(16)) return false;
            if (!r.Skip(size - 4 - count * 24)) return false;
        } else if (id == Id("LIST")) {
            uint32_t type = 0;
            if (size < 4 || !r.U32(type)) return false;
            // For "adtl" only the type is consumed, so its labels and lengths come up as chunks of
            // this loop; other lists are skipped whole.
            if (type != Id("adtl") && !r.Skip(size - 4)) return false;
        } else if (id == Id("labl")) {
            if (!ReadLabel(r, size, f)) return false;
        } else if (id == Id("ltxt")) {
            uint32_t name = 0;
            if (f.cues.empty() || size < 8 || !r.U32(name)) return false;
            const int32_t i = FindCue(f, name);
            if (i < 0 || !r.U32(f.cues[size_t(i)].sampleLength) || !r.Skip(size - 8)) return false;
        } else if (id == Id("fact") && size >= 8) {
            uint32_t ignored = 0;
            if (!r.U32(f.sampleCount) || !r.U32(ignored) || !r.Skip(size - 8)) return false;
        } else if (!r.Skip(size)) {
            return false;
        }
    }
    // Init takes the stream at the first sample, so nothing may be read between the data header
    // and here.
    f.decoder = SND_CreateDecoder(f.formatTag, f);
    if (!f.decoder) return false;
    if (!f.decoder->Init(f, stream)) {
        f.decoder.reset();
        return false;
    }
    if (!f.cues.empty()) {
        // Sorts indices and leaves the cues in file order; equal positions keep that order.
        // Positions 900, 100, 100 give 1, 2, 0. Sixteen bits suffice, as the header limit admits
        // at most 4266 records of 24 bytes.
        f.cueOrder.resize(f.cues.size());
        std::iota(f.cueOrder.begin(), f.cueOrder.end(), uint16_t(0));
        std::stable_sort(f.cueOrder.begin(), f.cueOrder.end(),
                         [&f](uint16_t a, uint16_t b) { return f.cues[a].position < f.cues[b].position; });
    }
    f.length = f.decoder->DecodedSize();
    return true;
}

}  // namespace snd
