#include "hv/clientbox/NamedPipeAcceptSocket.h"
#include "hv/clientbox/PBConnection.h"
#include "hv/clientbox/posix/PipePath.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

#include "pipe_test_kit.h"
#include "test_messages.pb.h"
#include "testing/CpuTime.h"

namespace hv::clientbox {
namespace {

using namespace testing;
using test::Node;
using test::Reply;
using test::Request;

// Protobuf wire bytes, written out by hand: a tag is (field << 3 | type).
Bytes Varint(uint64_t value)
{
    Bytes bytes;
    do {
        uint8_t byte = value & 0x7F;
        value >>= 7;
        if (value != 0)
            byte |= 0x80;
        bytes.push_back(byte);
    } while (value != 0);
    return bytes;
}

Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

Bytes LengthDelimited(uint8_t tag, const Bytes& body) { return Cat({{tag}, Varint(body.size()), body}); }

// A frame: the body's length, 4 bytes big-endian, then the body.
Bytes Frame(const Bytes& body)
{
    const uint32_t n = static_cast<uint32_t>(body.size());
    return Cat({{static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 8),
                 static_cast<uint8_t>(n)},
                body});
}

// Request{id, text}: field 1 varint (tag 08), field 2 bytes (tag 12).
Bytes RequestBody(uint32_t id, const std::string& text = "")
{
    Bytes body = Cat({{0x08}, Varint(id)});
    if (!text.empty())
        body = Cat({body, LengthDelimited(0x12, Bytes(text.begin(), text.end()))});
    return body;
}

// Request{id 1, tree: `depth` Nodes, each the child (field 1, tag 0A) of the one above}.
Bytes NestedRequestBody(int depth)
{
    Bytes node;
    for (int i = 1; i < depth; ++i)
        node = LengthDelimited(0x0A, node);
    return Cat({RequestBody(1), LengthDelimited(0x2A, node)});
}

class ConnectionProbe : public hv::common::IntrusivePtrBase<ConnectionProbe> {
public:
    static hv::common::SharedPtr<ConnectionProbe> Watch(PBConnection& connection)
    {
        hv::common::SharedPtr<ConnectionProbe> probe(new ConnectionProbe());
        connection.OnMessage.Subscribe(probe, &ConnectionProbe::Message);
        connection.OnClosed.Subscribe(probe, &ConnectionProbe::Closed);
        return probe;
    }
    void Message() { messages.fetch_add(1); }
    void Closed() { closed.fetch_add(1); }
    void Accepted(SocketPtr socket)
    {
        std::lock_guard<std::mutex> lock(mutex);
        sockets.push_back(socket);
    }

    std::atomic<int> messages{0};
    std::atomic<int> closed{0};
    std::mutex mutex;
    std::vector<SocketPtr> sockets;
};

// The pipe server with a client written with plain sockets; the client's
// socket on the server side is wrapped in a connection.
class PBConnectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string name = UniquePipeName("pb");
        server = NamedPipeAcceptSocket::Create(name.c_str());
        ASSERT_FALSE(server->IsClosed());
        acceptor = hv::common::SharedPtr<ConnectionProbe>(new ConnectionProbe());
        server->Accepted.Subscribe(acceptor, &ConnectionProbe::Accepted);
        client = ConnectTo(GetPipePath(name));
        ASSERT_GE(client, 0);
        ASSERT_TRUE(WaitUntil([&] {
            std::lock_guard<std::mutex> lock(acceptor->mutex);
            return !acceptor->sockets.empty();
        }));
        socket = acceptor->sockets.front();
    }

    void Connect()
    {
        connection = PBConnection::Create(socket);
        probe = ConnectionProbe::Watch(*connection);
    }

    void TearDown() override
    {
        if (connection)
            connection->Close();
        socket->Close();
        if (client >= 0)
            close(client);
        server = nullptr;
    }

    bool ReceiveWithin(Request& request)
    {
        bool timedOut = false;
        return connection->WaitForMessage(request, kWaitMs, timedOut);
    }

    hv::common::SharedPtr<NamedPipeAcceptSocket> server;
    hv::common::SharedPtr<ConnectionProbe> acceptor;
    SocketPtr socket;
    int client = -1;
    hv::common::SharedPtr<PBConnection> connection;
    hv::common::SharedPtr<ConnectionProbe> probe;
};

TEST_F(PBConnectionTest, RequestAndReplyCrossThePipe)
{
    Connect();
    ASSERT_TRUE(WriteAll(client, Frame(RequestBody(1, "hi"))));
    Request request;
    ASSERT_TRUE(ReceiveWithin(request));
    EXPECT_EQ(request.id(), 1u);
    EXPECT_EQ(request.text(), "hi");

    Reply reply;
    reply.set_id(7);
    reply.set_text("ok");
    EXPECT_TRUE(connection->Send(reply));
    EXPECT_EQ(ReadExactly(client, 10), (Bytes{0x00, 0x00, 0x00, 0x06, 0x08, 0x07, 0x12, 0x02, 0x6F, 0x6B}));
}

TEST_F(PBConnectionTest, BytesThatCameBeforeTheConnectionAreTaken)
{
    auto early = SocketProbe::Watch(socket);
    ASSERT_TRUE(WriteAll(client, Frame(RequestBody(5))));
    ASSERT_TRUE(WaitUntil([&] { return early->data.load() > 0; }));
    Connect();
    Request request;
    bool timedOut = false;
    EXPECT_TRUE(connection->WaitForMessage(request, 0, timedOut));
    EXPECT_EQ(request.id(), 5u);
}

TEST_F(PBConnectionTest, FrameInPiecesIsSignalledOnlyWhenWhole)
{
    Connect();
    const Bytes frame = Frame(RequestBody(3, std::string(6000, 'z')));
    const size_t cuts[] = {2, 4, 100, 4096, frame.size() - 1};
    size_t done = 0;
    for (const size_t cut : cuts) {
        ASSERT_TRUE(WriteAll(client, Bytes(frame.begin() + done, frame.begin() + cut)));
        done = cut;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(FlushSignalLoop());
        EXPECT_EQ(probe->messages.load(), 0) << "after " << cut << " bytes";
        Request early;
        EXPECT_FALSE(connection->Receive(early));
    }
    ASSERT_TRUE(WriteAll(client, Bytes(frame.begin() + done, frame.end())));
    ASSERT_TRUE(WaitUntil([&] { return probe->messages.load() == 1; }));
    Request request;
    EXPECT_TRUE(connection->Receive(request));
    EXPECT_EQ(request.text().size(), 6000u);
}

TEST_F(PBConnectionTest, TwoFramesInOneWriteAreBothReceived)
{
    Connect();
    ASSERT_TRUE(WriteAll(client, Cat({Frame(RequestBody(1)), Frame(RequestBody(2))})));
    ASSERT_TRUE(WaitUntil([&] { return probe->messages.load() >= 1; }));
    Request request;
    std::vector<uint32_t> ids;
    while (connection->Receive(request))
        ids.push_back(request.id());
    EXPECT_EQ(ids, (std::vector<uint32_t>{1, 2}));
    ASSERT_TRUE(FlushSignalLoop());
    EXPECT_EQ(probe->messages.load(), 2);
}

// The frame handler hears of whole frames on the thread that read them, in
// arrival order and one call at a time, while the signal loop is held up.
TEST_F(PBConnectionTest, FrameHandlerTakesFramesInOrderWhileTheSignalLoopIsBusy)
{
    Connect();
    struct Seen {
        std::mutex mutex;
        std::vector<uint32_t> ids;
        std::atomic<int> inside{0};
        std::atomic<bool> overlapped{false};
    };
    const auto seen = std::make_shared<Seen>();
    PBConnection* const raw = connection.Get();
    connection->SetFrameHandler([seen, raw] {
        if (seen->inside.fetch_add(1) != 0)
            seen->overlapped = true;
        Request request;
        while (raw->Receive(request)) {
            std::lock_guard<std::mutex> lock(seen->mutex);
            seen->ids.push_back(request.id());
        }
        seen->inside.fetch_sub(1);
    });
    const auto ids = [&] {
        std::lock_guard<std::mutex> lock(seen->mutex);
        return seen->ids;
    };
    {
        SignalLoopHold hold;
        const Bytes second = Frame(RequestBody(2, std::string(6000, 'y')));
        ASSERT_TRUE(WriteAll(client, Frame(RequestBody(1))));
        ASSERT_TRUE(WriteAll(client, Bytes(second.begin(), second.begin() + 3000)));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(WriteAll(client, Cat({Bytes(second.begin() + 3000, second.end()), Frame(RequestBody(3))})));
        EXPECT_TRUE(WaitUntil([&] { return ids().size() == 3; }));
        EXPECT_EQ(ids(), (std::vector<uint32_t>{1, 2, 3}));
    }
    EXPECT_FALSE(seen->overlapped.load());
    connection->SetFrameHandler(nullptr);
}

// A body that does not parse costs exactly its own frame: the frame after
// it is read from its first byte.
TEST_F(PBConnectionTest, RefusedBodySkipsExactlyItsFrame)
{
    const struct {
        const char* name;
        Bytes body;
    } refused[] = {
        {"not protobuf", {0xFF, 0xFF, 0xFF, 0xFF}},
        // Refused within its first buffer: the rest is never looked at.
        {"not protobuf, over several buffers", Cat({Bytes(11, 0xFF), Bytes(9000, 0x00)})},
        {"required id missing", LengthDelimited(0x12, {'h', 'i'})},
        {"field longer than the frame", Cat({RequestBody(1), {0x12, 0x05, 'h', 'i'}})},
        {"ends on an end-group tag", Cat({RequestBody(1), {0x0C}})},
        {"nested one deeper than the bound", NestedRequestBody(PBFrameReader::kMaxDepth + 1)},
    };
    Connect();
    int round = 0;
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        const uint32_t sentinel = 100 + round;
        ASSERT_TRUE(WriteAll(client, Cat({Frame(c.body), Frame(RequestBody(sentinel))})));
        // Each earlier round announced its two frames.
        ASSERT_TRUE(WaitUntil([&] { return probe->messages.load() >= 2 * round + 1; }));
        Request request;
        EXPECT_FALSE(connection->Receive(request));
        ASSERT_TRUE(ReceiveWithin(request));
        EXPECT_EQ(request.id(), sentinel);
        ASSERT_TRUE(FlushSignalLoop());
        ++round;
    }
    EXPECT_FALSE(connection->IsClosed());
}

TEST_F(PBConnectionTest, NestingWithinTheBoundParses)
{
    Connect();
    ASSERT_TRUE(WriteAll(client, Frame(NestedRequestBody(PBFrameReader::kMaxDepth))));
    Request request;
    ASSERT_TRUE(ReceiveWithin(request));
    int depth = 0;
    for (const Node* node = request.has_tree() ? &request.tree() : nullptr; node != nullptr;
         node = node->has_child() ? &node->child() : nullptr)
        ++depth;
    EXPECT_EQ(depth, PBFrameReader::kMaxDepth);
}

// Lengths from the peer are not trusted: 0 and anything above the frame
// bound close at once, without waiting for (or buffering) such a body.
TEST_F(PBConnectionTest, UntrustworthyHeaderClosesTheConnection)
{
    const Bytes headers[] = {{0x00, 0x00, 0x00, 0x00}, {0x04, 0x00, 0x00, 0x01}, {0xFF, 0xFF, 0xFF, 0xFF}};
    for (const Bytes& header : headers) {
        SCOPED_TRACE(int(header[0]));
        TearDown();
        SetUp();
        Connect();
        ASSERT_TRUE(WriteAll(client, Cat({header, RequestBody(1)})));
        EXPECT_TRUE(SeesEndOfStream(client));
        ASSERT_TRUE(WaitUntil([&] { return probe->closed.load() == 1; }));
        EXPECT_TRUE(connection->IsClosed());
        Request request;
        bool timedOut = true;
        EXPECT_FALSE(connection->WaitForMessage(request, 100, timedOut));
        EXPECT_FALSE(timedOut);
    }
}

TEST_F(PBConnectionTest, PeerClosingMidFrameEndsTheWait)
{
    Connect();
    const Bytes frame = Frame(RequestBody(9, std::string(100, 'q')));
    ASSERT_TRUE(WriteAll(client, Bytes(frame.begin(), frame.begin() + 20)));
    std::thread closer([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        close(client);
        client = -1;
    });
    Request request;
    bool timedOut = true;
    EXPECT_FALSE(connection->WaitForMessage(request, kWaitMs, timedOut));
    closer.join();
    EXPECT_FALSE(timedOut);
    EXPECT_TRUE(connection->IsClosed());
    ASSERT_TRUE(WaitUntil([&] { return probe->closed.load() == 1; }));
}

TEST_F(PBConnectionTest, WaitWithoutAFrameTimesOut)
{
    Connect();
    Request request;
    bool timedOut = false;
    EXPECT_FALSE(connection->WaitForMessage(request, 30, timedOut));
    EXPECT_TRUE(timedOut);
}

TEST_F(PBConnectionTest, LargeAndEmptyMessagesAreFramedExactly)
{
    Connect();
    Reply reply;
    reply.set_id(1);
    reply.set_blob(std::string(10000, '\x5A'));
    ASSERT_TRUE(connection->Send(reply));
    // id (08 01), blob (1A, length 10000 as varint 90 4E, bytes).
    const Bytes body = Cat({{0x08, 0x01}, LengthDelimited(0x1A, Bytes(10000, 0x5A))});
    EXPECT_EQ(ReadExactly(client, body.size() + 4), Frame(body));

    EXPECT_TRUE(connection->Send(Node()));
    EXPECT_EQ(ReadExactly(client, 4), (Bytes{0, 0, 0, 0}));

    Reply incomplete; // id is required
    EXPECT_FALSE(connection->Send(incomplete));
    EXPECT_TRUE(ReadExactly(client, 1, 30).empty());
}

// A long message is taken as it comes, not counted over again at every
// arrival: 48 MiB arrive within a generous bound, and a second client's
// round trips meanwhile are not held up behind it.
TEST_F(PBConnectionTest, LongMessageHoldsUpNeitherItselfNorOtherConnections)
{
    Connect();
    const std::string name = UniquePipeName("pbother");
    auto otherServer = NamedPipeAcceptSocket::Create(name.c_str());
    hv::common::SharedPtr<ConnectionProbe> otherAcceptor(new ConnectionProbe());
    otherServer->Accepted.Subscribe(otherAcceptor, &ConnectionProbe::Accepted);
    const int otherClient = ConnectTo(GetPipePath(name));
    ASSERT_GE(otherClient, 0);
    ASSERT_TRUE(WaitUntil([&] {
        std::lock_guard<std::mutex> lock(otherAcceptor->mutex);
        return !otherAcceptor->sockets.empty();
    }));
    auto other = PBConnection::Create(otherAcceptor->sockets.front());

    const size_t kBlob = 48u * 1024 * 1024;
    const Bytes frame = Frame(Cat({RequestBody(7), LengthDelimited(0x1A, Bytes(kBlob, 0x33))}));
    std::atomic<bool> written{false};
    const auto start = std::chrono::steady_clock::now();
    std::thread writer([&] {
        EXPECT_TRUE(WriteAll(client, frame));
        written.store(true);
    });

    // Each round trip of the other client while the long frame streams in.
    std::chrono::milliseconds slowest{0};
    for (uint32_t id = 1; id <= 5 || !written.load(); ++id) {
        const auto sent = std::chrono::steady_clock::now();
        ASSERT_TRUE(WriteAll(otherClient, Frame(RequestBody(id))));
        Request request;
        bool timedOut = false;
        ASSERT_TRUE(other->WaitForMessage(request, 20000, timedOut));
        ASSERT_EQ(request.id(), id);
        slowest = std::max(slowest, std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now() - sent));
    }
    Request large;
    bool timedOut = false;
    const bool received = connection->WaitForMessage(large, 60000, timedOut);
    const auto took = std::chrono::steady_clock::now() - start;
    writer.join();
    ASSERT_TRUE(received);
    EXPECT_EQ(large.id(), 7u);
    EXPECT_EQ(large.blob().size(), kBlob);
    EXPECT_LT(took, std::chrono::seconds(15));
    EXPECT_LT(slowest, std::chrono::milliseconds(1500));
    other->Close();
    close(otherClient);
}

// A frame that trickles in a byte per arrival makes a chain of as many
// buffers; taking it must stay linear in them, both the waiting (a header
// check per arrival) and the parse.
TEST(PBFrameReaderTest, FrameOfManySmallArrivalsIsReadInLinearTime)
{
    const uint32_t kBytes = 40000;
    const Bytes frame = Frame(Cat({RequestBody(3), LengthDelimited(0x1A, Bytes(kBytes, 0x44))}));
    PBFrameReader reader;
    const auto start = qeltest::ThreadCpuTime();
    PBFrameReader::Status status = PBFrameReader::kNeedMore;
    for (size_t i = 0; i < frame.size(); ++i) {
        ASSERT_EQ(status, PBFrameReader::kNeedMore) << "at byte " << i;
        reader.GetStream().Append(MakeChain({frame[i]}));
        status = reader.Poll();
    }
    ASSERT_EQ(status, PBFrameReader::kFrameReady);
    Request request;
    ASSERT_TRUE(reader.Parse(request));
    const auto took = qeltest::ThreadCpuTime() - start;
    EXPECT_EQ(request.id(), 3u);
    EXPECT_EQ(request.blob(), std::string(kBytes, 0x44));
    EXPECT_EQ(reader.GetStream().GetSize(), 0u);
    EXPECT_LT(took, std::chrono::seconds(10));
}

// A body from the gathering length on, its bytes not all alike, so that a
// piece put at the wrong place shows.
Bytes LongBlob(size_t extra)
{
    Bytes blob(PBFrameReader::kGatheredBodyLength + extra);
    for (size_t i = 0; i < blob.size(); ++i)
        blob[i] = static_cast<uint8_t>(i * 7 % 251);
    return blob;
}

// A long frame's body is gathered into its block from the stream, from the
// block's own room, or both, in pieces of any size; the frame after it,
// in the same arrival, starts at its own first byte.
TEST(PBFrameReaderTest, LongBodyIsGatheredHoweverItArrives)
{
    const Bytes blob = LongBlob(12345);
    const Bytes frame = Frame(Cat({RequestBody(5), LengthDelimited(0x1A, blob)}));
    const Bytes next = Frame(RequestBody(6));
    const struct {
        const char* name;
        // Pieces in order: through the stream, or into the block's room.
        std::vector<std::pair<size_t, bool>> pieces;
    } cases[] = {
        {"whole through the stream", {{frame.size(), false}}},
        {"header, then the body into the block", {{4, false}, {frame.size() - 4, true}}},
        {"header and some body, then the block in pieces",
         {{4000, false}, {1, true}, {65536, true}, {300000, true}, {frame.size() - 369537, true}}},
        {"stream and block taking turns", {{10, false}, {500000, true}, {7, false}, {frame.size() - 500017, true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PBFrameReader reader;
        size_t done = 0;
        PBFrameReader::Status status = PBFrameReader::kNeedMore;
        for (const auto& [size, intoBlock] : c.pieces) {
            ASSERT_EQ(status, PBFrameReader::kNeedMore) << "at byte " << done;
            if (intoBlock) {
                uint8_t* room = nullptr;
                ASSERT_EQ(reader.GetBodyRoom(&room), frame.size() - done);
                std::copy(frame.begin() + done, frame.begin() + done + size, room);
                reader.FinishBodyRead(static_cast<uint32_t>(size));
            } else {
                reader.GetStream().Append(MakeChain(Bytes(frame.begin() + done, frame.begin() + done + size)));
            }
            done += size;
            status = reader.Poll();
        }
        ASSERT_EQ(status, PBFrameReader::kFrameReady);
        uint8_t* room = nullptr;
        EXPECT_EQ(reader.GetBodyRoom(&room), 0u);
        reader.GetStream().Append(MakeChain(next));
        Request request;
        ASSERT_TRUE(reader.Parse(request));
        EXPECT_EQ(request.id(), 5u);
        EXPECT_TRUE(request.blob() == std::string(blob.begin(), blob.end()));
        ASSERT_EQ(reader.Poll(), PBFrameReader::kFrameReady);
        ASSERT_TRUE(reader.Parse(request));
        EXPECT_EQ(request.id(), 6u);
        EXPECT_EQ(reader.GetStream().GetSize(), 0u);
    }
}

// Long frames that stream in over the pipe while the frame handler takes
// them on the loop thread (which reads their bodies past the buffers):
// each comes whole and in its place among short ones, a long body that
// does not parse costs only its own frame, and a short frame just under
// the gathering length goes the usual way.
TEST_F(PBConnectionTest, LongFramesComeWholeAndInOrderThroughTheFrameHandler)
{
    Connect();
    struct Seen {
        std::mutex mutex;
        std::vector<std::string> frames;
    };
    const auto seen = std::make_shared<Seen>();
    PBConnection* const raw = connection.Get();
    connection->SetFrameHandler([seen, raw] {
        Request request;
        bool refused = false;
        for (;;) {
            const bool received = raw->Receive(request, refused);
            if (!received && !refused)
                break;
            std::lock_guard<std::mutex> lock(seen->mutex);
            seen->frames.push_back(refused ? "refused"
                                           : std::to_string(request.id()) + ":" + std::to_string(request.blob().size()) +
                                                 ":" + std::to_string(std::hash<std::string>()(request.blob())));
        }
    });
    const Bytes blob = LongBlob(3 * 1024 * 1024 + 17);
    const Bytes shortBlob(PBFrameReader::kGatheredBodyLength - 100, 0x21);
    const auto tag = [](uint32_t id, const Bytes& b) {
        return std::to_string(id) + ":" + std::to_string(b.size()) + ":" +
               std::to_string(std::hash<std::string>()(std::string(b.begin(), b.end())));
    };
    const Bytes longFrame = Frame(Cat({RequestBody(2), LengthDelimited(0x1A, blob)}));
    const Bytes stream = Cat({Frame(RequestBody(1)), longFrame, Frame(Bytes(PBFrameReader::kGatheredBodyLength, 0xFF)),
                              Frame(Cat({RequestBody(4), LengthDelimited(0x1A, shortBlob)})), longFrame,
                              Frame(RequestBody(6))});
    // Cut where a header, a body's first buffer and a body's end fall apart.
    const size_t cuts[] = {3, 6 + 2, 6 + 4096, 6 + longFrame.size() - 1, stream.size()};
    size_t done = 0;
    for (const size_t cut : cuts) {
        ASSERT_TRUE(WriteAll(client, Bytes(stream.begin() + done, stream.begin() + cut)));
        done = cut;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const std::vector<std::string> expected = {tag(1, {}), tag(2, blob), "refused", tag(4, shortBlob), tag(2, blob),
                                               tag(6, {})};
    EXPECT_TRUE(WaitUntil([&] {
        std::lock_guard<std::mutex> lock(seen->mutex);
        return seen->frames.size() >= expected.size();
    }));
    {
        std::lock_guard<std::mutex> lock(seen->mutex);
        EXPECT_EQ(seen->frames, expected);
    }
    connection->SetFrameHandler(nullptr);
}

// A frame handler that hands reading on: the thread it hands the
// connection to takes the next frames itself, a frame split across writes
// included, without the handler hearing of them; a wait that sees nothing
// gives reading back, so the handler hears of the next frame; a peer's
// close ends a wait at once.
TEST_F(PBConnectionTest, AReaderHandedOnTakesTheNextFramesItselfAndGivesReadingBack)
{
    Connect();
    std::atomic<int> calls{0};
    std::atomic<int> handedOn{0};
    PBConnection* const raw = connection.Get();
    connection->SetFrameHandler([&calls, &handedOn, raw] {
        handedOn += raw->HandOnReading() ? 1 : 0;
        ++calls;
    });
    EXPECT_FALSE(connection->HandOnReading());
    const auto receive = [&](uint32_t id) {
        Request request;
        ASSERT_TRUE(connection->Receive(request));
        EXPECT_EQ(request.id(), id);
        EXPECT_FALSE(connection->Receive(request));
    };
    ASSERT_TRUE(WriteAll(client, Frame(RequestBody(1))));
    ASSERT_TRUE(WaitUntil([&] { return calls.load() == 1; }));
    EXPECT_EQ(handedOn.load(), 1);
    receive(1);

    ASSERT_TRUE(WriteAll(client, Frame(RequestBody(2))));
    EXPECT_TRUE(connection->AwaitFrame(std::chrono::seconds(30)));
    receive(2);
    const Bytes split = Frame(RequestBody(3, "in two writes"));
    ASSERT_TRUE(WriteAll(client, Bytes(split.begin(), split.begin() + 7)));
    std::thread rest([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        WriteAll(client, Bytes(split.begin() + 7, split.end()));
    });
    EXPECT_TRUE(connection->AwaitFrame(std::chrono::seconds(30)));
    rest.join();
    receive(3);
    EXPECT_EQ(calls.load(), 1);

    // Nothing in time: the receive loop reads again.
    EXPECT_FALSE(connection->AwaitFrame(std::chrono::milliseconds(20)));
    EXPECT_FALSE(connection->AwaitFrame(std::chrono::seconds(30)));
    ASSERT_TRUE(WriteAll(client, Frame(RequestBody(4))));
    ASSERT_TRUE(WaitUntil([&] { return calls.load() == 2; }));
    EXPECT_EQ(handedOn.load(), 2);
    receive(4);

    std::thread closer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        close(client);
        client = -1;
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(connection->AwaitFrame(std::chrono::seconds(30)));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    closer.join();
    EXPECT_TRUE(WaitUntil([&] { return connection->IsClosed(); }));
    connection->SetFrameHandler(nullptr);
}

TEST(PBConnectionWithoutSocketTest, IsClosedFromTheStart)
{
    hv::common::SharedPtr<PBConnection> connection = PBConnection::Create(nullptr);
    EXPECT_TRUE(connection->IsClosed());
    Reply reply;
    reply.set_id(1);
    EXPECT_TRUE(connection->Send(reply)); // dropped
    Request request;
    bool timedOut = true;
    EXPECT_FALSE(connection->WaitForMessage(request, 10, timedOut));
    EXPECT_FALSE(timedOut);
    connection->Close();
}

} // namespace
} // namespace hv::clientbox
