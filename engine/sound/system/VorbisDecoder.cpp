/*
 * Turns a sound file's data, one Vorbis stream per channel, into 16-bit PCM. Init sizes the stream
 * records, and Open reads the block table and opens one vorbisfile decoder per stream; Read then
 * seeks and decodes the streams one after another into separate regions and joins them. The block
 * layout stays hidden from vorbisfile, which pulls bytes through four callbacks that present a
 * stream as one contiguous file. The decoders hold pointers into streams_, so that vector must not
 * be resized while they are open.
 */
#include "sound/system/VorbisDecoder.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace snd {

std::unique_ptr<SoundDecoder> SND_CreateVorbisDecoder(SoundFile&) { return std::make_unique<VorbisDecoder>(); }

// Gathers a contiguous run of the stream from its scattered blocks. With B = 4 and N = 2, position
// 10 is byte 2 of block 2, so g = 2 + 2 x 8 = 18, with 2 bytes of room before the jump to block 3
// at 24.
size_t SND_VorbisRead(void* buffer, size_t size, size_t count, void* data) {
    auto* s = static_cast<VorbisStream*>(data);
    if (size == 0 || s->position >= s->length) return 0;
    const VorbisDecoder& d = *s->owner;
    const uint32_t B = d.BlockSize();
    const uint32_t N = d.StreamCount();
    size_t want = size * std::min<size_t>(count, (s->length - s->position) / size);
    uint32_t block = s->position / B;
    uint64_t g = (s->position % B) + uint64_t(block) * B * N;
    uint32_t room = B - s->position % B;
    auto* out = static_cast<uint8_t*>(buffer);
    size_t total = 0;
    while (want >= room) {
        const uint32_t got = d.RawRead(uint32_t(s->base + g), out, room);
        out += got;
        total += got;
        want -= got;
        // Going on after a short read would append the next block's bytes behind a gap.
        if (got < room) {
            want = 0;
            break;
        }
        ++block;
        g = uint64_t(block) * B * N;
        room = B;
    }
    if (want > 0) total += d.RawRead(uint32_t(s->base + g), out, uint32_t(want));
    s->position += uint32_t(total);
    return total / size;
}

// Offsets are added modulo 2^32, so negative ones work: -10 from position 100 gives 90. A target
// past the length returns -1, but the position has moved already and reads give 0 from there.
int SND_VorbisSeek(void* data, int64_t offset, int whence) {
    auto* s = static_cast<VorbisStream*>(data);
    const uint32_t low = uint32_t(offset);
    switch (whence) {
        case SEEK_SET: s->position = low; break;
        case SEEK_CUR: s->position += low; break;
        case SEEK_END: s->position = s->length + low; break;
        default: return -1;
    }
    return s->position <= s->length ? 0 : -1;
}

// Called from ov_clear. It rewinds the record and frees nothing: Clear deletes the decoder state.
int SND_VorbisClose(void* data) {
    auto* s = static_cast<VorbisStream*>(data);
    s->position = 0;
    s->seekTarget = 0;
    s->seekPending = 0;
    return 0;
}

long SND_VorbisTell(void* data) { return long(static_cast<VorbisStream*>(data)->position); }

namespace {
const ov_callbacks kCallbacks = {&SND_VorbisRead, &SND_VorbisSeek, &SND_VorbisClose, &SND_VorbisTell};
}

VorbisDecoder::~VorbisDecoder() { Clear(); }

void VorbisDecoder::Clear() {
    for (VorbisStream& s : streams_) {
        // Nulled pointers let Clear run twice, after a failed Open and again in the destructor.
        if (!s.vorbisFile) continue;
        ov_clear(static_cast<OggVorbis_File*>(s.vorbisFile));
        delete static_cast<OggVorbis_File*>(s.vorbisFile);
        s.vorbisFile = nullptr;
    }
}

uint32_t VorbisDecoder::RawRead(uint32_t offset, void* out, uint32_t bytes) const {
    return file_->ReadRaw(offset, out, bytes);
}

bool VorbisDecoder::Init(SoundFile& file, StreamReader&) {
    file_ = &file;
    if (file.channels == 0) return false;
    streams_.assign(file.channels, VorbisStream{});
    // The layout is read through the file, wherever the header's window ends.
    const bool open = file.EnsureOpen();
    const bool ok = open && Open();
    if (open) file.CloseStream();
    return ok;
}

bool VorbisDecoder::Open() {
    const uint32_t N = uint32_t(streams_.size());
    const uint32_t at = file_->dataOffset;
    uint32_t b = 0;
    if (RawRead(at, &b, 4) != 4 || b == 0) return false;
    blockSize_ = b;
    // The table and the blocks of every stream must lie in the data.
    const uint64_t table = 4 + 4ull * N;
    if (table > file_->dataSize) return false;
    bool ok = true;
    for (uint32_t i = 0; i < N && ok; ++i) {
        VorbisStream& s = streams_[i];
        s.owner = this;
        if (RawRead(at + 4 + 4 * i, &s.length, 4) != 4) {
            ok = false;
            break;
        }
        s.base = uint32_t(i * uint64_t(blockSize_) + at + table);
        const uint64_t blocks = (uint64_t(s.length) + blockSize_ - 1) / blockSize_;
        // Where the stream's last byte ends, counted from the table, in 64 bits so that large
        // values cannot wrap. With N = 2, B = 4096 and a length of 5000, stream 1 has 2 blocks and
        // ends at 12 + 4096 + 8192 + 904 = 13204.
        const uint64_t lastByte = s.length == 0 ? 0 : table + i * uint64_t(blockSize_) + (blocks - 1) * blockSize_ * N +
                                                         (s.length - (blocks - 1) * blockSize_);
        if (lastByte > file_->dataSize) {
            std::fprintf(stderr, "[Sound] %08X: Vorbis stream %u runs past the data\n", file_->key, i);
            ok = false;
            break;
        }
        auto* vf = new (std::nothrow) OggVorbis_File;
        if (!vf) {
            ok = false;
            break;
        }
        std::memset(vf, 0, sizeof *vf);
        // vorbisfile cleans up after its own failed open, so vf is just deleted and Clear never
        // sees it.
        if (ov_open_callbacks(&s, vf, nullptr, 0, kCallbacks) != 0) {
            delete vf;
            ok = false;
            break;
        }
        s.vorbisFile = vf;
        s.decodedAt = 0;
    }
    if (!ok) Clear();
    return ok;
}

// The first stream's length stands for every channel; a negative error code becomes 0.
uint32_t VorbisDecoder::SampleCount() const {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    if (streams_.empty() || !streams_[0].vorbisFile) return 0;
    const ogg_int64_t n = ov_pcm_total(static_cast<OggVorbis_File*>(streams_[0].vorbisFile), -1);
    return n > 0 ? uint32_t(n) : 0;
}

uint32_t VorbisDecoder::DecodedSize() const { return SampleCount() * uint32_t(streams_.size()) * 2; }

// Offset and bytes count 16-bit output over all channels: with two channels, offset 4000 is sample
// 1000 and 4096 bytes are 2048 per channel. The lock keeps two callers from moving the same
// decoders.
uint32_t VorbisDecoder::Read(uint32_t offset, void* out, uint32_t bytes, bool interleave) {
    if (!out || bytes == 0) return 0;
    std::lock_guard<std::recursive_mutex> g(mutex_);
    const uint32_t N = uint32_t(streams_.size());
    if (N == 0 || !streams_[0].vorbisFile) return 0;
    for (VorbisStream& s : streams_) {
        s.seekTarget = offset / 2 / N;
        s.seekPending = 1;
    }
    const uint32_t region = bytes / N;
    // Zero-filled, so a stream that ends early or cannot seek leaves silence in its region.
    std::vector<uint8_t> tmp(size_t(region) * N, 0);
    uint32_t total = 0;
    for (uint32_t i = 0; i < N; ++i) {
        VorbisStream& s = streams_[i];
        auto* vf = static_cast<OggVorbis_File*>(s.vorbisFile);
        if (!vf) continue;
        if (s.seekPending) {
            s.seekPending = 0;
            // A read that continues where the last one ended needs no seek.
            if (s.decodedAt != s.seekTarget) {
                if (ov_pcm_seek(vf, s.seekTarget) != 0) continue;
            }
        }
        char* dst = reinterpret_cast<char*>(tmp.data()) + size_t(i) * region;
        uint32_t filled = 0;
        while (filled < region) {
            const long n = ov_read(vf, dst + filled, int(region - filled), 0, 2, 1, &s.bitstream);
            // A hole is a gap in the packets that decoding can continue after; 0 (the end) and the
            // other errors stop this stream.
            if (n == OV_HOLE) continue;
            if (n < 1) break;
            filled += uint32_t(n);
        }
        s.decodedAt = s.seekTarget + filled / 2;
        total += filled;
    }
    const uint32_t n = region * N;
    if (interleave && N > 1)
        SND_PlanarToInterleaved(static_cast<int16_t*>(out), reinterpret_cast<const int16_t*>(tmp.data()), n, N);
    else
        std::memcpy(out, tmp.data(), n);
    // Counts decoded bytes, without the silence, so it can be less than the n bytes written to
    // out.
    return total;
}

}  // namespace snd
