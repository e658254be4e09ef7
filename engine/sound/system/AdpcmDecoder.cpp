/*
 * Decodes 4-bit ADPCM rows into 16-bit samples, starting from a byte offset into the decoded
 * sound. Read turns the offset into a row, has SeekToRow bring the channel states there, then
 * decodes row by row from the prefetched copy or a raw read. Each sample builds on the two before
 * it, so a row needs the states its predecessor left; a read that follows on from the last one
 * needs no seek. Init must succeed first, as it sets the file and sizes the states.
 */
#include "sound/system/AdpcmDecoder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "sound/system/Levels.h"

namespace snd {

namespace {
constexpr int32_t kCoefficients[8][2] = {{1195, -787},  {1929, -289},  {2466, -1307}, {3216, -1343},
                                         {2125, -1372}, {2434, -521},  {2806, -1286}, {3046, -1035}};
constexpr uint32_t kSeekRows = 129;
}  // namespace

namespace {
// One frame's 14 samples, every `stride`-th sample of out.
inline void DecodeFrame(const uint8_t* frame, int16_t* out, uint32_t stride, AdpcmChannel& ch) {
    const uint32_t index = (frame[0] >> 4) & 7;
    const int32_t scale = int16_t(uint16_t(1u << (frame[0] & 15)));
    const int32_t c1 = kCoefficients[index][0], c2 = kCoefficients[index][1];
    int32_t h1 = ch.history1, h2 = ch.history2;
    for (int k = 0; k < 14; ++k) {
        const uint8_t byte = frame[1 + k / 2];
        int32_t code = (k & 1) ? (byte & 15) : (byte >> 4);
        if (code >= 8) code -= 16;
        // Fixed point with 11 fraction bits, where 1024 rounds to nearest. Header 0x12 picks pair
        // 1 and scale 4; code 3 with histories 100 and 50 gives (24576 + 192900 - 14450 + 1024) >>
        // 11 = 99. The left shift is done unsigned because the product may be negative.
        int32_t s = (int32_t(uint32_t(code * scale) << 11) + c1 * h1 + c2 * h2 + 1024) >> 11;
        s = std::clamp(s, -32768, 32767);
        out[size_t(k) * stride] = int16_t(s);
        h2 = h1;
        h1 = s;
    }
    ch.history1 = int16_t(h1);
    ch.history2 = int16_t(h2);
}
}  // namespace

void SND_DecodeAdpcmFrame(const uint8_t frame[8], int16_t out[14], AdpcmChannel& ch) { DecodeFrame(frame, out, 1, ch); }

std::unique_ptr<SoundDecoder> SND_CreateAdpcmDecoder(SoundFile&) { return std::make_unique<AdpcmDecoder>(); }

bool AdpcmDecoder::Init(SoundFile& file, StreamReader&) {
    // The seek decodes into a scratch row of at most 112 bytes.
    if (file.channels == 0 || file.channels > kAdpcmMaxChannels) {
        std::fprintf(stderr, "[Sound] %08X: ADPCM with %u channels is refused (at most %u)\n", file.key,
                     unsigned(file.channels), unsigned(kAdpcmMaxChannels));
        return false;
    }
    file_ = &file;
    channels_ = file.channels;
    state_.assign(channels_, AdpcmChannel{});
    // Keeps every row number inside the table: 1,000,000 bytes per channel are 125,000 frames, the
    // interval becomes 977 and the last row noted is 127.
    seekInterval_ = ((file.dataSize / channels_) >> 10) + 1;
    seekTable_.assign(size_t(channels_) * kSeekRows, AdpcmChannel{});
    return true;
}

// Samples per channel, whereas DecodedSize counts bytes over all channels: 1600 bytes in 2
// channels give 1400 here and 5600 there.
uint32_t AdpcmDecoder::SampleCount() const { return ((file_->dataSize / channels_) / 8) * 14; }

uint32_t AdpcmDecoder::DecodedSize() const {
    return uint32_t(SND_Nearest(float(file_->dataSize) * 14.0f * 0.125f * 2.0f));
}

uint32_t AdpcmDecoder::GetMemoryFootprint() const {
    return 32 + 8 * channels_ + (seekTable_.empty() ? 0 : 1032 * channels_);
}

void AdpcmDecoder::SetFlags(uint32_t set, uint32_t clear) {
    SoundDecoder::SetFlags(set, clear);
    // Without the table, a backward seek decodes again from the first row.
    if (flags & kResident) {
        seekTable_.clear();
        seekTable_.shrink_to_fit();
    }
    if (set & kStreamed)
        useLock_ = true;
    else if (clear & kStreamed)
        useLock_ = false;
}

// Runs after a whole row, when all channels have the same frame count, so channel 0 speaks for
// them. That count is at least 1 here, so table row 0 stays zero, and a zero count marks a row not
// yet noted.
void AdpcmDecoder::NoteRow() {
    if (seekTable_.empty()) return;
    const uint32_t frames = state_[0].frames;
    if (frames % seekInterval_ != 0) return;
    const uint32_t row = frames / seekInterval_;
    if (row < kSeekRows) std::copy(state_.begin(), state_.end(), seekTable_.begin() + size_t(row) * channels_);
}

void AdpcmDecoder::DecodeRow(const uint8_t* row, int16_t* out, uint32_t, uint32_t rowsDone, bool interleave,
                             uint32_t regionSamples) {
    for (uint32_t i = 0; i < channels_; ++i) {
        const uint8_t* frame = row + i * 8;
        if ((frame[0] >> 4) > 7 && !badPredictorLogged_) {
            badPredictorLogged_ = true;
            std::fprintf(stderr, "[Sound] %08X: ADPCM predictor index %u masked to %u\n", file_->key,
                         unsigned(frame[0] >> 4), unsigned((frame[0] >> 4) & 7));
        }
        // Straight into place: every channels-th sample, or the channel's region.
        int16_t scratch[14];
        // With 2 channels and one row done, channel 1 starts at sample 29 when interleaved; with
        // regions of 140 samples it starts at 154.
        int16_t* to = !out         ? scratch
                      : interleave ? out + size_t(rowsDone) * 14 * channels_ + i
                                   : out + size_t(i) * regionSamples + size_t(rowsDone) * 14;
        DecodeFrame(frame, to, out && interleave ? channels_ : 1, state_[i]);
        ++state_[i].frames;
    }
    NoteRow();
}

bool AdpcmDecoder::SeekToRow(uint32_t target) {
    if (state_[0].frames == target) return true;
    if (!seekTable_.empty()) {
        // Halving the target probes ever earlier rows until one has been noted: at interval 10,
        // target 95 tries rows 9, 4, 2, 1 and 0. A noted row never lies past the target.
        for (uint32_t n = target; n != 0; n /= 2) {
            const uint32_t row = n / seekInterval_;
            if (row >= kSeekRows) continue;
            const AdpcmChannel* found = &seekTable_[size_t(row) * channels_];
            if (found[0].frames != 0) {
                std::copy(found, found + channels_, state_.begin());
                break;
            }
        }
    }
    // Still past the target, so no noted row helped: start over with zero histories, as at the
    // first row.
    if (state_[0].frames > target) state_.assign(channels_, AdpcmChannel{});
    const uint32_t rowBytes = channels_ * 8;
    std::vector<uint8_t> rows;
    while (state_[0].frames < target) {
        const uint32_t n = std::min<uint32_t>(target - state_[0].frames, 256);
        rows.resize(size_t(n) * rowBytes);
        const uint32_t got = file_->ReadRaw(file_->dataOffset + state_[0].frames * rowBytes, rows.data(), n * rowBytes);
        if (got != n * rowBytes) return false;
        // The samples are thrown away, but the histories advance and the seek table fills on the
        // way.
        for (uint32_t r = 0; r < n; ++r) DecodeRow(rows.data() + r * rowBytes, nullptr, 0, 0, true, 0);
    }
    return true;
}

uint32_t AdpcmDecoder::Read(uint32_t offset, void* out, uint32_t bytes, bool interleave) {
    if (!file_ || !out) return 0;
    const uint32_t size = file_->dataSize;
    const uint32_t start = (offset / 28) * 8;
    if (start >= size) return 0;
    uint32_t stored = (bytes / 28) * 8;
    // Summed in 64 bits so that a huge request cannot wrap past the end check.
    if (uint64_t(start) + stored >= size) stored = size - start;
    if (stored == 0) return 0;
    std::unique_lock<std::mutex> lock(mutex_, std::defer_lock);
    if (useLock_) lock.lock();
    const uint32_t rowBytes = channels_ * 8;
    const uint32_t row = start / rowBytes;
    if (!SeekToRow(row)) return 0;
    // A request of 16384 bytes holds 585 frames, so 16380 bytes are wanted. In 2 channels that
    // spans 293 rows, of which 292 fit whole, and 16352 is returned; the regions are still spaced
    // 4095 samples apart.
    const uint32_t wanted = (stored / 8) * 28;
    const uint32_t regionSamples = wanted / channels_ / 2;
    auto* dst = static_cast<int16_t*>(out);
    const uint32_t rowsWanted = (wanted + channels_ * 28 - 1) / (channels_ * 28);
    const uint32_t from = file_->dataOffset + row * rowBytes, span = rowsWanted * rowBytes;
    // A prefetched copy that holds the rows is decoded where it lies.
    const SoundFile::Copy copy = file_->Prefetched();
    const uint8_t* rows = nullptr;
    uint32_t got = 0;
    if (copy && uint64_t(from) + span <= copy->size()) {
        rows = copy->data() + from;
        got = span;
    } else {
        thread_local std::vector<uint8_t> read;
        read.resize(span);
        got = file_->ReadRaw(from, read.data(), span);
        rows = read.data();
    }
    uint32_t result = 0;
    // A short raw read yields just its complete rows.
    for (uint32_t r = 0; r < got / rowBytes && result < wanted; ++r) {
        // Rows are decoded whole: one that does not fit the request is left.
        if (result + channels_ * 28 > wanted) break;
        DecodeRow(rows + r * rowBytes, dst, 0, r, interleave, regionSamples);
        result += channels_ * 28;
    }
    return result;
}

}  // namespace snd
