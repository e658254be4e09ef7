/*
 * Builds small wave files in memory and checks what the header reader accepts, refuses and stores.
 * The tests join chunks from the builder into a RIFF file, pass the bytes through Read and then
 * compare the fields left in the SoundFile. They cover format tags, padding and skipped chunks,
 * the engine's information chunk, and cue points with their order, labels and lengths. Refused
 * files matter as much as accepted ones, since a refusal may still leave some fields filled in.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/Stream.h"
#include "core/StreamReader.h"
#include "sound/data/WaveHeader.h"
#include "sound/system/SoundFile.h"
#include "testing/WaveFileBuilder.h"

namespace {

namespace wav = qeltest::wav;
using wav::Bytes;

// The stream and the reader end with this call, so the checks that follow see just what ReadHeader
// left in f.
bool Read(const Bytes& bytes, snd::SoundFile& f) {
    MemoryStream s(bytes.data(), uint32_t(bytes.size()));
    StreamReader r(&s);
    return snd::WaveFile::ReadHeader(f, r);
}

// A nonzero extraCount is used by one case, where the stated cue count has to exceed what the
// chunk holds.
Bytes Cue(std::vector<wav::CuePlace> points, uint32_t extraCount = 0) { return wav::Cues(points, extraCount); }
using wav::Label;
Bytes List(const std::vector<Bytes>& inner) { return wav::AssociatedData(inner); }

// Four 16-bit samples make 8 bytes of data: in a mono file that is a sample count of 4 and a data
// size of 8.
const std::vector<int16_t> kFour = {1, -1, 2, -2};

TEST(WaveHeader, AcceptedAndRefusedFormats) {
    struct Case {
        const char* name;
        Bytes file;
        bool ok;
        // A tag or channel count of 0 means the field is not compared. The "unknown tag" row
        // therefore checks the refusal and the one channel, but not which tag was stored.
        uint16_t tag;
        uint16_t channels;
    } cases[] = {
        {"plain PCM", wav::Riff({wav::Fmt(1, 2, 44100), wav::Samples(kFour)}), true, 1, 2},
        {"extensible PCM", wav::Riff({wav::FmtExtensible(2, 48000, 3, 1), wav::Samples(kFour)}), true, 1, 2},
        {"extensible float", wav::Riff({wav::FmtExtensible(2, 48000, 3, 3), wav::Samples(kFour)}), false, 0, 2},
        {"extensible, foreign GUID", wav::Riff({wav::FmtExtensible(2, 48000, 3, 1, 7), wav::Samples(kFour)}), false, 0, 2},
        {"XMA2 has no decoder", wav::Riff({wav::Fmt(0x166, 2, 48000), wav::Samples(kFour)}), false, 0x166, 2},
        {"tag 0x5051 has no decoder", wav::Riff({wav::Fmt(0x5051, 1, 48000), wav::Samples(kFour)}), false, 0x5051, 1},
        {"unknown tag", wav::Riff({wav::Fmt(7, 1, 8000), wav::Samples(kFour)}), false, 0, 1},
        {"no WAVE form", [] {
             Bytes b = wav::Riff({wav::Fmt(1, 1, 8000), wav::Samples(kFour)});
             // The form type follows the 4-byte RIFF id and the 4-byte size, so writing at offset
             // 8 replaces WAVE and leaves the chunks as they were.
             std::memcpy(b.data() + 8, "AVI ", 4);
             return b;
         }(), false, 0, 0},
        {"short format", wav::Riff({wav::Chunk("fmt ", Bytes(12, 0)), wav::Samples(kFour)}), false, 0, 0},
        {"no data chunk", wav::Riff({wav::Fmt(1, 1, 8000)}), false, 1, 1},
    };
    for (const Case& c : cases) {
        snd::SoundFile f;
        EXPECT_EQ(Read(c.file, f), c.ok) << c.name;
        if (c.tag) {
            EXPECT_EQ(f.formatTag, c.tag) << c.name;
        }
        if (c.channels) {
            EXPECT_EQ(f.channels, c.channels) << c.name;
        }
        // A decoder has to be present exactly when the header is accepted. The file without a data
        // chunk keeps tag 1 and one channel, yet must end without a decoder.
        EXPECT_EQ(f.decoder != nullptr, c.ok) << c.name;
    }
}

TEST(WaveHeader, ChunksBeforeAndBetweenArePaddedSkippedAndCounted) {
    // An odd chunk before the format and one between format and data.
    const Bytes file = wav::Riff({wav::Chunk("junk", Bytes(3, 9)), wav::Fmt(1, 1, 22050), wav::Chunk("odd ", Bytes(5, 1)),
                                  wav::Chunk("fact", wav::Body().U32(4).U32(0).b), wav::Samples(kFour)},
                                 {wav::EngineInfo(0, 0x1, 0xABCD)});
    snd::SoundFile f;
    ASSERT_TRUE(Read(file, f));
    EXPECT_EQ(f.samplesPerSec, 22050u);
    EXPECT_EQ(f.sampleCount, 4u);
    EXPECT_EQ(f.dataSize, 8u);
    // The samples are the last 8 bytes of the file. The chunks of 3 and 5 bytes take a pad byte
    // each, so the offset comes out right only if the reader steps over the padding too.
    EXPECT_EQ(f.dataOffset, uint32_t(file.size() - 8));
    EXPECT_EQ(f.length, 8u) << "the PCM decoder's size";
    EXPECT_EQ(f.engineInfo[2], 1u) << "version 0 sets the stream flags";
    EXPECT_EQ(f.engineInfo[3], 0u) << "but not the checksum";
    EXPECT_TRUE(f.IsStreamed());
    EXPECT_EQ(f.fileFlags, 0u) << "one channel";

    // The counterpart with version 1 and two channels: here the checksum is kept and the
    // multi-channel flag is set.
    snd::SoundFile v1;
    ASSERT_TRUE(Read(wav::Riff({wav::Fmt(1, 2, 8000), wav::Samples(kFour)}, {wav::EngineInfo(1, 0, 0x1234)}), v1));
    EXPECT_EQ(v1.engineInfo[3], 0x1234u);
    EXPECT_EQ(v1.fileFlags, snd::SoundFile::kMultiChannel);
    snd::SoundFile v2;
    EXPECT_FALSE(Read(wav::Riff({wav::Fmt(1, 2, 8000), wav::Samples(kFour)}, {wav::EngineInfo(2, 0, 0)}), v2))
        << "a newer information chunk";
}

TEST(WaveHeader, CuesLabelsAndLengths) {
    wav::Body ltxt;
    // Cue 20 gets a length of 480 samples. It is the second cue in the file, so the length is
    // expected in cues[1].
    ltxt.U32(20).U32(480).Id("rgn ").U32(0).U32(0);
    const Bytes file = wav::Riff({wav::Fmt(1, 1, 48000), Cue({{10, 900}, {20, 100}, {30, 500}}),
                                  List({Label(10, "Mark"), Label(20, "x12345"), Label(30, "loop12"),
                                        wav::Chunk("ltxt", ltxt.b)}),
                                  wav::Samples(kFour)});
    snd::SoundFile f;
    ASSERT_TRUE(Read(file, f));
    ASSERT_EQ(f.cues.size(), 3u);
    // The wanted split of each text is lower-case letters and then a number. "x12345" gives "x"
    // and 1234, as four digits are taken; "loop12" gives "loop" and 12; "Mark" has no digits and
    // gives 0.
    struct Want {
        const char* label;
        uint32_t number;
    } want[] = {{"mark", 0}, {"x", 1234}, {"loop", 12}};
    for (size_t i = 0; i < 3; ++i) {
        // A label of four letters such as "loop" fills all four compared characters, so the length
        // is bounded instead of relying on a terminator.
        EXPECT_EQ(std::string(f.cues[i].label, strnlen(f.cues[i].label, 4)), want[i].label);
        EXPECT_EQ(f.cues[i].labelNumber, want[i].number);
    }
    EXPECT_EQ(f.cues[1].sampleLength, 480u);
    // The positions are 900, 100 and 500, so the ascending order of the cue indices is 1, 2, 0.
    EXPECT_EQ(f.cueOrder, (std::vector<uint16_t>{1, 2, 0})) << "by position";

    // These files hold a valid format and samples, and still have to be refused as a whole because
    // of one broken rule in the chunks between them.
    struct Bad {
        const char* name;
        Bytes file;
    } bad[] = {
        {"label without cues", wav::Riff({wav::Fmt(1, 1, 48000), List({Label(1, "a")}), wav::Samples(kFour)})},
        {"label of a missing cue", wav::Riff({wav::Fmt(1, 1, 48000), Cue({{1, 0}}), Label(2, "a"), wav::Samples(kFour)})},
        {"a cue count the chunk cannot hold", wav::Riff({wav::Fmt(1, 1, 48000), Cue({{1, 0}}, 100000), wav::Samples(kFour)})},
        {"data past the header limit",
         wav::Riff({wav::Fmt(1, 1, 48000), wav::Chunk("pad ", Bytes(snd::WaveFile::kHeaderLimit, 0)), wav::Samples(kFour)})},
    };
    for (const Bad& b : bad) {
        snd::SoundFile g;
        EXPECT_FALSE(Read(b.file, g)) << b.name;
    }
}

}  // namespace

namespace {

TEST(WaveHeader, ALabelLongerThanItsBufferIsCutAndTheChunksAfterItAreRead) {
    // The text has 3008 characters, but the first eight decide the result: four letters, and 0042
    // read as decimal 42.
    const std::string text = "Ride0042" + std::string(3000, 'z');
    wav::Body ltxt;
    ltxt.U32(7).U32(96).Id("rgn ").U32(0).U32(0);
    const Bytes file = wav::Riff({wav::Fmt(1, 1, 48000), Cue({{7, 10}}),
                                  List({Label(7, text), wav::Chunk("ltxt", ltxt.b)}), wav::Samples(kFour)});
    snd::SoundFile f;
    ASSERT_TRUE(Read(file, f));
    ASSERT_EQ(f.cues.size(), 1u);
    EXPECT_EQ(std::string(f.cues[0].label, strnlen(f.cues[0].label, 4)), "ride");
    EXPECT_EQ(f.cues[0].labelNumber, 42u);
    EXPECT_EQ(f.cues[0].sampleLength, 96u) << "the text past the buffer was skipped, not read as chunks";
}

}  // namespace
