/*
 * Checks that compressed sound data decodes to the right 16-bit samples wherever a read starts.
 * Single ADPCM frames are compared with hand-worked numbers, while larger streams go through the
 * fixture, which stores wave files, loads their headers and reads through the decoder each format
 * tag selects. Offsets and sizes given to a read count decoded PCM bytes, so compressed and plain
 * files are addressed alike. ADPCM reads are compared with one full forward decode, Vorbis reads
 * with a reference decoder. The last test drives the Vorbis stream callbacks without any file.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "sound/system/AdpcmDecoder.h"
#include "sound/system/SoundFile.h"
#include "sound/system/VorbisDecoder.h"
#include "testing/VorbisFileBuilder.h"
#include "testing/WaveFileBuilder.h"
#include "testing/WorldTestKit.h"

namespace {

namespace wav = qeltest::wav;
using wav::Bytes;

TEST(Adpcm, FramesAgainstHandWorkedValues) {
    struct Case {
        const char* name;
        // Eight bytes hold 14 samples: a header with the predictor index in the high nibble and
        // the shift in the low one, then 14 nibbles. In the ringing row, 7 is followed by (1195 x
        // 7 + 1024) >> 11 = 4 and (1195 x 4 - 787 x 7 + 1024) >> 11 = 0. Next comes (-787 x 4 +
        // 1024) >> 11 = -2, because the shift rounds down.
        std::vector<uint8_t> frame;
        int16_t h1, h2;
        std::vector<int16_t> out;
    } cases[] = {
        {"silence", {0x00, 0, 0, 0, 0, 0, 0, 0}, 0, 0, std::vector<int16_t>(14, 0)},
        {"7 then the predictor rings", {0x00, 0x70, 0, 0, 0, 0, 0, 0}, 0, 0, {7, 4, 0, -2, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"nibble 8 is -8, high nibble first", {0x00, 0x81, 0, 0, 0, 0, 0, 0}, 0, 0,
         {-8, -4, 1, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        // 7 x -32768 and then -8 x -32768 overflow the sample both ways;
        // the third, (1195 x 32767 - 787 x -32768 + 1024) >> 11, is 31711.
        {"shift 15 scales by -32768, clamped", {0x0F, 0x78, 0, 0, 0, 0, 0, 0}, 0, 0, {-32768, 32767, 31711}},
        // Index 1: (1929 x 1000 - 289 x 1000 + 1024) >> 11.
        {"history feeds the predictor", {0x10, 0, 0, 0, 0, 0, 0, 0}, 1000, 1000, {801}},
    };
    for (const Case& c : cases) {
        snd::AdpcmChannel ch{0, c.h1, c.h2};
        int16_t out[14];
        snd::SND_DecodeAdpcmFrame(c.frame.data(), out, ch);
        // A row may list fewer than 14 samples; only those listed are compared.
        EXPECT_EQ(std::vector<int16_t>(out, out + c.out.size()), c.out) << c.name;
        // The last two samples, newest first, become the channel's history, from which the next
        // frame is predicted.
        EXPECT_EQ(ch.history1, out[13]) << c.name;
        EXPECT_EQ(ch.history2, out[12]) << c.name;
    }
    // Predictor indices 8 to 15 are masked to 0 to 7.
    for (uint8_t i = 8; i < 16; ++i) {
        snd::AdpcmChannel a{0, 500, -300}, b{0, 500, -300};
        // The low nibble keeps the shift at 2 in both frames, so only the index differs: 0x82 must
        // decode like 0x02.
        const uint8_t bad[8] = {uint8_t(i << 4 | 2), 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE};
        uint8_t good[8];
        std::memcpy(good, bad, 8);
        good[0] = uint8_t((i - 8) << 4 | 2);
        int16_t x[14], y[14];
        snd::SND_DecodeAdpcmFrame(bad, x, a);
        snd::SND_DecodeAdpcmFrame(good, y, b);
        EXPECT_EQ(std::memcmp(x, y, sizeof x), 0) << int(i);
    }
}

constexpr uint32_t kAdpcm = 0x0E000201, kAdpcmWide = 0x0E000202, kVorbis = 0x0E000203, kPcm = 0x0E000204,
                   kVorbisShort = 0x0E000205, kVorbisBad = 0x0E000206;
// A row is one 8-byte frame for each channel: 24 stored bytes that decode to 14 samples per
// channel.
constexpr uint32_t kAdpcmChannels = 3, kAdpcmRows = 3000;

Bytes AdpcmData() {
    std::mt19937 rng(7);
    Bytes d(size_t(kAdpcmChannels) * 8 * kAdpcmRows);
    // The generator has a fixed seed, so each run decodes the same bytes.
    for (size_t i = 0; i < d.size(); ++i) d[i] = uint8_t(rng());
    // Every eighth byte is a frame header. The mask keeps the predictor index within 0 to 7 and
    // the remainder keeps the shift within 0 to 11; 0xFF, for example, becomes 0x73.
    for (size_t f = 0; f < d.size(); f += 8) d[f] = uint8_t((d[f] & 0x70) | (d[f] % 12));  // valid predictors
    return d;
}

std::vector<int16_t> Sine(double freq, uint32_t frames, uint32_t rate = 48000) {
    return wav::Tone(freq, rate, frames, 0.5);
}

class Decoders : public qeltest::WorldDataTest {
protected:
    void SetUp() override {
        Add(kAdpcm, "a.wav", wav::Riff({wav::Fmt(0x5050, kAdpcmChannels, 48000), wav::Chunk("data", AdpcmData())}));
        Add(kAdpcmWide, "w.wav", wav::Riff({wav::Fmt(0x5050, 15, 48000), wav::Chunk("data", Bytes(15 * 8, 0))}));
        // The first stream is made longer than the second, so the file has a stretch where only
        // its first channel still has samples.
        a_ = qeltest::vorbis::EncodeMono(Sine(440, 30000), 48000);
        b_ = qeltest::vorbis::EncodeMono(Sine(1000, 20000), 48000);
        // Small blocks: the streams cross many block boundaries.
        Add(kVorbis, "v.wav", wav::Riff({wav::Fmt(0x3156, 2, 48000), wav::Chunk("data", qeltest::vorbis::Layout({a_, b_}, 1000))}));
        Add(kVorbisShort, "s.wav",
            wav::Riff({wav::Fmt(0x3156, 2, 48000),
                       wav::Chunk("data", [&] {
                           Bytes l = qeltest::vorbis::Layout({a_, b_}, 1000);
                           l.resize(l.size() / 2);  // the streams run past the data
                           return l;
                       }())}));
        Add(kVorbisBad, "b.wav", wav::Riff({wav::Fmt(0x3156, 1, 48000), wav::Chunk("data", Bytes{0, 0, 0, 0})}));
        pcm_ = {1, 2, 3, 4, 5, 6, 7, 8};
        Add(kPcm, "p.wav", wav::PcmFile(pcm_, 2, 48000));
        Open();
    }
    // Null means that the header or the data was refused, which the tests on broken files rely on.
    // Each call builds a new SoundFile, so nothing carries over from reads made on another one.
    std::unique_ptr<snd::SoundFile> Load(uint32_t key) {
        auto f = std::make_unique<snd::SoundFile>();
        if (!snd::SND_LoadWaveHeader(*f, key)) return nullptr;
        return f;
    }
    static std::vector<int16_t> Read(snd::SoundFile& f, uint32_t offset, uint32_t bytes, bool interleave = true,
                                     uint32_t* got = nullptr) {
        // The fill value makes samples that the read left untouched stand out. The vector has the
        // requested size even when fewer bytes arrive; the true count comes back through got.
        std::vector<int16_t> out(bytes / 2, 0x5555);
        const uint32_t n = f.Read(offset, out.data(), bytes, interleave);
        if (got) *got = n;
        return out;
    }
    Bytes a_, b_;
    std::vector<int16_t> pcm_;
};

TEST_F(Decoders, PcmInterleavedAndPlanar) {
    auto f = Load(kPcm);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(Read(*f, 0, 16), pcm_);
    // Eight bytes are two stereo frames, 1 2 and 3 4, which come out as 1 3 followed by 2 4.
    EXPECT_EQ(Read(*f, 0, 8, false), (std::vector<int16_t>{1, 3, 2, 4})) << "left region, then right";
    EXPECT_EQ(Read(*f, 8, 8), (std::vector<int16_t>{5, 6, 7, 8}));
}

TEST_F(Decoders, AdpcmBackwardSeeksEqualAFreshDecode) {
    auto f = Load(kAdpcm);
    ASSERT_NE(f, nullptr);
    auto* d = dynamic_cast<snd::AdpcmDecoder*>(f->decoder.get());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->SampleCount(), kAdpcmRows * 14);
    // Each 8-byte frame grows to 14 samples of 2 bytes, which is 28 bytes or 8 x 7 / 2.
    EXPECT_EQ(f->length, kAdpcmRows * kAdpcmChannels * 8 * 7 / 2);
    const uint32_t row = kAdpcmChannels * 28;
    // One forward pass over the whole file gives the samples that the later reads are checked
    // against.
    const std::vector<int16_t> all = Read(*f, 0, kAdpcmRows * row);
    struct Case {
        uint32_t fromRow, rows;
    } cases[] = {{2900, 50}, {10, 5}, {1500, 200}, {0, 1}, {1499, 3}, {2999, 1}};
    // The starting rows jump back and forth on purpose. A frame is predicted from the samples
    // before it, so a seek that restored the wrong history would show up as different output. Row
    // 10 starts at byte 840, which is sample 420 of the full decode.
    for (const Case& c : cases) {
        uint32_t got = 0;
        const std::vector<int16_t> part = Read(*f, c.fromRow * row, c.rows * row, true, &got);
        EXPECT_EQ(got, c.rows * row) << c.fromRow;
        EXPECT_TRUE(std::equal(part.begin(), part.end(), all.begin() + c.fromRow * row / 2)) << c.fromRow;
        auto fresh = Load(kAdpcm);
        EXPECT_EQ(Read(*fresh, c.fromRow * row, c.rows * row), part) << c.fromRow;
    }
    // Planar: channel regions of the same samples.
    const std::vector<int16_t> planar = Read(*f, row * 4, row * 2, false);
    // Channel c fills 28 consecutive samples from c x 28 on, while the interleaved decode holds
    // the same samples three apart, starting at sample 168.
    for (uint32_t c = 0; c < kAdpcmChannels; ++c)
        for (uint32_t k = 0; k < 28; ++k)
            EXPECT_EQ(planar[c * 28 + k], all[(row * 4 / 2) + k * kAdpcmChannels + c]) << c << " " << k;
    // Past the end nothing; a resident file drops its seek table.
    EXPECT_EQ(f->Read(kAdpcmRows * row, planar.empty() ? nullptr : std::vector<int16_t>(row).data(), row), 0u);
    EXPECT_TRUE(d->HasSeekTable());
    d->SetFlags(snd::SoundDecoder::kResident, 0);
    EXPECT_FALSE(d->HasSeekTable());
    // Without the table, a read from the middle must still give the same samples.
    EXPECT_EQ(Read(*f, 700 * row, row), std::vector<int16_t>(all.begin() + 700 * row / 2, all.begin() + 701 * row / 2));
    EXPECT_EQ(Load(kAdpcmWide), nullptr) << "more than 14 channels";
}

TEST_F(Decoders, VorbisEqualsTheReferenceDecodeOfEachStream) {
    auto f = Load(kVorbis);
    ASSERT_NE(f, nullptr);
    auto* d = dynamic_cast<snd::VorbisDecoder*>(f->decoder.get());
    ASSERT_NE(d, nullptr);
    const std::vector<int16_t> ra = qeltest::vorbis::DecodeReference(a_), rb = qeltest::vorbis::DecodeReference(b_);
    ASSERT_FALSE(ra.empty());
    ASSERT_FALSE(rb.empty());
    EXPECT_EQ(d->SampleCount(), ra.size());
    // A frame is two channels of 2 bytes, and the longer stream sets the length.
    EXPECT_EQ(f->length, ra.size() * 4);
    // In steps, each continuing the last (no seek), then one jump back.
    const uint32_t step = 16384;
    std::vector<int16_t> got;
    // A step is 4096 frames; the last one is cut to what remains.
    for (uint32_t at = 0; at < f->length; at += step) {
        const std::vector<int16_t> part = Read(*f, at, std::min(step, f->length - at));
        got.insert(got.end(), part.begin(), part.end());
    }
    ASSERT_EQ(got.size(), ra.size() * 2);
    for (size_t i = 0; i < ra.size(); ++i) {
        ASSERT_EQ(got[i * 2], ra[i]) << i;
        // The second stream ends early: its channel is silent after it.
        ASSERT_EQ(got[i * 2 + 1], i < rb.size() ? rb[i] : 0) << i;
    }
    const std::vector<int16_t> back = Read(*f, 4000 * 4, 400 * 4);
    for (size_t i = 0; i < 400; ++i) ASSERT_EQ(back[i * 2], ra[4000 + i]) << i;
    // A seek past the end decodes nothing.
    uint32_t n = 99;
    Read(*f, f->length + 4000, 64, true, &n);
    EXPECT_EQ(n, 0u);
    // Broken layouts are refused.
    EXPECT_EQ(Load(kVorbisShort), nullptr);
    EXPECT_EQ(Load(kVorbisBad), nullptr);
}

TEST(VorbisSource, SeekAndReadFollowTheBlockLayout) {
    // The callbacks over a stream with a stub owner: two streams of block 4.
    struct Case {
        int64_t offset;
        int whence;
        int result;
        uint32_t position;
    } cases[] = {{5, SEEK_SET, 0, 5}, {3, SEEK_CUR, 0, 8}, {-2, SEEK_END, 0, 8}, {1, SEEK_END, -1, 11}, {0, 9, -1, 11}};
    snd::VorbisStream s;
    s.length = 10;
    // The rows share one stream, so each starts where the last one left it. With a length of 10,
    // -2 from the end gives 8. One past the end returns -1 yet still moves the position to 11, and
    // the unknown whence 9 returns -1 and leaves it there.
    for (const Case& c : cases) {
        EXPECT_EQ(snd::SND_VorbisSeek(&s, c.offset, c.whence), c.result);
        EXPECT_EQ(s.position, c.position);
    }
    EXPECT_EQ(snd::SND_VorbisTell(&s), 11);
    EXPECT_EQ(snd::SND_VorbisClose(&s), 0);
    // Closing puts the position back to the start.
    EXPECT_EQ(s.position, 0u);
}

}  // namespace
