/*
 * Encodes a run of single-colour pictures into a movie file through libavcodec and libavformat.
 * WriteMovieFile sets up muxer, stream and encoder and writes the header, then refills one reused
 * frame per picture and sends it to the encoder. After each send, Drain moves the finished packets
 * into the file. A null frame flushes the encoder before the trailer is written. An Encoding
 * object owns the FFmpeg objects, so an early return frees whatever exists by then.
 */
#include "testing/movies/MovieFileWriter.h"

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace qeltest {

namespace {

struct Encoding {
    AVFormatContext* out = nullptr;
    AVCodecContext* codec = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    AVStream* stream = nullptr;
    ~Encoding() {
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&codec);
        if (out) {
            if (out->pb) avio_closep(&out->pb);
            avformat_free_context(out);
        }
    }
    // What the encoder has ready goes into the file.
    bool Drain() {
        // EAGAIN means the encoder wants another frame, EOF that the flush is complete; both end
        // the loop as success.
        for (;;) {
            const int r = avcodec_receive_packet(codec, packet);
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
            if (r < 0) return false;
            // avformat_write_header may have replaced the stream's time base, so packet times are
            // converted from the encoder's units.
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            if (av_interleaved_write_frame(out, packet) < 0) return false;
        }
    }
};

}  // namespace

bool WriteMovieFile(const std::string& path, int width, int height, int rate,
                    const std::vector<MoviePlaneValues>& pictures) {
    Encoding e;
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_FFV1);
    if (!codec || avformat_alloc_output_context2(&e.out, nullptr, "nut", path.c_str()) < 0 || !e.out) return false;
    e.stream = avformat_new_stream(e.out, nullptr);
    e.codec = avcodec_alloc_context3(codec);
    if (!e.stream || !e.codec) return false;
    e.codec->width = width;
    e.codec->height = height;
    e.codec->pix_fmt = AV_PIX_FMT_YUV420P;
    e.codec->time_base = AVRational{1, rate};
    e.codec->framerate = AVRational{rate, 1};
    // This has to be set before avcodec_open2, which builds the global header.
    if (e.out->oformat->flags & AVFMT_GLOBALHEADER) e.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(e.codec, codec, nullptr) < 0 ||
        avcodec_parameters_from_context(e.stream->codecpar, e.codec) < 0)
        return false;
    e.stream->time_base = e.codec->time_base;
    e.stream->avg_frame_rate = AVRational{rate, 1};
    if (avio_open(&e.out->pb, path.c_str(), AVIO_FLAG_WRITE) < 0 || avformat_write_header(e.out, nullptr) < 0)
        return false;
    e.frame = av_frame_alloc();
    e.packet = av_packet_alloc();
    if (!e.frame || !e.packet) return false;
    e.frame->format = AV_PIX_FMT_YUV420P;
    e.frame->width = width;
    e.frame->height = height;
    if (av_frame_get_buffer(e.frame, 0) < 0) return false;
    int64_t pts = 0;
    for (const MoviePlaneValues& values : pictures) {
        // The encoder may still hold a reference to the last picture's buffer; writing into it
        // directly could change that picture.
        if (av_frame_make_writable(e.frame) < 0) return false;
        for (int plane = 0; plane < 3; ++plane) {
            // Chroma sizes round up: a 5x5 picture has 3x3 chroma planes.
            const int rows = plane == 0 ? height : (height + 1) / 2, columns = plane == 0 ? width : (width + 1) / 2;
            for (int y = 0; y < rows; ++y)
                std::memset(e.frame->data[plane] + ptrdiff_t(y) * e.frame->linesize[plane], values[size_t(plane)],
                            size_t(columns));
        }
        // Times count in units of 1/rate: at rate 25, picture 50 stands at 2 s.
        e.frame->pts = pts++;
        if (avcodec_send_frame(e.codec, e.frame) < 0 || !e.Drain()) return false;
    }
    if (avcodec_send_frame(e.codec, nullptr) < 0 || !e.Drain()) return false;
    return av_write_trailer(e.out) == 0;
}

}  // namespace qeltest
