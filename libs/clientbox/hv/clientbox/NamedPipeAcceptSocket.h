#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "hv/clientbox/NamedPipeSocket.h"
#include "hv/clientbox/Socket.h"
#include "hv/common/Mutex.h"
#include "hv/common/Signal.h"
#include "hv/common/String.h"

namespace hv::clientbox {

// A server that hands out one Socket per connecting client.
class AcceptSocket {
public:
    hv::common::Signal1<SocketPtr> Accepted;

    virtual ~AcceptSocket() = default;
    // True once the server can no longer accept.
    virtual bool IsClosed() = 0;
};

// The listening end of a pipe: a Unix socket (mode 0600) at GetPipePath of
// the name. Accept blocks without the lock; Close wakes it.
class BlockingNamedPipeAcceptSocket {
public:
    // Pause after an accept failure that would come back at once (out of
    // descriptors, say), so that the accept thread does not spin on it.
    static constexpr int kRetryPauseMs = 50;

    explicit BlockingNamedPipeAcceptSocket(const hv::common::String& name);
    ~BlockingNamedPipeAcceptSocket();
    BlockingNamedPipeAcceptSocket(const BlockingNamedPipeAcceptSocket&) = delete;
    BlockingNamedPipeAcceptSocket& operator=(const BlockingNamedPipeAcceptSocket&) = delete;

    bool IsClosed();
    void Close();

    // Waits for a client of the same user and gives it a new socket. False
    // when the wait failed, the client was refused or the listener closed.
    bool Accept(SocketPtr& socket);
    bool Accept(hv::common::SharedPtr<NamedPipeSocket>& socket);

    const std::string& GetPath() const { return m_path; }
    // Accept calls that failed, and clients accepted, since construction
    // (diagnostics).
    uint32_t GetFailedAcceptCount() const { return m_failedAccepts.load(std::memory_order_relaxed); }
    uint32_t GetAcceptedCount() const { return m_accepted.load(std::memory_order_relaxed); }

private:
    int CreateInstance();
    // Waits up to timeoutMs (-1: no limit) for the wake-up; true when woken.
    bool WaitForWake(int timeoutMs);

    hv::common::Mutex m_lock;
    std::string m_path;
    // Kept open until destruction, so that the accept thread never polls a
    // number that a later open reused.
    int m_listener = -1;
    bool m_open = false;
    int m_wakeFd = -1;
    std::atomic<uint32_t> m_failedAccepts{0};
    std::atomic<uint32_t> m_accepted{0};
};

class NamedPipeAcceptSocket final : public AcceptSocket,
                                    public hv::common::IntrusivePtrBase<NamedPipeAcceptSocket> {
public:
    class SharedData;

    // Opens the pipe and starts its accept thread; a pipe that could not be
    // opened shows as IsClosed.
    static hv::common::SharedPtr<NamedPipeAcceptSocket> Create(const hv::common::String& name);
    ~NamedPipeAcceptSocket() override;

    bool IsClosed() override;
    const hv::common::SharedPtr<BlockingNamedPipeAcceptSocket>& GetListener() const { return m_listener; }

private:
    explicit NamedPipeAcceptSocket(const hv::common::String& name);
    static void AcceptLoop(hv::common::SharedPtr<SharedData> data);

    hv::common::SharedPtr<BlockingNamedPipeAcceptSocket> m_listener;
};

} // namespace hv::clientbox
