#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "hv/clientbox/HttpResponse.h"

namespace hv::clientbox {

// Reads one HTTP/1.1 response from the bytes of a connection into an
// HttpResponse: the header block, then a body by Content-Length, by chunked
// transfer coding or until the peer closes. Any fault of the peer (a header
// that does not parse, a Content-Length that is not a number or too large,
// Content-Length fields that disagree, an unsupported transfer coding, a
// bad chunk line or terminator, a body cut short by the close) ends the
// response as failed; a response is
// complete only when every byte it announced has arrived.
class HttpResponseParser {
public:
    enum Result { kNeedMore, kComplete, kFailed };
    enum BodyMode { kBodyUnknown, kBodyByLength, kBodyChunked, kBodyUntilClose, kBodyNone };

    // Bounds on what a peer can make us hold.
    static constexpr size_t kMaxHeaderBytes = 64 * 1024;
    static constexpr size_t kMaxChunkLineBytes = 4096;
    static constexpr uint64_t kMaxBodyBytes = 1ull << 31;
    // What a declared length reserves before its bytes arrive; a longer body
    // grows as they come, so a length that lies costs no more than this.
    static constexpr uint32_t kMaxReserveAhead = 16u << 20;

    HttpResponseParser() = default;

    // Starts a response. A HEAD request's response has no body.
    void Reset(HttpResponse* response, bool headRequest);

    // Takes bytes that arrived; consumed tells how many belong to this
    // response (the rest came after its end).
    Result Feed(const uint8_t* data, size_t size, size_t& consumed);
    // The peer closed: completes a body read until the close, fails any
    // response still short of bytes. Without endConfirmed (TLS closed
    // without its close message) a body read until the close fails too: an
    // attacker's close would otherwise pass for its end.
    Result Finish(bool endConfirmed = true);

    Result GetResult() const { return m_result; }
    // Why the response failed; empty otherwise.
    const std::string& GetError() const { return m_error; }
    BodyMode GetBodyMode() const { return m_bodyMode; }
    bool IsHeaderComplete() const { return m_state != kHeader; }
    uint64_t GetBodyBytes() const { return m_bodyBytes; }
    // 0 when the body has no declared length.
    uint64_t GetExpectedLength() const { return m_expected; }

private:
    enum State { kHeader, kLengthBody, kChunkLine, kChunkData, kChunkDataEnd, kTrailer, kUntilClose, kDone };

    size_t FeedHeader(const uint8_t* data, size_t size);
    bool StartBody();
    size_t FeedChunkLine(const uint8_t* data, size_t size, bool trailer);
    bool AppendBody(const uint8_t* data, size_t size);
    Result Fail(std::string reason);
    Result Complete();

    HttpResponse* m_response = nullptr;
    bool m_head = false;
    State m_state = kHeader;
    Result m_result = kNeedMore;
    BodyMode m_bodyMode = kBodyUnknown;
    std::string m_header;
    std::string m_line;
    uint64_t m_expected = 0;
    uint64_t m_bodyBytes = 0;
    uint64_t m_chunkLeft = 0;
    std::string m_error;
};

} // namespace hv::clientbox
