#pragma once

// Pieces of the TCP tests: a collector that takes what a socket receives on
// the signal-loop thread, and a connected pair of our socket and a plain
// loopback descriptor.

#include <functional>
#include <mutex>
#include <string>
#include <unistd.h>

#include "hv/clientbox/TCPSocketSelected.h"
#include "pipe_test_kit.h"
#include "testing/net/LoopbackServer.h"

namespace hv::clientbox::testing {

inline BufferPtr ChainOf(const std::string& text)
{
    return text.empty() ? nullptr : MakeChain(Bytes(text.begin(), text.end()));
}

inline std::string TextOf(const BufferPtr& chain)
{
    const Bytes bytes = Drain(chain);
    return std::string(bytes.begin(), bytes.end());
}

// Takes every byte the socket receives, as a reader above it would.
class Collector : public hv::common::IntrusivePtrBase<Collector> {
public:
    // Without keepText only the count is kept, for floods.
    static hv::common::SharedPtr<Collector> Watch(const SocketPtr& socket, bool keepText = true)
    {
        hv::common::SharedPtr<Collector> collector(new Collector());
        collector->m_socket = socket;
        collector->m_keepText = keepText;
        socket->OnData.Subscribe(collector, &Collector::Data);
        socket->OnClosed.Subscribe(collector, &Collector::Closed);
        return collector;
    }

    void Data()
    {
        size_t size = 0;
        for (BufferPtr chain = m_socket->Receive(); chain; chain = chain->GetNext()) {
            const uint8_t* unread = nullptr;
            const uint32_t count = chain->GetUnread(&unread);
            size += count;
            if (m_keepText) {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_text.append(reinterpret_cast<const char*>(unread), count);
            }
        }
        std::function<void()> hook;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_size += size;
            hook = m_onData;
        }
        if (hook && size != 0)
            hook();
    }
    // Runs on the signal-loop thread after each delivery that brought bytes.
    void SetOnData(std::function<void()> hook)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_onData = std::move(hook);
    }
    void Closed() { closed.fetch_add(1); }

    std::string Text()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_text;
    }
    size_t Size()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_size;
    }
    bool WaitForSize(size_t size, uint32_t timeoutMs = kWaitMs)
    {
        return WaitUntil([&] { return Size() >= size; }, timeoutMs);
    }

    std::atomic<int> closed{0};

private:
    SocketPtr m_socket;
    std::mutex m_mutex;
    std::string m_text;
    size_t m_size = 0;
    bool m_keepText = true;
    std::function<void()> m_onData;
};

// Our socket connected to a loopback listener, and the accepted end.
struct TcpPair {
    TcpPair(const TlsOptions& options = TlsOptions())
    {
        socket = TCPSocketSelected::Create();
        socket->Connect(IpAddress(127, 0, 0, 1), listener.Port(), options);
        peer = listener.Accept();
    }
    ~TcpPair()
    {
        if (peer >= 0)
            close(peer);
        if (socket)
            socket->Close();
    }
    TcpPair(const TcpPair&) = delete;
    TcpPair& operator=(const TcpPair&) = delete;

    qeltest::LoopbackListener listener;
    hv::common::SharedPtr<TCPSocketSelected> socket;
    int peer = -1;
};

} // namespace hv::clientbox::testing
