#include "hv/clientbox/posix/NamedPipeReceiveLoop.h"

#include "hv/clientbox/posix/WakeEvent.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

#include "hv/common/Functor.h"
#include "hv/common/Logger.h"
#include "hv/common/Once.h"
#include "hv/common/Thread.h"

namespace hv::clientbox {

using hv::common::ScopedLock;
using hv::common::SharedPtr;

class NamedPipeReceiveLoop::SharedData {
public:
    ~SharedData()
    {
        for (uint32_t i = 0; i < queue.Count(); ++i)
            delete queue.At(i);
    }

    void Wake() { wake.Wake(); }
    void Drain() { wake.Drain(); }

    hv::common::Mutex lock;
    hv::common::HybridArray<PipeData*, 0> queue;
    WakeEvent wake;
    std::atomic<bool> stop{false};
    std::atomic<std::thread::id> thread{};
};

NamedPipeReceiveLoop::NamedPipeReceiveLoop() : m_data(new SharedData())
{
    SharedPtr<SharedData> data = m_data;
    hv::common::Functor* body = hv::common::MakeFunctor([data] { ThreadMain(data); });
    hv::common::WeakPtr<SharedData> weak(data);
    hv::common::Functor* stop = hv::common::MakeFunctor([weak] {
        if (const SharedPtr<SharedData> live = weak.Lock()) {
            live->stop.store(true, std::memory_order_release);
            live->Wake();
        }
    });
    hv::common::Thread::RunFunctor(body, stop);
}

NamedPipeReceiveLoop::~NamedPipeReceiveLoop() { m_data->stop.store(true, std::memory_order_release); }

NamedPipeReceiveLoop& NamedPipeReceiveLoop::GetInstance()
{
    return hv::common::Singleton<NamedPipeReceiveLoop>::GetInstance();
}

void NamedPipeReceiveLoop::QueueRead(const PipeData& request) { Queue(request, kRead); }

void NamedPipeReceiveLoop::QueueWrite(const PipeData& request) { Queue(request, kWrite); }

void NamedPipeReceiveLoop::Queue(const PipeData& request, uint32_t kind)
{
    HV_ASSERT(request.target != nullptr && request.buffer);
    PipeData* copy = new PipeData(request);
    copy->kind = kind;
    ScopedLock lock(m_data->lock);
    m_data->queue.Add(copy);
    // The loop thread looks at the queue before it waits again.
    if (!IsLoopThread())
        m_data->Wake();
}

bool NamedPipeReceiveLoop::IsLockedByCurrentThread() const { return m_data->lock.IsLockedByCurrentThread(); }

bool NamedPipeReceiveLoop::IsLoopThread() const { return m_data->thread.load() == std::this_thread::get_id(); }

namespace {

constexpr std::chrono::microseconds kSpinAfterCompletion{200};

struct Completion {
    NamedPipeReceiveLoop::PipeData* request;
    int error;
    uint32_t bytes;
};

// One attempt at the request's I/O; false when it would block.
bool Attempt(NamedPipeReceiveLoop::PipeData& request, short revents, Completion& out)
{
    out = {&request, 0, 0};
    if ((revents & POLLNVAL) != 0) {
        out.error = EBADF;
        return true;
    }
    ssize_t n;
    if (request.kind == NamedPipeReceiveLoop::kRead) {
        uint8_t* room = nullptr;
        const uint32_t free = request.buffer->GetFreeRoom(&room);
        n = read(request.pipe, room, free);
        if (n == 0) {
            out.error = EPIPE;
            return true;
        }
    } else {
        const uint8_t* unread = nullptr;
        const uint32_t count = request.buffer->GetUnread(&unread);
        n = send(request.pipe, unread, count, MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    if (n >= 0) {
        out.bytes = static_cast<uint32_t>(n);
        return true;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
        return false;
    out.error = errno;
    return true;
}

void Report(const Completion& completion)
{
    NamedPipeReceiveLoop::PipeData* request = completion.request;
    if (request->kind == NamedPipeReceiveLoop::kRead)
        request->target->OnReadCompleted(completion.error, completion.bytes);
    else
        request->target->OnWriteCompleted(completion.error, completion.bytes);
    delete request;
}

} // namespace

void NamedPipeReceiveLoop::ThreadMain(SharedPtr<SharedData> data)
{
    data->thread.store(std::this_thread::get_id());
    std::vector<PipeData*> active;
    std::vector<pollfd> fds;
    std::vector<Completion> done;
    std::chrono::steady_clock::time_point lastCompletion{};
    while (!data->stop.load(std::memory_order_acquire)) {
        {
            ScopedLock lock(data->lock);
            const uint32_t count = data->queue.Count();
            for (uint32_t i = 0; i < count; ++i) {
                PipeData* request = data->queue.At(i);
                HV_ASSERT(request->kind == kRead || request->kind == kWrite);
                if (fcntl(request->pipe, F_GETFD) < 0) {
                    const int error = errno;
                    HV_LOG_ERROR << (request->kind == kRead ? "Pipe read" : "Pipe write")
                                 << " could not start, error = " << error << ".";
                    done.push_back({request, error, 0});
                } else {
                    active.push_back(request);
                }
            }
            data->queue.Clear();
        }
        // A failed start is reported after the lock is left: its target
        // takes its own lock, and a thread queueing for that target holds
        // the target's lock while it waits for ours.
        for (const Completion& completion : done)
            Report(completion);
        done.clear();

        fds.clear();
        fds.push_back({data->wake.Fd(), POLLIN, 0});
        for (const PipeData* request : active)
            fds.push_back({request->pipe, static_cast<short>(request->kind == kRead ? POLLIN : POLLOUT), 0});
        // Right after a completion the peer's next request is usually on its
        // way (it answers the reply to what was just read): polling without
        // sleeping for a moment spares the wake-up of this thread per
        // message, at the cost of that much busy time after each one.
        const bool spinning = std::chrono::steady_clock::now() - lastCompletion < kSpinAfterCompletion;
        const int ready = poll(fds.data(), fds.size(), spinning ? 0 : -1);
        if (ready <= 0) {
            // While spinning, other threads that are ready to run (the
            // signal loop handling what was just read, the peer) go first:
            // on a machine with few free cores they are what we wait for.
            if (spinning)
                std::this_thread::yield();
            continue; // nothing yet, or EINTR
        }
        if (fds[0].revents != 0)
            data->Drain();
        size_t kept = 0;
        for (size_t i = 0; i < active.size(); ++i) {
            Completion completion{};
            if (fds[i + 1].revents != 0 && Attempt(*active[i], fds[i + 1].revents, completion))
                done.push_back(completion);
            else
                active[kept++] = active[i];
        }
        active.resize(kept);
        if (!done.empty())
            lastCompletion = std::chrono::steady_clock::now();
        for (const Completion& completion : done)
            Report(completion);
        done.clear();
    }
    // Stopped (at process exit): what is outstanding will never complete, so
    // its targets hear of it now and drop what they keep for it.
    {
        ScopedLock lock(data->lock);
        for (uint32_t i = 0; i < data->queue.Count(); ++i)
            active.push_back(data->queue.At(i));
        data->queue.Clear();
    }
    for (PipeData* request : active)
        Report({request, ECANCELED, 0});
}

} // namespace hv::clientbox
