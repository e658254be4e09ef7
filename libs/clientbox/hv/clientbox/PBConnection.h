#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include <google/protobuf/message_lite.h>

#include "hv/clientbox/PBFrameReader.h"
#include "hv/clientbox/Socket.h"
#include "hv/common/Event.h"
#include "hv/common/Mutex.h"
#include "hv/common/SharedPtr.h"
#include "hv/common/Signal.h"

namespace hv::clientbox {

// Carries protobuf messages over a Socket, one per frame (see
// PBFrameReader). Every operation may run on any thread.
//
// A frame whose body does not parse is skipped whole and the receive
// operations report it as no message; the connection stays in step. A
// header that cannot be trusted (length 0 or above the frame bound) closes
// the socket.
//
// Lock order: the connection's lock, then the socket's.
class PBConnection final : public hv::common::IntrusivePtrBase<PBConnection> {
public:
    // Emitted whenever a whole frame is buffered.
    hv::common::Signal OnMessage;
    // Emitted once the socket has reported its closure.
    hv::common::Signal OnClosed;

    // Called, without the connection's lock, on the thread that brought the
    // bytes completing a frame (a pipe's receive loop, which then waits for
    // it), as well as OnMessage; calls never overlap and come in arrival
    // order. A handler must take every buffered frame, or hand the
    // connection on to someone who does: frames found by a receive are not
    // announced again. Set before the frames that need it come.
    using FrameHandler = std::function<void()>;
    void SetFrameHandler(FrameHandler handler);
    // From within the frame handler only, for one that hands the connection
    // on to another thread: that thread reads the next frames itself with
    // AwaitFrame, sparing each request the receive loop's hand-over, and
    // must call AwaitFrame (a zero wait will do) before it lets go. False
    // when the socket kind cannot, or when called from elsewhere.
    bool HandOnReading();
    // After HandOnReading, once every frame was taken: waits up to wait on
    // this thread for the next whole frame; true when one is ready for
    // Receive. False when none came in time, the connection closed or
    // reading was not handed on: the frame handler hears of the next frame.
    bool AwaitFrame(std::chrono::microseconds wait);

    // A null socket gives a connection closed from the start. The bound
    // applies from the first frame on (see SetMaxFrameLength).
    static hv::common::SharedPtr<PBConnection> Create(const SocketPtr& socket,
                                                      uint32_t maxFrameLength = PBFrameReader::kMaxFrameLength);
    ~PBConnection();

    // False only when the message cannot be serialised (or is above the
    // frame bound); on a closed connection it is dropped and true returned.
    bool Send(const google::protobuf::MessageLite& message);
    // Non-blocking: true when one whole frame was parsed into the message.
    bool Receive(google::protobuf::MessageLite& message);
    // The same; refused tells a whole frame that did not parse (and was
    // skipped) from no frame at all.
    bool Receive(google::protobuf::MessageLite& message, bool& refused);
    // Bounds the frames still to come (see PBFrameReader). While the bound
    // is below the default, the next header is read only when the owner
    // asks for the next message, so that a bound it raises after the
    // current message applies to the next one.
    void SetMaxFrameLength(uint32_t length);
    // True once a frame parsed; false when the connection closed (timedOut
    // false) or the time-out passed (timedOut true).
    bool WaitForMessage(google::protobuf::MessageLite& message, uint32_t timeoutMs, bool& timedOut);
    void Close();
    bool IsClosed();

private:
    PBConnection() = default;

    void OnSocketData();
    // Lock held: takes the socket's bytes; true when a frame is ready.
    bool TakeSocketData();
    void OnSocketClosed();
    bool TryReceive(google::protobuf::MessageLite& message, bool* refused = nullptr);

    hv::common::Mutex m_lock;
    hv::common::Event m_messageEvent;
    SocketPtr m_socket;
    PBFrameReader m_reader;
    // Set after a frame was taken under a lowered bound: its successor's
    // header waits for the owner's next receive.
    bool m_holdNextHeader = false;
    std::shared_ptr<const FrameHandler> m_frameHandler;
};

} // namespace hv::clientbox
