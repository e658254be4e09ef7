#include "hv/clientbox/NamedPipeAcceptSocket.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "hv/clientbox/posix/PipePath.h"
#include "hv/common/Functor.h"
#include "hv/common/Logger.h"
#include "hv/common/Thread.h"

namespace hv::clientbox {

using hv::common::ScopedLock;
using hv::common::SharedPtr;

namespace {

bool FillAddress(const std::string& path, sockaddr_un& address)
{
    std::memset(&address, 0, sizeof(address));
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof(address.sun_path))
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// A socket file that nobody listens on any more (left by a process that
// died) may be replaced; a live one may not.
bool IsStaleSocket(const sockaddr_un& address)
{
    struct stat info {};
    if (lstat(address.sun_path, &info) != 0 || !S_ISSOCK(info.st_mode))
        return false;
    const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0)
        return false;
    const bool refused = connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 &&
                         errno == ECONNREFUSED;
    close(probe);
    return refused;
}

} // namespace

BlockingNamedPipeAcceptSocket::BlockingNamedPipeAcceptSocket(const hv::common::String& name)
    : m_path(GetPipePath(name.c_str())), m_wakeFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    HV_ASSERT(m_wakeFd >= 0);
    ScopedLock lock(m_lock);
    m_listener = CreateInstance();
    m_open = m_listener >= 0;
}

BlockingNamedPipeAcceptSocket::~BlockingNamedPipeAcceptSocket()
{
    Close();
    if (m_listener >= 0)
        close(m_listener);
    close(m_wakeFd);
}

int BlockingNamedPipeAcceptSocket::CreateInstance()
{
    sockaddr_un address;
    if (!FillAddress(m_path, address))
        return -1;
    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listener < 0)
        return -1;
    bool bound = bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    if (!bound && errno == EADDRINUSE && IsStaleSocket(address) && unlink(m_path.c_str()) == 0)
        bound = bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    // Nobody can connect before listen, so the mode is in place first.
    if (!bound || chmod(m_path.c_str(), 0600) != 0 || listen(listener, SOMAXCONN) != 0) {
        if (bound)
            unlink(m_path.c_str());
        close(listener);
        return -1;
    }
    return listener;
}

bool BlockingNamedPipeAcceptSocket::IsClosed()
{
    ScopedLock lock(m_lock);
    return !m_open;
}

void BlockingNamedPipeAcceptSocket::Close()
{
    ScopedLock lock(m_lock);
    if (!m_open)
        return;
    m_open = false;
    unlink(m_path.c_str());
    const uint64_t one = 1;
    while (write(m_wakeFd, &one, sizeof(one)) < 0 && errno == EINTR) {
    }
}

bool BlockingNamedPipeAcceptSocket::WaitForWake(int timeoutMs)
{
    pollfd wake{m_wakeFd, POLLIN, 0};
    return poll(&wake, 1, timeoutMs) > 0;
}

bool BlockingNamedPipeAcceptSocket::Accept(SocketPtr& socket)
{
    SharedPtr<NamedPipeSocket> pipe;
    const bool accepted = Accept(pipe);
    socket = pipe;
    return accepted;
}

bool BlockingNamedPipeAcceptSocket::Accept(SharedPtr<NamedPipeSocket>& socket)
{
    int listener = -1;
    {
        ScopedLock lock(m_lock);
        if (!m_open)
            return false;
        listener = m_listener;
    }
    pollfd fds[2] = {{listener, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0 || fds[1].revents != 0 || fds[0].revents == 0)
        return false;
    const int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (client < 0) {
        const int error = errno;
        m_failedAccepts.fetch_add(1, std::memory_order_relaxed);
        // These end with the attempt; anything else (out of descriptors or
        // memory) is still there at once, and the pending client keeps the
        // listener readable: retrying without a pause would spin.
        if (error != EINTR && error != ECONNABORTED && error != EAGAIN && error != EWOULDBLOCK &&
            error != EPROTO) {
            HV_LOG_ERROR << "Accept on pipe " << m_path << " failed, error = " << error << ".";
            WaitForWake(kRetryPauseMs);
        }
        return false;
    }
    ucred peer{};
    socklen_t size = sizeof(peer);
    if (getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != geteuid()) {
        HV_LOG_ERROR << "Refused a client of user " << static_cast<unsigned>(peer.uid) << " (process "
                     << static_cast<int>(peer.pid) << ") on pipe " << m_path;
        close(client);
        m_failedAccepts.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    ScopedLock lock(m_lock);
    if (!m_open) {
        close(client);
        return false;
    }
    socket = NamedPipeSocket::Create();
    socket->Attach(client);
    m_accepted.fetch_add(1, std::memory_order_relaxed);
    return true;
}

// What the accept thread holds: the listener, and the server weakly.
class NamedPipeAcceptSocket::SharedData {
public:
    SharedData(const SharedPtr<BlockingNamedPipeAcceptSocket>& listener,
               const hv::common::WeakPtr<NamedPipeAcceptSocket>& server)
        : listener(listener), server(server)
    {
    }

    SharedPtr<BlockingNamedPipeAcceptSocket> listener;
    hv::common::WeakPtr<NamedPipeAcceptSocket> server;
};

NamedPipeAcceptSocket::NamedPipeAcceptSocket(const hv::common::String& name)
    : m_listener(new BlockingNamedPipeAcceptSocket(name))
{
}

SharedPtr<NamedPipeAcceptSocket> NamedPipeAcceptSocket::Create(const hv::common::String& name)
{
    SharedPtr<NamedPipeAcceptSocket> server(new NamedPipeAcceptSocket(name));
    if (server->m_listener->IsClosed())
        return server;
    SharedPtr<SharedData> data(new SharedData(server->m_listener, server->GetWeakPtr()));
    hv::common::WeakPtr<BlockingNamedPipeAcceptSocket> weak(server->m_listener);
    hv::common::Functor* stop = hv::common::MakeFunctor([weak] {
        if (const SharedPtr<BlockingNamedPipeAcceptSocket> listener = weak.Lock())
            listener->Close();
    });
    hv::common::Thread::RunFunctor(new hv::common::FunctorFunction1<SharedPtr<SharedData>>(&AcceptLoop, data), stop);
    return server;
}

NamedPipeAcceptSocket::~NamedPipeAcceptSocket() { m_listener->Close(); }

bool NamedPipeAcceptSocket::IsClosed() { return m_listener->IsClosed(); }

void NamedPipeAcceptSocket::AcceptLoop(SharedPtr<SharedData> data)
{
    while (!data->listener->IsClosed()) {
        SocketPtr socket;
        if (!data->listener->Accept(socket))
            continue;
        // Emitted from here, while the server surely lives, rather than
        // through a delivery to the server that is skipped if it dies
        // meanwhile: such a skip would drop the socket still connected.
        if (const SharedPtr<NamedPipeAcceptSocket> server = data->server.Lock())
            server->Accepted.Emit(socket);
        else
            socket->Close();
    }
}

} // namespace hv::clientbox
