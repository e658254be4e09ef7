#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

#include "hv/clientbox/MemoryStream.h"
#include "hv/clientbox/Socket.h"
#include "hv/clientbox/posix/NamedPipeReceiveLoop.h"
#include "hv/common/Event.h"
#include "hv/common/Mutex.h"
#include "hv/common/SharedPtr.h"

namespace hv::clientbox {

// A Socket over one connected end of a pipe (a Unix stream socket). While
// open it keeps one read outstanding with the receive loop. Sends are
// written at once as far as the descriptor takes them; the rest waits with
// the loop. The socket keeps itself alive while a request is outstanding.
//
// Lock order: this socket's lock, then the receive loop's.
class NamedPipeSocket final : public Socket,
                              public hv::common::IntrusivePtrBase<NamedPipeSocket>,
                              public PipeCompletion {
public:
    static hv::common::SharedPtr<NamedPipeSocket> Create();
    // Only a closed socket may die.
    ~NamedPipeSocket() override;

    // Adopts a connected descriptor and starts reading; emits nothing.
    void Attach(int pipe);

    void Send(BufferPtr chain) override;
    void Close() override;
    BufferPtr Receive() override;
    // Called on the receive loop after each read.
    bool SetDataHandler(DataHandler handler) override;
    // At most a read-ahead's worth a call, so that other pipes wait no
    // longer than for one.
    size_t ReadNow(void* destination, size_t length) override;
    bool IsClosed() override { return m_pipe.load(std::memory_order_acquire) < 0; }
    bool HandOnReading() override;
    bool AwaitData(std::chrono::microseconds wait) override;

    int GetHandle() const { return m_pipe.load(std::memory_order_acquire); }
    // The errno value of the completion that closed the socket; 0 if none did.
    int GetLastError();

    void OnReadCompleted(int error, uint32_t bytes) override;
    void OnWriteCompleted(int error, uint32_t bytes) override;

private:
    NamedPipeSocket() = default;

    // Batches of 16 buffers taken after a full read before the loop's turn
    // comes again: other pipes wait no longer than that.
    static constexpr int kMaxReadAheadRounds = 4;
    static constexpr int kReadAheadBatch = 16;
    static constexpr size_t kMaxReadAheadBytes = size_t{kMaxReadAheadRounds} * kReadAheadBatch * Buffer::kCapacity;
    // How long AwaitData looks for bytes awake before it sleeps.
    static constexpr std::chrono::microseconds kAwakeLook{50};

    void StartRead();
    void ReadAhead();
    void ContinueWrite();
    void CloseLocked(int error);

    hv::common::Mutex m_lock;
    std::atomic<int> m_pipe{-1};
    // Stays open until destruction: the loop may still hold a request on
    // it, and a closed number could be reused by another open meanwhile.
    int m_descriptor = -1;
    int m_lastError = 0;
    hv::common::Event m_dataEvent;
    hv::common::SharedPtr<NamedPipeSocket> m_readKeepAlive;
    hv::common::SharedPtr<NamedPipeSocket> m_writeKeepAlive;
    BufferPtr m_readBuffer;
    BufferPtr m_writeQueue;
    Buffer* m_writeTail = nullptr;
    MemoryStream m_received;
    // Shared so that a call can run after the lock is left.
    std::shared_ptr<const DataHandler> m_dataHandler;
    // Loop thread only: the data handler runs, with this socket's next
    // read queued but not started, so ReadNow keeps the stream's order.
    bool m_inDataHandler = false;
    // The handler asked ReadNow for more than it got: it reads the rest
    // itself, so a full read takes no read-ahead into buffers.
    bool m_readsDirectly = false;
    // The data handler handed reading on: no read is queued with the loop,
    // and AwaitData reads on the thread that calls it.
    bool m_readHandedOn = false;
};

} // namespace hv::clientbox
