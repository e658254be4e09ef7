/*
 * Runs a private nginx as a child process on loopback ports, with its configuration, logs and
 * temporary files under one directory. Start picks ports, writes the configuration, forks and
 * waits for the pid file; when a port was taken in the meantime it tries again with new ones. The
 * constructor calls Start and the destructor stops the child through StopChild. A failed start
 * leaves its reason in error_.
 */
#include "testing/net/NginxServer.h"

#include "testing/net/LoopbackServer.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace qeltest {

namespace {

// nginx writes its pid file only once it holds every port it listens on;
// a port that merely answers may be another process's, which took it
// between its pick and nginx's bind.
bool WaitForPidFile(const std::string& path, pid_t child, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        // WNOWAIT leaves an ended child unreaped, so Start's waitpid can still collect it and
        // learn that it exited. With WNOHANG a running child leaves si_pid at 0, hence the zeroed
        // info.
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0)
            return false;
        std::ifstream in(path);
        long written = 0;
        // A missing, empty or half-written file doesn't yield the child's pid, and the loop simply
        // looks again.
        if (in >> written && written == static_cast<long>(child))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

}  // namespace

void StopChild(pid_t pid, int graceMs)
{
    // kill gives 0 and negative pids a wider meaning: 0 signals the caller's own process group, -1
    // every process it may signal. A server that never started ends here too.
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(graceMs);
    while (std::chrono::steady_clock::now() < end) {
        // This also reaps the child. If the grace time runs out, SIGKILL follows and the last
        // waitpid blocks until the child is gone.
        if (::waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

NginxServer::NginxServer(const NginxOptions& options)
{
    if (!Start(options) && pid_ > 0) {
        StopChild(pid_, 2000);
        pid_ = -1;
    }
}

NginxServer::~NginxServer()
{
    StopChild(pid_, 2000);
}

bool NginxServer::WriteFile(const std::string& relative, const std::string& bytes) const
{
    // The name must not begin with a slash: path's operator/ would then drop Root() and use the
    // name alone.
    const std::filesystem::path path = std::filesystem::path(Root()) / relative;
    std::error_code error;
    // A failure here isn't reported by itself; the file then can't be opened, and the stream's
    // state gives false.
    std::filesystem::create_directories(path.parent_path(), error);
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

bool NginxServer::Start(const NginxOptions& options)
{
    const char* binary = "/usr/sbin/nginx";
    if (!dir_.Valid() || ::access(binary, X_OK) != 0) {
        error_ = "nginx is not installed";
        return false;
    }
    std::error_code ignored;
    std::filesystem::create_directories(Root(), ignored);
    std::filesystem::create_directories(dir_ / "logs", ignored);
    // Both files are needed; with just one, there is no TLS server and tlsPort_ is 0.
    const bool tls = !options.certFile.empty() && !options.keyFile.empty();
    // Ports are picked free, then bound by nginx: another process may take
    // one in between, so a failed start tries new ones.
    for (int attempt = 0; attempt < 5; ++attempt) {
        // An "Address already in use" left from an earlier attempt would make a later
        // configuration error look like another port clash.
        std::filesystem::remove(dir_ / "logs/error.log", ignored);
        std::filesystem::remove(dir_ / "logs/nginx.pid", ignored);
        {
            // Both held open while picked: two picks one after the other
            // can be the same port, and nginx then takes the plain server
            // for a TLS one without its certificate.
            LoopbackListener plain, secure;
            port_ = plain.Port();
            tlsPort_ = tls ? secure.Port() : 0;
        }
        const std::string root = Root();
        // The plain and the TLS server share these locations. Under /close/ the length is dropped
        // and chunking is off as well, so the end of the connection marks the end of the body.
        const std::string locations =
            "    root " + root + ";\n"
            "    location / { }\n"
            // The filter drops the length: chunks for HTTP/1.1 clients.
            "    location /chunked/ { alias " + root + "/; sub_filter_once on; sub_filter_types *;"
            " sub_filter '@@never@@' ''; }\n"
            "    location /close/ { alias " + root + "/; sub_filter_once on; sub_filter_types *;"
            " sub_filter '@@never@@' ''; chunked_transfer_encoding off; }\n" +
            options.extraLocations;
        std::string redirects;
        // Each code gets two forms: /redirect/302/a.bin answers 302 with the bare Location /a.bin,
        // while /absolute-redirect/302/a.bin answers with scheme, host and port in front.
        for (const char* code : {"301", "302", "303", "307", "308"}) {
            redirects += std::string("    location ~ ^/redirect/") + code + "/(.*)$ { absolute_redirect off; return " +
                         code + " /$1; }\n";
            redirects += std::string("    location ~ ^/absolute-redirect/") + code +
                         "/(.*)$ { absolute_redirect on; port_in_redirect on; return " + code + " /$1; }\n";
        }
        std::ofstream conf(dir_ / "nginx.conf");
        // With no daemon and no master process, nginx stays in the forked process. The pid from
        // fork is therefore the one in the pid file and the one StopChild signals. The temp paths
        // keep nginx from needing its system-wide directories, which an ordinary user may not be
        // able to write.
        conf << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
             << "error_log " << (dir_ / "logs/error.log") << " warn;\n"
             << "pid " << (dir_ / "logs/nginx.pid") << ";\n"
             << "events { worker_connections 256; }\n"
             << "http {\n"
             << "  access_log off;\n"
             << "  default_type application/octet-stream;\n"
             << "  sendfile on;\n"
             << "  client_body_temp_path " << (dir_ / "logs/body") << ";\n"
             << "  proxy_temp_path " << (dir_ / "logs/proxy") << ";\n"
             << "  fastcgi_temp_path " << (dir_ / "logs/fastcgi") << ";\n"
             << "  uwsgi_temp_path " << (dir_ / "logs/uwsgi") << ";\n"
             << "  scgi_temp_path " << (dir_ / "logs/scgi") << ";\n"
             << "  server {\n    listen 127.0.0.1:" << port_ << ";\n    server_name localhost;\n"
             << locations << redirects << "  }\n";
        if (tls) {
            conf << "  server {\n    listen 127.0.0.1:" << tlsPort_ << " ssl;\n    server_name localhost;\n"
                 << "    ssl_certificate " << options.certFile << ";\n"
                 << "    ssl_certificate_key " << options.keyFile << ";\n"
                 << "    ssl_protocols TLSv1.2 TLSv1.3;\n"
                 << locations << redirects << "  }\n";
        }
        conf << "}\n";
        // Closing flushes the configuration; nginx could otherwise read an incomplete file.
        conf.close();

        const std::string prefix = dir_.Path() + "/";
        const std::string confPath = dir_ / "nginx.conf";
        pid_ = ::fork();
        if (pid_ == 0) {
            // Startup messages go to a file that the parent reads after a failure. Should execl
            // fail, _exit ends the child without running the exit handlers it inherited from the
            // test program.
            const std::string log = dir_ / "logs/stderr.log";
            if (FILE* out = std::freopen(log.c_str(), "w", stderr))
                (void)out;
            ::execl(binary, binary, "-p", prefix.c_str(), "-c", confPath.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        if (pid_ < 0) {
            error_ = "fork failed";
            return false;
        }
        if (WaitForPidFile(dir_ / "logs/nginx.pid", pid_, 20000))
            return true;
        // True when the child ended by itself, and this call reaps it; otherwise it is still
        // running after the wait and has to be stopped.
        const bool exited = ::waitpid(pid_, nullptr, WNOHANG) == pid_;
        if (!exited)
            StopChild(pid_, 2000);
        pid_ = -1;
        std::string said;
        for (const char* name : {"logs/stderr.log", "logs/error.log"}) {
            std::ifstream log(dir_ / name);
            said.append(std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>());
        }
        // A port clash or a timeout leads to the next attempt, up to five in all. A child that
        // exited for another reason, a failed execl included, ends the loop at once.
        if (exited && said.find("Address already in use") == std::string::npos)
            break;  // a config nginx refuses: new ports will not help
    }
    // The file is truncated at each launch, so error_ carries the last attempt's messages alone.
    std::ifstream log(dir_ / "logs/stderr.log");
    error_.assign(std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>());
    return false;
}

}  // namespace qeltest
