#pragma once
// The Debian nginx on 127.0.0.1 for the HTTP client's tests: a config of
// the test's own in a folder of its own, one process (no workers, so the
// files need no other user's rights), stopped when the object goes.
//
// Locations: / serves the document root with a length; /chunked/ the same
// files in chunks; /close/ without length or chunks, until the close;
// /redirect/N/PATH answers status N with a relative location PATH and
// /absolute-redirect/N/PATH with an absolute one to the same server.

#include <cstdint>
#include <string>
#include <sys/types.h>

#include "testing/TempDir.h"

namespace qeltest {

struct NginxOptions {
    // With both set, an HTTPS port serves the same locations.
    std::string certFile;
    std::string keyFile;
    // More location blocks for every server.
    std::string extraLocations;
};

class NginxServer {
public:
    explicit NginxServer(const NginxOptions& options = {});
    ~NginxServer();
    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;

    // False when nginx is missing or did not start (the reason is in Error).
    bool Valid() const { return pid_ > 0; }
    const std::string& Error() const { return error_; }
    uint16_t Port() const { return port_; }
    uint16_t TlsPort() const { return tlsPort_; }
    // Where the served files go.
    std::string Root() const { return dir_ / "root"; }
    // Writes a file below the root (folders made as needed).
    bool WriteFile(const std::string& relative, const std::string& bytes) const;

private:
    bool Start(const NginxOptions& options);

    TempDir dir_;
    pid_t pid_ = -1;
    uint16_t port_ = 0;
    uint16_t tlsPort_ = 0;
    std::string error_;
};

// SIGTERM, then SIGKILL when the child has not ended within graceMs.
void StopChild(pid_t pid, int graceMs);

}  // namespace qeltest
