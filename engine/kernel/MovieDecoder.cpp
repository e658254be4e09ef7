/*
 * Loads FFmpeg on demand and turns a movie's video stream into 4:2:0 planes and its audio stream
 * into 16-bit samples. Both public classes open through OpenInput, which checks the source, loads
 * the libraries and then builds an Input holding a demuxer and one decoder. After that AdvanceTo
 * and Read pull frames through Input::DecodeNext, and each object has a read position of its own.
 * FFmpeg calls go through F(), which may be used only once LoadFFmpeg has succeeded, so the
 * destructors do nothing when there is no Input.
 */
#include "kernel/MovieDecoder.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "core/Allocator.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace {

// FFmpeg is loaded when the first movie opens: a game that plays none
// never maps it, and what its libraries keep from their start lives for the
// process. The calls go through this table of the same names.
#define ENG_FFMPEG_CALLS(X)                                                                            \
    X(avformat, avformat_open_input) X(avformat, avformat_find_stream_info) X(avformat, av_find_best_stream) \
    X(avformat, av_read_frame) X(avformat, av_seek_frame) X(avformat, avformat_close_input)               \
    X(avcodec, avcodec_alloc_context3) X(avcodec, avcodec_parameters_to_context) X(avcodec, avcodec_open2)  \
    X(avcodec, avcodec_send_packet) X(avcodec, avcodec_receive_frame) X(avcodec, avcodec_flush_buffers)     \
    X(avcodec, avcodec_free_context) X(avcodec, av_packet_alloc) X(avcodec, av_packet_free)               \
    X(avcodec, av_packet_unref) X(avutil, av_frame_alloc) X(avutil, av_frame_free) X(avutil, av_frame_unref) \
    X(avutil, av_frame_move_ref) X(avutil, av_log_set_level) X(avutil, av_malloc) X(avutil, av_freep)      \
    X(avutil, av_pix_fmt_desc_get) X(avformat, avformat_alloc_context) X(avformat, avio_alloc_context)    \
    X(avformat, avio_context_free) X(swscale, sws_getCachedContext) X(swscale, sws_scale)                 \
    X(swscale, sws_freeContext)

// The list above expands here to one pointer per call, typed from FFmpeg's own declaration. A new
// call needs only an entry in the list, under the library that exports it.
struct FFmpeg {
#define ENG_FFMPEG_POINTER(library, name) decltype(&::name) name = nullptr;
    ENG_FFMPEG_CALLS(ENG_FFMPEG_POINTER)
#undef ENG_FFMPEG_POINTER
    bool loaded = false;
};

// The major version comes from the headers compiled against, because the code reads fields of
// FFmpeg's structs directly and their layout can change between majors.
#define ENG_SONAME(library, major) "lib" #library ".so." AV_STRINGIFY(major)

// Null when a library or one of its calls is missing (logged once).
const FFmpeg* LoadFFmpeg() {
    static FFmpeg f;
    static std::once_flag once;
    // The result is settled once for the process, even with several threads opening movies; a
    // failed load is not tried again.
    std::call_once(once, [] {
        mem::KeepScope kept;
        // avutil comes first because the other three depend on it. RTLD_NOW makes an unresolved
        // symbol fail here instead of at a later call, and RTLD_LOCAL means the symbols are
        // reached only through these handles.
        void* avutil = dlopen(ENG_SONAME(avutil, LIBAVUTIL_VERSION_MAJOR), RTLD_NOW | RTLD_LOCAL);
        void* avcodec = dlopen(ENG_SONAME(avcodec, LIBAVCODEC_VERSION_MAJOR), RTLD_NOW | RTLD_LOCAL);
        void* avformat = dlopen(ENG_SONAME(avformat, LIBAVFORMAT_VERSION_MAJOR), RTLD_NOW | RTLD_LOCAL);
        void* swscale = dlopen(ENG_SONAME(swscale, LIBSWSCALE_VERSION_MAJOR), RTLD_NOW | RTLD_LOCAL);
        bool ok = avutil && avcodec && avformat && swscale;
// The list's first column is also the name of the local handle passed to dlsym, so these variables
// must keep the library names. After the first missing call the remaining lookups are skipped.
#define ENG_FFMPEG_LOOKUP(library, name)                                                 \
    if (ok) {                                                                             \
        f.name = reinterpret_cast<decltype(&::name)>(dlsym(library, #name));            \
        ok = f.name != nullptr;                                                           \
    }
        ENG_FFMPEG_CALLS(ENG_FFMPEG_LOOKUP)
#undef ENG_FFMPEG_LOOKUP
        f.loaded = ok;
        if (!ok)
            std::fprintf(stderr, "[Kernel] FFmpeg's libraries do not load (%s): movie files end at once\n", dlerror());
        else
            f.av_log_set_level(AV_LOG_ERROR);
    });
    return f.loaded ? &f : nullptr;
}

// Dereferences without a check: valid only after LoadFFmpeg has returned non-null, which OpenInput
// makes sure of before an Input exists.
const FFmpeg& F() { return *LoadFFmpeg(); }

// A picture catching up after a long frame decodes at most this many in one
// call: the movie lags rather than holding the frame.
constexpr int kMaxDecodesPerCall = 30;

// Tested when the movie opens and again for each converted picture, since a stream may change its
// size on the way.
bool SideWithin(int side) { return side >= 1 && side <= int(ENG_MovieDecoder::kMaxSide); }

// FFmpeg reads a movie in memory through this, in pieces of its buffer.
constexpr int kReadPiece = 32768;

// FFmpeg keeps the address of this reader as its opaque pointer, so it must not move while the
// demuxer is open. The shared pointer keeps the bytes alive as long, and `at` stays between 0 and
// their size.
struct MemoryReader {
    std::shared_ptr<const std::vector<uint8_t>> bytes;
    int64_t at = 0;

    static int Read(void* opaque, uint8_t* to, int size) {
        auto* r = static_cast<MemoryReader*>(opaque);
        const int64_t left = int64_t(r->bytes->size()) - r->at;
        // With 70000 bytes and requests of 32768, the reads give 32768, 32768 and 4464 bytes, and
        // the next one reports the end.
        const int n = int(std::min<int64_t>(std::max(size, 0), std::max<int64_t>(left, 0)));
        if (n == 0) return AVERROR_EOF;
        std::memcpy(to, r->bytes->data() + r->at, size_t(n));
        r->at += n;
        return n;
    }
    static int64_t Seek(void* opaque, int64_t offset, int whence) {
        auto* r = static_cast<MemoryReader*>(opaque);
        const int64_t size = int64_t(r->bytes->size());
        int64_t to = 0;
        // AVSEEK_FORCE is only a hint added to whence, so it is masked off first. AVSEEK_SIZE asks
        // for the total size and must leave the position alone.
        switch (whence & ~AVSEEK_FORCE) {
        case AVSEEK_SIZE: return size;
        case SEEK_SET: to = offset; break;
        case SEEK_CUR: to = r->at + offset; break;
        case SEEK_END: to = size + offset; break;
        default: return -1;
        }
        // A seek to exactly the size is allowed, and the next read then reports the end. A refused
        // seek leaves the position unchanged.
        if (to < 0 || to > size) return -1;
        r->at = to;
        return to;
    }
};

}  // namespace

namespace eng_movie {

struct Input {
    AVFormatContext* format = nullptr;
    AVIOContext* io = nullptr;  // ours, for a movie in memory
    MemoryReader memory;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    int stream = -1;
    bool drained = false;

    // Also runs on an input that opened only in part: these FFmpeg calls accept pointers to null.
    // The demuxer closes before its reader is freed, since it may use it until then.
    ~Input() {
        F().av_packet_free(&packet);
        F().avcodec_free_context(&codec);
        F().avformat_close_input(&format);
        if (io) {
            // Freed through the context and not through the pointer first allocated, because
            // FFmpeg may have replaced the buffer meanwhile. Freeing the context does not free the
            // buffer.
            F().av_freep(&io->buffer);
            F().avio_context_free(&io);
        }
    }

    // The demuxer over the source; why set when it does not open.
    bool OpenSource(const ENG_MovieSource& source, const char** why) {
        *why = "does not open";
        if (source.bytes) {
            memory.bytes = source.bytes;
            auto* buffer = static_cast<uint8_t*>(F().av_malloc(kReadPiece));
            // The 0 and the null callback make the context read-only. Once it exists, the buffer
            // belongs to it.
            if (buffer) io = F().avio_alloc_context(buffer, kReadPiece, 0, &memory, &MemoryReader::Read, nullptr,
                                                    &MemoryReader::Seek);
            if (!io) {
                F().av_freep(&buffer);
                return false;
            }
            format = F().avformat_alloc_context();
            if (!format) return false;
            format->pb = io;
            // Tells FFmpeg that the reader is the caller's, so closing the demuxer leaves it for
            // the destructor.
            format->flags |= AVFMT_FLAG_CUSTOM_IO;
        }
        // On failure FFmpeg frees the context (not our reader).
        if (F().avformat_open_input(&format, source.bytes ? "" : source.path.c_str(), nullptr, nullptr) < 0)
            return false;
        *why = "holds no stream FFmpeg reads";
        // Reads ahead into the movie to fill in what the container's header leaves out, such as
        // sizes and rates, which the decoder's setup then copies.
        return F().avformat_find_stream_info(format, nullptr) >= 0;
    }

    // The best stream of the kind and its decoder.
    bool OpenStream(AVMediaType kind) {
        const AVCodec* decoder = nullptr;
        stream = F().av_find_best_stream(format, kind, -1, -1, &decoder, 0);
        // Both are needed: the index selects packets in DecodeNext, the decoder sets up the codec
        // context.
        if (stream < 0 || !decoder) return false;
        codec = F().avcodec_alloc_context3(decoder);
        packet = F().av_packet_alloc();
        // The parameters must be copied before the decoder opens, as many formats keep setup data
        // there. Whatever was allocated before a failure is freed by the destructor.
        return codec && packet && F().avcodec_parameters_to_context(codec, format->streams[stream]->codecpar) >= 0 &&
               F().avcodec_open2(codec, decoder, nullptr) >= 0;
    }

    // The stream's next frame; false once it has none left.
    bool DecodeNext(AVFrame* frame) {
        // The decoder is emptied before it is fed, because one packet may yield several frames or
        // none. Only when it asks for more input is another packet read.
        for (;;) {
            const int received = F().avcodec_receive_frame(codec, frame);
            if (received == 0) return true;
            // Errors other than a request for input end the stream, as does the end reported after
            // draining.
            if (received != AVERROR(EAGAIN) || drained) return false;
            if (F().av_read_frame(format, packet) < 0) {
                // The end of the movie: what the decoder still holds comes out.
                F().avcodec_send_packet(codec, nullptr);
                // The null packet puts the decoder into draining, in which it hands out frames
                // held back for reordering. The flag keeps the loop from reading or draining
                // again.
                drained = true;
                continue;
            }
            // A packet the decoder refuses is passed over.
            if (packet->stream_index == stream) F().avcodec_send_packet(codec, packet);
            // Needed for packets of other streams too, since each read hands over a reference that
            // must be released.
            F().av_packet_unref(packet);
        }
    }

    // The flush drops frames from the old position and takes the decoder out of draining; without
    // it no packet would be accepted after the end. When the seek fails, the decoder is left as it
    // was.
    bool Rewind() {
        if (F().av_seek_frame(format, stream, 0, AVSEEK_FLAG_BACKWARD) < 0) return false;
        F().avcodec_flush_buffers(codec);
        drained = false;
        return true;
    }
};

// The input of a source's stream of the kind, or null with why.
std::unique_ptr<Input> OpenInput(const ENG_MovieSource& source, AVMediaType kind, const char* noStream,
                                 std::string* why) {
    // Callers may pass no string for the reason, so it is written only when there is one.
    auto fail = [why](const char* text) {
        if (why) *why = text;
        return std::unique_ptr<Input>();
    };
    // A file that is not there, or no bytes, does not map FFmpeg.
    if (source.bytes) {
        if (source.bytes->empty()) return fail("does not open");
    } else {
        struct stat st{};
        // Directories, pipes and devices are refused along with missing files.
        if (::stat(source.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return fail("does not open");
    }
    if (!LoadFFmpeg()) return fail("has no decoder here");
    auto input = std::make_unique<Input>();
    const char* failure = nullptr;
    if (!input->OpenSource(source, &failure)) return fail(failure);
    // Returning here destroys the input, which closes what OpenSource had opened.
    if (!input->OpenStream(kind)) return fail(noStream);
    return input;
}

}  // namespace eng_movie


using eng_movie::OpenInput;

std::unique_ptr<ENG_MovieDecoder> ENG_MovieDecoder::Open(const ENG_MovieSource& source, std::string* why) {
    std::unique_ptr<ENG_MovieDecoder> d(new ENG_MovieDecoder);
    d->input_ = OpenInput(source, AVMEDIA_TYPE_VIDEO, "holds no video FFmpeg decodes", why);
    if (!d->input_) return nullptr;
    const AVCodecContext* codec = d->input_->codec;
    if (!SideWithin(codec->width) || !SideWithin(codec->height)) {
        if (why) *why = "has pictures outside the limits";
        return nullptr;
    }
    const AVStream* stream = d->input_->format->streams[d->input_->stream];
    AVRational rate = stream->avg_frame_rate;
    // The average rate is preferred; the stream's base rate stands in when the average is unknown,
    // which FFmpeg marks with a zero.
    if (rate.num <= 0 || rate.den <= 0) rate = stream->r_frame_rate;
    if (rate.num > 0 && rate.den > 0) d->rate_ = av_q2d(rate);
    // Rates of 0.5 or less and above 240 fall back to 25, so a stated 1000 pictures a second plays
    // at 25. The rate is thus always positive for AdvanceTo.
    if (!(d->rate_ > 0.5 && d->rate_ <= 240.0)) d->rate_ = 25.0;
    d->frame_ = F().av_frame_alloc();
    d->last_ = F().av_frame_alloc();
    if (!d->frame_ || !d->last_) {
        if (why) *why = "does not open";
        return nullptr;
    }
    return d;
}

ENG_MovieDecoder::~ENG_MovieDecoder() {
    // Without an input FFmpeg may not be loaded, and F() would dereference null. Nothing else has
    // been allocated in that case.
    if (!input_) return;
    F().sws_freeContext(scaler_);
    F().av_frame_free(&frame_);
    F().av_frame_free(&last_);
    input_.reset();
}

bool ENG_MovieDecoder::DecodeNext() { return input_->DecodeNext(frame_); }

// Fills the planes from last_, either by copying or through the scaler. The picture's number rises
// only on success, so a failed conversion never announces a new picture.
bool ENG_MovieDecoder::Convert(ENG_MoviePicture& p) {
    const int w = last_->width, h = last_->height;
    if (!SideWithin(w) || !SideWithin(h)) return false;
    const AVPixFmtDescriptor* desc = F().av_pix_fmt_desc_get(AVPixelFormat(last_->format));
    if (!desc) return false;
    p.alpha = (desc->flags & AV_PIX_FMT_FLAG_ALPHA) != 0;
    p.width = uint32_t(w);
    p.height = uint32_t(h);
    // Rounded up so that an odd edge keeps its chroma: a width of 5 gives 3.
    const uint32_t cw = (p.width + 1) / 2, ch = (p.height + 1) / 2;
    const uint32_t widths[4] = {p.width, cw, cw, p.alpha ? p.width : 0};
    const uint32_t heights[4] = {p.height, ch, ch, p.alpha ? p.height : 0};
    for (int i = 0; i < 4; ++i) {
        p.widths[i] = widths[i];
        p.heights[i] = heights[i];
        // Rows are padded to a multiple of 32 bytes: a width of 50 gives a pitch of 64. Without
        // alpha, plane 3 gets zero width, height and pitch and becomes empty.
        p.pitches[i] = (widths[i] + 31) & ~31u;
        p.planes[i].resize(size_t(p.pitches[i]) * heights[i]);
    }
    // FFmpeg's planes are Y, Cb, Cr (and A); ours Y, Cr, Cb (and A).
    const int ours[4] = {0, 2, 1, 3};
    const int planes = p.alpha ? 4 : 3;
    uint8_t* dst[4] = {};
    int strides[4] = {};
    for (int i = 0; i < planes; ++i) {
        // The destinations stand in FFmpeg's order, so its plane 1 (Cb) is written to our plane 2.
        dst[i] = p.planes[ours[i]].data();
        strides[i] = int(p.pitches[ours[i]]);
    }
    const AVPixelFormat wanted = p.alpha ? AV_PIX_FMT_YUVA420P : AV_PIX_FMT_YUV420P;
    // These formats already have the wanted plane layout, so their bytes are copied unchanged. The
    // copy goes row by row because FFmpeg's line size may exceed the width, or be negative for a
    // picture stored bottom up.
    if (last_->format == wanted || (!p.alpha && last_->format == AV_PIX_FMT_YUVJ420P)) {
        for (int i = 0; i < planes; ++i)
            for (uint32_t y = 0; y < heights[ours[i]]; ++y)
                std::memcpy(dst[i] + size_t(y) * strides[i], last_->data[i] + ptrdiff_t(y) * last_->linesize[i],
                            widths[ours[i]]);
    } else {
        // Returns the same scaler while size and format stay the same; otherwise it frees the old
        // one and makes another, so the result must replace scaler_.
        scaler_ = F().sws_getCachedContext(scaler_, w, h, AVPixelFormat(last_->format), w, h, wanted, SWS_BILINEAR,
                                           nullptr, nullptr, nullptr);
        if (!scaler_ || F().sws_scale(scaler_, last_->data, last_->linesize, 0, h, dst, strides) <= 0) return false;
    }
    ++p.number;
    return true;
}

bool ENG_MovieDecoder::AdvanceTo(double seconds, ENG_MoviePicture& picture) {
    if (ended_) return false;
    // The count of pictures that should have been decoded by now. At 25 a second, time 0 gives 1
    // and 0.04 gives 2. The small addition absorbs rounding: a product of 2.9999999 counts as 3
    // and gives 4.
    const int64_t due = int64_t(std::floor(std::max(0.0, seconds) * rate_ + 1e-6)) + 1;
    bool pending = false;
    // After a two-second stall at 25 a second, 50 pictures are due: this call decodes 30 and the
    // next one the rest. When none is due, the picture stays untouched and the result is true.
    for (int n = 0; decoded_ < due && n < kMaxDecodesPerCall; ++n) {
        if (!DecodeNext()) {
            ended_ = true;
            break;
        }
        ++decoded_;
        // Only the last picture decoded is converted.
        F().av_frame_unref(last_);
        // Moving hands over the reference without copying pixels and leaves frame_ blank for the
        // next decode. The target must be released first, or its old buffers would leak.
        F().av_frame_move_ref(last_, frame_);
        pending = true;
    }
    bool converted = false;
    if (pending) {
        converted = Convert(picture);
        // Ending here stops later calls from decoding until Rewind succeeds.
        if (!converted) ended_ = true;
        F().av_frame_unref(last_);
    }
    // The movie's last picture gets its frame before the movie ends.
    return !ended_ || converted;
}

// Clears the count, so the caller must also restart its time from zero. The number in
// ENG_MoviePicture is not reset, so the first picture of a new round still counts as new.
bool ENG_MovieDecoder::Rewind() {
    if (!input_->Rewind()) return false;
    decoded_ = 0;
    ended_ = false;
    return true;
}

namespace {

// One sample of a decoded format as 16 bits.
int16_t Sample16(const uint8_t* at, AVSampleFormat format) {
    // Full scale maps to 32767 either way and 0.5 becomes 16384. Callers turn non-finite values
    // into silence first, because clamping does not remove a NaN and rounding one has no defined
    // result.
    auto clamp = [](double v) { return int16_t(std::lround(std::clamp(v, -1.0, 1.0) * 32767.0)); };
    switch (format) {
    case AV_SAMPLE_FMT_U8:
    // Unsigned bytes are centred on 128: 128 becomes 0, 0 becomes -32768 and 255 becomes 32512.
    case AV_SAMPLE_FMT_U8P: return int16_t((int(*at) - 128) * 256);
    case AV_SAMPLE_FMT_S16:
    case AV_SAMPLE_FMT_S16P: {
        int16_t v;
        std::memcpy(&v, at, 2);
        return v;
    }
    case AV_SAMPLE_FMT_S32:
    case AV_SAMPLE_FMT_S32P: {
        int32_t v;
        std::memcpy(&v, at, 4);
        // Keeps the upper 16 bits and drops the rest without rounding.
        return int16_t(v >> 16);
    }
    case AV_SAMPLE_FMT_FLT:
    case AV_SAMPLE_FMT_FLTP: {
        float v;
        std::memcpy(&v, at, 4);
        return std::isfinite(v) ? clamp(v) : 0;
    }
    case AV_SAMPLE_FMT_DBL:
    case AV_SAMPLE_FMT_DBLP: {
        double v;
        std::memcpy(&v, at, 8);
        return std::isfinite(v) ? clamp(v) : 0;
    }
    default: return 0;
    }
}

// Append lets only these formats through, so one added here also needs its case in Sample16, its
// size in SampleBytes and, if planar, an entry in Planar.
bool SampleFormatKnown(int format) {
    switch (format) {
    case AV_SAMPLE_FMT_U8: case AV_SAMPLE_FMT_U8P: case AV_SAMPLE_FMT_S16: case AV_SAMPLE_FMT_S16P:
    case AV_SAMPLE_FMT_S32: case AV_SAMPLE_FMT_S32P: case AV_SAMPLE_FMT_FLT: case AV_SAMPLE_FMT_FLTP:
    case AV_SAMPLE_FMT_DBL: case AV_SAMPLE_FMT_DBLP: return true;
    default: return false;
    }
}

// The default covers the 32-bit integer and float formats; the answer means something only for a
// format SampleFormatKnown accepts.
uint32_t SampleBytes(int format) {
    switch (format) {
    case AV_SAMPLE_FMT_U8: case AV_SAMPLE_FMT_U8P: return 1;
    case AV_SAMPLE_FMT_S16: case AV_SAMPLE_FMT_S16P: return 2;
    case AV_SAMPLE_FMT_DBL: case AV_SAMPLE_FMT_DBLP: return 8;
    default: return 4;
    }
}

// Planar formats keep each channel in an array of its own; the others interleave the channels in
// one.
bool Planar(int format) {
    return format == AV_SAMPLE_FMT_U8P || format == AV_SAMPLE_FMT_S16P || format == AV_SAMPLE_FMT_S32P ||
           format == AV_SAMPLE_FMT_FLTP || format == AV_SAMPLE_FMT_DBLP;
}

}  // namespace

std::unique_ptr<ENG_MovieSoundTrack> ENG_MovieSoundTrack::Open(const ENG_MovieSource& source, std::string* why) {
    std::unique_ptr<ENG_MovieSoundTrack> t(new ENG_MovieSoundTrack);
    t->input_ = OpenInput(source, AVMEDIA_TYPE_AUDIO, "has no sound FFmpeg decodes", why);
    if (!t->input_) return nullptr;
    const AVCodecContext* codec = t->input_->codec;
    const int channels = codec->ch_layout.nb_channels, rate = codec->sample_rate;
    // These limits also guarantee at least one channel, which Read relies on when it divides by
    // the channel count.
    if (channels < 1 || channels > int(kMaxChannels) || rate < int(kMinRate) || rate > int(kMaxRate)) {
        if (why) *why = "has sound outside the limits";
        return nullptr;
    }
    t->rate_ = uint32_t(rate);
    t->channels_ = uint32_t(channels);
    t->frame_ = F().av_frame_alloc();
    if (!t->frame_) {
        if (why) *why = "does not open";
        return nullptr;
    }
    return t;
}

ENG_MovieSoundTrack::~ENG_MovieSoundTrack() {
    if (!input_) return;
    F().av_frame_free(&frame_);
    input_.reset();
}

bool ENG_MovieSoundTrack::Append(std::vector<int16_t>& out) {
    const AVFrame& f = *frame_;
    // A frame of another layout or an unknown format is passed over.
    if (f.ch_layout.nb_channels != int(channels_) || f.sample_rate != int(rate_) || !SampleFormatKnown(f.format) ||
        f.nb_samples <= 0)
        return false;
    const AVSampleFormat format = AVSampleFormat(f.format);
    const uint32_t bytes = SampleBytes(format), frames = uint32_t(f.nb_samples);
    const bool planar = Planar(format);
    if (planar && !f.extended_data) return false;
    // Every source pointer is checked before the output grows, so a refused frame leaves it
    // unchanged.
    for (uint32_t c = 0; c < channels_; ++c)
        if (!(planar ? f.extended_data[c] : f.data[0])) return false;
    const size_t base = out.size();
    out.resize(base + size_t(frames) * channels_);
    for (uint32_t i = 0; i < frames; ++i)
        for (uint32_t c = 0; c < channels_; ++c) {
            // In 16-bit stereo, frame 10 of channel 1 lies at byte 20 of its own plane when
            // planar, and at byte (10 * 2 + 1) * 2 = 42 when interleaved.
            const uint8_t* at = planar ? f.extended_data[c] + size_t(i) * bytes
                                       : f.data[0] + (size_t(i) * channels_ + c) * bytes;
            out[base + size_t(i) * channels_ + c] = Sample16(at, format);
        }
    return true;
}

// Decoded frames are appended whole, so the result may exceed the request: asking for 1000 with
// blocks of 1024 gives 1024. Samples already in `out` are kept and not counted.
uint32_t ENG_MovieSoundTrack::Read(uint32_t frames, std::vector<int16_t>& out) {
    const size_t before = out.size();
    // A frame that Append refuses adds nothing, and the loop goes on to the next one.
    while ((out.size() - before) / channels_ < frames && input_->DecodeNext(frame_)) {
        Append(out);
        F().av_frame_unref(frame_);
    }
    return uint32_t((out.size() - before) / channels_);
}

// Works after the track's end as well, since the input's rewind clears its drained state.
bool ENG_MovieSoundTrack::Rewind() { return input_->Rewind(); }
