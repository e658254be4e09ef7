/*
 * Turns a pipe name into the path of its Unix socket, and gives an empty string whenever that
 * cannot be done. The name is checked first, then a folder is chosen, and the length of the whole
 * path is checked last.
 */
#include "hv/clientbox/posix/PipePath.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "hv/common/Logger.h"

namespace hv::clientbox {

namespace {

bool IsPlainName(const std::string& name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    for (const char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                        c == '-' || c == '.';
        if (!ok)
            return false;
    }
    return true;
}

// The private folder under /tmp, which anyone could have made first.
bool IsPrivateFolder(const std::string& folder)
{
    struct stat info {};
    // lstat does not follow a symbolic link, so a link planted under this name fails the directory
    // test even if it leads to a proper folder.
    if (lstat(folder.c_str(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) && info.st_uid == geteuid() && (info.st_mode & 077) == 0;
}

} // namespace

std::string GetPipePath(const std::string& name)
{
    if (!IsPlainName(name))
        return std::string();
    std::string folder;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/') {
        folder = runtime;
    } else {
        folder = "/tmp/hv-pipes-" + std::to_string(geteuid());
        // EEXIST is the usual case after the first call. It says nothing about who made the
        // folder, so the ownership and mode check below runs either way.
        if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
            return std::string();
        if (!IsPrivateFolder(folder)) {
            HV_LOG_ERROR << "Pipe folder " << folder << " is not the user's own private folder";
            return std::string();
        }
    }
    std::string path = folder + "/" + name;
    // sun_path must also hold the closing zero, hence >=: with an array of 108 bytes, a path of
    // 107 characters is the longest that passes.
    if (path.size() >= sizeof(sockaddr_un{}.sun_path))
        return std::string();
    return path;
}

} // namespace hv::clientbox
