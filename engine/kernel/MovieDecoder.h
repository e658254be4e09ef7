#pragma once
// Movies through FFmpeg (the platform's Bink decoder), from a file or from
// the bytes a movie key holds: the first video stream FFmpeg decodes,
// picture by picture at its frame rate, as Y, Cr and Cb planes of 4:2:0 (the
// movie-frame renderer's planes) and, for pictures that carry alpha, a
// fourth plane of it; the first sound stream as 16-bit interleaved samples.
// The movie is outside input: FFmpeg reads it, and a picture larger than the
// display limit or a sound outside the limits below ends what it is in.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVIOContext;
struct AVPacket;
struct SwsContext;

// Where a movie is: the bytes when they are set (path is then only its
// name in the log), else the file at path.
struct ENG_MovieSource {
    std::string path;
    std::shared_ptr<const std::vector<uint8_t>> bytes;
};

// The latest picture: planes 0 (Y, width x height), 1 (Cr) and 2 (Cb) at half
// the size rounded up, and with alpha plane 3 (width x height), rows
// `pitches` bytes apart.
struct ENG_MoviePicture {
    uint32_t width = 0, height = 0;
    bool alpha = false;
    uint32_t widths[4] = {}, heights[4] = {}, pitches[4] = {};
    std::vector<uint8_t> planes[4];
    // Pictures decoded so far: a new number is a new picture to upload.
    uint32_t number = 0;
};

namespace eng_movie {
// One opened stream of a movie: its demuxer (over the bytes when the movie
// is in memory) and the decoder of the chosen stream.
struct Input;
}  // namespace eng_movie

class ENG_MovieDecoder {
public:
    static constexpr uint32_t kMaxSide = 4096;
    // Null, with why, when the movie does not open, holds no video FFmpeg
    // decodes, or its pictures are outside 1 to kMaxSide on a side.
    static std::unique_ptr<ENG_MovieDecoder> Open(const ENG_MovieSource& source, std::string* why);
    static std::unique_ptr<ENG_MovieDecoder> Open(const std::string& path, std::string* why) {
        return Open(ENG_MovieSource{path, nullptr}, why);
    }
    ~ENG_MovieDecoder();
    ENG_MovieDecoder(const ENG_MovieDecoder&) = delete;
    ENG_MovieDecoder& operator=(const ENG_MovieDecoder&) = delete;

    double FrameRate() const { return rate_; }
    // Decodes on to the picture due `seconds` into the movie (picture n at
    // n / rate); false once the movie has none left or one breaks the
    // limits, the last picture kept.
    bool AdvanceTo(double seconds, ENG_MoviePicture& picture);
    // Back to the first picture, for a movie that loops.
    bool Rewind();

private:
    ENG_MovieDecoder() = default;
    bool DecodeNext();
    // The last picture decoded into the planes.
    bool Convert(ENG_MoviePicture& picture);

    std::unique_ptr<eng_movie::Input> input_;
    AVFrame* frame_ = nullptr;
    AVFrame* last_ = nullptr;  // the last picture decoded, until converted
    SwsContext* scaler_ = nullptr;
    double rate_ = 25.0;
    int64_t decoded_ = 0;
    bool ended_ = false;
};

// A movie's sound track, read by a demuxer of its own so that it can run
// ahead of the pictures.
class ENG_MovieSoundTrack {
public:
    static constexpr uint32_t kMinRate = 8000, kMaxRate = 192000, kMaxChannels = 8;
    // Null (why set) when the movie has no sound FFmpeg decodes into
    // samples here, or its rate or channels are outside the limits.
    static std::unique_ptr<ENG_MovieSoundTrack> Open(const ENG_MovieSource& source, std::string* why);
    ~ENG_MovieSoundTrack();
    ENG_MovieSoundTrack(const ENG_MovieSoundTrack&) = delete;
    ENG_MovieSoundTrack& operator=(const ENG_MovieSoundTrack&) = delete;

    uint32_t Rate() const { return rate_; }
    uint32_t Channels() const { return channels_; }
    // Appends interleaved samples until at least `frames` frames are
    // appended or the track ends; the frames appended (0 at the end).
    uint32_t Read(uint32_t frames, std::vector<int16_t>& out);
    bool Rewind();

private:
    ENG_MovieSoundTrack() = default;
    // The decoded frame's samples appended; false for one of another layout.
    bool Append(std::vector<int16_t>& out);

    std::unique_ptr<eng_movie::Input> input_;
    AVFrame* frame_ = nullptr;
    uint32_t rate_ = 0, channels_ = 0;
};
