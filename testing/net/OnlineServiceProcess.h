#pragma once
// The local online service (testing/onlineservice) as a child process of a
// test: started on ports of its own choosing, read back from its port file,
// stopped when the object goes.

#include <cstdint>
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

#include "testing/TempDir.h"

namespace qeltest {

struct OnlineServiceOptions {
    // Folders searched before the default data (the test's own fixtures).
    std::vector<std::string> dataFolders;
    std::string certFile;
    std::string keyFile;
    // Passed on as they are, after the others.
    std::vector<std::string> extraArguments;
};

class OnlineServiceProcess {
public:
    // The service program of this build with its default data behind the
    // given folders.
    explicit OnlineServiceProcess(const OnlineServiceOptions& options = {});
    ~OnlineServiceProcess();
    OnlineServiceProcess(const OnlineServiceProcess&) = delete;
    OnlineServiceProcess& operator=(const OnlineServiceProcess&) = delete;

    bool Valid() const { return pid_ > 0 && !ports_.empty(); }
    // 0 when the service has no such port ("satellite", "http", "https",
    // "satellite-tls").
    uint16_t Port(const std::string& name) const;
    // Satellite connections the service has closed for sending nothing
    // (see "--satellite-idle-seconds").
    int IdleCloses() const;
    // Empty in a build without the program (the fuzzing build).
    static std::string Binary();
    static std::string DefaultDataFolder();

private:
    TempDir dir_;
    pid_t pid_ = -1;
    std::map<std::string, uint16_t> ports_;
};

}  // namespace qeltest
