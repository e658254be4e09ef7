#include "hv/clientbox/PBConnection.h"

#include <google/protobuf/io/coded_stream.h>

#include "hv/clientbox/ZeroCopyStreams.h"
#include "hv/common/ByteOrder.h"
#include "hv/common/Timer.h"

namespace hv::clientbox {

using hv::common::ScopedLock;
using hv::common::SharedPtr;

SharedPtr<PBConnection> PBConnection::Create(const SocketPtr& socket, uint32_t maxFrameLength)
{
    SharedPtr<PBConnection> connection(new PBConnection());
    connection->m_reader.SetMaxFrameLength(maxFrameLength);
    if (!socket)
        return connection;
    ScopedLock lock(connection->m_lock);
    connection->m_socket = socket;
    const hv::common::WeakPtr<PBConnection> weak = connection->GetWeakPtr();
    const bool direct = socket->SetDataHandler([weak] {
        if (const SharedPtr<PBConnection> live = weak.Lock())
            live->OnSocketData();
    });
    if (!direct)
        socket->OnData.Subscribe(weak, &PBConnection::OnSocketData);
    // Bytes that came before the subscription.
    connection->OnSocketData();
    socket->OnClosed.Subscribe(connection->GetWeakPtr(), &PBConnection::OnSocketClosed);
    return connection;
}

PBConnection::~PBConnection() = default;

void PBConnection::OnSocketData()
{
    std::shared_ptr<const FrameHandler> handler;
    {
        ScopedLock lock(m_lock);
        if (TakeSocketData())
            handler = m_frameHandler;
    }
    if (handler)
        (*handler)();
}

bool PBConnection::TakeSocketData()
{
    HV_ASSERT(m_lock.IsLockedByCurrentThread());
    if (!m_socket)
        return false;
    m_reader.GetStream().Append(m_socket->Receive());
    if (m_holdNextHeader)
        return false;
    PBFrameReader::Status status = m_reader.Poll();
    // A long body comes from the socket straight into its block.
    uint8_t* room = nullptr;
    if (const uint32_t free = m_reader.GetBodyRoom(&room); status == PBFrameReader::kNeedMore && free != 0) {
        const size_t read = m_socket->ReadNow(room, free);
        if (read != 0) {
            m_reader.FinishBodyRead(static_cast<uint32_t>(read));
            status = m_reader.Poll();
        }
    }
    switch (status) {
    case PBFrameReader::kInvalid:
        m_socket->Close();
        break;
    case PBFrameReader::kFrameReady:
        m_messageEvent.Set();
        OnMessage.Emit();
        return true;
    case PBFrameReader::kNeedMore:
        break;
    }
    return false;
}

void PBConnection::SetFrameHandler(FrameHandler handler)
{
    ScopedLock lock(m_lock);
    m_frameHandler = handler ? std::make_shared<const FrameHandler>(std::move(handler)) : nullptr;
}

bool PBConnection::HandOnReading()
{
    SocketPtr socket;
    {
        ScopedLock lock(m_lock);
        socket = m_socket;
    }
    return socket && socket->HandOnReading();
}

bool PBConnection::AwaitFrame(std::chrono::microseconds wait)
{
    const auto until = std::chrono::steady_clock::now() + wait;
    for (;;) {
        SocketPtr socket;
        {
            ScopedLock lock(m_lock);
            if (m_holdNextHeader || m_reader.IsFrameReady())
                return true;
            socket = m_socket;
        }
        if (!socket)
            return false;
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(until - std::chrono::steady_clock::now());
        if (!socket->AwaitData(std::max(left, std::chrono::microseconds{})))
            return false;
        ScopedLock lock(m_lock);
        // Part of a frame: the rest is waited for while the time lasts.
        if (TakeSocketData())
            return true;
    }
}

bool PBConnection::TryReceive(google::protobuf::MessageLite& message, bool* refused)
{
    HV_ASSERT(m_lock.IsLockedByCurrentThread());
    message.Clear();
    m_messageEvent.Reset();
    if (refused != nullptr)
        *refused = false;
    // A header left unread under a lowered bound.
    if (m_holdNextHeader) {
        m_holdNextHeader = false;
        TakeSocketData();
    }
    if (!m_reader.IsFrameReady())
        return false;
    const bool parsed = m_reader.Parse(message);
    if (refused != nullptr)
        *refused = !parsed;
    // The next header, and the next frame if it is all there; under a
    // lowered bound only once the owner asks again.
    if (m_reader.GetMaxFrameLength() == PBFrameReader::kMaxFrameLength)
        TakeSocketData();
    else
        m_holdNextHeader = true;
    return parsed;
}

bool PBConnection::Receive(google::protobuf::MessageLite& message)
{
    ScopedLock lock(m_lock);
    return TryReceive(message);
}

bool PBConnection::Receive(google::protobuf::MessageLite& message, bool& refused)
{
    ScopedLock lock(m_lock);
    return TryReceive(message, &refused);
}

void PBConnection::SetMaxFrameLength(uint32_t length)
{
    ScopedLock lock(m_lock);
    m_reader.SetMaxFrameLength(length);
}

bool PBConnection::WaitForMessage(google::protobuf::MessageLite& message, uint32_t timeoutMs, bool& timedOut)
{
    hv::common::Timer timer(timeoutMs);
    timedOut = false;
    if (IsClosed())
        return false;
    for (;;) {
        bool signalled = false;
        m_messageEvent.Wait(timer.GetRemaining(), signalled);
        ScopedLock lock(m_lock);
        if (TryReceive(message))
            return true;
        if (IsClosed())
            return false;
        if (timer.GetRemaining() == 0) {
            timedOut = true;
            return false;
        }
    }
}

bool PBConnection::Send(const google::protobuf::MessageLite& message)
{
    ScopedLock lock(m_lock);
    const size_t size = message.ByteSizeLong();
    if (size > PBFrameReader::kMaxFrameLength || !message.IsInitialized())
        return false;
    ZeroCopyWriteBufferWriter writer;
    bool serialised = false;
    {
        google::protobuf::io::CodedOutputStream coded(&writer);
        coded.WriteLittleEndian32(hv::common::ByteSwap32(static_cast<uint32_t>(size)));
        serialised = message.SerializePartialToCodedStream(&coded) && !coded.HadError();
    }
    if (!serialised)
        return false;
    BufferPtr chain = writer.GetHead();
    chain->SetReadMode();
    if (m_socket)
        m_socket->Send(chain);
    return true;
}

void PBConnection::Close()
{
    ScopedLock lock(m_lock);
    if (!m_socket)
        return;
    m_socket->Close();
    m_socket = nullptr;
}

void PBConnection::OnSocketClosed()
{
    ScopedLock lock(m_lock);
    m_socket = nullptr;
    m_messageEvent.Set();
    OnClosed.Emit();
}

bool PBConnection::IsClosed()
{
    ScopedLock lock(m_lock);
    return !m_socket || m_socket->IsClosed();
}

} // namespace hv::clientbox
