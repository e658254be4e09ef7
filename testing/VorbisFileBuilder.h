/*
 * Encodes 16-bit samples to an Ogg Vorbis stream in memory, interleaves several streams in
 * fixed-size blocks, and decodes a single stream back to samples. The three functions share no
 * state. DecodeReference takes a plain stream as EncodeMono returns it, not the interleaved bytes
 * of Layout.
 */
#pragma once
// Mono Ogg Vorbis streams made with the reference encoder, the engine's
// multi-stream layout around them, and the reference decoder's reading of
// a stream, for comparison with the engine's decoder.

#include <ogg/ogg.h>
#include <vorbis/vorbisenc.h>
#include <vorbis/vorbisfile.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace qeltest::vorbis {

using Bytes = std::vector<uint8_t>;

// Feeds the samples in blocks of up to 1024, then a zero-length write to end the stream: 2500
// samples go in as 1024, 1024, 452 and 0. Empty input goes straight to the closing write.
inline Bytes EncodeMono(const std::vector<int16_t>& samples, uint32_t rate) {
    vorbis_info vi;
    vorbis_info_init(&vi);
    vorbis_encode_init_vbr(&vi, 1, long(rate), 0.4f);
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block vb;
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, 1);
    Bytes out;
    auto put = [&out](const ogg_page& p) {
        // libogg owns the page memory and may reuse it on a later call for the stream, so the
        // bytes are copied at once.
        out.insert(out.end(), p.header, p.header + p.header_len);
        out.insert(out.end(), p.body, p.body + p.body_len);
    };
    ogg_packet h, hc, hcode;
    vorbis_analysis_headerout(&vd, &vc, &h, &hc, &hcode);
    ogg_stream_packetin(&os, &h);
    ogg_stream_packetin(&os, &hc);
    ogg_stream_packetin(&os, &hcode);
    // Flushing closes the header pages, so that audio begins on a fresh page as Vorbis in Ogg
    // requires.
    ogg_page page;
    while (ogg_stream_flush(&os, &page)) put(page);
    size_t at = 0;
    bool eos = false;
    while (!eos) {
        const size_t n = std::min<size_t>(1024, samples.size() - at);
        if (n == 0) {
            vorbis_analysis_wrote(&vd, 0);
        } else {
            float** buf = vorbis_analysis_buffer(&vd, int(n));
            for (size_t i = 0; i < n; ++i) buf[0][i] = samples[at + i] / 32768.0f;
            vorbis_analysis_wrote(&vd, int(n));
            at += n;
        }
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet op;
            while (vorbis_bitrate_flushpacket(&vd, &op)) {
                ogg_stream_packetin(&os, &op);
                while (ogg_stream_pageout(&os, &page)) {
                    put(page);
                    if (ogg_page_eos(&page)) eos = true;
                }
            }
        }
        // When no page carried the end mark, the rest is flushed and the loop ends here; another
        // pass would again have no samples to give.
        if (n == 0 && !eos) {
            while (ogg_stream_flush(&os, &page)) put(page);
            eos = true;
        }
    }
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return out;
}

// {B, lengths, blocks}: block k of stream i at 4 + 4N + i B + k B N.
inline Bytes Layout(const std::vector<Bytes>& streams, uint32_t block) {
    const size_t n = streams.size();
    size_t blocks = 0;
    // Rounds up to whole blocks, so block must not be zero.
    for (const Bytes& s : streams) blocks = std::max(blocks, (s.size() + block - 1) / block);
    Bytes out(4 + 4 * n + blocks * block * n, 0);
    std::memcpy(out.data(), &block, 4);
    for (size_t i = 0; i < n; ++i) {
        const uint32_t len = uint32_t(streams[i].size());
        std::memcpy(out.data() + 4 + 4 * i, &len, 4);
        // Two streams of 5 and 3 bytes with block 4 take 4 + 8 + 16 = 28 bytes; byte 4 of stream 0
        // lands at 12 + 0 + 0 + 8 = 20. Unfilled block ends stay zero, and the stored length tells
        // them from data.
        for (size_t p = 0; p < len; ++p) out[4 + 4 * n + i * block + (p % block) + (p / block) * block * n] = streams[i][p];
    }
    return out;
}

struct MemorySource {
    const Bytes* bytes;
    size_t pos;
};

// The reference decoder's samples of one stream.
inline std::vector<int16_t> DecodeReference(const Bytes& stream) {
    MemorySource src{&stream, 0};
    // No close function is set, so ov_clear leaves the caller's bytes alone.
    ov_callbacks cb{};
    cb.read_func = [](void* out, size_t size, size_t count, void* d) -> size_t {
        auto* s = static_cast<MemorySource*>(d);
        const size_t n = std::min(size * count, s->bytes->size() - s->pos);
        std::memcpy(out, s->bytes->data() + s->pos, n);
        s->pos += n;
        return n / size;
    };
    cb.seek_func = [](void* d, ogg_int64_t off, int whence) -> int {
        auto* s = static_cast<MemorySource*>(d);
        const int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? int64_t(s->pos) : int64_t(s->bytes->size());
        s->pos = size_t(base + off);
        return 0;
    };
    cb.tell_func = [](void* d) -> long { return long(static_cast<MemorySource*>(d)->pos); };
    OggVorbis_File vf;
    std::vector<int16_t> out;
    if (ov_open_callbacks(&src, &vf, nullptr, 0, cb) != 0) return out;
    char buf[4096];
    int bs = 0;
    for (;;) {
        const long n = ov_read(&vf, buf, sizeof buf, 0, 2, 1, &bs);
        // Decoding can go on after a hole in the data. Zero is the end, and other negative results
        // stop the loop with the samples so far kept.
        if (n == OV_HOLE) continue;
        if (n <= 0) break;
        const size_t at = out.size();
        out.resize(at + size_t(n) / 2);
        std::memcpy(out.data() + at, buf, size_t(n));
    }
    ov_clear(&vf);
    return out;
}

}  // namespace qeltest::vorbis
