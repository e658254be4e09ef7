#include "testing/net/S3Server.h"

#include "testing/net/LoopbackServer.h"
#include "testing/net/NginxServer.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace qeltest {

std::string S3Server::Program()
{
    if (const char* program = std::getenv("QEL_S3RVER"))
        return program;
#ifdef QEL_S3RVER_PROGRAM
    return QEL_S3RVER_PROGRAM;
#else
    return std::string();
#endif
}

S3Server::S3Server(const std::string& bucket, const std::string& certFile, const std::string& keyFile)
{
    const std::string program = Program();
    if (!dir_.Valid() || program.empty() || ::access(program.c_str(), R_OK) != 0) {
        error_ = "s3rver is not installed (scripts/install-s3rver.sh)";
        return;
    }
    std::error_code ignored;
    std::filesystem::create_directories(dir_ / "data", ignored);
    for (int attempt = 0; attempt < 5; ++attempt) {
        port_ = UnusedLoopbackPort();
        const std::string port = std::to_string(port_);
        const std::string data = dir_ / "data";
        const std::string log = dir_ / "stderr.log";
        pid_ = ::fork();
        if (pid_ == 0) {
            if (FILE* out = std::freopen(log.c_str(), "w", stderr))
                (void)out;
            if (FILE* out = std::freopen("/dev/null", "w", stdout))
                (void)out;
            ::execlp("node", "node", "--insecure-http-parser", program.c_str(), "-d", data.c_str(), "-a",
                     "127.0.0.1", "-p", port.c_str(), "--key", keyFile.c_str(), "--cert", certFile.c_str(),
                     "--configure-bucket", bucket.c_str(), "--silent", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        if (pid_ < 0) {
            error_ = "fork failed";
            return;
        }
        // Node takes a while to load its modules.
        if (WaitForLoopbackPort(port_, 20000, pid_))
            return;
        const bool exited = ::waitpid(pid_, nullptr, WNOHANG) == pid_;
        if (!exited)
            StopChild(pid_, 2000);
        pid_ = -1;
    }
    std::ifstream in(dir_ / "stderr.log");
    error_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

S3Server::~S3Server()
{
    StopChild(pid_, 2000);
}

}  // namespace qeltest
