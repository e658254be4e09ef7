/*
 * Gives the launcher its folders, its single-instance lock, its clean end on signals and its
 * start-up threads. The folder functions derive from the program folder, and relaunching uses it
 * by default. The instance lock and the signal socket pair are process-wide state that is set up
 * once and kept. StartUpThread runs one piece of work beside its starter and joins it at the
 * latest in its destructor; FontConfigurationReader uses it to initialise fontconfig.
 */
#include "launcher/utils/win/PlatformUtils.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

#include <csignal>
#include <fontconfig/fontconfig.h>
#include <sys/socket.h>

#include <QCoreApplication>
#include <QProcess>
#include <QSocketNotifier>
#include <QStringList>

#include "hv/clientbox/posix/PipePath.h"
#include "hv/common/Logger.h"
#include "launcher/controllers/StartOptions.h"

namespace launcher::utils {

using hv::common::String;

namespace {
constexpr const char* kMutexName = "kesto_launcher_mutex";
constexpr const char* kExecutableName = "CorvaneGameLauncher";
constexpr auto kPollInterval = std::chrono::milliseconds(20);

// Kept open for the life of the process: closing it would drop the lock.
int g_instanceLock = -1;

// The handler may only write: the event loop reads the other end.
int g_signalPipe[2] = {-1, -1};

void OnTerminationSignal(int)
{
    const char byte = 1;
    const ssize_t ignored = ::write(g_signalPipe[1], &byte, 1);
    static_cast<void>(ignored);
}
} // namespace

String GetBaseDirectory()
{
    return launcher::controllers::GetProgramFolder();
}

String GetPatchDirectory()
{
    return GetBaseDirectory();
}

String GetPatchTempDirectory()
{
    return GetBaseDirectory() + "patchtemp/";
}

String GetStorageDirectory()
{
    return GetBaseDirectory() + "storage/";
}

String ToForwardSlashes(const String& path)
{
    String result = path;
    result.ReplaceAll(String("\\"), String("/"));
    return result;
}

String ToDirectoryPath(const String& path)
{
    // "games\new" becomes "games/new/"; a path that already ends in a slash of either kind gets no
    // second one.
    String result = ToForwardSlashes(path);
    if (!result.EndsWith(String("/")))
        result += "/";
    return result;
}

bool RelaunchLauncher(const String& arguments, const String& folder)
{
    const String base = folder.IsEmpty() ? GetBaseDirectory() : folder;
    // startDetached takes the program and its words separately, so a blank in the folder's name
    // does not split the path.
    const QString program = QString::fromUtf8((base + kExecutableName).c_str());
    // The arguments are the launcher's own command line as ToString wrote it.
    const QStringList words = QProcess::splitCommand(QString::fromUtf8(arguments.c_str()));
    return QProcess::startDetached(program, words, QString::fromUtf8(base.c_str()));
}

InstanceResult AcquireSingleInstance(uint32_t waitMs)
{
    HV_LOG_DEBUG << "Creating instance mutex";
    // flock locks belong to the open file, not the process: opening the path again here would
    // compete with our own lock and time out.
    if (g_instanceLock >= 0)
        return InstanceResult::kAcquired;
    const std::string path = hv::clientbox::GetPipePath(kMutexName);
    if (path.empty())
        return InstanceResult::kUnguarded;
    // O_CLOEXEC keeps the descriptor out of started programs: a relaunched launcher that inherited
    // it would hold the lock on after this process ended. O_NOFOLLOW makes the open fail if the
    // path's last part is a symbolic link.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return InstanceResult::kUnguarded;
    HV_LOG_DEBUG << "Waiting for existing instance mutex";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        // Tried without blocking so that the deadline can be kept. A waitMs of 0 still makes one
        // attempt before giving up.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            g_instanceLock = fd;
            return InstanceResult::kAcquired;
        }
        // Another holder or an interrupting signal is worth another try; other errors mean that
        // waiting would not help.
        if (errno != EWOULDBLOCK && errno != EINTR) {
            ::close(fd);
            return InstanceResult::kUnguarded;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(kPollInterval);
    }
    ::close(fd);
    HV_LOG_DEBUG << "Timed out, quitting";
    return InstanceResult::kTimedOut;
}

void QuitOnTerminationSignals()
{
    // A second call finds the pair already made and returns. If the pair cannot be made, the
    // signals keep their previous handling.
    if (g_signalPipe[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, QCoreApplication::instance(), [] {
        char byte = 0;
        const ssize_t ignored = ::read(g_signalPipe[0], &byte, 1);
        static_cast<void>(ignored);
        HV_LOG_INFO << "Termination requested, shutting down";
        // Ends the loop without asking the windows: quitting would put the
        // question of a running game to nobody and never end.
        QCoreApplication::exit(0);
    });
    // Installed last: the handler writes to the pair, so both ends and the notifier must exist
    // before a signal can reach it. SA_RESTART lets many interrupted system calls resume instead
    // of failing with EINTR.
    struct sigaction action = {};
    action.sa_handler = &OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

void EnsureSingleInstance(uint32_t waitMs)
{
    if (AcquireSingleInstance(waitMs) == InstanceResult::kTimedOut) {
        // std::exit does not unwind the stack, so the log is flushed first. An unguarded result
        // does not come here: the launcher goes on.
        hv::common::Logger::Get(0).Flush();
        std::exit(1);
    }
}

StartUpThread::StartUpThread(std::function<void()> work) : m_work(std::move(work))
{
    CPU_ZERO(&m_allowed);
    pthread_attr_t attributes;
    const bool withAttributes = ::pthread_attr_init(&attributes) == 0;
    if (withAttributes && ::sched_getaffinity(0, sizeof(m_allowed), &m_allowed) == 0) {
        // With processors 0 to 3 allowed and the starter on 2, the thread is made on 0, 1 or 3.
        // With a single one allowed the set becomes empty, m_placed stays false and the thread is
        // made without a placement.
        cpu_set_t elsewhere = m_allowed;
        const int here = ::sched_getcpu();
        if (here >= 0 && here < CPU_SETSIZE)
            CPU_CLR(here, &elsewhere);
        m_placed = CPU_COUNT(&elsewhere) > 0 &&
                   ::pthread_attr_setaffinity_np(&attributes, sizeof(elsewhere), &elsewhere) == 0;
    }
    // m_placed must be final before this call, because Run reads it on the new thread. m_started
    // is set after the thread may already be running, so Run must not read it.
    m_started = ::pthread_create(&m_thread, withAttributes ? &attributes : nullptr, &StartUpThread::Run, this) == 0;
    if (withAttributes)
        ::pthread_attr_destroy(&attributes);
    if (!m_started && m_placed) {
        // Made anywhere rather than not at all.
        m_placed = false;
        m_started = ::pthread_create(&m_thread, nullptr, &StartUpThread::Run, this) == 0;
    }
    if (!m_started)
        m_work();
}

StartUpThread::~StartUpThread()
{
    Join();
}

void* StartUpThread::Run(void* self)
{
    auto* thread = static_cast<StartUpThread*>(self);
    // Widens the thread from the reduced set back to the starter's full set before the work
    // begins.
    if (thread->m_placed)
        ::pthread_setaffinity_np(::pthread_self(), sizeof(thread->m_allowed), &thread->m_allowed);
    thread->m_work();
    return nullptr;
}

bool StartUpThread::Join()
{
    // Joining a pthread twice is undefined, so the flag lets the destructor call this after an
    // explicit Join. It is a plain bool: call Join from one thread only.
    if (m_joined)
        return false;
    m_joined = true;
    if (m_started)
        ::pthread_join(m_thread, nullptr);
    return true;
}

FontConfigurationReader::FontConfigurationReader() : m_thread([this] { m_read = FcInit() == FcTrue; }) {}

bool FontConfigurationReader::Join()
{
    // The order matters: m_read is written by the other thread and may be read only after the
    // join.
    return m_thread.Join() && m_read;
}

} // namespace launcher::utils
