#pragma once
// Movie files through FFmpeg (the platform's Bink decoder): the first video
// stream FFmpeg decodes, picture by picture at its frame rate, as Y, Cr and
// Cb planes of 4:2:0 (the movie-frame renderer's planes). The file is
// outside input: FFmpeg reads it, and a picture larger than the display
// limit ends the movie.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

// The latest picture: planes 0 (Y, width x height), 1 (Cr) and 2 (Cb) at half
// the size rounded up, rows `pitches` bytes apart.
struct ENG_MoviePicture {
    uint32_t width = 0, height = 0;
    uint32_t widths[3] = {}, heights[3] = {}, pitches[3] = {};
    std::vector<uint8_t> planes[3];
    // Pictures decoded so far: a new number is a new picture to upload.
    uint32_t number = 0;
};

class ENG_MovieDecoder {
public:
    static constexpr uint32_t kMaxSide = 4096;
    // Null, with why, when the file does not open, holds no video FFmpeg
    // decodes, or its pictures are outside 1 to kMaxSide on a side.
    static std::unique_ptr<ENG_MovieDecoder> Open(const std::string& path, std::string* why);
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

    AVFormatContext* format_ = nullptr;
    AVCodecContext* codec_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVFrame* last_ = nullptr;  // the last picture decoded, until converted
    SwsContext* scaler_ = nullptr;
    int stream_ = -1;
    double rate_ = 25.0;
    int64_t decoded_ = 0;
    bool drained_ = false;
    bool ended_ = false;
};
