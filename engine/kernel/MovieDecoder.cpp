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
#include <libswscale/swscale.h>
}

namespace {

// FFmpeg is loaded when the first movie file opens: a game that plays none
// never maps it, and what its libraries keep from their start lives for the
// process. The calls go through this table of the same names.
#define ENG_FFMPEG_CALLS(X)                                                                            \
    X(avformat, avformat_open_input) X(avformat, avformat_find_stream_info) X(avformat, av_find_best_stream) \
    X(avformat, av_read_frame) X(avformat, av_seek_frame) X(avformat, avformat_close_input)               \
    X(avcodec, avcodec_alloc_context3) X(avcodec, avcodec_parameters_to_context) X(avcodec, avcodec_open2)  \
    X(avcodec, avcodec_send_packet) X(avcodec, avcodec_receive_frame) X(avcodec, avcodec_flush_buffers)     \
    X(avcodec, avcodec_free_context) X(avcodec, av_packet_alloc) X(avcodec, av_packet_free)               \
    X(avcodec, av_packet_unref) X(avutil, av_frame_alloc) X(avutil, av_frame_free) X(avutil, av_frame_unref) \
    X(avutil, av_frame_move_ref) X(avutil, av_log_set_level) X(swscale, sws_getCachedContext)             \
    X(swscale, sws_scale) X(swscale, sws_freeContext)

struct FFmpeg {
#define ENG_FFMPEG_POINTER(library, name) decltype(&::name) name = nullptr;
    ENG_FFMPEG_CALLS(ENG_FFMPEG_POINTER)
#undef ENG_FFMPEG_POINTER
    bool loaded = false;
};

#define ENG_SONAME(library, major) "lib" #library ".so." AV_STRINGIFY(major)

// Null when a library or one of its calls is missing (logged once).
const FFmpeg* LoadFFmpeg() {
    static FFmpeg f;
    static std::once_flag once;
    std::call_once(once, [] {
        mem::KeepScope kept;
        void* avutil = dlopen(ENG_SONAME(avutil, LIBAVUTIL_VERSION_MAJOR), RTLD_NOW | RTLD_LOCAL);
        void* avcodec = dlopen(ENG_SONAME(avcodec, LIBAVCODEC_VERSION_MAJOR), RTLD_NOW | RTLD_LOCAL);
        void* avformat = dlopen(ENG_SONAME(avformat, LIBAVFORMAT_VERSION_MAJOR), RTLD_NOW | RTLD_LOCAL);
        void* swscale = dlopen(ENG_SONAME(swscale, LIBSWSCALE_VERSION_MAJOR), RTLD_NOW | RTLD_LOCAL);
        bool ok = avutil && avcodec && avformat && swscale;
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

const FFmpeg& F() { return *LoadFFmpeg(); }

// A picture catching up after a long frame decodes at most this many in one
// call: the movie lags rather than holding the frame.
constexpr int kMaxDecodesPerCall = 30;

bool SideWithin(int side) { return side >= 1 && side <= int(ENG_MovieDecoder::kMaxSide); }

}  // namespace

std::unique_ptr<ENG_MovieDecoder> ENG_MovieDecoder::Open(const std::string& path, std::string* why) {
    auto fail = [why](const char* text) {
        if (why) *why = text;
        return std::unique_ptr<ENG_MovieDecoder>();
    };
    // A file that is not there does not map FFmpeg.
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return fail("does not open");
    if (!LoadFFmpeg()) return fail("has no decoder here");
    std::unique_ptr<ENG_MovieDecoder> d(new ENG_MovieDecoder);
    if (F().avformat_open_input(&d->format_, path.c_str(), nullptr, nullptr) < 0) return fail("does not open");
    if (F().avformat_find_stream_info(d->format_, nullptr) < 0) return fail("holds no stream FFmpeg reads");
    const AVCodec* codec = nullptr;
    d->stream_ = F().av_find_best_stream(d->format_, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (d->stream_ < 0 || !codec) return fail("holds no video FFmpeg decodes");
    const AVStream* stream = d->format_->streams[d->stream_];
    d->codec_ = F().avcodec_alloc_context3(codec);
    if (!d->codec_ || F().avcodec_parameters_to_context(d->codec_, stream->codecpar) < 0 ||
        F().avcodec_open2(d->codec_, codec, nullptr) < 0)
        return fail("holds no video FFmpeg decodes");
    if (!SideWithin(d->codec_->width) || !SideWithin(d->codec_->height)) return fail("has pictures outside the limits");
    AVRational rate = stream->avg_frame_rate;
    if (rate.num <= 0 || rate.den <= 0) rate = stream->r_frame_rate;
    if (rate.num > 0 && rate.den > 0) d->rate_ = av_q2d(rate);
    if (!(d->rate_ > 0.5 && d->rate_ <= 240.0)) d->rate_ = 25.0;
    d->packet_ = F().av_packet_alloc();
    d->frame_ = F().av_frame_alloc();
    d->last_ = F().av_frame_alloc();
    if (!d->packet_ || !d->frame_ || !d->last_) return fail("does not open");
    return d;
}

ENG_MovieDecoder::~ENG_MovieDecoder() {
    F().sws_freeContext(scaler_);
    F().av_frame_free(&frame_);
    F().av_frame_free(&last_);
    F().av_packet_free(&packet_);
    F().avcodec_free_context(&codec_);
    F().avformat_close_input(&format_);
}

bool ENG_MovieDecoder::DecodeNext() {
    for (;;) {
        const int received = F().avcodec_receive_frame(codec_, frame_);
        if (received == 0) return true;
        if (received != AVERROR(EAGAIN) || drained_) return false;
        if (F().av_read_frame(format_, packet_) < 0) {
            // The end of the file: what the decoder still holds comes out.
            F().avcodec_send_packet(codec_, nullptr);
            drained_ = true;
            continue;
        }
        // A packet the decoder refuses is passed over.
        if (packet_->stream_index == stream_) F().avcodec_send_packet(codec_, packet_);
        F().av_packet_unref(packet_);
    }
}

bool ENG_MovieDecoder::Convert(ENG_MoviePicture& p) {
    const int w = last_->width, h = last_->height;
    if (!SideWithin(w) || !SideWithin(h)) return false;
    p.width = uint32_t(w);
    p.height = uint32_t(h);
    const uint32_t cw = (p.width + 1) / 2, ch = (p.height + 1) / 2;
    const uint32_t widths[3] = {p.width, cw, cw}, heights[3] = {p.height, ch, ch};
    uint8_t* dst[4] = {};
    int strides[4] = {};
    for (int i = 0; i < 3; ++i) {
        p.widths[i] = widths[i];
        p.heights[i] = heights[i];
        p.pitches[i] = (widths[i] + 31) & ~31u;
        p.planes[i].resize(size_t(p.pitches[i]) * heights[i]);
    }
    // FFmpeg's planes are Y, Cb, Cr; ours Y, Cr, Cb.
    const int ours[3] = {0, 2, 1};
    for (int i = 0; i < 3; ++i) {
        dst[i] = p.planes[ours[i]].data();
        strides[i] = int(p.pitches[ours[i]]);
    }
    if (last_->format == AV_PIX_FMT_YUV420P || last_->format == AV_PIX_FMT_YUVJ420P) {
        for (int i = 0; i < 3; ++i)
            for (uint32_t y = 0; y < heights[i]; ++y)
                std::memcpy(dst[i] + size_t(y) * strides[i], last_->data[i] + ptrdiff_t(y) * last_->linesize[i],
                            widths[i]);
    } else {
        scaler_ = F().sws_getCachedContext(scaler_, w, h, AVPixelFormat(last_->format), w, h, AV_PIX_FMT_YUV420P,
                                       SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (!scaler_ || F().sws_scale(scaler_, last_->data, last_->linesize, 0, h, dst, strides) <= 0) return false;
    }
    ++p.number;
    return true;
}

bool ENG_MovieDecoder::AdvanceTo(double seconds, ENG_MoviePicture& picture) {
    if (ended_) return false;
    const int64_t due = int64_t(std::floor(std::max(0.0, seconds) * rate_ + 1e-6)) + 1;
    bool pending = false;
    for (int n = 0; decoded_ < due && n < kMaxDecodesPerCall; ++n) {
        if (!DecodeNext()) {
            ended_ = true;
            break;
        }
        ++decoded_;
        // Only the last picture decoded is converted.
        F().av_frame_unref(last_);
        F().av_frame_move_ref(last_, frame_);
        pending = true;
    }
    bool converted = false;
    if (pending) {
        converted = Convert(picture);
        if (!converted) ended_ = true;
        F().av_frame_unref(last_);
    }
    // The movie's last picture gets its frame before the movie ends.
    return !ended_ || converted;
}

bool ENG_MovieDecoder::Rewind() {
    if (F().av_seek_frame(format_, stream_, 0, AVSEEK_FLAG_BACKWARD) < 0) return false;
    F().avcodec_flush_buffers(codec_);
    decoded_ = 0;
    drained_ = false;
    ended_ = false;
    return true;
}
