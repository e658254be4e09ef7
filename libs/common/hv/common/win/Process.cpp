#include "hv/common/win/Process.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <mutex>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "hv/common/CommandLine.h"
#include "hv/common/win/File.h"
#include "hv/common/HybridArray.h"
#include "hv/common/Logger.h"

extern char** environ;

namespace hv::common {

namespace {

// Children started without waiting are reaped later, so that they do not
// linger as zombies (which would also count as running).
std::mutex g_childrenLock;
std::vector<pid_t> g_children;

void ReapFinishedChildren()
{
    std::lock_guard<std::mutex> lock(g_childrenLock);
    for (size_t i = 0; i < g_children.size();) {
        const pid_t done = ::waitpid(g_children[i], nullptr, WNOHANG);
        if (done == g_children[i] || (done < 0 && errno == ECHILD)) {
            g_children[i] = g_children.back();
            g_children.pop_back();
        } else {
            ++i;
        }
    }
}

std::string AfterLastSlash(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The name of the executable of a /proc entry and whether it still runs.
bool ReadProcess(const char* pid, std::string& name)
{
    char path[64];
    std::snprintf(path, sizeof(path), "/proc/%s/stat", pid);
    std::FILE* stat = std::fopen(path, "re");
    if (stat == nullptr)
        return false;
    char buffer[512];
    const size_t got = std::fread(buffer, 1, sizeof(buffer) - 1, stat);
    std::fclose(stat);
    buffer[got] = 0;
    // "pid (comm) state ...": comm may hold blanks and parentheses.
    const char* close = std::strrchr(buffer, ')');
    if (close == nullptr || close[1] != ' ' || close[2] == 'Z' || close[2] == 'X')
        return false;
    // comm is cut to 15 bytes; the executable link has the whole name.
    std::snprintf(path, sizeof(path), "/proc/%s/exe", pid);
    char target[4096];
    const ssize_t n = ::readlink(path, target, sizeof(target) - 1);
    if (n > 0) {
        target[n] = 0;
        std::string text(target);
        const std::string deleted = " (deleted)";
        if (text.size() > deleted.size() &&
            text.compare(text.size() - deleted.size(), deleted.size(), deleted) == 0)
            text.resize(text.size() - deleted.size());
        name = AfterLastSlash(text);
        return true;
    }
    // Processes of other users hide their link; their command's first
    // word still names the program.
    std::snprintf(path, sizeof(path), "/proc/%s/cmdline", pid);
    std::FILE* cmdline = std::fopen(path, "re");
    if (cmdline == nullptr)
        return false;
    const size_t length = std::fread(target, 1, sizeof(target) - 1, cmdline);
    std::fclose(cmdline);
    target[length] = 0;
    if (length == 0)
        return false;
    name = AfterLastSlash(target);
    return true;
}

bool EndsWithExe(const std::string& name)
{
    return name.size() > 4 && name.compare(name.size() - 4, 4, ".exe") == 0;
}

} // namespace

String Process::CommandLineOf(const String& executable, const String& arguments)
{
    String line("\"");
    line += executable;
    line += '"';
    if (arguments.Length() != 0) {
        line += ' ';
        line += arguments;
    }
    return line;
}

bool Process::Start(const String& executable, const String& arguments, const String& workingFolder,
                    bool wait, bool showWindow)
{
    HybridArray<String> words;
    CommandLine::Tokenize(arguments, words);
    if (words.Count() == 0 && !arguments.IsWhiteSpace())
        return false;  // an open quote: no sound argument list
    std::vector<String> list(words.begin(), words.end());
    return Start(executable, list, workingFolder, wait, showWindow);
}

bool Process::Start(const String& executable, const std::vector<String>& arguments,
                    const String& workingFolder, bool wait, bool /*showWindow*/, int* exitCode)
{
    ReapFinishedChildren();
    std::string program = File::NativePath(executable);
    if (program.empty())
        return false;
    // A relative program is found from our current folder, as callers
    // expect; the child changes to its working folder only before exec.
    if (program[0] != '/') {
        const String current = File::GetWorkingDirectory();
        if (current.Length() != 0)
            program = File::NativePath(current) + program;
    }
    // Programs here carry no ".exe"; a name given with it finds them.
    if (::access(program.c_str(), F_OK) != 0 && EndsWithExe(program))
        program.resize(program.size() - 4);
    std::vector<std::string> texts;
    texts.reserve(arguments.size() + 1);
    texts.push_back(program);
    for (const String& argument : arguments)
        texts.emplace_back(argument.Utf8View());
    std::vector<char*> argv;
    for (std::string& text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Nothing of ours beyond the standard streams goes to the child.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    const std::string folder = File::NativePath(workingFolder);
    if (!folder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    // A fresh signal state: nothing blocked or ignored by the calling thread
    // or by this process carries over into the program.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    // The program is run directly with its argument vector, never through a
    // shell, so no argument can change what is run.
    const int result = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (result != 0)
        return false;
    if (wait) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (exitCode != nullptr)
            *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    } else {
        std::lock_guard<std::mutex> lock(g_childrenLock);
        g_children.push_back(pid);
    }
    return true;
}

bool Process::IsRunning(const String& executableName)
{
    ReapFinishedChildren();
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) {
        const int number = errno;
        // The process list is /proc here; the text is the one the logs know.
        HV_LOG_ERROR << "Could not list processes, CreateToolhelp32SnapshotCreateToolhelp32Snapshot failed with error "
                     << number;
        return false;
    }
    const std::string wanted(executableName.Utf8View());
    const std::string bare = EndsWithExe(wanted) ? wanted.substr(0, wanted.size() - 4) : std::string();
    bool found = false;
    while (const dirent* entry = ::readdir(proc)) {
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9')
            continue;
        std::string name;
        if (ReadProcess(entry->d_name, name) && (name == wanted || (!bare.empty() && name == bare))) {
            found = true;
            break;
        }
    }
    ::closedir(proc);
    return found;
}

} // namespace hv::common
