/*
 * Lets a game use the launcher's savegame store and achievement service over two Unix sockets that
 * carry length-prefixed frames. CreateFromEnvironment opens both and completes a blocking
 * handshake; after that a request records a Pending under a fresh wire id, sends its frame and
 * returns. Answers arrive in Update, which drains the sockets, cuts out whole frames and has
 * Deliver match the wire id to its Pending and call the listener. A lost pipe is only marked
 * broken where it fails, and Update later closes it and fails what still waited on it. Nothing
 * here takes a lock, and listeners run inside Update, where they may start new requests.
 */
#include "hv/kestoclient/KestoClient.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "hv/clientbox/posix/PipePath.h"
#include "hv/common/String.h"
#include "hv/kestoclient/Wire.h"

namespace hv::kestoclient {


namespace {

using Clock = std::chrono::steady_clock;

// Clamped at 0 because poll takes a negative timeout as "wait for ever". A deadline already passed
// thus becomes a poll that only looks and returns.
int RemainingMs(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// The header is the body's length in four bytes, highest first, and does not count itself. A body
// of 300 bytes gets 00 00 01 2C in front and makes a frame of 304. NextFrame reads the same
// layout.
std::string FrameOf(const std::string& body)
{
    const uint32_t n = static_cast<uint32_t>(body.size());
    std::string frame;
    frame.reserve(4 + body.size());
    frame += static_cast<char>(n >> 24);
    frame += static_cast<char>(n >> 16);
    frame += static_cast<char>(n >> 8);
    frame += static_cast<char>(n);
    frame += body;
    return frame;
}

// Two digits make one byte, the high half first: "4a" gives 4 * 16 + 10 = 74. Empty text and odd
// lengths are refused before out is touched, but a bad digit further on leaves the bytes decoded
// so far in out, so out counts only when the result is true.
bool DecodeHex(const std::string& hex, std::string& out)
{
    if (hex.empty() || hex.size() % 2 != 0)
        return false;
    out.clear();
    for (size_t i = 0; i < hex.size(); i += 2) {
        int value = 0;
        for (size_t k = 0; k < 2; ++k) {
            const char c = hex[i + k];
            int digit = -1;
            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
            if (digit < 0)
                return false;
            value = value * 16 + digit;
        }
        out += static_cast<char>(value);
    }
    return true;
}

// The service pipe's statuses are the client's error codes; a response
// without one failed.
int32_t FromKestoStatus(const wire::KestoResponse& response)
{
    // A number above kRefused is folded into kFailed, so listeners never see a raw wire value past
    // that range.
    if (!response.hasStatus || response.status > kRefused)
        return kFailed;
    return static_cast<int32_t>(response.status);
}

// The achievement pipe's: 0 ok, 1 failed, 2 refused.
int32_t FromTarvoStatus(const wire::TarvoResponse& response)
{
    if (response.hasStatus && response.status == 0)
        return kOk;
    return response.hasStatus && response.status == 2 ? kRefused : kFailed;
}

} // namespace

// One socket with its receive buffer. The Pipe owns fd and closes it once, as CloseFd resets it to
// -1. Nothing sets broken back to false, so a pipe that failed stays failed; Send may leave it
// broken with fd still open, and Update does the closing.
struct KestoClient::Pipe {
    int fd = -1;
    // Bytes received and not yet framed.
    std::string inbound;
    bool broken = false;

    ~Pipe() { CloseFd(); }
    void CloseFd()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    bool Usable() const { return fd >= 0 && !broken; }

    // Whole frame or nothing usable: a short send breaks the pipe.
    bool Send(const std::string& frame, uint32_t timeoutMs)
    {
        if (!Usable())
            return false;
        // The deadline spans the whole frame, however many partial sends it takes.
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        size_t sent = 0;
        while (sent < frame.size()) {
            // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error; without it SIGPIPE
            // would by default end the game.
            const ssize_t n = ::send(fd, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
            if (n > 0) {
                sent += static_cast<size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                // The socket buffer is full, so wait for room within the time left. A poll that
                // runs out falls through to the break below.
                pollfd p{fd, POLLOUT, 0};
                if (::poll(&p, 1, RemainingMs(deadline)) > 0)
                    continue;
            }
            // Part of the frame may be out already. The peer would take the start of any later
            // frame as the rest of this one, so the stream cannot be used again.
            broken = true;
            return false;
        }
        return true;
    }

    // Takes what the socket holds; false at the peer's close or an error.
    bool Drain()
    {
        char chunk[64 * 1024];
        for (;;) {
            const ssize_t n = ::recv(fd, chunk, sizeof(chunk), MSG_DONTWAIT);
            if (n > 0) {
                inbound.append(chunk, static_cast<size_t>(n));
                // Past this size the buffer must hold one whole frame of the largest permitted
                // length, so NextFrame can always take or refuse something. The rest stays in the
                // socket for a later call, which bounds the memory a fast sender can use.
                if (inbound.size() > kMaxFrameBytes + 4 + sizeof(chunk))
                    return true; // framed before more is taken
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return true;
            // Zero from recv is the peer's orderly close. Bytes appended before it stay in
            // inbound, so frames that came complete can still be taken.
            return false;
        }
    }

    // The next whole frame's body; 0 none yet, 1 one taken, -1 a header
    // that cannot be trusted.
    int NextFrame(std::string& body)
    {
        if (inbound.size() < 4)
            return 0;
        // Read as unsigned bytes: with a signed char, a length byte of 0x80 or more would be
        // sign-extended and spoil the sum.
        const auto* h = reinterpret_cast<const uint8_t*>(inbound.data());
        const uint32_t n = (uint32_t(h[0]) << 24) | (uint32_t(h[1]) << 16) | (uint32_t(h[2]) << 8) | h[3];
        // The length is bounded before anything waits for that many bytes. There is no marker to
        // find the next frame by, so after a bad header the stream cannot be picked up again.
        if (n == 0 || n > kMaxFrameBytes)
            return -1;
        if (inbound.size() < 4 + size_t{n})
            return 0;
        body.assign(inbound, 4, n);
        // Only this frame goes; the start of the next may already follow it. With a header of 00
        // 00 01 2C, 304 bytes are erased and byte 304 becomes the new front.
        inbound.erase(0, 4 + size_t{n});
        return 1;
    }

    // Connects to the launcher's pipe and checks that its owner is us.
    bool Open(const std::string& name)
    {
        const std::string path = hv::clientbox::GetPipePath(name);
        sockaddr_un address{};
        // The path needs room for its closing zero, which the copy below includes, hence >= and
        // not >. A path as long as sun_path itself is refused, not cut short.
        if (path.empty() || path.size() >= sizeof(address.sun_path))
            return false;
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        // The socket still blocks here, so connect finishes or fails before going on. O_NONBLOCK
        // is set only afterwards, and Send needs it to get EAGAIN and reach its timed poll instead
        // of hanging in send.
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
            CloseFd();
            return false;
        }
        // The kernel supplies these credentials, the peer does not state them itself. Connect
        // sends the cookie only after both pipes have passed this check.
        ucred peer{};
        socklen_t length = sizeof(peer);
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != ::getuid()) {
            std::fprintf(stderr, "[Kesto] the pipe %s is served by another user\n", name.c_str());
            CloseFd();
            return false;
        }
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        return true;
    }

    // Blocks for one frame until the deadline.
    bool WaitFrame(std::string& body, Clock::time_point deadline)
    {
        for (;;) {
            // The buffer is looked at before polling, because an earlier Drain may have taken this
            // frame along with the last one, and poll does not report bytes that have already left
            // the socket.
            const int got = NextFrame(body);
            if (got != 0)
                return got > 0;
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, RemainingMs(deadline)) <= 0 || !Drain())
                return false;
        }
    }
};

// What must be remembered between a request and its answer, kept in m_pending under the wire id.
// The listener is stored as void*, so kind alone tells Deliver and FailAll which interface to cast
// it back to: a kind paired with another listener type would call through the wrong interface.
struct KestoClient::Pending {
    enum Kind { kList, kOpenReader, kRead, kOpenWriter, kWrite, kStopRead, kStopWrite, kRemove, kUnlock };
    Kind kind = kList;
    // The id the game knows the request by, as opposed to the wire id in the frame. The Close
    // calls use 0, having no listener to report to.
    uint32_t callerId = 0;
    void* listener = nullptr;
    // The caller's buffer for a read. It is written only when the answer arrives, so it must stay
    // valid until OnSavegameRead or until the request is forgotten.
    void* destination = nullptr;
    // Bytes asked for or sent in this one step, which can be less than the caller passed.
    uint32_t count = 0;
    uint32_t productId = 0;
    uint32_t savegameId = 0;
    // Which pipe the answer must come from, and whose loss fails the request.
    bool onTarvo = false;
};

KestoClient::KestoClient() : m_kesto(new Pipe), m_tarvo(new Pipe) {}

// Defined here because destroying the pipes needs the complete Pipe type. Requests still pending
// get no callback.
KestoClient::~KestoClient() = default;

std::unique_ptr<KestoClient> KestoClient::CreateFromEnvironment(uint32_t productId, uint32_t timeoutMs)
{
    const char* kesto = std::getenv(kKestoPipeVariable);
    const char* tarvo = std::getenv(kTarvoPipeVariable);
    const char* cookieText = std::getenv(kCookieVariable);
    if (kesto == nullptr || tarvo == nullptr || cookieText == nullptr)
        return nullptr;
    // Copied before unsetenv, since the pointer from getenv need not stay valid once the variable
    // is removed.
    const std::string cookie = cookieText;
    // Nothing the game starts later inherits it.
    ::unsetenv(kCookieVariable);
    std::unique_ptr<KestoClient> client(new KestoClient);
    if (!client->Connect(kesto, tarvo, cookie, productId, timeoutMs)) {
        std::fprintf(stderr, "[Kesto] the launcher's pipes did not take the game\n");
        return nullptr;
    }
    return client;
}

// All or nothing: unless both pipes open and both handshakes are answered with success, both are
// closed again. The first frame on each pipe must be the answer, as a frame with another request
// id fails the connection.
bool KestoClient::Connect(const std::string& kestoPipe, const std::string& tarvoPipe, const std::string& cookieHex,
                          uint32_t productId, uint32_t timeoutMs)
{
    if (!DecodeHex(cookieHex, m_cookie))
        return false;
    if (!m_kesto->Open(kestoPipe) || !m_tarvo->Open(tarvoPipe)) {
        m_kesto->CloseFd();
        m_tarvo->CloseFd();
        return false;
    }
    // Both waits share this deadline. With a timeout of 3000 ms, a first answer that takes 2000
    // leaves about 1000 for the second.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    const uint32_t id = m_nextWireId++;
    std::string body;
    wire::KestoResponse started;
    const bool kestoOk = m_kesto->Send(FrameOf(wire::StartGame(id, m_cookie, productId)), timeoutMs) &&
                         m_kesto->WaitFrame(body, deadline) && wire::ParseKestoResponse(body, started) &&
                         started.requestId == id && FromKestoStatus(started) == kOk;
    wire::TarvoResponse welcomed;
    // The kestoOk in front keeps the second handshake from being sent when the first was refused.
    const bool tarvoOk = kestoOk && m_tarvo->Send(FrameOf(wire::TarvoHandshake(id, m_cookie)), timeoutMs) &&
                         m_tarvo->WaitFrame(body, deadline) && wire::ParseTarvoResponse(body, welcomed) &&
                         welcomed.requestId == id && FromTarvoStatus(welcomed) == kOk;
    if (!tarvoOk) {
        m_kesto->CloseFd();
        m_tarvo->CloseFd();
        return false;
    }
    m_userName = started.userName;
    return true;
}

bool KestoClient::IsUsable() const { return m_kesto->Usable() && m_tarvo->Usable(); }

// Zero is skipped on wrap-around: after 4294967295 the counter becomes 0 and is moved on to 1.
uint32_t KestoClient::GetRequestUniqueId()
{
    const uint32_t id = m_nextCallerId++;
    if (m_nextCallerId == 0)
        m_nextCallerId = 1;
    return id;
}

// Forgotten requests count as finished here, even though their entry still waits for the answer.
bool KestoClient::IsPending(uint32_t requestId) const
{
    for (const auto& entry : m_pending)
        if (entry.second.callerId == requestId && entry.second.listener != nullptr)
            return true;
    return false;
}

// Besides silencing the listener, this keeps a late read answer out of the destination buffer, and
// makes Deliver close a reader or writer that opens after all.
void KestoClient::Forget(uint32_t requestId)
{
    // The wire entry stays so that the answer is still recognised, but it
    // reaches nobody.
    for (auto& entry : m_pending)
        if (entry.second.callerId == requestId)
            entry.second.listener = nullptr;
}

// The entry is stored before the send, so a request that cannot go out is still found by FailAll.
// The listener then hears of it from Update and never from inside the requesting call.
bool KestoClient::SendKesto(uint32_t wireId, uint32_t callerId, Pending pending, const std::string& request)
{
    pending.callerId = callerId;
    m_pending[wireId] = pending;
    // A pipe that was closed but not marked would never be failed by Update, and the request would
    // wait for ever.
    if (!m_kesto->Usable())
        m_kesto->broken = true;
    // A failed send breaks the pipe; the next Update then answers the
    // request as failed.
    return m_kesto->Send(FrameOf(request), 5000);
}

// The wire id is taken first because it goes both into the message and into the map key. The
// product id is kept too, as Deliver fills it into each listed entry from here.
void KestoClient::GetSavegameList(uint32_t requestId, IGetSavegameListListener* listener, uint32_t productId)
{
    Pending pending;
    pending.kind = Pending::kList;
    pending.listener = listener;
    pending.productId = productId;
    const uint32_t wireId = TakeWireId();
    SendKesto(wireId, requestId, pending, wire::SavegameList(wireId, productId));
}

void KestoClient::GetSavegameReader(uint32_t requestId, IGetSavegameReaderListener* listener, uint32_t productId,
                                    uint32_t savegameId)
{
    Pending pending;
    pending.kind = Pending::kOpenReader;
    pending.listener = listener;
    pending.productId = productId;
    pending.savegameId = savegameId;
    const uint32_t wireId = TakeWireId();
    SendKesto(wireId, requestId, pending, wire::SlotRequest(wireId, wire::kStartRead, productId, savegameId));
}

void KestoClient::GetSavegameWriter(uint32_t requestId, IGetSavegameWriterListener* listener, uint32_t productId,
                                    uint32_t savegameId, bool /*overwrite: the store always replaces*/)
{
    Pending pending;
    pending.kind = Pending::kOpenWriter;
    pending.listener = listener;
    pending.productId = productId;
    pending.savegameId = savegameId;
    const uint32_t wireId = TakeWireId();
    SendKesto(wireId, requestId, pending, wire::SlotRequest(wireId, wire::kStartWrite, productId, savegameId));
}

void KestoClient::RemoveSavegame(uint32_t requestId, IRemoveSavegameListener* listener, uint32_t productId,
                                 uint32_t savegameId)
{
    Pending pending;
    pending.kind = Pending::kRemove;
    pending.listener = listener;
    const uint32_t wireId = TakeWireId();
    SendKesto(wireId, requestId, pending, wire::SlotRequest(wireId, wire::kRemove, productId, savegameId));
}

void KestoClient::UnlockAchievement(uint32_t requestId, IUnlockAchievementListener* listener, uint32_t productId,
                                    uint32_t achievementId)
{
    const uint32_t wireId = TakeWireId();
    Pending pending;
    pending.kind = Pending::kUnlock;
    pending.callerId = requestId;
    pending.listener = listener;
    // Without this mark Deliver would drop the answer as belonging to the other pipe, and the loss
    // of this pipe would not fail the request.
    pending.onTarvo = true;
    m_pending[wireId] = pending;
    if (!m_tarvo->Usable())
        m_tarvo->broken = true;
    m_tarvo->Send(FrameOf(wire::TarvoUnlock(wireId, productId, achievementId)), 5000);
}

// One call moves at most kStepBytes. The listener gets the number of bytes that came, and the
// caller asks again from offset plus that number; a count of two and a half steps needs three
// calls.
void SavegameReader::Read(uint32_t requestId, ISavegameReadListener* listener, uint32_t offset, void* destination,
                          uint32_t count)
{
    const uint32_t step = count < KestoClient::kStepBytes ? count : KestoClient::kStepBytes;
    KestoClient::Pending pending;
    pending.kind = KestoClient::Pending::kRead;
    pending.listener = listener;
    pending.destination = destination;
    pending.count = step;
    const uint32_t wireId = m_client.TakeWireId();
    m_client.SendKesto(wireId, requestId, pending, wire::Read(wireId, m_productId, m_savegameId, offset, step));
}

void SavegameReader::Close()
{
    KestoClient::Pending pending;
    pending.kind = KestoClient::Pending::kStopRead;
    const uint32_t wireId = m_client.TakeWireId();
    m_client.SendKesto(wireId, 0, pending, wire::SlotRequest(wireId, wire::kStopRead, m_productId, m_savegameId));
    // Destroys this object, so it must stay the last statement. The caller's pointer is dead once
    // Close returns.
    m_client.ReleaseReader(this);
}

// The name is only held here and travels with the stop request in Close, so it can be set or
// changed at any time before that. Null clears it.
bool SavegameWriter::SetName(const char16_t* name)
{
    m_name = name != nullptr ? std::u16string(name) : std::u16string();
    return true;
}

// The request carries no offset, so the order of the calls is all that places a piece. As in Read,
// one call takes at most kStepBytes and the listener learns how many were accepted. The source is
// not needed after the return, because the frame has been built and sent, or has failed, by then.
void SavegameWriter::Write(uint32_t requestId, ISavegameWriteListener* listener, const void* source, uint32_t count)
{
    const uint32_t step = count < KestoClient::kStepBytes ? count : KestoClient::kStepBytes;
    KestoClient::Pending pending;
    pending.kind = KestoClient::Pending::kWrite;
    pending.listener = listener;
    pending.count = step;
    const uint32_t wireId = m_client.TakeWireId();
    m_client.SendKesto(wireId, requestId, pending, wire::Write(wireId, m_productId, m_savegameId, source, step));
}

// The game gets no callback for the outcome; a refusal is only logged when the answer arrives,
// which is why the savegame id is kept in the Pending.
void SavegameWriter::Close(bool persist)
{
    KestoClient::Pending pending;
    pending.kind = KestoClient::Pending::kStopWrite;
    pending.savegameId = m_savegameId;
    const uint32_t wireId = m_client.TakeWireId();
    m_client.SendKesto(wireId, 0, pending,
                       wire::StopWrite(wireId, m_productId, m_savegameId,
                                       hv::common::String(m_name.c_str()).ToStdString(), persist));
    // As with the reader, this destroys the object and has to come last, after the members have
    // gone into the request.
    m_client.ReleaseWriter(this);
}

void KestoClient::ReleaseReader(SavegameReader* reader)
{
    for (auto it = m_readers.begin(); it != m_readers.end(); ++it)
        if (it->get() == reader) {
            m_readers.erase(it);
            return;
        }
}

void KestoClient::ReleaseWriter(SavegameWriter* writer)
{
    for (auto it = m_writers.begin(); it != m_writers.end(); ++it)
        if (it->get() == writer) {
            m_writers.erase(it);
            return;
        }
}

void KestoClient::Update(uint32_t waitMs)
{
    Pipe* pipes[2] = {m_kesto.get(), m_tarvo.get()};
    // Bytes already in a buffer do not wake poll, so waiting is skipped when either one holds at
    // least a header. Frames that came along with a handshake answer are thus delivered without
    // delay.
    if (waitMs != 0 && m_kesto->inbound.size() < 4 && m_tarvo->inbound.size() < 4) {
        pollfd p[2];
        nfds_t n = 0;
        for (Pipe* pipe : pipes)
            if (pipe->Usable())
                p[n++] = pollfd{pipe->fd, POLLIN, 0};
        if (n != 0)
            ::poll(p, n, static_cast<int>(waitMs));
    }
    for (int i = 0; i < 2; ++i) {
        Pipe& pipe = *pipes[i];
        // A closed peer only marks the pipe here. Frames that arrived before the close are still
        // delivered below, and just the requests left without an answer are failed.
        if (pipe.Usable() && !pipe.Drain())
            pipe.broken = true;
        std::string body;
        for (;;) {
            const int got = pipe.NextFrame(body);
            if (got == 0)
                break;
            if (got < 0) {
                std::fprintf(stderr, "[Kesto] the launcher sent a frame header the game cannot take; the pipe is closed\n");
                pipe.broken = true;
                pipe.inbound.clear();
                break;
            }
            Deliver(pipe, body);
        }
        // Runs on every Update once a pipe is broken, so requests made after the loss are failed
        // too, at the next Update that reaches this pipe.
        if (pipe.broken) {
            pipe.CloseFd();
            FailAll(i);
        }
    }
}

// A frame that does not parse is dropped without ending any request, since its id cannot be relied
// on.
void KestoClient::Deliver(Pipe& pipe, const std::string& frame)
{
    if (&pipe == m_tarvo.get()) {
        wire::TarvoResponse response;
        if (!wire::ParseTarvoResponse(frame, response))
            return;
        const auto it = m_pending.find(response.requestId);
        if (it == m_pending.end() || !it->second.onTarvo)
            return;
        // Copied and erased before the listener runs, because the listener may start requests and
        // so change m_pending. A second answer with the same id then finds no entry.
        const Pending pending = it->second;
        m_pending.erase(it);
        if (pending.listener != nullptr)
            static_cast<IUnlockAchievementListener*>(pending.listener)
                ->OnUnlockAchievement(pending.callerId, FromTarvoStatus(response));
        return;
    }

    wire::KestoResponse response;
    if (!wire::ParseKestoResponse(frame, response))
        return;
    const auto it = m_pending.find(response.requestId);
    // Foreign ids and answers to requests of the other pipe are dropped.
    if (it == m_pending.end() || it->second.onTarvo)
        return;
    const Pending pending = it->second;
    m_pending.erase(it);
    const int32_t error = FromKestoStatus(response);
    switch (pending.kind) {
    case Pending::kList: {
        // The store answers "not found" while the product has no folder yet:
        // an empty list. Anything else is no listing at all.
        if ((error != kOk && error != kNotFound) || pending.listener == nullptr)
            return;
        std::vector<SavegameInfo> infos;
        infos.reserve(response.savegames.size());
        for (const wire::ListedSavegame& entry : response.savegames) {
            SavegameInfo info;
            info.name = hv::common::String(entry.nameUtf8).ToUtf16();
            info.productId = pending.productId;
            info.savegameId = entry.savegameId;
            info.size = entry.size;
            infos.push_back(std::move(info));
        }
        // The array lives only for the length of this call; a listener that wants the entries
        // later must copy them. It may be empty, with a count of 0.
        static_cast<IGetSavegameListListener*>(pending.listener)
            ->OnGetSavegameList(pending.callerId, infos.data(), static_cast<uint32_t>(infos.size()));
        return;
    }
    case Pending::kOpenReader: {
        SavegameReader* reader = nullptr;
        if (error == kOk) {
            // The client owns the reader and the listener gets a plain pointer, good until Close.
            // On an error it gets null together with the code.
            m_readers.emplace_back(new SavegameReader(*this, pending.productId, pending.savegameId));
            reader = m_readers.back().get();
        }
        if (pending.listener != nullptr)
            static_cast<IGetSavegameReaderListener*>(pending.listener)->OnGetSavegameReader(pending.callerId, error,
                                                                                            reader);
        else if (reader != nullptr)
            reader->Close(); // nobody waits for it any more
        return;
    }
    case Pending::kOpenWriter: {
        SavegameWriter* writer = nullptr;
        if (error == kOk) {
            m_writers.emplace_back(new SavegameWriter(*this, pending.productId, pending.savegameId));
            writer = m_writers.back().get();
        }
        // A writer whose request was forgotten is closed with persist false, as nobody has written
        // anything to it.
        if (pending.listener != nullptr)
            static_cast<IGetSavegameWriterListener*>(pending.listener)->OnGetSavegameWriter(pending.callerId, error,
                                                                                            writer);
        else if (writer != nullptr)
            writer->Close(false);
        return;
    }
    case Pending::kRead: {
        // Must come before the copy: after Forget the destination buffer may be gone.
        if (pending.listener == nullptr)
            return;
        const std::string& data = response.data;
        // More than was asked for is not taken at all.
        uint32_t bytes = 0;
        // With 100 bytes asked for, an answer of 60 is copied and reported as 60, while one of 120
        // copies nothing and reports 0. The listener therefore sees 0 for an error, an oversized
        // answer and an empty one alike.
        if (error == kOk && data.size() <= pending.count) {
            bytes = static_cast<uint32_t>(data.size());
            if (bytes != 0)
                std::memcpy(pending.destination, data.data(), bytes);
        }
        static_cast<ISavegameReadListener*>(pending.listener)->OnSavegameRead(pending.callerId, bytes);
        return;
    }
    // A write is reported whole or not at all, and whole means the step that was sent, not the
    // count the caller passed.
    case Pending::kWrite:
        if (pending.listener != nullptr)
            static_cast<ISavegameWriteListener*>(pending.listener)
                ->OnSavegameWrite(pending.callerId, error == kOk ? pending.count : 0);
        return;
    case Pending::kRemove:
        if (pending.listener != nullptr)
            static_cast<IRemoveSavegameListener*>(pending.listener)->OnRemoveSavegame(pending.callerId, error);
        return;
    case Pending::kStopWrite:
        if (error != kOk)
            std::fprintf(stderr, "[Kesto] the launcher did not keep savegame %u\n", pending.savegameId);
        return;
    // These entries exist so that the answer is recognised and removed. An unlock does not get
    // this far, since requests of the other pipe are dropped above.
    case Pending::kStopRead:
    case Pending::kUnlock:
        return;
    }
}

// Works in two passes: the pipe's entries are first moved out of m_pending, then the listeners are
// called. A listener that retries at once would otherwise change the map during the walk; its new
// request stays in the map for a later Update.
void KestoClient::FailAll(int pipeIndex)
{
    const bool tarvoPipe = pipeIndex == 1;
    std::vector<Pending> failed;
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        if (it->second.onTarvo == tarvoPipe) {
            failed.push_back(it->second);
            it = m_pending.erase(it);
        } else {
            ++it;
        }
    }
    for (const Pending& pending : failed) {
        if (pending.listener == nullptr)
            continue;
        switch (pending.kind) {
        case Pending::kOpenReader:
            static_cast<IGetSavegameReaderListener*>(pending.listener)
                ->OnGetSavegameReader(pending.callerId, kDisconnected, nullptr);
            break;
        case Pending::kOpenWriter:
            static_cast<IGetSavegameWriterListener*>(pending.listener)
                ->OnGetSavegameWriter(pending.callerId, kDisconnected, nullptr);
            break;
        case Pending::kRead:
            static_cast<ISavegameReadListener*>(pending.listener)->OnSavegameRead(pending.callerId, 0);
            break;
        case Pending::kWrite:
            static_cast<ISavegameWriteListener*>(pending.listener)->OnSavegameWrite(pending.callerId, 0);
            break;
        case Pending::kRemove:
            static_cast<IRemoveSavegameListener*>(pending.listener)->OnRemoveSavegame(pending.callerId, kDisconnected);
            break;
        case Pending::kUnlock:
            static_cast<IUnlockAchievementListener*>(pending.listener)
                ->OnUnlockAchievement(pending.callerId, kDisconnected);
            break;
        // The list callback has no error argument and an empty list would read as "no savegames",
        // so a failed listing makes no call. The caller can tell by IsPending turning false.
        case Pending::kList:
        case Pending::kStopRead:
        case Pending::kStopWrite:
            break;
        }
    }
}

} // namespace hv::kestoclient
