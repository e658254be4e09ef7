/*
 * Builds the service's command line from the options, forks, runs the program, and then polls a
 * port file in the temporary folder until the child's ports can be read into ports_. When the
 * constructor gives up early, ports_ stays empty and Valid() answers false. Port() looks only into
 * that map, while IdleCloses() reads a file in the same folder afresh on each call.
 */
#include "testing/net/OnlineServiceProcess.h"

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "testing/net/NginxServer.h"

namespace qeltest {

std::string OnlineServiceProcess::Binary()
{
#ifdef QEL_ONLINE_SERVICE_BINARY
    return QEL_ONLINE_SERVICE_BINARY;
#else
    // Without a program name the constructor returns before it forks.
    return std::string();
#endif
}

std::string OnlineServiceProcess::DefaultDataFolder()
{
#ifdef QEL_ONLINE_SERVICE_DATA
    return QEL_ONLINE_SERVICE_DATA;
#else
    return std::string();
#endif
}

OnlineServiceProcess::OnlineServiceProcess(const OnlineServiceOptions& options)
{
    const std::string binary = Binary();
    if (!dir_.Valid() || binary.empty())
        return;
    const std::string portFile = dir_ / "ports";
    std::vector<std::string> arguments = {binary, "--port-file", portFile};
    // With folders a and b the arguments run --data a --data b --data and then the default folder;
    // the order decides which is searched first.
    for (const std::string& folder : options.dataFolders) {
        arguments.push_back("--data");
        arguments.push_back(folder);
    }
    arguments.push_back("--data");
    arguments.push_back(DefaultDataFolder());
    if (!options.certFile.empty()) {
        arguments.insert(arguments.end(), {"--tls-cert", options.certFile, "--tls-key", options.keyFile});
    }
    arguments.insert(arguments.end(), options.extraArguments.begin(), options.extraArguments.end());
    pid_ = ::fork();
    if (pid_ == 0) {
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        // execv needs the closing null. Should it return, _exit ends the child without running the
        // exit handlers it shares with the parent.
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    if (pid_ < 0)
        return;
    // The port file appears whole (by a rename) once every port listens.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
        // Opening fails until the file exists, so one successful open is enough. After 10 s
        // without it ports_ stays empty, and pid_ is kept for the destructor.
        std::ifstream in(portFile);
        if (in) {
            std::string name;
            unsigned port = 0;
            // A row "http 40001" becomes ports_["http"] = 40001.
            while (in >> name >> port)
                ports_[name] = static_cast<uint16_t>(port);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

OnlineServiceProcess::~OnlineServiceProcess()
{
    StopChild(pid_, 3000);
}

uint16_t OnlineServiceProcess::Port(const std::string& name) const
{
    const auto it = ports_.find(name);
    return it == ports_.end() ? 0 : it->second;
}

int OnlineServiceProcess::IdleCloses() const
{
    // Each line stands for one close; a file that cannot be opened gives no lines and so 0.
    std::ifstream in(dir_ / "ports.idle");
    int count = 0;
    for (std::string line; std::getline(in, line);)
        ++count;
    return count;
}

}  // namespace qeltest
