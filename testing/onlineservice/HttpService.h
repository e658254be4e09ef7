#pragma once
// The HTTP side of the local online service (plain or TLS, one request a
// connection, closed after the response):
//
//   routes.txt          web-service methods and feeds answered from data
//                       files; "{user}" and "{userId}" in them name the
//                       caller of a method that needs the "token" header
//   patches/...         the launcher's patch folders; "{service}" in their
//                       files is this service's https host and port,
//                       "{pages}" its plain http one
//   /ws/ValidateUsername, /ws/CreateAccount
//                       the account service's name check (with up to
//                       three suggestions for a taken name) and the
//                       creation of an account, which can sign in at once
//   /content/NAME       the data file content/NAME; ?mode=chunked sends it
//                       in chunks (with an extension and a trailer),
//                       ?mode=close without a length until the close
//   /storage/...        the online savegame storage: GET, PUT, DELETE; a
//                       path ending in "/" lists; the "token" header of a
//                       signed-in session is required
//   /test/echo          the request's line and header block as the body
//   /test/redirect      ?code=N&to=LOCATION: a redirect
//   /test/drip          ?count=N&interval=MS[&mode=chunked]: N body bytes,
//                       one every MS milliseconds
//   /test/stall         ?send=N: a header announcing more than N bytes,
//                       N bytes, then silence until the peer closes
//   /test/raw           ?name=NAME: the data file raw/NAME sent as it is
//                       (the test writes the whole response byte by byte)

namespace onlineservice {

class Connection;
class ServiceData;

void ServeHttp(Connection& connection, ServiceData& data);

} // namespace onlineservice
