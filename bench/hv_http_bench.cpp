// A 256 MiB download from nginx on loopback: the HTTP connection (socket
// factory, select loop, response parser, body in memory) against curl
// fetching the same file into /dev/null and into memory (tmpfs). Both by
// length and in chunks; and the response parser alone.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>

#include "hv/clientbox/HttpConnection.h"
#include "hv/clientbox/HttpResponseParser.h"
#include "hv/clientbox/SocketFactory.h"
#include "testing/net/NginxServer.h"

// Handed to posix_spawnp so that curl runs with this process's environment.
extern char** environ;

namespace hcb = hv::clientbox;

namespace {

// 256u << 20 is 268,435,456 bytes. Downloads and parses are checked against this exact size, so a
// body cut short counts as a failure.
constexpr size_t kFileSize = 256u << 20;

// The first caller starts the server and writes the file; later ones share it. The object is
// returned even when nginx did not start, so callers have to test Valid() first.
qeltest::NginxServer& Server()
{
    static std::unique_ptr<qeltest::NginxServer> server = [] {
        auto made = std::make_unique<qeltest::NginxServer>();
        std::string bytes(kFileSize, '\0');
        // Marks the first byte of each 4096-byte page with the low byte of the page's number:
        // offset 4096 gets 1, and offset 1 MiB, page 256, is back at 0. The rest stays zero.
        for (size_t i = 0; i < bytes.size(); i += 4096)
            bytes[i] = static_cast<char>(i >> 12);
        made->WriteFile("big.bin", bytes);
        return made;
    }();
    return *server;
}

std::string UrlOf(const char* path)
{
    return "http://127.0.0.1:" + std::to_string(Server().Port()) + path;
}

void Download(benchmark::State& state, const char* path)
{
    if (!Server().Valid()) {
        state.SkipWithError("nginx did not start");
        return;
    }
    hcb::ProxySettings none;
    // Keeps the loopback request away from any proxy. The factory is a single shared instance, so
    // the setting outlasts this benchmark.
    none.type = hcb::ProxySettings::kNone;
    hcb::SocketFactory::GetInstance().SetProxySettings(none);
    // One connection object serves all iterations, while request and response are new each time,
    // so that a 256 MiB body is released before the next download begins.
    const hcb::HttpConnectionPtr connection = hcb::HttpConnection::Create();
    const std::string url = UrlOf(path);
    for (auto _ : state) {
        const hcb::HttpRequestPtr request(new hcb::HttpGetRequest(hcb::Url(url.c_str())));
        const hcb::HttpResponsePtr response(new hcb::HttpResponse());
        if (!connection->Perform(request, response, 60000) || response->GetBody().Count() != kFileSize) {
            state.SkipWithError("download failed");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}

// Runs one curl process per iteration, so its start and exit are part of the time. A benchmark
// that passes an output file has to delete it afterwards.
void Curl(benchmark::State& state, const char* path, const char* output = "/dev/null")
{
    if (!Server().Valid()) {
        state.SkipWithError("nginx did not start");
        return;
    }
    const std::string url = UrlOf(path);
    for (auto _ : state) {
        // With -f an HTTP error becomes a non-zero exit code instead of a saved error page, and
        // --noproxy with * matches the proxy setting in Download. The list must end in a null
        // pointer.
        const char* argv[] = {"curl", "-s", "-f", "--noproxy", "*", "-o", output, url.c_str(), nullptr};
        pid_t pid = 0;
        int status = 0;
        // posix_spawnp returns an error number and not -1, hence the test against 0. waitpid then
        // reaps the child, and its exit code is read only if it ended normally.
        if (posix_spawnp(&pid, "curl", nullptr, nullptr, const_cast<char**>(argv), environ) != 0 ||
            waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("curl failed");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}

void BM_HttpConnectionByLength(benchmark::State& state) { Download(state, "/big.bin"); }
void BM_CurlByLength(benchmark::State& state) { Curl(state, "/big.bin"); }
// curl keeping the file in memory too (tmpfs), as the connection keeps the body.
void BM_CurlByLengthToMemory(benchmark::State& state)
{
    const std::string output = "/dev/shm/hv_http_bench_" + std::to_string(getpid()) + ".bin";
    Curl(state, "/big.bin", output.c_str());
    // Runs after the timed loop. Without it the 256 MiB would stay in memory after the program has
    // ended, as tmpfs files do.
    unlink(output.c_str());
}
void BM_HttpConnectionChunked(benchmark::State& state) { Download(state, "/chunked/big.bin"); }
void BM_CurlChunked(benchmark::State& state) { Curl(state, "/chunked/big.bin"); }
void BM_CurlChunkedToMemory(benchmark::State& state)
{
    const std::string output = "/dev/shm/hv_http_bench_" + std::to_string(getpid()) + ".bin";
    Curl(state, "/chunked/big.bin", output.c_str());
    unlink(output.c_str());
}

// The parser alone, fed the bytes of a response in the pieces that a
// socket hands over: what the body's growth and the decoder cost, without
// the network.
void Parse(benchmark::State& state, bool chunked)
{
    // 32768 is 8000 in hex, the size line written before each chunk below, so the two must change
    // together. It divides the file size into exactly 8192 chunks.
    constexpr size_t kChunk = 32768;
    // A chunk takes 6 + 32768 + 2 = 32776 bytes on the wire, so two take 65552, 16 more than a
    // piece. The cuts therefore drift against the chunk borders, and the decoder has to carry its
    // state from one Feed to the next.
    constexpr size_t kPiece = 65536;
    // Both streams are built on the first call, whichever is asked for, and kept until the program
    // ends.
    static const std::string* const streams[2] = {
        new std::string([] {
            std::string s = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kFileSize) + "\r\n\r\n";
            s.append(kFileSize, 'x');
            return s;
        }()),
        new std::string([] {
            std::string s = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
            for (size_t done = 0; done < kFileSize; done += kChunk)
                s += "8000\r\n" + std::string(kChunk, 'x') + "\r\n";
            // The zero-length chunk and the empty line after it mark the end of a chunked body.
            s += "0\r\n\r\n";
            return s;
        }()),
    };
    const std::string& stream = *streams[chunked ? 1 : 0];
    const auto* bytes = reinterpret_cast<const uint8_t*>(stream.data());
    for (auto _ : state) {
        // New for each iteration, so the growth of the body is paid for every time.
        hcb::HttpResponse response;
        hcb::HttpResponseParser parser;
        parser.Reset(&response, false);
        for (size_t at = 0; at < stream.size(); at += kPiece) {
            size_t consumed = 0;
            // The last piece may be shorter. Success is judged once at the end, from the parser's
            // result and the size of the body.
            parser.Feed(bytes + at, std::min(kPiece, stream.size() - at), consumed);
        }
        if (parser.GetResult() != hcb::HttpResponseParser::kComplete || response.GetBody().Count() != kFileSize) {
            state.SkipWithError("parse failed");
            return;
        }
    }
    // Counts body bytes without headers or chunk framing, so that the two forms can be compared
    // directly.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}

void BM_ResponseParserByLength(benchmark::State& state) { Parse(state, false); }
void BM_ResponseParserChunked(benchmark::State& state) { Parse(state, true); }

} // namespace

BENCHMARK(BM_ResponseParserByLength)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_ResponseParserChunked)->Unit(benchmark::kMillisecond)->Iterations(10);
// Measured in wall time, because curl's work happens in another process. The parser benchmarks
// above run in the calling thread and keep the default CPU time.
BENCHMARK(BM_HttpConnectionByLength)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_CurlByLength)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_CurlByLengthToMemory)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_HttpConnectionChunked)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_CurlChunked)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_CurlChunkedToMemory)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
