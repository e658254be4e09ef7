/*
 * Runs a Node program as a child with its output sent to files, and watches its standard output
 * for the line that names its port. The constructor blocks until that line appears, the child ends
 * or 60 seconds pass. Success leaves pid_ and port_ set; a failure leaves pid_ at -1 with the
 * reason in error_.
 */
#include "testing/net/S3Server.h"

#include "testing/net/NginxServer.h"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>

namespace qeltest {

std::string S3Server::Program()
{
    // The variable wins whenever it is set, even to nothing: an empty value gives an empty program
    // name, which the constructor turns down.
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
    // Reading rights are enough, since node loads the program as a script.
    if (!dir_.Valid() || program.empty() || ::access(program.c_str(), R_OK) != 0) {
        error_ = "s3rver is not installed (scripts/install-s3rver.sh)";
        return;
    }
    std::error_code ignored;
    std::filesystem::create_directories(dir_ / "data", ignored);
    // The server takes a port of the system's choosing and names it: a port
    // picked here and bound later can meanwhile go to another test's
    // server, which would then answer for this one.
    const std::string data = dir_ / "data";
    const std::string log = dir_ / "stderr.log";
    const std::string said = dir_ / "stdout.log";
    pid_ = ::fork();
    if (pid_ == 0) {
        // The redirected streams carry over into node, so its messages land in the two files that
        // the parent reads.
        if (FILE* out = std::freopen(log.c_str(), "w", stderr))
            (void)out;
        if (FILE* out = std::freopen(said.c_str(), "w", stdout))
            (void)out;
        ::execlp("node", "node", "--insecure-http-parser", program.c_str(), "-d", data.c_str(), "-a", "127.0.0.1",
                 "-p", "0", "--key", keyFile.c_str(), "--cert", certFile.c_str(), "--configure-bucket",
                 bucket.c_str(), "--silent", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    if (pid_ < 0) {
        error_ = "fork failed";
        return;
    }
    // Node takes a while to load its modules.
    const std::regex listening(R"(S3rver listening on 127\.0\.0\.1:(\d+))");
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool exited = false;
    // With WNOHANG waitpid gives 0 while the child runs and its pid once it has ended, which stops
    // the wait early. The clock is tested first, so when time runs out exited is still false.
    while (std::chrono::steady_clock::now() < end && !(exited = ::waitpid(pid_, nullptr, WNOHANG) == pid_)) {
        std::ifstream in(said);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::smatch m;
        if (std::regex_search(text, m, listening)) {
            port_ = static_cast<uint16_t>(std::stoul(m[1]));
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // A child that waitpid has already collected must not be signalled, as its pid may by then
    // belong to another process. Setting pid_ to -1 also keeps the destructor from stopping this
    // child a second time.
    if (!exited)
        StopChild(pid_, 2000);
    pid_ = -1;
    auto read = [](const std::string& path) {
        std::ifstream in(path);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    error_ = std::string(exited ? "s3rver ended" : "s3rver ran 60 s") + " without naming its port\nstderr:\n" +
             read(log) + "stdout:\n" + read(said);
}

S3Server::~S3Server()
{
    StopChild(pid_, 2000);
}

}  // namespace qeltest
