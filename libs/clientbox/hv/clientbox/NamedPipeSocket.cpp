#include "hv/clientbox/NamedPipeSocket.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

namespace hv::clientbox {

using hv::common::ScopedLock;
using hv::common::SharedPtr;

SharedPtr<NamedPipeSocket> NamedPipeSocket::Create() { return SharedPtr<NamedPipeSocket>(new NamedPipeSocket()); }

NamedPipeSocket::~NamedPipeSocket()
{
    HV_ASSERT(IsClosed());
    if (m_descriptor >= 0)
        close(m_descriptor);
}

void NamedPipeSocket::Attach(int pipe)
{
    HV_ASSERT(pipe >= 0);
    const int flags = fcntl(pipe, F_GETFL);
    if (flags >= 0)
        fcntl(pipe, F_SETFL, flags | O_NONBLOCK);
    ScopedLock lock(m_lock);
    HV_ASSERT(m_descriptor < 0);
    m_descriptor = pipe;
    m_pipe.store(pipe, std::memory_order_release);
    StartRead();
}

int NamedPipeSocket::GetLastError()
{
    ScopedLock lock(m_lock);
    return m_lastError;
}

void NamedPipeSocket::StartRead()
{
    HV_ASSERT(m_lock.IsLockedByCurrentThread());
    HV_ASSERT(!m_readKeepAlive);
    m_readKeepAlive = GetSharedPtr();
    m_readBuffer = Buffer::CreateForRead();
    NamedPipeReceiveLoop::PipeData request;
    request.pipe = m_descriptor;
    request.buffer = m_readBuffer;
    request.target = this;
    NamedPipeReceiveLoop::GetInstance().QueueRead(request);
}

void NamedPipeSocket::Send(BufferPtr chain)
{
    if (!chain)
        return;
    ScopedLock lock(m_lock);
    if (IsClosed())
        return;
    HV_ASSERT(chain->GetMode() == Buffer::kReadMode);
    if (m_writeQueue) {
        m_writeTail->SetNext(chain);
        m_writeTail = chain->GetLast();
    } else {
        m_writeQueue = chain;
        m_writeTail = chain->GetLast();
        ContinueWrite();
    }
    OnSent.Emit();
}

// Lock held; no write outstanding with the loop.
void NamedPipeSocket::ContinueWrite()
{
    HV_ASSERT(m_lock.IsLockedByCurrentThread());
    for (;;) {
        while (m_writeQueue && m_writeQueue->Remaining() == 0)
            m_writeQueue = m_writeQueue->GetNext();
        if (!m_writeQueue) {
            m_writeTail = nullptr;
            return;
        }
        const uint8_t* unread = nullptr;
        const uint32_t count = m_writeQueue->GetUnread(&unread);
        const ssize_t written = send(m_descriptor, unread, count, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (written >= 0) {
            m_writeQueue->Read(nullptr, static_cast<uint32_t>(written));
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            m_writeKeepAlive = GetSharedPtr();
            NamedPipeReceiveLoop::PipeData request;
            request.pipe = m_descriptor;
            request.buffer = m_writeQueue;
            request.target = this;
            NamedPipeReceiveLoop::GetInstance().QueueWrite(request);
            return;
        }
        CloseLocked(errno);
        return;
    }
}

void NamedPipeSocket::Close()
{
    ScopedLock lock(m_lock);
    CloseLocked(0);
}

void NamedPipeSocket::CloseLocked(int error)
{
    if (IsClosed())
        return;
    m_lastError = error;
    // Wakes the outstanding read (and write), which then completes with an
    // error and drops its keep-alive; the peer sees the end as well.
    shutdown(m_descriptor, SHUT_RDWR);
    m_pipe.store(-1, std::memory_order_release);
    m_writeQueue = nullptr;
    m_writeTail = nullptr;
    OnClosed.Emit();
}

BufferPtr NamedPipeSocket::Receive()
{
    ScopedLock lock(m_lock);
    return m_received.TakeAll();
}

bool NamedPipeSocket::SetDataHandler(DataHandler handler)
{
    ScopedLock lock(m_lock);
    m_dataHandler = handler ? std::make_shared<const DataHandler>(std::move(handler)) : nullptr;
    return true;
}

void NamedPipeSocket::OnReadCompleted(int error, uint32_t bytes)
{
    // Released after the lock: it may be the last reference.
    SharedPtr<NamedPipeSocket> keepAlive;
    ScopedLock lock(m_lock);
    keepAlive = std::move(m_readKeepAlive);
    BufferPtr filled = std::move(m_readBuffer);
    if (error != 0) {
        CloseLocked(error);
        lock.Unlock();
        return;
    }
    if (IsClosed()) {
        lock.Unlock();
        return;
    }
    filled->FinishRead(bytes);
    filled->SetReadMode();
    m_received.Append(filled);
    if (bytes == Buffer::kCapacity && !m_readsDirectly)
        ReadAhead();
    OnData.Emit();
    m_dataEvent.Set();
    // Only this thread reports reads, so calls cannot overlap.
    const std::shared_ptr<const DataHandler> handler = m_dataHandler;
    if (!handler) {
        StartRead();
        return;
    }
    lock.Unlock();
    // The next read is queued once the handler is done: meanwhile ReadNow
    // keeps the stream's order, and the handler may hand reading on.
    m_inDataHandler = NamedPipeReceiveLoop::GetInstance().IsLoopThread();
    (*handler)();
    m_inDataHandler = false;
    ScopedLock again(m_lock);
    // A reader the handler handed on to may have given reading back already.
    if (!m_readHandedOn && !m_readKeepAlive && !IsClosed())
        StartRead();
}

bool NamedPipeSocket::HandOnReading()
{
    // The flag is the loop thread's own.
    if (!NamedPipeReceiveLoop::GetInstance().IsLoopThread() || !m_inDataHandler)
        return false;
    ScopedLock lock(m_lock);
    if (IsClosed())
        return false;
    m_readHandedOn = true;
    return true;
}

bool NamedPipeSocket::AwaitData(std::chrono::microseconds wait)
{
    int pipe = -1;
    {
        ScopedLock lock(m_lock);
        if (!m_readHandedOn)
            return false;
        if (IsClosed()) {
            m_readHandedOn = false;
            return false;
        }
        pipe = m_descriptor;
    }
    // A peer in a dialogue answers within microseconds: the bytes are
    // looked for awake that long before the wait sleeps, since a sleep and
    // its wake-up cost the reader more than the answer takes to come.
    const auto start = std::chrono::steady_clock::now();
    const auto awake = std::min(std::max(wait, decltype(wait){}), kAwakeLook);
    BufferPtr filled = Buffer::CreateForRead();
    uint8_t* room = nullptr;
    const uint32_t free = filled->GetFreeRoom(&room);
    for (bool slept = false;;) {
        {
            ScopedLock lock(m_lock);
            if (IsClosed()) {
                m_readHandedOn = false;
                return false;
            }
            ssize_t n;
            do {
                n = read(m_descriptor, room, free);
            } while (n < 0 && errno == EINTR);
            if (n > 0) {
                filled->FinishRead(static_cast<uint32_t>(n));
                filled->SetReadMode();
                m_received.Append(filled);
                if (static_cast<uint32_t>(n) == Buffer::kCapacity)
                    ReadAhead();
                OnData.Emit();
                m_dataEvent.Set();
                return true;
            }
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
                m_readHandedOn = false;
                CloseLocked(n == 0 ? EPIPE : errno);
                return false;
            }
            if (slept) {
                // Nothing in time: the loop reads again.
                m_readHandedOn = false;
                StartRead();
                return false;
            }
        }
        const auto spent = std::chrono::steady_clock::now() - start;
        if (spent < awake)
            continue;
        // The descriptor stays open until destruction, and a close shuts it
        // down, which ends the wait.
        const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(wait - spent);
        const auto ns = std::max<int64_t>(left.count(), 0);
        pollfd polled{pipe, POLLIN, 0};
        const timespec span{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
        ppoll(&polled, 1, &span, nullptr);
        slept = true;
    }
}

size_t NamedPipeSocket::ReadNow(void* destination, size_t length)
{
    if (!NamedPipeReceiveLoop::GetInstance().IsLoopThread() || !m_inDataHandler)
        return 0;
    ScopedLock lock(m_lock);
    m_readsDirectly = false;
    if (IsClosed() || !m_received.IsEmpty())
        return 0;
    auto* out = static_cast<uint8_t*>(destination);
    const size_t budget = std::min(length, kMaxReadAheadBytes);
    size_t done = 0;
    while (done < budget) {
        const ssize_t n = read(m_descriptor, out + done, budget - done);
        if (n > 0)
            done += static_cast<size_t>(n);
        else if (n < 0 && errno == EINTR)
            continue;
        else
            break;
    }
    m_readsDirectly = done < length;
    return done;
}

// A full buffer means more is likely waiting: take what the descriptor
// already holds into a few more buffers now, so that a long message costs
// one completion and one OnData per batch rather than per buffer. An end or
// an error is left to the next read, which reports it.
void NamedPipeSocket::ReadAhead()
{
    HV_ASSERT(m_lock.IsLockedByCurrentThread());
    constexpr int kBatch = kReadAheadBatch;
    for (int round = 0; round < kMaxReadAheadRounds; ++round) {
        BufferPtr buffers[kBatch];
        iovec rooms[kBatch];
        for (int i = 0; i < kBatch; ++i) {
            buffers[i] = Buffer::CreateForRead();
            uint8_t* room = nullptr;
            rooms[i].iov_len = buffers[i]->GetFreeRoom(&room);
            rooms[i].iov_base = room;
        }
        ssize_t n;
        do {
            n = readv(m_descriptor, rooms, kBatch);
        } while (n < 0 && errno == EINTR);
        if (n <= 0)
            return;
        size_t left = static_cast<size_t>(n);
        // Linked first, so that the stream takes the batch in one step.
        ChainBuilder chain;
        for (int i = 0; i < kBatch && left > 0; ++i) {
            const uint32_t count = static_cast<uint32_t>(std::min<size_t>(left, Buffer::kCapacity));
            chain.AppendFilled(buffers[i], count);
            left -= count;
        }
        m_received.Append(chain.Take());
        if (static_cast<size_t>(n) < kBatch * static_cast<size_t>(Buffer::kCapacity))
            return;
    }
}

void NamedPipeSocket::OnWriteCompleted(int error, uint32_t bytes)
{
    SharedPtr<NamedPipeSocket> keepAlive;
    ScopedLock lock(m_lock);
    keepAlive = std::move(m_writeKeepAlive);
    if (error != 0) {
        CloseLocked(error);
        lock.Unlock();
        return;
    }
    if (IsClosed() || !m_writeQueue) {
        lock.Unlock();
        return;
    }
    m_writeQueue->Read(nullptr, bytes);
    ContinueWrite();
    lock.Unlock();
}

} // namespace hv::clientbox
