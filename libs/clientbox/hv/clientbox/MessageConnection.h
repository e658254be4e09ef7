#pragma once

#include <cstdint>

#include "hv/clientbox/MemoryStream.h"
#include "hv/clientbox/MessageReader.h"
#include "hv/clientbox/Socket.h"
#include "hv/common/Event.h"
#include "hv/common/Mutex.h"
#include "hv/common/SharedPtr.h"
#include "hv/common/Signal.h"

namespace hv::clientbox {

// Service messages over a byte-stream socket: collects what arrives,
// wakes a waiting caller once a whole message is there, hides system
// messages, and sends a writer's finished messages in one piece.
//
// Lock order: the connection's lock, then the socket's.
class MessageConnection final : public hv::common::IntrusivePtrBase<MessageConnection> {
public:
    // Emitted when at least one whole message is buffered.
    hv::common::Signal OnMessage;
    hv::common::Signal OnClosed;

    // A null socket gives a connection closed from the start.
    static hv::common::SharedPtr<MessageConnection> Create(const SocketPtr& socket);
    ~MessageConnection();

    // Sends every finished message of the writer (finishing the open one).
    // On a closed connection nothing happens and the writer keeps its bytes.
    void Send(MemoryStream& writer);
    // True with the reader on the next non-system message (header and type
    // read, payload next); false when the connection is closed (timedOut
    // false) or the time-out passed (timedOut true). The reader reads from a
    // copy of that message, which stays valid until the next wait.
    bool WaitForMessage(MessageReader& reader, uint32_t timeoutMs, bool* timedOut);
    bool IsClosed();
    void Close();

private:
    MessageConnection() = default;

    void OnSocketData();
    void OnSocketClosed();
    bool TryRead(MessageReader& reader);

    hv::common::Mutex m_lock;
    hv::common::Event m_messageEvent;
    SocketPtr m_socket;
    MemoryStream m_received;
    // The message handed to the caller, apart from what keeps arriving.
    MemoryStream m_current;
};

} // namespace hv::clientbox
