#pragma once
// An S3-compatible object storage (s3rver, from the npm registry) on
// 127.0.0.1 behind TLS, with one bucket, its objects in a folder of the
// test's own; stopped when the object goes. The parser runs lenient so that
// heads whose lines end with LF alone are read as HTTP/1.1 allows.

#include <cstdint>
#include <string>
#include <sys/types.h>

#include "testing/TempDir.h"

namespace qeltest {

class S3Server {
public:
    S3Server(const std::string& bucket, const std::string& certFile, const std::string& keyFile);
    ~S3Server();
    S3Server(const S3Server&) = delete;
    S3Server& operator=(const S3Server&) = delete;

    bool Valid() const { return pid_ > 0; }
    const std::string& Error() const { return error_; }
    uint16_t Port() const { return port_; }
    // Where the server's program is looked for: QEL_S3RVER in the
    // environment, else the build's choice.
    static std::string Program();

private:
    TempDir dir_;
    pid_t pid_ = -1;
    uint16_t port_ = 0;
    std::string error_;
};

}  // namespace qeltest
