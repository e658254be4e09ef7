// The client against a peer that answers as the test scripts it: late,
// foreign, empty and oversize answers.

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "hv/clientbox/posix/PipePath.h"
#include "hv/kestoclient/KestoClient.h"
#include "kestodll.pb.h"
#include "tarvodll.pb.h"

namespace {

using namespace hv::kestoclient;
namespace kesto = hv::protocol::kestodll;
namespace tarvo = hv::protocol::tarvodll;

// Runs a real KestoClient against an in-process peer on Unix sockets, so that each test decides
// the raw bytes the client gets back. The peer's thread admits the client on both pipes with OK
// answers, then passes each kesto request to the test's script and sends whatever the script
// returns: whole frames, several in one string, a bare header or nothing. The test's thread
// meanwhile pumps the client through Update until a listener has counted a call. The peer must be
// built before Connect, because its constructor opens the listening sockets.
std::string Frame(const std::string& body)
{
    const uint32_t n = static_cast<uint32_t>(body.size());
    // The length goes out high byte first, as ReadFrame expects it: a 300-byte body gets the
    // header 00 00 01 2C.
    std::string f{static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                  static_cast<char>(n)};
    return f + body;
}

int Listen(const std::string& name)
{
    // bind fails if a socket file already stands at this path, so any leftover is removed first;
    // that there is usually none does not matter.
    const std::string path = hv::clientbox::GetPipePath(name);
    ::unlink(path.c_str());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    // The struct starts zeroed and the copy leaves the last byte alone, so the path stays
    // terminated.
    std::strncpy(a.sun_path, path.c_str(), sizeof(a.sun_path) - 1);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || ::listen(fd, 4) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads exactly one frame and leaves the bytes of the next in the socket. Returns false on a
// timeout, an error or a closed connection.
bool ReadFrame(int fd, std::string& body)
{
    auto readAll = [fd](char* p, size_t n) {
        while (n > 0) {
            pollfd q{fd, POLLIN, 0};
            // The five seconds start again for each piece received; they do not limit the whole
            // frame.
            if (::poll(&q, 1, 5000) <= 0)
                return false;
            // A stream socket may hand over fewer bytes than asked, so the loop goes on until n is
            // used up.
            const ssize_t got = ::recv(fd, p, n, 0);
            if (got <= 0)
                return false;
            p += got;
            n -= static_cast<size_t>(got);
        }
        return true;
    };
    uint8_t h[4];
    if (!readAll(reinterpret_cast<char*>(h), 4))
        return false;
    // Each byte is widened before its shift, because a plain int would overflow for a first byte
    // of 0x80 or more.
    const uint32_t n = (uint32_t(h[0]) << 24) | (uint32_t(h[1]) << 16) | (uint32_t(h[2]) << 8) | h[3];
    // A length of 0 is a valid frame: readAll then returns true at once and body is empty.
    body.assign(n, '\0');
    return readAll(body.data(), n);
}

// Accepts one game on both pipes, admits it, then hands each service-pipe
// request to the script, which answers with raw bytes.
class ScriptedPeer {
public:
    using Script = std::function<std::string(const kesto::Request&, int index)>;

    explicit ScriptedPeer(Script script) : m_script(std::move(script))
    {
        // The process id and the test's name keep parallel runs and neighbouring tests off each
        // other's sockets.
        const std::string suffix = std::to_string(getpid()) + "_" +
                                   ::testing::UnitTest::GetInstance()->current_test_info()->name();
        kestoName = "kc_peer_kesto_" + suffix;
        tarvoName = "kc_peer_tarvo_" + suffix;
        m_kestoListen = Listen(kestoName);
        m_tarvoListen = Listen(tarvoName);
        // Started last, when both sockets already listen; a client that connects before the thread
        // reaches accept waits in the backlog.
        m_thread = std::thread([this] { Run(); });
    }
    ~ScriptedPeer()
    {
        m_stop = true;
        // The thread must have ended before the descriptors are closed, since Run still polls and
        // reads them.
        m_thread.join();
        for (int fd : {m_kestoListen, m_tarvoListen, m_kesto, m_tarvo})
            if (fd >= 0)
                ::close(fd);
        ::unlink(hv::clientbox::GetPipePath(kestoName).c_str());
        ::unlink(hv::clientbox::GetPipePath(tarvoName).c_str());
    }

    std::string kestoName, tarvoName;

private:
    void Run()
    {
        m_kesto = ::accept(m_kestoListen, nullptr, nullptr);
        std::string body;
        kesto::Request start;
        if (!ReadFrame(m_kesto, body) || !start.ParseFromString(body))
            return;
        kesto::Response started;
        // The id is echoed because the client matches answers to requests by it.
        started.set_request_id(start.request_id());
        started.set_status(kesto::STATUS_OK);
        Send(m_kesto, Frame(started.SerializeAsString()));
        // The tarvo pipe is taken only after the start request on the kesto pipe has been
        // answered.
        m_tarvo = ::accept(m_tarvoListen, nullptr, nullptr);
        tarvo::Request hello;
        if (!ReadFrame(m_tarvo, body) || !hello.ParseFromString(body))
            return;
        tarvo::Response welcomed;
        welcomed.set_request_id(hello.request_id());
        welcomed.set_status(tarvo::STATUS_OK);
        Send(m_tarvo, Frame(welcomed.SerializeAsString()));
        for (int index = 0; !m_stop; ++index) {
            pollfd q{m_kesto, POLLIN, 0};
            // The short wait lets an idle peer notice m_stop within about 20 ms.
            if (::poll(&q, 1, 20) <= 0)
                continue;
            kesto::Request request;
            if (!ReadFrame(m_kesto, body) || !request.ParseFromString(body))
                return;
            // The script runs on the peer's thread, not on the test's.
            Send(m_kesto, m_script(request, index));
        }
    }
    static void Send(int fd, const std::string& bytes)
    {
        // An empty string means silence: the request stays unanswered. MSG_NOSIGNAL turns a send
        // to a closed client into an error, where SIGPIPE would end the test process.
        if (!bytes.empty())
            ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }

    Script m_script;
    int m_kestoListen = -1, m_tarvoListen = -1, m_kesto = -1, m_tarvo = -1;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// One listener for opening and for reading. Both callbacks raise calls, so a second delivery shows
// up, and bytes starts at 99 so that a reported 0 differs from no report.
struct Opened final : IGetSavegameReaderListener, ISavegameReadListener {
    void OnGetSavegameReader(uint32_t, int32_t e, SavegameReader* r) override
    {
        calls++;
        error = e;
        reader = r;
    }
    void OnSavegameRead(uint32_t id, uint32_t n) override
    {
        calls++;
        lastId = id;
        bytes = n;
    }
    int calls = 0;
    int32_t error = -1;
    uint32_t bytes = 99;
    uint32_t lastId = 0;
    SavegameReader* reader = nullptr;
};

// A null data leaves the read body out, while a pointer to an empty string sends a read body with
// no bytes in it.
std::string Answer(uint32_t id, kesto::Status status, const std::string* data = nullptr)
{
    kesto::Response r;
    r.set_request_id(id);
    r.set_status(status);
    if (data != nullptr)
        r.mutable_read()->set_data(*data);
    return Frame(r.SerializeAsString());
}

// Pumps until done holds or ten seconds have passed. The final call to done decides the result, so
// a deadline that passes during the last Update does not hide a success.
template <class Done>
bool PumpUntil(KestoClient& client, Done done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < deadline)
        client.Update(1);
    return done();
}

TEST(ScriptedPeerTest, AnswersReachOnlyTheirOwnRequest)
{
    // The first open is answered only with the second's answer; a foreign id
    // comes first of all.
    uint32_t firstWireId = 0;
    // firstWireId is taken from the request itself, so the test does not assume that the caller's
    // id is the one on the wire.
    ScriptedPeer peer([&](const kesto::Request& request, int index) -> std::string {
        if (index == 0) {
            firstWireId = request.request_id();
            return std::string();
        }
        // Three frames leave in one send. With wire ids 2 and 3 they carry 1003, 2 and 3. Only the
        // last says NOT_FOUND, so taking either stray answer would show as a different error.
        return Answer(request.request_id() + 1000, kesto::STATUS_OK) + Answer(firstWireId, kesto::STATUS_OK) +
               Answer(request.request_id(), kesto::STATUS_NOT_FOUND);
    });
    KestoClient client;
    ASSERT_TRUE(client.Connect(peer.kestoName, peer.tarvoName, "00112233445566778899aabbccddeeff", 30, 5000));

    Opened late, current;
    const uint32_t lateId = client.GetRequestUniqueId();
    client.GetSavegameReader(lateId, &late, 30, 1);
    // The caller gave up on it (its wait timed out).
    client.Forget(lateId);
    EXPECT_FALSE(client.IsPending(lateId));
    client.GetSavegameReader(client.GetRequestUniqueId(), &current, 30, 2);
    ASSERT_TRUE(PumpUntil(client, [&] { return current.calls != 0; }));
    EXPECT_EQ(current.error, kNotFound);
    EXPECT_EQ(current.calls, 1);
    EXPECT_EQ(late.calls, 0) << "a late answer reached a listener that no longer waits";
    EXPECT_TRUE(client.IsUsable());
}

TEST(ScriptedPeerTest, ReadStepsAreBoundedAndTakeNoMoreThanAsked)
{
    ScriptedPeer peer([&](const kesto::Request& request, int) -> std::string {
        if (request.has_start_read())
            return Answer(request.request_id(), kesto::STATUS_OK);
        if (request.has_read()) {
            EXPECT_LE(request.read().size(), KestoClient::kStepBytes);
            // Offset 0: nothing; offset 1: more than asked; else what was asked.
            std::string data;
            // For a request of 10 bytes at offset 1 the answer holds 11.
            if (request.read().offset() == 1)
                data.assign(request.read().size() + 1, 'x');
            else if (request.read().offset() > 1)
                data.assign(request.read().size(), 'y');
            return Answer(request.request_id(), kesto::STATUS_OK, &data);
        }
        return std::string();
    });
    KestoClient client;
    ASSERT_TRUE(client.Connect(peer.kestoName, peer.tarvoName, "00112233445566778899aabbccddeeff", 30, 5000));
    Opened open;
    client.GetSavegameReader(client.GetRequestUniqueId(), &open, 30, 4);
    ASSERT_TRUE(PumpUntil(client, [&] { return open.calls != 0; }));
    ASSERT_EQ(open.error, kOk);
    ASSERT_NE(open.reader, nullptr);

    // Two steps long, so the last case just fits: offset 2 plus 2 * kStepBytes - 2 ends at the
    // buffer's end.
    std::vector<char> buffer(KestoClient::kStepBytes * 2, 'z');
    struct Case {
        uint32_t offset;
        uint32_t count;
        uint32_t bytes;
    } cases[] = {
        {0, 10, 0},                                   // an empty step
        {1, 10, 0},                                   // an overlong answer is not taken
        {2, 10, 10},                                  // what was asked
        {2, KestoClient::kStepBytes * 2 - 2, KestoClient::kStepBytes}, // one step's cap
    };
    for (const Case& c : cases) {
        Opened step;
        // Each case writes at its own offset, so the reads at offset 2 cannot cover up what the
        // one at offset 1 did to buffer[1].
        open.reader->Read(client.GetRequestUniqueId(), &step, c.offset, buffer.data() + c.offset, c.count);
        ASSERT_TRUE(PumpUntil(client, [&] { return step.calls != 0; })) << c.offset;
        EXPECT_EQ(step.bytes, c.bytes) << c.offset << " " << c.count;
    }
    EXPECT_EQ(buffer[1], 'z') << "the overlong answer was copied";
    EXPECT_EQ(buffer[2], 'y');
    open.reader->Close();
}

TEST(ScriptedPeerTest, AnOversizeHeaderClosesThePipeAndFailsWhatWaits)
{
    ScriptedPeer peer([&](const kesto::Request&, int) -> std::string {
        // The header announces 2147483647 bytes and no body follows, so the client has to refuse
        // on the header alone.
        return std::string("\x7f\xff\xff\xff", 4);
    });
    KestoClient client;
    ASSERT_TRUE(client.Connect(peer.kestoName, peer.tarvoName, "00112233445566778899aabbccddeeff", 30, 5000));
    Opened open;
    client.GetSavegameReader(client.GetRequestUniqueId(), &open, 30, 4);
    ASSERT_TRUE(PumpUntil(client, [&] { return open.calls != 0; }));
    EXPECT_EQ(open.error, kDisconnected);
    EXPECT_FALSE(client.IsUsable());
    // Requests after the close end at the next pump, without a peer.
    Opened after;
    client.GetSavegameReader(client.GetRequestUniqueId(), &after, 30, 4);
    // A single pump instead of PumpUntil, because the failure must come without any waiting.
    client.Update();
    EXPECT_EQ(after.error, kDisconnected);
}

} // namespace
