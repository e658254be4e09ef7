#pragma once

#include <pthread.h>
#include <sched.h>

#include <cstdint>
#include <functional>

#include "hv/common/String.h"

namespace launcher::utils {

// The launcher's folders, "/" separated with a closing "/". The base folder
// is the running program's folder, never the current folder, which
// whoever starts the launcher chooses.
hv::common::String GetBaseDirectory();
hv::common::String GetPatchDirectory();
hv::common::String GetPatchTempDirectory();
hv::common::String GetStorageDirectory();

hv::common::String ToForwardSlashes(const hv::common::String& path);
hv::common::String ToDirectoryPath(const hv::common::String& path);

// Starts another launcher from the folder (the base folder when empty),
// working there, with these arguments, and does not wait for it; false
// when it could not be started.
bool RelaunchLauncher(const hv::common::String& arguments, const hv::common::String& folder = hv::common::String());

enum class InstanceResult {
    kAcquired,     // this process is the single instance now
    kUnguarded,    // the lock could not be made: going on without it
    kTimedOut,     // another instance held it for the whole wait
};

// The per-user instance lock "kesto_launcher_mutex": held until the process
// ends (the system drops it then, also after a crash). Waits at most
// waitMs for a running instance to end.
InstanceResult AcquireSingleInstance(uint32_t waitMs);

inline constexpr uint32_t kInstanceWaitMs = 15000;

// As above; on time-out ends the process with exit code 1.
void EnsureSingleInstance(uint32_t waitMs = kInstanceWaitMs);

// SIGTERM and SIGINT end the event loop, so that the shut-down still saves
// the settings. Call once the application object exists.
void QuitOnTerminationSignals();

// Work done on a thread of its own while the program starts. The thread is
// made on another processor than its starter's: made on the same one, it
// took that processor over for a whole time slice (some 4 ms measured)
// before the scheduler moved one of the two. Once running it may go
// anywhere the starter may. Without a thread the work runs at once.
class StartUpThread {
public:
    explicit StartUpThread(std::function<void()> work);
    ~StartUpThread();
    StartUpThread(const StartUpThread&) = delete;
    StartUpThread& operator=(const StartUpThread&) = delete;

    // Waits for the work; true on the first call.
    bool Join();

private:
    static void* Run(void* self);

    std::function<void()> m_work;
    cpu_set_t m_allowed;
    bool m_placed = false;
    bool m_started = false;
    bool m_joined = false;
    pthread_t m_thread{};
};

// The desktop's font configuration (some fifty files parsed, the caches of
// every font folder opened) read on a thread of its own while the program
// starts, instead of on the GUI thread when the first text is laid out.
// Join before the first window is built: a text laid out while the reading
// runs would read it all again.
class FontConfigurationReader {
public:
    FontConfigurationReader();

    // Whether the configuration was read; false on every later call.
    bool Join();

private:
    // Before the thread, which sets it.
    bool m_read = false;
    StartUpThread m_thread;
};

} // namespace launcher::utils
