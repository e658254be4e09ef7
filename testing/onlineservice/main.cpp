// The local online service: the satellite protocol, the web services, the
// content downloads and the online savegame storage on loopback ports of its
// own choosing, for the tests and the demo.
//
//   qel_online_service --port-file PATH [--data DIR]... [--tls-cert PEM
//                      --tls-key PEM] [--ban-page URL]
//                      [--storage-s3 HOST:PORT/BUCKET]
//                      [--satellite-idle-seconds N]
//
// A satellite connection that sends nothing for N seconds (30 unless
// given) is closed, and a line "idle" appended to PATH.idle for each.
//
// Once every port listens it writes "NAME PORT" lines (satellite, http and,
// with a certificate, https and satellite-tls) to the port file, by a rename,
// so that a reader never sees half of it. It runs until SIGTERM or SIGINT.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "Connection.h"
#include "HttpService.h"
#include "SatelliteService.h"
#include "ServiceData.h"

namespace {

volatile std::sig_atomic_t g_stop = 0;

void OnStopSignal(int)
{
    g_stop = 1;
}

int Listen(uint16_t& port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 64) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        return -1;
    }
    port = ntohs(address.sin_port);
    return fd;
}

enum class Kind { kSatellite, kHttp };

struct Listener {
    std::string name;
    Kind kind;
    SSL_CTX* tls;
    int fd = -1;
    uint16_t port = 0;
};

SSL_CTX* MakeServerContext(const std::string& cert, const std::string& key)
{
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    if (context == nullptr)
        return nullptr;
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    if (SSL_CTX_use_certificate_chain_file(context, cert.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(context, key.c_str(), SSL_FILETYPE_PEM) != 1) {
        ERR_print_errors_fp(stderr);
        SSL_CTX_free(context);
        return nullptr;
    }
    return context;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> folders;
    std::string portFile;
    std::string cert;
    std::string key;
    std::string banPage = "http://127.0.0.1/banned.html";
    // HOST:PORT/BUCKET of an S3-style storage to hand out instead of our own.
    std::string s3Storage;
    unsigned idleSeconds = 30;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        const std::string value = argv[i + 1];
        if (option == "--data")
            folders.push_back(value);
        else if (option == "--port-file")
            portFile = value;
        else if (option == "--tls-cert")
            cert = value;
        else if (option == "--tls-key")
            key = value;
        else if (option == "--ban-page")
            banPage = value;
        else if (option == "--storage-s3")
            s3Storage = value;
        else if (option == "--satellite-idle-seconds")
            idleSeconds = static_cast<unsigned>(std::max(1L, std::min(3600L, std::strtol(value.c_str(), nullptr, 10))));
        else {
            std::fprintf(stderr, "unknown option %s\n", option.c_str());
            return 2;
        }
    }
    if (portFile.empty()) {
        std::fprintf(stderr, "usage: %s --port-file PATH [--data DIR]... [--tls-cert PEM --tls-key PEM]\n", argv[0]);
        return 2;
    }
    std::signal(SIGPIPE, SIG_IGN);
    struct sigaction stop {};
    stop.sa_handler = OnStopSignal;
    sigaction(SIGTERM, &stop, nullptr);
    sigaction(SIGINT, &stop, nullptr);

    SSL_CTX* tls = nullptr;
    if (!cert.empty()) {
        tls = MakeServerContext(cert, key);
        if (tls == nullptr)
            return 1;
    }
    std::vector<Listener> listeners = {{"satellite", Kind::kSatellite, nullptr}, {"http", Kind::kHttp, nullptr}};
    if (tls != nullptr) {
        listeners.push_back({"https", Kind::kHttp, tls});
        listeners.push_back({"satellite-tls", Kind::kSatellite, tls});
    }
    for (Listener& listener : listeners) {
        listener.fd = Listen(listener.port);
        if (listener.fd < 0) {
            std::perror("listen");
            return 1;
        }
    }

    onlineservice::ServiceData data(folders);
    data.webHost = "127.0.0.1:" + std::to_string(listeners[tls != nullptr ? 2 : 1].port);
    data.pageHost = "127.0.0.1:" + std::to_string(listeners[1].port);
    onlineservice::SatelliteSettings satellite;
    // The launcher reaches the storage over TLS only.
    satellite.storageHost = "127.0.0.1:" + std::to_string(listeners[tls != nullptr ? 2 : 1].port);
    satellite.banPage = banPage;
    satellite.idleSeconds = idleSeconds;
    satellite.idleLog = portFile + ".idle";
    if (const size_t slash = s3Storage.find('/'); slash != std::string::npos) {
        satellite.storageHost = s3Storage.substr(0, slash);
        satellite.s3Bucket = s3Storage.substr(slash + 1);
    }

    {
        const std::string temporary = portFile + ".part";
        std::ofstream out(temporary);
        for (const Listener& listener : listeners)
            out << listener.name << ' ' << listener.port << '\n';
        out.close();
        if (!out || std::rename(temporary.c_str(), portFile.c_str()) != 0) {
            std::perror("port file");
            return 1;
        }
    }

    std::vector<pollfd> polled;
    for (const Listener& listener : listeners)
        polled.push_back({listener.fd, POLLIN, 0});
    while (g_stop == 0) {
        if (::poll(polled.data(), polled.size(), 200) <= 0)
            continue;
        for (size_t i = 0; i < polled.size(); ++i) {
            if ((polled[i].revents & POLLIN) == 0)
                continue;
            const int fd = ::accept4(polled[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            const Listener listener = listeners[i];
            std::thread([fd, listener, &data, &satellite] {
                onlineservice::Connection connection(fd, listener.tls);
                if (!connection.IsOpen())
                    return;
                if (listener.kind == Kind::kSatellite)
                    onlineservice::ServeSatellite(connection, data, satellite);
                else
                    onlineservice::ServeHttp(connection, data);
            }).detach();
        }
    }
    std::remove(portFile.c_str());
    // Connection threads may still run: leave without tearing down what
    // they use.
    std::fflush(stderr);
    ::_exit(0);
}
