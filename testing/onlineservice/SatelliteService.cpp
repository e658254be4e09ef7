/*
 * Serves one client connection: bytes read from the socket collect in a stream, and each message
 * that is complete there goes by its type to a handler, which parses the fields and may write one
 * reply. The handlers share a session record holding the connection's sign-in, so a log-in has to
 * come before a storage request can be granted; pings and version-ban requests need none.
 * Accounts, session tokens and stored objects live in ServiceData, while storage replies merely
 * tell the client which HTTP request to make. A handler that returns false ends the connection.
 */
#include "SatelliteService.h"

#include <cstdio>
#include <fstream>
#include <mutex>

#include "Connection.h"
#include "ServiceData.h"
#include "hv/clientbox/MemoryStream.h"
#include "hv/clientbox/MessageReader.h"

namespace onlineservice {

using hv::clientbox::MemoryStream;
using hv::clientbox::MessageReader;
using hv::common::String;

namespace {

// Copies the finished message into one string and hands it to a single Write. The handlers return
// this result as their own, so a false from Write ends the connection just as an unreadable
// request does.
bool Send(Connection& connection, MemoryStream& writer)
{
    writer.FinishMessage();
    std::string bytes(writer.GetSize(), '\0');
    writer.Read(bytes.data(), static_cast<uint32_t>(bytes.size()));
    return connection.Write(bytes);
}

// State of one connection, built on the stack of ServeSatellite; the references must outlive that
// call. An empty token means not signed in, and the account counts only while a token is set,
// since a log-out leaves it in place.
struct SatelliteSession {
    Connection& connection;
    ServiceData& data;
    const SatelliteSettings& settings;
    std::string token;
    Account account;
};

// Each handler reads its request's fields; false when they do not parse.
bool HandleLogin(SatelliteSession& session, MessageReader& reader)
{
    String user;
    String password;
    uint32_t productId = 0;
    String version;
    if (!reader.ReadString(user) || !reader.ReadString(password) || !reader.ReadUInt32(productId) ||
        !reader.ReadString(version))
        return false;
    // An unknown name and a wrong password both keep result 1. The state is looked at after the
    // password matches, so a banned account with a wrong password also gets 1, not 3. States other
    // than the two tested sign in.
    const auto account = session.data.FindAccount(user.ToStdString());
    uint32_t result = 1;
    if (account && account->password == password.ToStdString()) {
        result = account->state == "banned" ? 3 : account->state == "suspended" ? 4 : 0;
    }
    // A second log-in on the same connection replaces the account and token here, but the earlier
    // token stays open in ServiceData. A failed one leaves an existing sign-in untouched.
    if (result == 0) {
        session.account = *account;
        session.token = session.data.OpenSession(*account);
    }
    MemoryStream writer;
    writer.BeginMessage(2);
    writer.WriteUInt32(result);
    writer.WriteString(String(result == 0 ? session.token : std::string()));
    // Result 0 implies that the account was found, which is what allows the dereference; otherwise
    // a zero id and empty strings keep the reply's layout the same.
    writer.WriteUInt32(result == 0 ? account->id : 0);
    writer.WriteString(String(result == 0 ? account->name : std::string()));
    return Send(session.connection, writer);
}

bool HandleLogout(SatelliteSession& session, MessageReader& reader)
{
    String token;
    if (!reader.ReadString(token))
        return false;
    session.data.CloseSession(token.ToStdString());
    // The token sent may belong to another session; this connection counts as signed out only when
    // it is its own.
    if (token.ToStdString() == session.token)
        session.token.clear();
    return true;
}

bool HandlePing(SatelliteSession& session, MessageReader& reader)
{
    uint32_t value = 0;
    if (!reader.ReadUInt32(value))
        return false;
    MemoryStream writer;
    writer.BeginMessage(6);
    writer.WriteUInt32(value);
    return Send(session.connection, writer);
}

bool HandleStorage(SatelliteSession& session, MessageReader& reader)
{
    uint32_t requestId = 0;
    uint32_t productId = 0;
    uint32_t savegameId = 0;
    uint32_t operation = 0;
    uint32_t size = 0;
    String md5;
    if (!reader.ReadUInt32(requestId) || !reader.ReadUInt32(productId) || !reader.ReadUInt32(savegameId) ||
        !reader.ReadUInt32(operation) || !reader.ReadUInt32(size) || !reader.ReadString(md5))
        return false;
    constexpr uint32_t kFetch = 1;
    constexpr uint32_t kStore = 2;
    constexpr uint32_t kList = 3;
    // Indexed by operation: the empty entry fills slot 0, and a list is a GET like a fetch. The
    // table is read only for granted requests, so the index stays within 1 to 3.
    static const char* const kMethods[] = {"", "GET", "PUT", "GET"};
    uint32_t result = 0;
    // Refusal is tested before size, so an oversized store without a sign-in gets 1, not 2. A
    // store of exactly maxSavegameBytes passes, and the size sent with a fetch or list is ignored.
    if (session.token.empty() || operation < kFetch || operation > kList)
        result = 1;
    else if (operation == kStore && size > session.settings.maxSavegameBytes)
        result = 2;
    // Keys as an object storage lists them: user, product, slot. A
    // listing covers every product of the user.
    const bool s3 = !session.settings.s3Bucket.empty();
    // The closing slash keeps a listing for account 7 from matching account 70. For account 7,
    // product 12 and savegame 3 the object is "7/12/3.savegame": the path becomes
    // "/storage/7/12/3.savegame", or "/BUCKET/7/12/3.savegame" with a bucket, and a list asks for
    // "/storage/7/" or "/BUCKET?prefix=7/".
    const std::string user = std::to_string(session.account.id) + "/";
    const std::string object = user + std::to_string(productId) + "/" + std::to_string(savegameId) + ".savegame";
    std::string path;
    if (s3)
        path = operation == kList ? "/" + session.settings.s3Bucket + "?prefix=" + user
                                  : "/" + session.settings.s3Bucket + "/" + object;
    else
        path = "/storage/" + (operation == kList ? user : object);
    // The path itself is the key in ServiceData. With a bucket the objects are held elsewhere, so
    // a fetch is granted without knowing whether the object exists.
    if (result == 0 && !s3 && operation == kFetch && !session.data.Fetch(path))
        result = 1;
    std::string headers = "token: " + session.token + "\r\n";
    if (s3) {
        // Assigned, not appended: with a bucket the session token is left out of the header lines.
        headers = "Host: " + session.settings.storageHost + "\n";
        if (operation == kStore)
            headers += "Content-Length: " + std::to_string(size) + "\nContent-MD5: " + md5.ToStdString() + "\n";
    }
    MemoryStream writer;
    writer.BeginMessage(23);
    writer.WriteUInt32(requestId);
    writer.WriteUInt32(result);
    // A refused request still gets all four strings, empty, so the client reads the same fields
    // whatever the result.
    const bool granted = result == 0;
    writer.WriteString(String(granted ? kMethods[operation] : ""));
    writer.WriteString(String(granted ? path : std::string()));
    writer.WriteString(String(granted ? session.settings.storageHost : std::string()));
    writer.WriteString(String(granted ? headers : std::string()));
    return Send(session.connection, writer);
}

bool HandleVersionBan(SatelliteSession& session, MessageReader& reader)
{
    uint32_t productId = 0;
    String version;
    if (!reader.ReadUInt32(productId) || !reader.ReadString(version))
        return false;
    const bool banned = session.data.IsVersionBanned(productId, version.ToStdString());
    MemoryStream writer;
    writer.BeginMessage(25);
    writer.WriteString(String(session.settings.banPage));
    writer.WriteBool(banned);
    return Send(session.connection, writer);
}

// The static mutex is shared by all connections, so their notices do not mix. The temporary stream
// closes at the end of its statement, which puts the line in the file before the lock is released.
void TellIdleClose(const SatelliteSettings& settings)
{
    static std::mutex lock;
    std::lock_guard<std::mutex> hold(lock);
    std::fprintf(stderr, "satellite: closing a connection idle for %u s\n", settings.idleSeconds);
    if (settings.idleLog.empty())
        return;
    std::ofstream(settings.idleLog, std::ios::app) << "idle\n";
}

} // namespace

void ServeSatellite(Connection& connection, ServiceData& data, const SatelliteSettings& settings)
{
    SatelliteSession session{connection, data, settings, std::string(), Account()};
    // Outlives the single reads, because a message may arrive in pieces and one read may bring
    // several; an incomplete rest waits here for the next bytes.
    MemoryStream received;
    char buffer[4096];
    connection.SetReadTimeout(settings.idleSeconds);
    for (;;) {
        const size_t n = connection.Read(buffer, sizeof buffer);
        // Zero bytes end the loop for a timeout as well as for other reasons; TimedOut tells them
        // apart, so just the idle case is reported.
        if (n == 0) {
            if (connection.TimedOut())
                TellIdleClose(settings);
            break;
        }
        received.Write(buffer, static_cast<uint32_t>(n));
        MessageReader reader;
        for (;;) {
            reader.Attach(&received);
            if (!reader.HasCompleteMessage())
                break;
            reader.ReadHeader();
            const uint16_t type = reader.ReadType();
            bool ok = true;
            if (!reader.IsSystemMessage()) {
                switch (type) {
                case 1:
                    ok = HandleLogin(session, reader);
                    break;
                case 3:
                    ok = HandleLogout(session, reader);
                    break;
                case 5:
                    ok = HandlePing(session, reader);
                    break;
                case 22:
                    ok = HandleStorage(session, reader);
                    break;
                case 24:
                    ok = HandleVersionBan(session, reader);
                    break;
                default:
                    break;  // the endpoint message and unknown types
                }
            }
            // After a failed parse the position within the payload is not known to be a message
            // boundary, so the connection is given up instead of reading on.
            if (!ok) {
                std::fprintf(stderr, "satellite: message %u does not parse, closing\n", type);
                return;
            }
            // Drops what the handler left unread, and the whole payload of system and unknown
            // messages, so that the next header is read from its true start.
            reader.SkipPayload();
        }
    }
    // The token outlives the connection, as web-service calls go on after it.
}

} // namespace onlineservice
