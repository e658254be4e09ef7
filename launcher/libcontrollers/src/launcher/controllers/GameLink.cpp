/*
 * Starts the game program and serves the two pipes over which it talks back to the launcher.
 * RunGame puts a fresh cookie on both pipes, then spawns the process with that cookie and the pipe
 * names in its environment; the cookie is withdrawn when the spawn fails or the game ends. A
 * connection goes from OnAccepted to OnClientMessage, whose job on the pipe's single worker calls
 * the facade's Serve until no frame is left. Serve lets a connection past its first message only
 * through Admit. The controller's requests run as jobs on worker pools and answer through the
 * signals of the model they were given.
 */
#include "launcher/controllers/GameLink.h"

#include <openssl/crypto.h>
#include <spawn.h>
#include <sys/random.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>

#include "hv/common/Functor.h"
#include "hv/common/Hex.h"
#include "hv/common/Logger.h"
#include "kestodll.pb.h"
#include "launcher/controllers/Configuration.h"
#include "launcher/controllers/Jobs.h"
#include "launcher/controllers/KestoSavegameSynchronizer.h"
#include "launcher/controllers/ProductConfiguration.h"
#include "launcher/controllers/OnlineSession.h"
#include "launcher/controllers/Session.h"
#include "launcher/controllers/StartOptions.h"
#include "launcher/models/SaveGameSyncModel.h"
#include "tarvodll.pb.h"

extern char** environ;

namespace launcher::controllers {

using hv::common::ScopedLock;
using hv::common::SharedPtr;
using hv::common::String;
namespace kesto = hv::protocol::kestodll;
namespace tarvo = hv::protocol::tarvodll;

// Loops because getrandom may return fewer bytes than asked for. On false the array may be partly
// filled and must not be used; RunGame then starts nothing.
bool GameCookie::Generate(GameCookie& out)
{
    size_t done = 0;
    while (done < out.bytes.size()) {
        const ssize_t n = getrandom(out.bytes.data() + done, out.bytes.size() - done, 0);
        // Interrupted by a signal before any byte arrived: done is unchanged, so the next turn
        // asks for the same range again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// An environment variable ends at its first zero byte, which raw random bytes may contain, so the
// 16 bytes travel to the game as 32 hex digits.
std::string GameCookie::ToHex() const
{
    return hv::common::ToHex(bytes.data(), bytes.size());
}

bool GameCookie::Matches(const std::string& presented) const
{
    // The length is tested first because CRYPTO_memcmp reads 16 bytes from both buffers and would
    // run past the end of a shorter string. The peer has to send the raw bytes: the 32-digit hex
    // form fails on its length.
    return presented.size() == bytes.size() && CRYPTO_memcmp(presented.data(), bytes.data(), bytes.size()) == 0;
}

// One connection of a pipe; forwards its socket's news to the server.
class GamePipeServer::Client final : public hv::common::IntrusivePtrBase<Client> {
public:
    Client(const hv::common::WeakPtr<GamePipeServer>& server, SharedPtr<hv::clientbox::PBConnection> connection)
        : server(server), connection(std::move(connection))
    {
    }
    void OnMessage()
    {
        // Locking keeps the server alive for the length of the call; once the server is gone the
        // news is dropped.
        if (const SharedPtr<GamePipeServer> s = server.Lock())
            s->OnClientMessage(GetSharedPtr());
    }
    void OnClosed()
    {
        if (const SharedPtr<GamePipeServer> s = server.Lock())
            s->OnClientClosed(GetSharedPtr());
    }

    // Weak, because the server's list owns the clients and a strong pointer back would keep both
    // alive for ever.
    hv::common::WeakPtr<GamePipeServer> server;
    SharedPtr<hv::clientbox::PBConnection> connection;
    // Only the worker thread touches it.
    bool trusted = false;
    // Counted among the server's untrusted connections; under its lock.
    bool counted = false;
};

GamePipeServer::GamePipeServer() = default;

GamePipeServer::~GamePipeServer()
{
    // A queued job may still hold a client after the list is gone, so the connections are closed
    // explicitly. Close takes no shared pointer to the server, which a destructor could no longer
    // hand out.
    Close();
}

bool GamePipeServer::Open(const String& pipeName)
{
    const SharedPtr<hv::clientbox::NamedPipeAcceptSocket> acceptor =
        hv::clientbox::NamedPipeAcceptSocket::Create(pipeName);
    if (acceptor->IsClosed()) {
        HV_LOG_ERROR << "Could not open the game pipe " << pipeName;
        return false;
    }
    {
        // The acceptor is stored before the subscription below: OnAccepted takes an empty
        // m_acceptor for a closed pipe and would turn the first connection away.
        ScopedLock lock(m_lock);
        m_name = pipeName;
        m_acceptor = acceptor;
    }
    acceptor->Accepted.Subscribe(GetSharedPtr(), &GamePipeServer::OnAccepted);
    HV_LOG_INFO << "Serving the game pipe " << pipeName;
    return true;
}

// Takes the acceptor and the clients out under the lock and closes them after releasing it, since
// OnClientClosed needs the same lock. A second call finds nothing left to close.
void GamePipeServer::Close()
{
    SharedPtr<hv::clientbox::NamedPipeAcceptSocket> acceptor;
    hv::common::HybridArray<SharedPtr<Client>> clients;
    {
        ScopedLock lock(m_lock);
        acceptor = m_acceptor;
        m_acceptor.Reset();
        clients = m_clients;
        m_clients.Clear();
        // Clearing the flags along with the count keeps a later OnClientClosed from taking one off
        // a count that is already 0, which would wrap to the largest uint32_t.
        for (uint32_t i = 0; i < clients.Count(); ++i)
            clients.At(i)->counted = false;
        m_untrusted = 0;
    }
    if (acceptor)
        acceptor->GetListener()->Close();
    for (uint32_t i = 0; i < clients.Count(); ++i)
        clients.At(i)->connection->Close();
}

// Replaces the cookie for handshakes still to come. Connections already trusted are not asked
// again, as Serve checks the cookie only while trusted is false.
void GamePipeServer::SetCookie(const GameCookie& cookie)
{
    ScopedLock lock(m_lock);
    m_cookie = cookie;
    m_hasCookie = true;
}

void GamePipeServer::ClearCookie()
{
    ScopedLock lock(m_lock);
    m_cookie = GameCookie();
    // This flag, not the content of m_cookie, decides whether anybody can be admitted: while it is
    // false CheckCookie refuses whatever is presented.
    m_hasCookie = false;
}

uint32_t GamePipeServer::GetClientCount()
{
    ScopedLock lock(m_lock);
    return m_clients.Count();
}

bool GamePipeServer::Admit(bool isHandshake, const std::string& presented)
{
    // The kind of message is tested first. For any other request the caller passes protobuf's
    // default cookie, which is then not looked at.
    return isHandshake && CheckCookie(presented, "game connection");
}

bool GamePipeServer::CheckCookie(const std::string& presented, const char* what)
{
    bool accepted = false;
    // Copied under the lock so that the log line can be written after the lock is released.
    String name;
    {
        ScopedLock lock(m_lock);
        accepted = m_hasCookie && m_cookie.Matches(presented);
        name = m_name;
    }
    if (!accepted)
        HV_LOG_ERROR << "Refused a " << what << " on pipe " << name << ": the cookie does not match";
    return accepted;
}

void GamePipeServer::OnAccepted(hv::clientbox::SocketPtr socket)
{
    // The game's client library may add fields of its own to the handshake:
    // room for them, still far below what a flood of connections could hold.
    constexpr uint32_t kHandshakeRoom = 1024;
    // The larger of the two limits counts: a computed bound below 1024 is raised to 1024, a
    // greater one stays. OnClientTrusted lifts the limit after the handshake.
    const SharedPtr<hv::clientbox::PBConnection> connection =
        hv::clientbox::PBConnection::Create(socket, std::max(GetHandshakeFrameBound(), kHandshakeRoom));
    const SharedPtr<Client> client(new Client(hv::common::WeakPtr<GamePipeServer>(GetSharedPtr()), connection));
    {
        ScopedLock lock(m_lock);
        // Close may have run since the connection was accepted. Testing under the lock that Close
        // takes ensures that no client joins the list after it was emptied.
        if (!m_acceptor) {
            client->connection->Close();
            return;
        }
        // Trusted connections do not count here: with 16 waiting for their handshake the next one
        // is closed, however many trusted ones are open. OnClosed is not subscribed yet, so
        // closing under the lock cannot lead back into OnClientClosed.
        if (m_untrusted >= kMaxUntrusted) {
            client->connection->Close();
            HV_LOG_INFO << "Closed a connection on pipe " << m_name << ": " << kMaxUntrusted
                        << " are still to show the cookie";
            return;
        }
        // The count, the flag and the list change together under the lock, so that m_untrusted
        // equals the number of listed clients whose counted flag is set.
        ++m_untrusted;
        client->counted = true;
        m_clients.Add(client);
    }
    // Straight from the pipe's receive loop to the worker: the signal loop
    // stays out of every request's way.
    client->connection->SetFrameHandler([weak = hv::common::WeakPtr<Client>(client)] {
        // The handler is stored in the client's own connection, so a strong pointer in it would
        // make a cycle and the client would never be freed.
        if (const SharedPtr<Client> live = weak.Lock())
            live->OnMessage();
    });
    client->connection->OnClosed.Subscribe(client, &Client::OnClosed);
    // A frame may have come before the subscription.
    OnClientMessage(client);
    // The connection may likewise have closed before the subscription, and that signal is not
    // repeated. If both paths run, the second finds the client unlisted and uncounted and changes
    // nothing.
    if (client->connection->IsClosed())
        OnClientClosed(client);
}

void GamePipeServer::OnClientMessage(const SharedPtr<Client>& client)
{
    // Called from the frame handler, the worker reads the connection's next
    // frames itself: the game's next request tends to follow our reply
    // within microseconds, and waiting for it here spares each request the
    // hand-over from the receive loop to the worker.
    client->connection->HandOnReading();
    // The job holds the client by a strong pointer, so the connection outlives its removal from
    // the list while the job runs. With one worker thread no two jobs serve the same connection at
    // once, and replies keep the order of the requests.
    QueueJob(m_worker, *this, [client](GamePipeServer& server) {
        for (;;) {
            // Serve sets trusted through the reference. Comparing before and after catches the one
            // change from false to true, so the limit is raised and the slot given back just once.
            const bool wasTrusted = client->trusted;
            const ServeResult result = server.Serve(*client->connection, client->trusted);
            if (client->trusted && !wasTrusted)
                server.OnClientTrusted(client);
            if (result == kEnd) {
                client->connection->Close();
                break;
            }
            // Goes straight on to the next frame, which may already be there; the wait below is
            // reached only when Serve found none.
            if (result == kServed)
                continue;
            // Only while no other connection's job waits for the worker;
            // a zero wait gives reading back to the receive loop.
            const auto wait = server.m_worker.GetQueuedCount() == 0 ? kReadOnWait : std::chrono::microseconds{};
            // False ends the job. The next frame to arrive calls the frame handler, which queues a
            // new one. With an empty queue the wait is 500 microseconds; with one job waiting it
            // is zero.
            if (!client->connection->AwaitFrame(wait))
                break;
        }
    });
}

// Gives the connection the full frame length and frees its place among the untrusted ones. With
// the flag cleared, its later close takes nothing off again: of two untrusted connections one is
// admitted, the count falls to 1 and stays there when that one closes.
void GamePipeServer::OnClientTrusted(const SharedPtr<Client>& client)
{
    client->connection->SetMaxFrameLength(hv::clientbox::PBFrameReader::kMaxFrameLength);
    ScopedLock lock(m_lock);
    if (client->counted) {
        client->counted = false;
        --m_untrusted;
    }
}

// May be called more than once for a client, and also after Close has emptied the list; the search
// and the flag make the repeated call do nothing.
void GamePipeServer::OnClientClosed(const SharedPtr<Client>& client)
{
    ScopedLock lock(m_lock);
    for (uint32_t i = 0; i < m_clients.Count(); ++i) {
        if (m_clients.At(i) == client) {
            m_clients.RemoveAt(i);
            break;
        }
    }
    if (client->counted) {
        client->counted = false;
        --m_untrusted;
    }
}

namespace {

kesto::Status ToStatus(SavegameStore::StorageResult result)
{
    // There is no default label, so that a compiler can warn about a new enumerator. A failure,
    // and a value outside the enumeration, reach the return at the end.
    switch (result) {
    case SavegameStore::kNotFound:
        return kesto::STATUS_NOT_FOUND;
    case SavegameStore::kLocked:
        return kesto::STATUS_LOCKED;
    case SavegameStore::kDone:
        return kesto::STATUS_OK;
    case SavegameStore::kFailed:
        break;
    }
    return kesto::STATUS_FAILED;
}

// The product a savegame request names; none for other requests.
std::optional<uint32_t> SavegameProductOf(const kesto::Request& request)
{
    // Serve compares this product with the launcher's own before it touches the store. A new kind
    // of savegame request must be added here, or it would skip that comparison. Reads, writes and
    // the end of a write carry the product inside their slot, the others directly.
    switch (request.body_case()) {
    case kesto::Request::kSavegameList:
        return request.savegame_list().product_id();
    case kesto::Request::kStartRead:
        return request.start_read().product_id();
    case kesto::Request::kStartWrite:
        return request.start_write().product_id();
    case kesto::Request::kRead:
        return request.read().slot().product_id();
    case kesto::Request::kWrite:
        return request.write().slot().product_id();
    case kesto::Request::kStopRead:
        return request.stop_read().product_id();
    case kesto::Request::kStopWrite:
        return request.stop_write().slot().product_id();
    case kesto::Request::kRemove:
        return request.remove().product_id();
    case kesto::Request::kStartGame:
    case kesto::Request::BODY_NOT_SET:
        break;
    }
    return std::nullopt;
}

bool SlotOpenAs(SavegameStore& store, const kesto::SavegameSlot& slot, int wanted)
{
    // The start value matches neither 0 for reading nor 1 for writing. A slot open for writing
    // gives mode 1, so a read, which wants 0, is turned down.
    int mode = -1;
    return store.IsOpen(slot.product_id(), slot.savegame_id(), mode) && mode == wanted;
}

} // namespace

KestoGameFacade::KestoGameFacade(SharedPtr<Session> session, SharedPtr<Configuration> configuration,
                                 SharedPtr<SavegameStore> store)
    : m_session(std::move(session)), m_configuration(std::move(configuration)), m_store(std::move(store))
{
}

uint32_t KestoGameFacade::GetHandshakeFrameBound() const
{
    // The largest handshake: both numbers at their widest, the whole cookie.
    kesto::Request largest;
    largest.set_request_id(UINT32_MAX);
    // Only the number of cookie bytes matters for the size, not their value. The numbers are set
    // to their maximum because a varint grows with its value: 1 takes one byte, UINT32_MAX five.
    largest.mutable_start_game()->set_cookie(std::string(sizeof(GameCookie::bytes), '\xFF'));
    largest.mutable_start_game()->set_product_id(UINT32_MAX);
    return static_cast<uint32_t>(largest.ByteSizeLong());
}

// Takes one frame from the connection and answers it with one response; without a frame nothing is
// sent. trusted is the client's own flag and is set here when the handshake succeeds.
GamePipeServer::ServeResult KestoGameFacade::Serve(hv::clientbox::PBConnection& connection, bool& trusted)
{
    kesto::Request request;
    bool refused = false;
    if (!connection.Receive(request, refused)) {
        // Receive returns false in two cases: no frame to read, where the connection stays open,
        // and a frame that was refused, which ends it.
        if (!refused)
            return kIdle;
        // Its id is lost with it; the framing is not to be trusted further.
        kesto::Response failed;
        failed.set_status(kesto::STATUS_FAILED);
        connection.Send(failed);
        return kEnd;
    }
    kesto::Response response;
    response.set_request_id(request.request_id());
    response.set_status(kesto::STATUS_OK);

    if (!trusted) {
        // For another kind of request start_game() yields protobuf's default instance, so reading
        // the cookie is valid whatever the peer sent first. A refusal is answered before the
        // connection ends.
        if (!Admit(request.body_case() == kesto::Request::kStartGame, request.start_game().cookie())) {
            response.set_status(kesto::STATUS_REFUSED);
            connection.Send(response);
            return kEnd;
        }
        trusted = true;
        kesto::StartGameResponse* started = response.mutable_start_game();
        started->set_user_name(m_session->GetUserInfo().userName.ToStdString());
        started->set_user_id(m_session->GetUserId());
        HV_LOG_INFO << "The game connected for product " << request.start_game().product_id();
        connection.Send(response);
        return kServed;
    }

    // The product is read from the configuration for each request. If the launcher serves product
    // 7, a read for product 8 is refused, but the connection stays open for further requests.
    if (const std::optional<uint32_t> product = SavegameProductOf(request);
        product && *product != m_configuration->GetProduct().productId) {
        HV_LOG_ERROR << "Refused a savegame request for product " << *product;
        response.set_status(kesto::STATUS_REFUSED);
        connection.Send(response);
        return kServed;
    }

    SavegameStore& store = *m_store;
    switch (request.body_case()) {
    case kesto::Request::kSavegameList: {
        std::vector<SavegameStore::SavegameListEntry> entries;
        // A failed listing answers not found and carries no list. A successful one with no
        // savegames answers OK with an empty list, as mutable_savegame_list sets the body even
        // when the loop adds nothing.
        if (!store.ListSavegames(request.savegame_list().product_id(), entries)) {
            response.set_status(kesto::STATUS_NOT_FOUND);
            break;
        }
        kesto::SavegameListResponse* list = response.mutable_savegame_list();
        for (const SavegameStore::SavegameListEntry& entry : entries) {
            kesto::SavegameInfo* info = list->add_savegames();
            info->set_savegame_id(entry.savegameId);
            info->set_size(entry.size);
            info->set_name(entry.name.ToStdString());
        }
        break;
    }
    case kesto::Request::kStartRead:
        response.set_status(
            ToStatus(store.OpenSavegame(request.start_read().product_id(), request.start_read().savegame_id(), false)));
        break;
    case kesto::Request::kStartWrite:
        response.set_status(ToStatus(
            store.OpenSavegame(request.start_write().product_id(), request.start_write().savegame_id(), true)));
        break;
    // Needs a slot opened for reading by an earlier start request; one that is closed or open for
    // writing is refused, which the game can tell from a read that failed.
    case kesto::Request::kRead: {
        const kesto::ReadRequest& read = request.read();
        std::string data;
        if (!SlotOpenAs(store, read.slot(), 0))
            response.set_status(kesto::STATUS_REFUSED);
        else if (!store.Read(read.slot().product_id(), read.slot().savegame_id(), read.offset(), read.size(), data))
            response.set_status(kesto::STATUS_FAILED);
        else
            response.mutable_read()->set_data(std::move(data));
        break;
    }
    // Needs a slot opened for writing. The request carries data but no offset, so the position is
    // the store's business.
    case kesto::Request::kWrite: {
        const kesto::WriteRequest& write = request.write();
        if (!SlotOpenAs(store, write.slot(), 1))
            response.set_status(kesto::STATUS_REFUSED);
        else if (!store.Write(write.slot().product_id(), write.slot().savegame_id(), write.data()))
            response.set_status(kesto::STATUS_FAILED);
        break;
    }
    // CloseReader returns nothing, so the answer is OK even when no reader was open.
    case kesto::Request::kStopRead:
        store.CloseReader(request.stop_read().product_id(), request.stop_read().savegame_id());
        break;
    case kesto::Request::kStopWrite: {
        const kesto::StopWriteRequest& stop = request.stop_write();
        // The slot is checked before CloseWriter, so a writer that was not open answers refused,
        // while failed is left for a close that did not succeed. The name and the persist flag
        // arrive only now, at the end of the write.
        if (!SlotOpenAs(store, stop.slot(), 1))
            response.set_status(kesto::STATUS_REFUSED);
        else if (!store.CloseWriter(stop.slot().product_id(), stop.slot().savegame_id(), String(stop.name()),
                                    stop.persist()))
            response.set_status(kesto::STATUS_FAILED);
        else if (stop.persist())
            HV_LOG_INFO << "The game kept savegame " << stop.slot().savegame_id() << " \"" << String(stop.name())
                        << "\" of product " << stop.slot().product_id();
        break;
    }
    case kesto::Request::kRemove:
        response.set_status(
            ToStatus(store.RemoveSavegame(request.remove().product_id(), request.remove().savegame_id())));
        break;
    // Reached on a trusted connection only: a second handshake is refused without ending the
    // connection. Protobuf also reports BODY_NOT_SET for a body of a kind this schema does not
    // know.
    case kesto::Request::kStartGame:
    case kesto::Request::BODY_NOT_SET:
        response.set_status(kesto::STATUS_REFUSED);
        break;
    }
    connection.Send(response);
    return kServed;
}

TarvoGameFacade::TarvoGameFacade(SharedPtr<Session> session, SharedPtr<Configuration> configuration)
    : m_session(std::move(session)), m_configuration(std::move(configuration))
{
}

// As on the service pipe, the largest handshake sets the limit for untrusted connections; this one
// is built from the request id and the cookie alone.
uint32_t TarvoGameFacade::GetHandshakeFrameBound() const
{
    tarvo::Request largest;
    largest.set_request_id(UINT32_MAX);
    largest.mutable_handshake()->set_cookie(std::string(sizeof(GameCookie::bytes), '\xFF'));
    return static_cast<uint32_t>(largest.ByteSizeLong());
}

GamePipeServer::ServeResult TarvoGameFacade::Serve(hv::clientbox::PBConnection& connection, bool& trusted)
{
    tarvo::Request request;
    bool refused = false;
    if (!connection.Receive(request, refused)) {
        // As on the service pipe, no frame leaves the connection open, while a refused one gets an
        // answer without a request id and ends it.
        if (!refused)
            return kIdle;
        tarvo::Response failed;
        failed.set_status(tarvo::STATUS_FAILED);
        connection.Send(failed);
        return kEnd;
    }
    tarvo::Response response;
    response.set_request_id(request.request_id());
    response.set_status(tarvo::STATUS_OK);
    if (!trusted) {
        if (!Admit(request.body_case() == tarvo::Request::kHandshake, request.handshake().cookie())) {
            response.set_status(tarvo::STATUS_REFUSED);
            connection.Send(response);
            return kEnd;
        }
        trusted = true;
    } else if (request.body_case() == tarvo::Request::kUnlock) {
        HV_LOG_INFO << "The game unlocked achievement " << request.unlock().achievement_id() << " of product "
                    << request.unlock().product_id();
        // Announced before the reply goes out. OK therefore tells the game that the unlock was
        // passed on, not that the online side has recorded it.
        OnAchievementUnlocked.Emit(request.unlock().product_id(), request.unlock().achievement_id());
    } else {
        // A trusted connection that sends anything but an unlock, a second handshake included,
        // gets a refusal and stays open.
        response.set_status(tarvo::STATUS_REFUSED);
    }
    connection.Send(response);
    return kServed;
}

// The synchronizer and the product configuration may be null, as their jobs test for it; the other
// objects are used without a test and must be there.
Game::Game(SharedPtr<Session> session, SharedPtr<Configuration> configuration, SharedPtr<KestoFacade> kesto,
           SharedPtr<KestoGameFacade> kestoGame, SharedPtr<TarvoGameFacade> tarvoGame, SharedPtr<RssFacade> rss,
           SharedPtr<KestoSaveGameSynchronizer> synchronizer, SharedPtr<ProductConfiguration> productConfiguration,
           const String& programFolder)
    : m_session(std::move(session)), m_configuration(std::move(configuration)), m_kesto(std::move(kesto)),
      m_kestoGame(std::move(kestoGame)), m_tarvoGame(std::move(tarvoGame)), m_rss(std::move(rss)),
      m_synchronizer(std::move(synchronizer)), m_productConfiguration(std::move(productConfiguration)),
      m_programFolder(programFolder.IsEmpty() ? GetProgramFolder() : programFolder)
{
}

// Reads the product's feeds one after another. A feed that fails is left out, and Filled is
// emitted even when none gave an item, so a listener need not wait for a separate failure.
void Game::GetNews(const SharedPtr<models::NewsModel>& model)
{
    QueueJob(m_newsWorkers, *this, [model](Game& game) {
        const Configuration::Product product = game.m_configuration->GetProduct();
        std::vector<SharedPtr<models::NewsItemModel>> sticky;
        std::vector<SharedPtr<models::NewsItemModel>> others;
        for (uint32_t i = 0; i < product.news.Count(); ++i) {
            hv::common::HybridArray<SharedPtr<models::NewsItemModel>> items;
            if (!game.m_rss->GetNews(product.news.At(i), items))
                continue;
            auto& group = product.news.At(i).source == 2 ? sticky : others;
            for (uint32_t k = 0; k < items.Count(); ++k)
                group.push_back(items.At(k));
        }
        const auto newestFirst = [](const SharedPtr<models::NewsItemModel>& a,
                                    const SharedPtr<models::NewsItemModel>& b) {
            // Has to be a strict comparison: with >= equal dates would each come before the other,
            // which std::stable_sort does not allow. Items of the same date keep the order in
            // which the feeds gave them.
            return a->date.Key() > b->date.Key();
        };
        std::stable_sort(sticky.begin(), sticky.end(), newestFirst);
        std::stable_sort(others.begin(), others.end(), newestFirst);
        for (const auto& item : sticky)
            model->items.Add(item);
        for (const auto& item : others)
            model->items.Add(item);
        model->Filled.Emit();
    });
}

void Game::IsGameVersionBanned(const SharedPtr<models::IsGameVersionBannedModel>& model)
{
    QueueJob(m_workers, *this, [model](Game& game) {
        const Configuration::Product product = game.m_configuration->GetProduct();
        const int32_t result = game.m_kesto->IsVersionBanned(product.gameVersion, product.productId, model->Url);
        // 1 means the version is allowed and 2 that it is banned, so the signal carries false or
        // true; any other value means there was no answer. With an offline configuration folder
        // set, no answer counts as not banned, otherwise as a failure.
        if (result == 1 || result == 2)
            model->Result.Emit(result == 2);
        else if (!game.m_configuration->offlineProductConfigFolder.IsEmpty())
            model->Result.Emit(false);
        else
            model->Failed.Emit(models::IsGameVersionBannedModel::kFailed);
    });
}

void Game::SyncSaveGames(const SharedPtr<models::SaveGameSyncModel>& model)
{
    using models::SaveGameSyncModel;
    QueueJob(m_workers, *this, [model](Game& game) {
        SaveGameSyncModel::Result result = SaveGameSyncModel::kSyncSkipped;
        // The user's setting is asked first, then the product's. A missing synchroniser is
        // therefore an error only when both want the sync; otherwise the result stays skipped.
        if (!game.m_session->GetUserInfo().syncSavegames) {
            HV_LOG_DEBUG << "Savegame sync is off for the user";
        } else if (!game.m_configuration->GetProduct().savegameSyncEnabled) {
            HV_LOG_DEBUG << "Savegame sync is off for the product";
        } else if (!game.m_synchronizer) {
            HV_LOG_ERROR << "No savegame synchroniser";
            result = SaveGameSyncModel::kSyncError;
        } else {
            // Two runs on one store would pair the same slots twice.
            hv::common::ScopedLock lock(game.m_syncLock);
            result = game.m_synchronizer->Sync(model->ProductId) ? SaveGameSyncModel::kSyncSucceeded
                                                                 : SaveGameSyncModel::kSyncError;
        }
        // Emitted after the sync lock is released, so a listener does not hold up the next run.
        // Skipped and failed runs are reported here as well.
        model->Completed.Emit(result, model);
    });
}

void Game::ReadSplashImage(const SharedPtr<models::ProductConfigurationModel>& model)
{
    QueueJob(m_workers, *this, [model](Game& game) {
        if (game.m_productConfiguration)
            game.m_productConfiguration->LoadSplashImage();
        model->Done.Emit();
    });
}

void Game::ReadProductConfiguration(const SharedPtr<models::ProductConfigurationModel>& model)
{
    QueueJob(m_workers, *this, [model](Game& game) {
        // A missing configuration object and a failed load give the same reason.
        if (game.m_productConfiguration && game.m_productConfiguration->Load())
            model->Done.Emit();
        else
            model->Failed.Emit(models::ProductConfigurationModel::kFailed);
    });
}

Game::~Game()
{
    // Set before the pools are told to stop, so that WatchGame leaves its loop at its next check
    // instead of waiting for the game. The game process itself is not ended.
    m_stopping.store(true);
    m_workers.SignalStop();
    m_newsWorkers.SignalStop();
}

bool Game::Start()
{
    // Both results are taken before they are combined: joining the two calls with && would leave
    // the second pipe unopened when the first fails. On false one of the pipes may still be open.
    const bool kesto = m_kestoGame->Open(m_configuration->kestoPipeName);
    const bool tarvo = m_tarvoGame->Open(m_configuration->tarvoPipeName);
    return kesto && tarvo;
}

void Game::StartGame(const SharedPtr<models::StartGameModel>& model)
{
    QueueStart(model, true);
}

void Game::StartGameOffline(const SharedPtr<models::StartGameModel>& model)
{
    QueueStart(model, false);
}

// The job starts the game and then stays to watch it, so a running game occupies one of the five
// worker threads until it ends.
void Game::QueueStart(const SharedPtr<models::StartGameModel>& model, bool online)
{
    const hv::common::WeakPtr<Game> weak(GetSharedPtr());
    m_workers.AddJob(hv::common::MakeFunctor([weak, model, online] {
        pid_t pid = 0;
        // The strong pointer lives only for this statement and is gone before WatchGame begins; a
        // controller that has already ended leaves pid at 0 and nothing starts.
        if (const SharedPtr<Game> game = weak.Lock())
            pid = game->RunGame(model, online);
        if (pid > 0)
            WatchGame(weak, pid);
    }));
}

// One pass over the text, where quotes switch grouping on and off and are dropped themselves. -a
// "b c" gives -a and b c, and x"y z"w gives the single word xy zw. There is no escape character,
// and an unclosed quote runs to the end of the text.
std::vector<std::string> Game::SplitArguments(const std::string& text)
{
    std::vector<std::string> arguments;
    std::string current;
    bool inWord = false;
    bool quoted = false;
    for (const char c : text) {
        if (c == '"') {
            quoted = !quoted;
            // A quote begins a word even when nothing follows inside it, so "" yields an empty
            // argument instead of vanishing.
            inWord = true;
        } else if (!quoted && (c == ' ' || c == '\t')) {
            // Only a begun word is stored, so several blanks in a row add no empty arguments.
            if (inWord)
                arguments.push_back(current);
            current.clear();
            inWord = false;
        } else {
            current += c;
            inWord = true;
        }
    }
    if (inWord)
        arguments.push_back(current);
    return arguments;
}

// Each failure emits Failed and returns 0, which keeps QueueStart from watching. The checks come
// before the cookies are set, so a start refused here leaves the pipes as they were.
pid_t Game::RunGame(const SharedPtr<models::StartGameModel>& model, bool online)
{
    if (m_gamePid.load() > 0) {
        HV_LOG_ERROR << "A game is already running";
        model->Failed.Emit();
        return 0;
    }
    // The one difference between an online and an offline start; both get a cookie and the pipes.
    if (online && m_session->GetAuthenticationState() != Session::kLoggedIn) {
        HV_LOG_ERROR << "Cannot start the game online: nobody is signed in";
        model->Failed.Emit();
        return 0;
    }
    GameCookie cookie;
    if (!GameCookie::Generate(cookie)) {
        HV_LOG_ERROR << "No random bytes for the game's cookie";
        model->Failed.Emit();
        return 0;
    }
    const Configuration::Product product = m_configuration->GetProduct();
    if (product.workingDirectory.IsEmpty()) {
        // Not wherever the launcher happens to run.
        HV_LOG_ERROR << "Cannot start the game: its folder is not known";
        model->Failed.Emit();
        return 0;
    }
    // The folder and the name are joined as they are, so a folder given to the constructor has to
    // end with its separator.
    const std::string program = (m_programFolder + kGameProgram).ToStdString();
    std::vector<std::string> arguments = SplitArguments(product.arguments.ToStdString());
    // By convention the first argument is the program itself; the product's arguments follow it.
    arguments.insert(arguments.begin(), program);

    std::vector<std::string> variables;
    // Inherited entries of these names are left out before the new ones are added, because with
    // duplicates the game might read the old value.
    const std::string overridden[] = {kCookieVariable, kKestoPipeVariable, kTarvoPipeVariable};
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        bool replaced = false;
        // The comparison includes the equals sign, so a variable whose name merely begins with one
        // of these names is kept.
        for (const std::string& name : overridden)
            replaced = replaced || std::strncmp(*entry, (name + "=").c_str(), name.size() + 1) == 0;
        if (!replaced)
            variables.emplace_back(*entry);
    }
    variables.push_back(std::string(kCookieVariable) + "=" + cookie.ToHex());
    variables.push_back(std::string(kKestoPipeVariable) + "=" + m_configuration->kestoPipeName.ToStdString());
    variables.push_back(std::string(kTarvoPipeVariable) + "=" + m_configuration->tarvoPipeName.ToStdString());

    // The pointers lead into the strings of arguments and variables, so neither vector may change
    // until posix_spawn has returned. Both pointer lists must end with a null.
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);

    // The game may connect as soon as it runs.
    m_kestoGame->SetCookie(cookie);
    m_tarvoGame->SetCookie(cookie);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string folder = product.workingDirectory.ToStdString();
    // Changes the folder in the child only; the launcher stays where it is. It happens before the
    // program is executed, so a relative program path would be looked up from the game's folder.
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    pid_t pid = 0;
    // Returns the error number directly instead of setting errno, hence strerror(error) below. The
    // path is used as given, with no search through PATH.
    const int error = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        HV_LOG_ERROR << "Could not start " << program.c_str() << ": " << std::strerror(error);
        // No process holds this cookie now, so it is withdrawn from both pipes before the failure
        // is announced.
        m_kestoGame->ClearCookie();
        m_tarvoGame->ClearCookie();
        model->Failed.Emit();
        return 0;
    }
    HV_LOG_INFO << "Started " << program.c_str() << " (process " << static_cast<int>(pid) << ")";
    // Stored before Started is emitted, so that a listener asking IsGameRunning already gets true.
    m_gamePid.store(pid);
    m_session->SetGameState(Session::kGameStarted);
    model->Started.Emit();
    return pid;
}

void Game::WatchGame(const hv::common::WeakPtr<Game>& weak, pid_t pid)
{
    // Polled without holding the controller, so that neither its end nor
    // the pool's shut-down waits for a game that keeps running.
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(pid, &status, WNOHANG);
        const SharedPtr<Game> game = weak.Lock();
        if (!game || game->m_stopping.load())
            return;
        // waitpid gives 0 while the game runs and its pid once it has ended, which also reaps the
        // process. An error other than an interruption, such as no such child, counts as the end
        // too; otherwise the loop would never finish.
        if (done == pid || (done < 0 && errno != EINTR)) {
            game->OnGameEnded();
            return;
        }
        // The pause between two checks: the end of the game is noticed about 20 milliseconds late
        // at most.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void Game::OnGameEnded()
{
    HV_LOG_INFO << "The game ended";
    // The cookies go before m_gamePid is reset: once it is 0 another start may set a new cookie,
    // which a later clear would wipe out.
    m_kestoGame->ClearCookie();
    m_tarvoGame->ClearCookie();
    m_gamePid.store(0);
    m_session->SetGameState(Session::kGameEnded);
}

} // namespace launcher::controllers
