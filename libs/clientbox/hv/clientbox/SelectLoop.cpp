#include "hv/clientbox/SelectLoop.h"

#include "hv/clientbox/posix/WakeEvent.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include "hv/common/Functor.h"
#include "hv/common/Mutex.h"
#include "hv/common/Once.h"
#include "hv/common/Thread.h"

namespace hv::clientbox {

using hv::common::ScopedLock;
using hv::common::SharedPtr;
using hv::common::WeakPtr;

class SelectLoop::ThreadSharedData {
public:
    void Wake()
    {
        changed.store(true, std::memory_order_release);
        wake.Wake();
    }

    hv::common::Mutex lock;
    std::vector<WeakPtr<SocketSelected>> sockets;
    // The watched set must be built again: a socket came or went.
    std::atomic<bool> changed{false};
    WakeEvent wake;
    std::atomic<bool> stop{false};
    std::atomic<std::thread::id> thread{};
};

namespace {

void ThreadMain(const SharedPtr<SelectLoop::ThreadSharedData>& data)
{
    data->thread.store(std::this_thread::get_id());
    std::vector<WeakPtr<SocketSelected>> watched;
    std::vector<pollfd> fds;
    std::vector<SharedPtr<SocketSelected>> released;
    while (!data->stop.load(std::memory_order_acquire)) {
        if (data->changed.exchange(false, std::memory_order_acq_rel) || fds.empty()) {
            watched.clear();
            fds.clear();
            fds.push_back({data->wake.Fd(), POLLIN, 0});
            ScopedLock lock(data->lock);
            size_t i = 0;
            while (i < data->sockets.size()) {
                SharedPtr<SocketSelected> live = data->sockets[i].Lock();
                if (live && !live->ShouldRemove()) {
                    watched.push_back(data->sockets[i]);
                    fds.push_back({live->GetSocketHandle(), POLLIN, 0});
                    released.push_back(std::move(live));
                    ++i;
                } else {
                    // A socket's last reference may go here; it dies after
                    // the lock is left.
                    released.push_back(std::move(live));
                    data->sockets[i] = std::move(data->sockets.back());
                    data->sockets.pop_back();
                }
            }
        }
        released.clear();
        // Holding no socket strongly: one that is dropped while we wait
        // shuts down first, which wakes this poll.
        const int ready = poll(fds.data(), fds.size(), -1);
        if (ready <= 0)
            continue; // EINTR
        if (fds[0].revents != 0)
            data->wake.Drain();
        for (size_t i = 1; i < fds.size(); ++i) {
            const short events = fds[i].revents;
            if (events == 0)
                continue;
            const SharedPtr<SocketSelected> live = watched[i - 1].Lock();
            if (!live) {
                data->changed.store(true, std::memory_order_release);
                continue;
            }
            // A hang-up with data still queued is read to its end first.
            if ((events & POLLIN) != 0)
                live->OnReadable();
            else if ((events & (POLLERR | POLLHUP | POLLNVAL)) != 0)
                live->OnException();
            if (live->ShouldRemove())
                data->changed.store(true, std::memory_order_release);
        }
    }
}

} // namespace

SelectLoop::SelectLoop() : m_data(new ThreadSharedData())
{
    SharedPtr<ThreadSharedData> data = m_data;
    hv::common::Functor* body = hv::common::MakeFunctor([data] { ThreadMain(data); });
    WeakPtr<ThreadSharedData> weak(data);
    hv::common::Functor* stop = hv::common::MakeFunctor([weak] {
        if (const SharedPtr<ThreadSharedData> live = weak.Lock()) {
            live->stop.store(true, std::memory_order_release);
            live->Wake();
        }
    });
    hv::common::Thread::RunFunctor(body, stop);
}

SelectLoop::~SelectLoop()
{
    m_data->stop.store(true, std::memory_order_release);
    m_data->Wake();
}

SelectLoop& SelectLoop::GetInstance() { return hv::common::Singleton<SelectLoop>::GetInstance(); }

void SelectLoop::Add(const SharedPtr<SocketSelected>& socket)
{
    HV_ASSERT(socket);
    {
        ScopedLock lock(m_data->lock);
        m_data->sockets.push_back(WeakPtr<SocketSelected>(socket));
    }
    m_data->Wake();
}

void SelectLoop::Wake() { m_data->Wake(); }

uint32_t SelectLoop::GetSocketCount()
{
    ScopedLock lock(m_data->lock);
    return static_cast<uint32_t>(m_data->sockets.size());
}

bool SelectLoop::IsLoopThread() const { return m_data->thread.load() == std::this_thread::get_id(); }

} // namespace hv::clientbox
