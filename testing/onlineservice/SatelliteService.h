#pragma once
// The satellite protocol of the local online service: service messages
// (16-bit payload length, flags, 16-bit type, payload) over one TCP
// connection. The message catalogue this service speaks, payload fields in
// order:
//
//   0  endpoint (first message through a proxy tunnel): uint16 port; no reply
//   1  log-in request: String user, String password, uint32 product id,
//      String game version
//   2  log-in reply: uint32 result (0 signed in, 1 wrong user name or
//      password, 3 banned, 4 temporarily banned), String token (the web
//      services' "token" header), uint32 user id, String user name
//   3  log-out: String token; no reply
//   5  ping: uint32 value; answered by 6 pong with the same value
//   22 storage request: uint32 request id, uint32 product id, uint32
//      savegame id, uint32 operation (1 fetch, 2 store, 3 list; a removal
//      is a store of the one-byte deletion marker; 0 and others are
//      refused), uint32 size, String MD5
//   23 storage reply: uint32 request id, uint32 result (0 granted, 1 refused,
//      2 over the size limit), String method, String path, String host,
//      String header lines
//   24 version-ban request: uint32 product id, String game version
//   25 version-ban reply: String address, bool banned
//
// System messages (flags bit 1) and unknown types are skipped whole.

#include <cstdint>
#include <string>

namespace onlineservice {

class Connection;
class ServiceData;

struct SatelliteSettings {
    // host:port of the HTTP storage, named in storage replies.
    std::string storageHost;
    // With a bucket, the storage is an S3-style server at storageHost:
    // objects "<account>/<product>/<savegame>.savegame", listed by prefix.
    std::string s3Bucket;
    // Address named in version-ban replies.
    std::string banPage;
    uint32_t maxSavegameBytes = 16u << 20;
    // A connection that sends nothing for this long is closed.
    unsigned idleSeconds = 30;
    // Where each such close is told by a line; empty: nowhere.
    std::string idleLog;
};

void ServeSatellite(Connection& connection, ServiceData& data, const SatelliteSettings& settings);

} // namespace onlineservice
