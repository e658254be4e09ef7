/*
 * Serves one HTTP request per call: ServeHttp has ReadRequest fill a Request, then picks a handler
 * by method and path. The handlers work on the accounts, sessions, content and stored objects of
 * ServiceData and answer through Respond or, where the framing itself matters, with bytes written
 * straight to the connection. Handlers that act for a user first turn the request's token header
 * into an account and answer 401 without one. Nothing is kept here between requests; what lasts
 * lives in ServiceData.
 */
#include "HttpService.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>
#include <chrono>
#include <stdexcept>
#include <cstdio>
#include <ctime>
#include <map>
#include <optional>
#include <thread>

#include "Connection.h"
#include "ServiceData.h"
#include "hv/common/Hex.h"
#include "testing/net/PatchFolder.h"

namespace onlineservice {

namespace {

// The head's bound of 65536 bytes is tested before each read of up to 4096, so slightly more can
// be held. The body's bound of 64 MiB is tested against the declared length, before the rest of
// the body is read.
constexpr size_t kMaxHeaderBytes = 64 * 1024;
constexpr size_t kMaxBodyBytes = 64u << 20;
constexpr const char* kLauncherPrefix = "/tarvo_launcher_1_5/";

// One parsed request. The path keeps its percent escapes, while names and values of the query are
// decoded. headerBlock holds the request line and the headers with CRLF line ends and the closing
// empty line, whatever line ends the client used.
struct Request {
    std::string method;
    std::string target;
    std::string path;
    std::map<std::string, std::string> query;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string headerBlock;
    std::string body;

    // The name must be given in lower case, as ReadRequest stores it. An absent header and an
    // empty one both give an empty string.
    std::string Header(const std::string& name) const
    {
        const auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    }
    // The fallback stands in for an absent name only: "mode=" in the query gives an empty string.
    std::string Query(const std::string& name, const std::string& fallback = std::string()) const
    {
        const auto it = query.find(name);
        return it == query.end() ? fallback : it->second;
    }
};

std::string Lower(std::string text)
{
    // std::tolower is defined for unsigned char values, so a negative char has to be converted
    // first.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string Trim(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t");
    // Text of nothing but blanks has no first character to keep, and substr would throw on npos as
    // its start.
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Turns "a%20b+c" into "a b c". A percent sign that FromHex finds no byte behind is kept as it
// stands, so no input is refused.
std::string PercentDecode(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        uint8_t byte = 0;
        // i + 1 is at most text.size(), where substr still gives an empty view and does not throw.
        if (text[i] == '%' && hv::common::FromHex(std::string_view(text).substr(i + 1, 2), &byte, 1)) {
            out.push_back(static_cast<char>(byte));
            i += 2;
        } else {
            out.push_back(text[i] == '+' ? ' ' : text[i]);
        }
    }
    return out;
}

// "a=1&b=2" with percent and plus decoding; a later name wins.
void ParseForm(const std::string& text, std::map<std::string, std::string>& out)
{
    size_t at = 0;
    // For "a=1&b=2" the pairs start at 0 and 4; then at becomes 8, past the size of 7, and the
    // loop ends. Empty pairs, as in "a=1&&b=2", are skipped.
    while (at <= text.size()) {
        size_t amp = text.find('&', at);
        if (amp == std::string::npos)
            amp = text.size();
        const std::string pair = text.substr(at, amp - at);
        // Pairs are split before they are decoded, so an escaped "%26" or "%3D" stays part of its
        // name or value. A pair without '=' becomes a name with an empty value.
        const size_t equals = pair.find('=');
        if (!pair.empty())
            out[PercentDecode(pair.substr(0, equals))] =
                equals == std::string::npos ? std::string() : PercentDecode(pair.substr(equals + 1));
        at = amp + 1;
    }
}

// The head ends at an empty line; lines may end with a bare LF as well
// (HTTP lets a recipient take those), which the launcher's storage
// requests use.
size_t HeadEnd(const std::string& bytes, size_t& delimiter)
{
    // The earlier of the two endings wins, since a later one may belong to the body. "\r\n\r\n"
    // does not contain "\n\n", so the two searches cannot hit the same ending. With neither
    // present the result is npos and the caller reads on.
    const size_t crlf = bytes.find("\r\n\r\n");
    const size_t lf = bytes.find("\n\n");
    if (lf != std::string::npos && (crlf == std::string::npos || lf < crlf)) {
        delimiter = 2;
        return lf;
    }
    delimiter = 4;
    return crlf;
}

// Gives false when the peer closes or stays silent, when the request line is malformed and when a
// size is beyond its bound. A Content-Length that is no number makes std::stoull throw instead, so
// a caller has to handle both.
bool ReadRequest(Connection& connection, Request& request)
{
    std::string bytes;
    size_t delimiter = 0;
    char buffer[4096];
    while (HeadEnd(bytes, delimiter) == std::string::npos) {
        if (bytes.size() >= kMaxHeaderBytes)
            return false;
        const size_t n = connection.Read(buffer, sizeof buffer);
        if (n == 0)
            return false;
        bytes.append(buffer, n);
    }
    const size_t headEnd = HeadEnd(bytes, delimiter);
    // The read that completes the head may bring the start of the body along; ReadExactly below
    // appends the rest to it.
    request.body = bytes.substr(headEnd + delimiter);
    // Parsed with CRLF line ends throughout.
    std::string head;
    // Each bare LF gains a CR: "GET / HTTP/1.1\nHost: a" becomes "GET / HTTP/1.1\r\nHost: a",
    // while an LF that already follows a CR is copied as it is.
    for (size_t i = 0; i < headEnd; ++i) {
        if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r'))
            head += '\r';
        head += bytes[i];
    }
    // A CR before the closing bare LF ends the last line.
    if (!head.empty() && head.back() == '\r')
        head.pop_back();
    request.headerBlock = head + "\r\n\r\n";
    const size_t end = head.size();
    const size_t lineEnd = request.headerBlock.find("\r\n");
    const std::string line = request.headerBlock.substr(0, lineEnd);
    // In "GET /a HTTP/1.1" the spaces are at 3 and 6, which makes the target "/a". A line with a
    // single space finds the same one from both ends and is refused.
    const size_t space1 = line.find(' ');
    const size_t space2 = line.rfind(' ');
    if (space1 == std::string::npos || space2 <= space1)
        return false;
    request.method = line.substr(0, space1);
    request.target = line.substr(space1 + 1, space2 - space1 - 1);
    // A proxy's absolute form names the same path.
    std::string target = request.target;
    const size_t scheme = target.find("://");
    if (scheme != std::string::npos) {
        const size_t slash = target.find('/', scheme + 3);
        target = slash == std::string::npos ? "/" : target.substr(slash);
    }
    // The query is cut off so that routing compares the bare path. Without a '?' the position is
    // npos and substr takes the whole target.
    const size_t question = target.find('?');
    request.path = target.substr(0, question);
    if (question != std::string::npos)
        ParseForm(target.substr(question + 1), request.query);
    // headerBlock closes with an empty line, so find meets a CRLF behind the last field too, and
    // end keeps the loop off that empty line. A field without a colon is skipped; of repeated
    // headers the last value stays.
    size_t at = lineEnd + 2;
    while (at < end) {
        const size_t next = request.headerBlock.find("\r\n", at);
        const std::string field = request.headerBlock.substr(at, next - at);
        const size_t colon = field.find(':');
        if (colon != std::string::npos)
            request.headers[Lower(Trim(field.substr(0, colon)))] = Trim(field.substr(colon + 1));
        at = next + 2;
    }
    const std::string length = request.Header("content-length");
    if (!length.empty()) {
        const unsigned long long n = std::stoull(length);
        if (n > kMaxBodyBytes)
            return false;
        if (!connection.ReadExactly(request.body, static_cast<size_t>(n)))
            return false;
        // Cuts off bytes that arrived beyond the declared length, since ReadExactly leaves a text
        // that is already longer as it is.
        request.body.resize(static_cast<size_t>(n));
    }
    return true;
}

// A status not listed here, such as the 500 of a refused purchase, is sent with the word "Status";
// clients go by the number.
const char* Reason(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 307:
        return "Temporary Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 413:
        return "Payload Too Large";
    default:
        return "Status";
    }
}

// Writes a complete response and announces the close that follows it. An empty contentType leaves
// that header out, and each line in extraHeaders must bring its own CRLF, as the next header is
// appended directly. For HEAD the Content-Length still gives the body's size, but the body is not
// sent.
void Respond(Connection& connection, const Request& request, int status, const std::string& contentType,
             const std::string& body, const std::string& extraHeaders = std::string())
{
    std::string head = "HTTP/1.1 " + std::to_string(status) + " " + Reason(status) + "\r\n";
    if (!contentType.empty())
        head += "Content-Type: " + contentType + "\r\n";
    head += "Content-Length: " + std::to_string(body.size()) + "\r\n" + extraHeaders + "Connection: close\r\n\r\n";
    connection.Write(head);
    if (request.method != "HEAD")
        connection.Write(body);
}

// The name is placed in the XML unescaped, so it must be a plain word like the literals passed
// here.
void RespondFault(Connection& connection, const Request& request, int status, const std::string& name)
{
    Respond(connection, request, status, "application/xml; charset=utf-8",
            "<?xml version=\"1.0\" encoding=\"utf-8\"?><Fault><Name>" + name + "</Name></Fault>");
}

std::string ReplaceAll(std::string text, const std::string& pattern, const std::string& replacement)
{
    // The search goes on behind the inserted text, so a replacement that contains the pattern is
    // not replaced again. The pattern must not be empty, as find would match it at every position.
    for (size_t at = text.find(pattern); at != std::string::npos; at = text.find(pattern, at + replacement.size()))
        text.replace(at, pattern.size(), replacement);
    return text;
}

// Answers with the file a route names. Placeholders are filled only on routes that need a token,
// as only those have a caller; on the others "{user}" goes out as it stands.
void ServeRoute(Connection& connection, ServiceData& data, const Request& request, const Route& route)
{
    std::optional<Account> caller;
    if (route.needsToken) {
        caller = data.FindSession(request.Header("token"));
        if (!caller) {
            RespondFault(connection, request, 401, "AccessViolationFault");
            return;
        }
    }
    const auto body = data.Read(route.file);
    if (!body) {
        RespondFault(connection, request, 404, "NotFoundFault");
        return;
    }
    std::string text = *body;
    if (caller) {
        // The closing brace is part of the pattern, so "{user}" does not match the start of
        // "{userId}".
        text = ReplaceAll(text, "{user}", caller->name);
        text = ReplaceAll(text, "{userId}", std::to_string(caller->id));
        text = ReplaceAll(text, "{balance}", std::to_string(data.Balance(caller->name)));
    }
    Respond(connection, request, route.status, route.contentType, text);
}

// Patch folders published from plain files: "patches/<channel>/latest.txt"
// as it is, and below "patches/<channel>/NNNN/" the version's files, whose
// list, signature and compressed forms are made when asked for.
void ServePatches(Connection& connection, ServiceData& data, const Request& request)
{
    // The launcher's prefix is replaced by "patches/", so the two folders ServeHttp sends here,
    // "patches/" and "product_patches/", both become subfolders of the data folder "patches/".
    const std::string name = "patches/" + request.path.substr(std::strlen(kLauncherPrefix));
    auto fail = [&] { Respond(connection, request, 404, "text/plain", "no such patch file\n"); };
    // Puts the configured host names into a file. With a host left empty its placeholder stays in
    // the text. The list, the compressed files and the plain files all pass through here, so the
    // list is made from the same bytes that a download delivers.
    const auto fill = [&](std::string bytes) {
        if (!data.pageHost.empty())
            bytes = ReplaceAll(std::move(bytes), "{pages}", data.pageHost);
        return data.webHost.empty() ? bytes : ReplaceAll(std::move(bytes), "{service}", data.webHost);
    };
    const size_t slash = name.rfind('/');
    const std::string file = name.substr(slash + 1);
    if (file == "filelist.txt" || file == "filelist.txt.sig") {
        const std::string folder = data.FindFolder(name.substr(0, slash));
        if (folder.empty())
            return fail();
        std::vector<qeltest::PatchFile> files;
        std::error_code error;
        // With an error code passed in, a folder that cannot be read makes the iterator equal to
        // the end iterator instead of throwing, and the loop stops.
        for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
             it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
            if (!it->is_regular_file())
                continue;
            std::ifstream in(it->path(), std::ios::binary);
            std::ostringstream bytes;
            bytes << in.rdbuf();
            files.push_back({std::filesystem::relative(it->path(), folder).string(), fill(bytes.str())});
        }
        // Directory iteration has no fixed order. The list and its signature are made in separate
        // requests, so both need the same order for the signature to match the list.
        std::sort(files.begin(), files.end(),
                  [](const qeltest::PatchFile& a, const qeltest::PatchFile& b) { return a.path < b.path; });
        const std::string list = qeltest::PatchFileList(files);
        // For "patches/x/0012/filelist.txt" this gives "0012". The version is signed in front of
        // the list, so a signature made for one version does not fit the same list under another.
        const std::string version = name.substr(0, slash).substr(name.substr(0, slash).rfind('/') + 1);
        Respond(connection, request, 200, "application/octet-stream",
                file == "filelist.txt" ? list : qeltest::SignEd25519(qeltest::PatchTestSeed(), version + "\n" + list));
        return;
    }
    // Only the uncompressed file is stored: a request for "a.txt.z" reads "a.txt", fills its
    // placeholders and compresses the result, in that order, as placeholders could not be found in
    // compressed bytes.
    if (file.ends_with(".z")) {
        const auto body = data.Read(name.substr(0, name.size() - 2));
        if (!body)
            return fail();
        Respond(connection, request, 200, "application/octet-stream", qeltest::ZlibCompress(fill(*body)));
        return;
    }
    const auto body = data.Read(name);
    if (!body)
        return fail();
    Respond(connection, request, 200, "text/plain", fill(*body));
}

// The account service's own user-name rules: 3 to 15 of letters, digits,
// '_', '-' and '.'; "admin" anywhere is a restricted word.
int UserNameCode(const ServiceData& data, const std::string& name)
{
    // Gives 1 for a bad format, 5 for the restricted word, 2 for a taken name and 0 for a free
    // one. The first hit decides, so "admin!" is a format error (1), while "Admin7" is restricted
    // (5).
    if (name.size() < 3 || name.size() > 15)
        return 1;
    for (const char c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-' && c != '.')
            return 1;
    }
    if (Lower(name).find("admin") != std::string::npos)
        return 5;
    return data.FindAccount(name) ? 2 : 0;
}

// Works character by character, so the '&' of an entity it has just written is not escaped again.
// An apostrophe passes unchanged, which the double-quoted attributes used here allow.
std::string XmlEscape(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '&': out += "&amp;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// inner is inserted as markup, so callers have to escape their values with XmlEscape before they
// build it.
void RespondXml(Connection& connection, const Request& request, const std::string& root, const std::string& inner)
{
    Respond(connection, request, 200, "application/xml;charset=utf-8",
            "<?xml version=\"1.0\" encoding=\"utf-8\"?><" + root + ">" + inner + "</" + root + ">");
}

// A taken name gets up to three free names made from it.
void ServeValidateUsername(Connection& connection, ServiceData& data, const Request& request)
{
    std::map<std::string, std::string> form;
    ParseForm(request.body, form);
    const std::string name = form["username"];
    const int code = UserNameCode(data, name);
    std::string inner = "<Result>" + std::to_string(code) + "</Result>";
    if (code == 2) {
        int offered = 0;
        for (const char* tail : {"1", "_", "2", "3"}) {
            // Cutting to 14 characters keeps the candidate within the limit of 15:
            // "abcdefghijklmno" leads to "abcdefghijklmn1". The fourth tail is needed only when
            // one of the first three candidates is taken, and a candidate equal to the name itself
            // drops out because it is taken.
            const std::string candidate = name.substr(0, 14) + tail;
            if (offered < 3 && !data.FindAccount(candidate)) {
                inner += "<Suggestion>" + XmlEscape(candidate) + "</Suggestion>";
                ++offered;
            }
        }
    }
    RespondXml(connection, request, "ValidateUsernameResponse", inner);
}

// Result codes: 13 created; 2 name taken, 3 e-mail taken, 4 e-mail format,
// 5 name format, 1 restricted word, 7 password format, 0 under age.
void ServeCreateAccount(Connection& connection, ServiceData& data, const Request& request)
{
    std::map<std::string, std::string> form;
    ParseForm(request.body, form);
    const std::string name = form["username"];
    const std::string password = form["password"];
    const std::string email = form["email"];
    int code = 13;
    const int nameCode = UserNameCode(data, name);
    // Both kinds are required: "abc123" has a digit and another character, while "123456" has
    // digits only and is refused with 7.
    const bool digit = password.find_first_of("0123456789") != std::string::npos;
    const bool other = password.find_first_not_of("0123456789") != std::string::npos;
    // The age goes by calendar years alone. tm_year counts from 1900, so in 2030 it is 130, and a
    // birth year of 2012 gives 130 + 1900 - 2012 = 18, which is accepted.
    const std::time_t now = std::time(nullptr);
    std::tm today{};
    gmtime_r(&now, &today);
    int year = 0;
    try {
        // std::stoi throws on a missing or unreadable year; the year then stays 0, which the chain
        // below reports as under age.
        year = std::stoi(form["year"]);
    } catch (const std::exception&) {
        year = 0;
    }
    // The first failing check decides the code. UserNameCode numbers its results differently: its
    // 1 (format) becomes 5 here and its 5 (restricted word) becomes 1. AddAccount is the last
    // condition, so an account is made only after all checks have passed; if it refuses, the
    // answer is 2, and if it succeeds, code keeps its 13.
    if (nameCode == 1)
        code = 5;
    else if (nameCode == 5)
        code = 1;
    else if (nameCode == 2)
        code = 2;
    else if (email.find('@') == std::string::npos || email.find('.') == std::string::npos)
        code = 4;
    else if (data.HasEmail(email))
        code = 3;
    else if (password.size() < 6 || !digit || !other)
        code = 7;
    else if (year <= 0 || today.tm_year + 1900 - year < 18)
        code = 0;
    else if (!data.AddAccount(name, password, email))
        code = 2;
    RespondXml(connection, request, "CreateAccountResponse", "<Result>" + std::to_string(code) + "</Result>");
}

// The rewards programme, per signed-in user: balance, games, rewards with
// what the user bought, and purchases. Pictures and downloads are content
// files of this service.
std::string ContentUrl(const ServiceData& data, const std::string& file)
{
    // Empty when there is no file or no host to build an address from; ServeBuyReward then leaves
    // the download element out.
    return file.empty() || data.webHost.empty() ? std::string() : "https://" + data.webHost + "/content/" + file;
}

// Sends the 401 itself when the token has no session, so a handler that gets an empty result must
// return without a further response.
std::optional<Account> Caller(Connection& connection, ServiceData& data, const Request& request)
{
    auto caller = data.FindSession(request.Header("token"));
    if (!caller)
        RespondFault(connection, request, 401, "AccessViolationFault");
    return caller;
}

void ServeGetGames(Connection& connection, ServiceData& data, const Request& request)
{
    if (!Caller(connection, data, request))
        return;
    const std::string platform = request.Query("platformCode");
    std::string inner;
    // Platforms are compared exactly, case included. If nothing matches, the answer is a valid but
    // empty list, not a fault.
    for (const ShopGame& game : data.ShopGames()) {
        if (game.platform != platform)
            continue;
        inner += "<Game><Name>" + XmlEscape(game.name) + "</Name><Code>" + XmlEscape(game.code) +
                 "</Code><PlatformCode>" + XmlEscape(game.platform) + "</PlatformCode><Owned>" +
                 (game.owned ? "true" : "false") + "</Owned><PackShot>" +
                 XmlEscape(ContentUrl(data, game.packShot)) + "</PackShot></Game>";
    }
    RespondXml(connection, request, "GetGamesResponse", inner);
}

// The download of a reward is named only to the user who bought it.
void ServeGetRewards(Connection& connection, ServiceData& data, const Request& request)
{
    const auto caller = Caller(connection, data, request);
    if (!caller)
        return;
    std::string inner;
    for (const ShopReward& reward : data.ShopRewards(request.Query("gameCode"), request.Query("platformCode"))) {
        // Ownership is looked up for each reward, as it decides both the Purchased flag and
        // whether the download is named below.
        const bool owned = data.Owns(caller->name, reward);
        inner += "<Reward><Name>" + XmlEscape(reward.name) + "</Name><Description>" +
                 XmlEscape(reward.description) + "</Description><Code>" + XmlEscape(reward.code) + "</Code><Value>" +
                 std::to_string(reward.price) + "</Value><Purchased>" + (owned ? "true" : "false") +
                 "</Purchased><Image>" + XmlEscape(ContentUrl(data, reward.image)) + "</Image>";
        if (owned && !reward.download.empty())
            inner += "<DownloadUrl>" + XmlEscape(ContentUrl(data, reward.download)) + "</DownloadUrl>";
        inner += "</Reward>";
    }
    RespondXml(connection, request, "GetRewardsResponse", inner);
}

// A refused purchase is a fault; one already made names its download again.
void ServeBuyReward(Connection& connection, ServiceData& data, const Request& request)
{
    const auto caller = Caller(connection, data, request);
    if (!caller)
        return;
    std::map<std::string, std::string> form;
    ParseForm(request.body, form);
    const std::string game = form["gameCode"], platform = form["platformCode"], code = form["rewardCode"];
    uint32_t balance = 0;
    // Buy decides the outcome and delivers the balance through its last argument, which is sent
    // only after a purchase that went through.
    const ServiceData::Purchase purchase = data.Buy(caller->name, game, platform, code, balance);
    std::string download;
    // Looked up for every outcome, but only the answers for a new and for an earlier purchase
    // include it, so a refused caller does not learn the address.
    for (const ShopReward& reward : data.ShopRewards(game, platform)) {
        if (reward.code == code)
            download = ContentUrl(data, reward.download);
    }
    const std::string downloadElement =
        download.empty() ? std::string() : "<DownloadUrl>" + XmlEscape(download) + "</DownloadUrl>";
    switch (purchase) {
    case ServiceData::Purchase::kBought:
        RespondXml(connection, request, "BuyRewardResponse",
                   "<Balance>" + std::to_string(balance) + "</Balance>" + downloadElement);
        return;
    case ServiceData::Purchase::kAlreadyBought:
        // Written out here because RespondFault has no place for an element beside the name.
        Respond(connection, request, 500, "application/xml; charset=utf-8",
                "<?xml version=\"1.0\" encoding=\"utf-8\"?><Fault><Name>RewardAlreadyBoughtFault</Name>" +
                    downloadElement + "</Fault>");
        return;
    case ServiceData::Purchase::kInsufficientUnits:
        RespondFault(connection, request, 500, "InsufficientTokensToPurchaseRewardFault");
        return;
    case ServiceData::Purchase::kNoSuchReward:
        RespondFault(connection, request, 404, "RewardNotFoundFault");
        return;
    }
}

// The caller's own fields; an account without any has an empty list.
void ServeGetProfile(Connection& connection, ServiceData& data, const Request& request)
{
    const auto caller = data.FindSession(request.Header("token"));
    if (!caller) {
        RespondFault(connection, request, 401, "AccessViolationFault");
        return;
    }
    std::string fields;
    // An attribute value and an element text are both built from stored data, so both are escaped;
    // the '"' matters for the name inside its quotes.
    for (const auto& [name, value] : data.ProfileFields(caller->name))
        fields += "<Field name=\"" + XmlEscape(name) + "\">" + XmlEscape(value) + "</Field>";
    RespondXml(connection, request, "GetProfileResponse",
               "<User>" + XmlEscape(caller->name) + "</User><Fields>" + fields + "</Fields>");
}

// The fields the launcher writes: a quote of at most 64 bytes, an avatar
// number of at most three digits.
void ServeSetProfileField(Connection& connection, ServiceData& data, const Request& request)
{
    const auto caller = data.FindSession(request.Header("token"));
    if (!caller) {
        RespondFault(connection, request, 401, "AccessViolationFault");
        return;
    }
    std::map<std::string, std::string> form;
    ParseForm(request.body, form);
    const std::string name = form["name"];
    const std::string value = form["value"];
    // One to three digits, so "7" and "007" pass while an empty value does not. The value is kept
    // as text and not converted.
    const bool number = !value.empty() && value.size() <= 3 && value.find_first_not_of("0123456789") == std::string::npos;
    // Names are matched exactly. The 64 counts bytes after percent decoding, so a quote with
    // multi-byte characters holds fewer characters than that; an empty quote is accepted.
    if (!(name == "Quote" && value.size() <= 64) && !(name == "Avatar" && number)) {
        RespondFault(connection, request, 400, "InvalidProfileFieldFault");
        return;
    }
    data.SetProfileField(caller->name, name, value);
    RespondXml(connection, request, "Result", "<Success>true</Success>");
}

void ServeContent(Connection& connection, ServiceData& data, const Request& request)
{
    // 9 is the length of "/content/": "/content/a.bin" reads the data file "content/a.bin".
    const auto body = data.Read("content/" + request.path.substr(9));
    if (!body) {
        Respond(connection, request, 404, "text/plain", "no such content\n");
        return;
    }
    // The mode picks how the client learns where the body ends: by Content-Length, by the close of
    // the connection, or, for any other value, by chunks. HEAD takes the first way whatever the
    // mode, as the other two write the body without looking at the method.
    const std::string mode = request.Query("mode", "length");
    if (mode == "length" || request.method == "HEAD") {
        Respond(connection, request, 200, "application/octet-stream", *body);
        return;
    }
    if (mode == "close") {
        // With neither a length nor chunks in the head, HTTP takes the close of the connection as
        // the end of the body.
        connection.Write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n\r\n");
        connection.Write(*body);
        return;
    }
    connection.Write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nTransfer-Encoding: chunked\r\n\r\n");
    constexpr size_t kChunk = 1000;
    // Sizes are written in hex with an extension the client has to skip: 2500 bytes go out as
    // "3e8;part=0", "3e8;part=1" and "1f4;part=2". An empty body skips the loop and leaves just
    // the closing chunk.
    for (size_t at = 0; at < body->size(); at += kChunk) {
        const std::string piece = body->substr(at, kChunk);
        char size[32];
        std::snprintf(size, sizeof size, "%zx;part=%zu\r\n", piece.size(), at / kChunk);
        connection.Write(size + piece + "\r\n");
    }
    // The zero chunk ends the data, and the MD5 of the whole body follows as a trailer, before the
    // empty line that closes the message.
    connection.Write("0\r\nX-Content-MD5: " + Md5Hex(*body) + "\r\n\r\n");
}

// The avatar configuration and its pictures, as the content server keeps
// them below the launcher's folder.
void ServeAvatarContent(Connection& connection, ServiceData& data, const Request& request)
{
    // 7 is the length of "avatar/", so "avatar/a.png" below the launcher's prefix is read from
    // "content/avatar/a.png".
    const auto body = data.Read("content/avatar/" + request.path.substr(std::strlen(kLauncherPrefix) + 7));
    if (!body)
        Respond(connection, request, 404, "text/plain", "no such content\n");
    else
        Respond(connection, request, 200, request.path.ends_with(".png") ? "image/png" : "text/plain", *body);
}

void ServeStorage(Connection& connection, ServiceData& data, const Request& request)
{
    // The check below includes the slash behind the id, so that account 7 does not match the
    // folder "/storage/70/".
    const auto caller = data.FindSession(request.Header("token"));
    // Every key lies below the caller's own folder.
    if (!caller || !request.path.starts_with("/storage/" + std::to_string(caller->id) + "/")) {
        RespondFault(connection, request, 401, "AccessViolationFault");
        return;
    }
    if (request.method == "PUT") {
        data.Store(request.path, request.body);
        // The ETag is the MD5 of the received body in quotes, the form in which GET and HEAD send
        // the stored object's tag.
        Respond(connection, request, 200, "", "", "ETag: \"" + Md5Hex(request.body) + "\"\r\n");
    } else if (request.method == "DELETE") {
        Respond(connection, request, data.Remove(request.path) ? 204 : 404, "", "");
    } else if (request.method == "GET" && request.path.ends_with("/")) {
        // The object storage's listing: keys below "/storage/", quoted
        // MD5 tags, times in UTC to the millisecond.
        std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?><ListBucketResult>";
        // Chosen by the slash at the end of the path, so a GET for "/storage/7/" lists while one
        // for "/storage/7/a" fetches. A HEAD with a closing slash goes to the fetch branch. With
        // no objects the list is empty and the status still 200.
        for (const auto& [key, object] : data.List(request.path)) {
            const std::time_t seconds = static_cast<std::time_t>(object.modified);
            std::tm utc{};
            gmtime_r(&seconds, &utc);
            char when[32];
            std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%S.000Z", &utc);
            // A listed key loses "/storage/" but keeps the account's folder: "/storage/7/a" is
            // listed as "7/a". The milliseconds are a fixed ".000" from the format above.
            xml += "<Contents><Key>" + key.substr(std::string("/storage/").size()) + "</Key><LastModified>" + when +
                   "</LastModified><ETag>&quot;" + object.md5 + "&quot;</ETag><Size>" +
                   std::to_string(object.bytes.size()) + "</Size></Contents>";
        }
        Respond(connection, request, 200, "application/xml", xml + "</ListBucketResult>");
    } else if (request.method == "GET" || request.method == "HEAD") {
        // HEAD shares this branch, as Respond leaves out the body and keeps its length and the
        // ETag.
        const auto object = data.Fetch(request.path);
        if (!object)
            Respond(connection, request, 404, "text/plain", "no such savegame\n");
        else
            Respond(connection, request, 200, "application/octet-stream", object->bytes,
                    "ETag: \"" + object->md5 + "\"\r\n");
    } else {
        Respond(connection, request, 405, "text/plain", "method not allowed\n");
    }
}

// Reads a query number without throwing. Empty text, a sign, any other non-digit or more than nine
// digits give the fallback, and nine digits fit even a 32-bit unsigned long. Larger values are cut
// to the limit: with a limit of 1000, "5000" gives 1000.
unsigned long Number(const std::string& text, unsigned long fallback, unsigned long limit)
{
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 9)
        return fallback;
    const unsigned long value = std::stoul(text);
    return value > limit ? limit : value;
}

void ServeTest(Connection& connection, ServiceData& data, const Request& request)
{
    if (request.path == "/test/echo") {
        // Sends back the normalised headerBlock, so a head that came with bare LFs is returned
        // with CRLFs.
        Respond(connection, request, 200, "text/plain", request.headerBlock + request.body);
    } else if (request.path == "/test/redirect") {
        // The status comes from the client and is capped at 399; without a "to" the answer has no
        // Location header.
        const int code = static_cast<int>(Number(request.Query("code"), 302, 399));
        const std::string to = request.Query("to");
        Respond(connection, request, code, "text/plain", "moved\n", to.empty() ? "" : "Location: " + to + "\r\n");
    } else if (request.path == "/test/drip") {
        // Bounded: at most 200 bytes, at most a second apart. Mode "head"
        // drips the head's bytes too, then sends the body at once.
        const unsigned long count = Number(request.Query("count"), 10, 200);
        const unsigned long interval = Number(request.Query("interval"), 20, 1000);
        const bool chunked = request.Query("mode") == "chunked";
        // Mode "head" is not "chunked", so its head carries a Content-Length equal to count, which
        // the single write of the body then meets.
        const std::string head = chunked ? "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                                         : "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(count) + "\r\n\r\n";
        if (request.Query("mode") == "head") {
            for (const char c : head) {
                std::this_thread::sleep_for(std::chrono::milliseconds(interval));
                if (!connection.Write(&c, 1))
                    return;
            }
            connection.Write(std::string(count, 'x'));
            return;
        }
        connection.Write(head);
        for (unsigned long i = 0; i < count; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(interval));
            // Each chunk holds one byte, so count is the body's size in both forms. A failed write
            // means the client has gone, and stopping then spares the remaining sleeps.
            if (!connection.Write(chunked ? "1\r\nx\r\n" : "x"))
                return;
        }
        if (chunked)
            connection.Write("0\r\n\r\n");
    } else if (request.path == "/test/stall") {
        const unsigned long send = Number(request.Query("send"), 0, 1u << 20);
        // Promises 100 bytes more than it sends, so the client is left waiting inside the body.
        connection.Write("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(send + 100) + "\r\n\r\n" +
                         std::string(send, 's'));
        // Until the peer gives up (bounded by the receive time-out).
        char ignored[256];
        // Read gives 0 at the peer's close, on an error and after the time-out. A client that
        // keeps sending keeps the loop going, as the time-out counts from each read.
        while (connection.Read(ignored, sizeof ignored) != 0) {
        }
    } else if (request.path == "/test/raw") {
        // "cut=1": the close that follows lacks the TLS close message;
        // "hold=1": the close message comes, the TCP close only the client's.
        const auto bytes = data.Read("raw/" + request.Query("name"));
        if (!bytes)
            Respond(connection, request, 404, "text/plain", "no such fixture\n");
        else
            connection.Write(*bytes);
        // Both run after the bytes are written, and "cut" wins if both are given. After CutOff the
        // descriptor is -1, so nothing more can be sent.
        if (request.Query("cut") == "1")
            connection.CutOff();
        else if (request.Query("hold") == "1")
            connection.CloseNotifyAndWait();
    } else {
        Respond(connection, request, 404, "text/plain", "no such test\n");
    }
}

} // namespace

// Handles exactly one request and leaves the connection's end to its owner, except where a test
// closes it. Failures while reading end in a 400 here and do not reach the caller as exceptions.
void ServeHttp(Connection& connection, ServiceData& data)
{
    Request request;
    bool read = false;
    try {
        read = ReadRequest(connection, request);
    } catch (const std::exception&) {
        read = false;  // a length that is no number
    }
    if (!read) {
        // The failed request may already be partly filled. An empty one has no method, so Respond
        // sends the body even if the client had asked with HEAD.
        Request none;
        Respond(connection, none, 400, "text/plain", "bad request\n");
        return;
    }
    // The order matters. The built-in "/ws/" calls come first, so a route from the data cannot
    // replace them for the same method and path; it can, however, take over single paths below
    // "/content/", "/storage/" or "/test/", whose prefixes are tested later. A built-in path with
    // another method, such as GET on "/ws/BuyReward", falls through to the routes and, without
    // one, to the 404.
    if (request.method == "POST" && request.path == "/ws/ValidateUsername")
        ServeValidateUsername(connection, data, request);
    else if (request.method == "POST" && request.path == "/ws/CreateAccount")
        ServeCreateAccount(connection, data, request);
    else if (request.method == "GET" && request.path == "/ws/GetProfile")
        ServeGetProfile(connection, data, request);
    else if (request.method == "POST" && request.path == "/ws/SetProfileField")
        ServeSetProfileField(connection, data, request);
    else if (request.method == "GET" && request.path == "/ws/GetGames")
        ServeGetGames(connection, data, request);
    else if (request.method == "GET" && request.path == "/ws/GetRewards")
        ServeGetRewards(connection, data, request);
    else if (request.method == "POST" && request.path == "/ws/BuyReward")
        ServeBuyReward(connection, data, request);
    else if (const Route* route = data.FindRoute(request.method, request.path))
        ServeRoute(connection, data, request, *route);
    else if (request.path.starts_with("/content/"))
        ServeContent(connection, data, request);
    else if (request.path.starts_with(std::string(kLauncherPrefix) + "avatar/"))
        ServeAvatarContent(connection, data, request);
    else if (request.path.starts_with(std::string(kLauncherPrefix) + "patches/") ||
             request.path.starts_with(std::string(kLauncherPrefix) + "product_patches/"))
        ServePatches(connection, data, request);
    else if (request.path.starts_with("/storage/"))
        ServeStorage(connection, data, request);
    else if (request.path.starts_with("/test/"))
        ServeTest(connection, data, request);
    else
        RespondFault(connection, request, 404, "NotFoundFault");
}

} // namespace onlineservice
