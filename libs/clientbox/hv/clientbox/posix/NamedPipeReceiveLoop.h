#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include "hv/clientbox/Buffer.h"
#include "hv/common/HybridArray.h"
#include "hv/common/Mutex.h"
#include "hv/common/SharedPtr.h"

namespace hv::clientbox {

// Receives the outcome of the reads and writes it queued with the loop,
// on the loop thread. error is 0 or an errno value (EPIPE: the peer closed).
class PipeCompletion {
public:
    virtual void OnReadCompleted(int error, uint32_t bytes) = 0;
    virtual void OnWriteCompleted(int error, uint32_t bytes) = 0;

protected:
    ~PipeCompletion() = default;
};

// The one thread through which every pipe socket of the process reads and
// writes: it waits in poll() on the descriptors of the queued requests and
// reports each completion to its target. The target must outlive its
// requests (sockets keep themselves alive while one is outstanding) and
// keep the descriptor open until its requests have completed.
//
// Completions, failed starts included, are reported without the loop's
// lock held, so a target may take its own lock and queue again from there.
class NamedPipeReceiveLoop {
public:
    enum Kind : uint32_t { kRead = 0, kWrite = 1 };

    struct PipeData {
        uint32_t kind = kRead;
        int pipe = -1;
        // Read: an empty buffer to fill; write: the buffer whose unread bytes go out.
        BufferPtr buffer;
        PipeCompletion* target = nullptr;
    };

    class SharedData;

    NamedPipeReceiveLoop();
    // Lets the thread end at its next wake-up; nothing in the launcher does it.
    ~NamedPipeReceiveLoop();
    NamedPipeReceiveLoop(const NamedPipeReceiveLoop&) = delete;
    NamedPipeReceiveLoop& operator=(const NamedPipeReceiveLoop&) = delete;

    // The process-wide loop, started on first use.
    static NamedPipeReceiveLoop& GetInstance();

    void QueueRead(const PipeData& request);
    void QueueWrite(const PipeData& request);

    // Diagnostics for tests.
    bool IsLockedByCurrentThread() const;
    bool IsLoopThread() const;

private:
    void Queue(const PipeData& request, uint32_t kind);
    static void ThreadMain(hv::common::SharedPtr<SharedData> data);

    hv::common::SharedPtr<SharedData> m_data;
};

} // namespace hv::clientbox
