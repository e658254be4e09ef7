#include "hv/clientbox/MessageConnection.h"

#include "hv/common/Timer.h"

namespace hv::clientbox {

using hv::common::ScopedLock;
using hv::common::SharedPtr;

SharedPtr<MessageConnection> MessageConnection::Create(const SocketPtr& socket)
{
    SharedPtr<MessageConnection> connection(new MessageConnection());
    if (!socket)
        return connection;
    ScopedLock lock(connection->m_lock);
    connection->m_socket = socket;
    socket->OnData.Subscribe(connection->GetWeakPtr(), &MessageConnection::OnSocketData);
    // Bytes that came before the subscription.
    connection->OnSocketData();
    socket->OnClosed.Subscribe(connection->GetWeakPtr(), &MessageConnection::OnSocketClosed);
    return connection;
}

MessageConnection::~MessageConnection() = default;

void MessageConnection::OnSocketData()
{
    ScopedLock lock(m_lock);
    if (!m_socket)
        return;
    m_received.Append(m_socket->Receive());
    MessageReader probe;
    probe.Attach(&m_received);
    if (probe.HasCompleteMessage()) {
        m_messageEvent.Set();
        OnMessage.Emit();
    }
}

void MessageConnection::OnSocketClosed()
{
    ScopedLock lock(m_lock);
    m_socket = nullptr;
    m_messageEvent.Set();
    OnClosed.Emit();
}

bool MessageConnection::TryRead(MessageReader& reader)
{
    HV_ASSERT(m_lock.IsLockedByCurrentThread());
    MessageReader probe;
    probe.Attach(&m_received);
    if (!probe.HasCompleteMessage()) {
        // Reset only here, under the lock, so a wake-up is never lost.
        if (!IsClosed())
            m_messageEvent.Reset();
        return false;
    }
    uint8_t length[2];
    m_received.Peek(length, 2);
    uint32_t remaining = MessageReader::kHeaderSize + ((static_cast<uint32_t>(length[0]) << 8) | length[1]);
    m_current.Reset();
    uint8_t piece[4096];
    while (remaining != 0) {
        const uint32_t count = m_received.Read(piece, remaining < sizeof(piece) ? remaining : sizeof(piece));
        HV_ASSERT(count != 0);
        m_current.Write(piece, count);
        remaining -= count;
    }
    reader.Attach(&m_current);
    reader.ReadHeader();
    reader.ReadType();
    if (!reader.IsSystemMessage())
        return true;
    // The event stays set: the next wait tries the following message.
    reader.SkipPayload();
    return false;
}

bool MessageConnection::WaitForMessage(MessageReader& reader, uint32_t timeoutMs, bool* timedOut)
{
    hv::common::Timer timer(timeoutMs);
    bool timedOutLocal = false;
    bool& outcome = timedOut != nullptr ? *timedOut : timedOutLocal;
    outcome = false;
    bool signalled = false;
    m_messageEvent.Wait(timer.GetRemaining(), signalled);
    m_lock.Lock();
    bool found = TryRead(reader);
    while (!found && !IsClosed()) {
        if (timer.GetRemaining() == 0) {
            outcome = true;
            break;
        }
        m_lock.Unlock();
        m_messageEvent.Wait(timer.GetRemaining(), signalled);
        m_lock.Lock();
        found = TryRead(reader);
    }
    m_lock.Unlock();
    return found;
}

void MessageConnection::Send(MemoryStream& writer)
{
    ScopedLock lock(m_lock);
    if (!m_socket)
        return;
    m_socket->Send(writer.GetBuffer());
}

bool MessageConnection::IsClosed()
{
    ScopedLock lock(m_lock);
    return !m_socket || m_socket->IsClosed();
}

void MessageConnection::Close()
{
    ScopedLock lock(m_lock);
    if (!m_socket)
        return;
    m_socket->Close();
    m_socket = nullptr;
}

} // namespace hv::clientbox
