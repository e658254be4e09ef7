#pragma once

#include <cstdint>
#include <memory>

#include <google/protobuf/message_lite.h>

#include "hv/clientbox/MemoryStream.h"

namespace hv::clientbox {

// Frames of the pipes: a 4-byte big-endian body length, then one protobuf
// message. Reads them from its receive stream; the owner appends to the
// stream and calls every operation under its own lock.
//
// A long frame's body is gathered into one block of its own, which the
// owner may also fill straight from its transport (GetBodyRoom): a body of
// tens of megabytes then costs no buffer chain to build, walk and free.
class PBFrameReader {
public:
    // Bounds of one frame's body and of message nesting; a header announcing
    // more is refused before its body is waited for.
    static constexpr uint32_t kMaxFrameLength = 64u * 1024 * 1024;
    static constexpr int kMaxDepth = 64;
    // Bodies from this length on are gathered into one block.
    static constexpr uint32_t kGatheredBodyLength = 1024u * 1024;

    enum Status {
        kNeedMore,
        kFrameReady,
        // A header of length 0 or above the bound: the framing cannot be trusted.
        kInvalid,
    };

    MemoryStream& GetStream() { return m_stream; }
    // A lower bound for the frames still to come (a peer not yet trusted
    // gets no more room than its first message needs); at most the default.
    void SetMaxFrameLength(uint32_t length) { m_maxFrameLength = length < kMaxFrameLength ? length : kMaxFrameLength; }
    uint32_t GetMaxFrameLength() const { return m_maxFrameLength; }
    uint32_t GetPendingLength() const { return m_pendingLength; }
    // Whether the pending frame's body is all there (as Poll last found).
    bool IsFrameReady();

    // Reads the next header when none is pending; takes what the stream
    // holds of a gathered body into its block; says whether the pending
    // frame's body is all there. Once invalid, always invalid.
    Status Poll();

    // The room left in the block of a gathered body whose stream bytes
    // were taken (0 for any other frame); count bytes were then placed.
    uint32_t GetBodyRoom(uint8_t** room);
    void FinishBodyRead(uint32_t count);

    // Parses the ready frame into the message (cleared first). The frame is
    // consumed exactly, whether its body parses or not, so the next frame
    // is read from its own first byte. False when the body is refused.
    bool Parse(google::protobuf::MessageLite& message);

private:
    MemoryStream m_stream;
    uint32_t m_pendingLength = 0;
    uint32_t m_maxFrameLength = kMaxFrameLength;
    bool m_invalid = false;
    // The gathered body of the pending frame. The block is kept for the
    // next long frame: a fresh one would fault in every page again.
    bool m_gathering = false;
    uint32_t m_bodyFilled = 0;
    uint32_t m_bodyCapacity = 0;
    std::unique_ptr<uint8_t[]> m_body;
};

} // namespace hv::clientbox
