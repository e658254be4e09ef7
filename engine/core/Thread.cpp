/*
 * Runs procedures on pthreads that begin parked, offers waitable events, and builds stoppable
 * background threads on top. A new pthread exists as soon as Create succeeds, but Entry holds it
 * on a condition until Resume, then applies the priority, runs the procedure and leaves its result
 * for Join. EngineThread wraps a heap-allocated SysThread whose procedure forwards to the virtual
 * Run. Stopping is cooperative: Stop raises a flag and then waits until Run returns by itself.
 */
#include "core/Thread.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr size_t kMinStack = 4u << 20;  // sanitizers need far more stack
#else
constexpr size_t kMinStack = 512u << 10;
#endif

// Niceness per priority level 0..6 (3 normal).
constexpr int kNice[7] = {10, 5, 2, 0, -2, -5, -10};

// Keeps the level a valid index into kNice: 9 becomes 6 (niceness -10) and -1 becomes 0 (niceness
// 10).
int ClampPriority(int p) { return p < 0 ? 0 : (p > 6 ? 6 : p); }

// Cut to size - 1 characters, terminated.
void CopyName(char* dst, size_t size, const char* name) {
    // A null name gives an empty string. size must be at least 1, as the terminator is written in
    // every case.
    size_t i = 0;
    for (; name && name[i] && i + 1 < size; ++i) dst[i] = name[i];
    dst[i] = 0;
}

}  // namespace

// ---- SysThread -----------------------------------------------------------------

SysThread::~SysThread() { Join(); }

bool SysThread::Create(Procedure procedure, void* argument, const char* name, uint32_t stackSize, int priority,
                       int idealProcessor) {
    if (created_ || !procedure) return false;
    // Everything Entry reads is stored before pthread_create, which makes these writes visible to
    // the new thread without taking the lock.
    procedure_ = procedure;
    argument_ = argument;
    priority_ = ClampPriority(priority);
    idealProcessor_ = idealProcessor;
    resumed_ = false;
    finished_ = false;
    stopRequested_.store(false, std::memory_order_release);
    CopyName(name_, sizeof name_, name);

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    size_t stack = stackSize;
    // A stackSize of 0 ends up as kMinStack, while 1 MiB is kept in a build without sanitizers.
    if (stack < kMinStack) stack = kMinStack;
    pthread_attr_setstacksize(&attr, stack);
    const int rc = pthread_create(&thread_, &attr, &SysThread::Entry, this);
    pthread_attr_destroy(&attr);
    // created_ is still false here, so Join has nothing to wait for and Create may be tried again.
    if (rc != 0) return false;
    created_ = true;
    if (name_[0]) {
        // pthread_setname_np refuses a longer name instead of cutting it, so the cut is made here;
        // name_ keeps up to 63 characters.
        char shortName[16];
        CopyName(shortName, sizeof shortName, name_);  // the kernel keeps 15 characters
        pthread_setname_np(thread_, shortName);
    }
    return true;
}

bool SysThread::Start(Procedure procedure, const char* name, void* parameter, int idealProcessor, int priority,
                      uint32_t stackSize, bool staySuspended) {
    if (!Create(procedure, parameter, name, stackSize, priority, idealProcessor)) return false;
    if (!staySuspended) Resume();
    return true;
}

void SysThread::CloseHandle() { Join(); }

void* SysThread::Entry(void* self) {
    auto* t = static_cast<SysThread*>(self);
    {
        // The predicate covers a Resume that came before this wait as well as spurious wake-ups.
        // The inner scope drops the mutex before the procedure runs, so a later Resume, including
        // the one in Join, does not block on it.
        std::unique_lock<std::mutex> lock(t->mutex_);
        t->resumeSignal_.wait(lock, [t] { return t->resumed_; });
    }
    // Niceness is per thread on Linux; raising it needs privileges, lowering
    // it does not, so failures are ignored.
    setpriority(PRIO_PROCESS, pid_t(::syscall(SYS_gettid)), kNice[t->priority_]);
    t->exitCode_ = t->procedure_(t->argument_);
    t->finished_ = true;
    return nullptr;
}

bool SysThread::SetPriority(int priority) {
    priority_ = ClampPriority(priority);
    return true;  // applied when the thread starts running
}

void SysThread::Resume() {
    if (!created_) return;
    std::lock_guard<std::mutex> lock(mutex_);
    resumed_ = true;
    resumeSignal_.notify_all();
}

uint32_t SysThread::Join() {
    // Without a thread to wait for, this answers the code of the last one joined, or 0 if there
    // was none. That makes repeated joins harmless, such as CloseHandle followed by the
    // destructor.
    if (!created_) return exitCode_;
    Resume();  // a thread that was never resumed would wait forever
    pthread_join(thread_, nullptr);
    created_ = false;
    return exitCode_;
}

// ---- SysEvent ------------------------------------------------------------------

SysEvent::SysEvent(bool manualReset, bool initialState, const char* name)
    : manualReset_(manualReset), state_(initialState) {
    CopyName(name_, sizeof name_, name);
}

void SysEvent::Create(const char* name, bool manualReset) {
    std::lock_guard<std::mutex> lock(mutex_);
    manualReset_ = manualReset;
    state_ = false;
    closed_ = false;
    CopyName(name_, sizeof name_, name);
}

void SysEvent::Close() {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    // Dropping the signal with the close means a Set that nobody consumed is lost, and IsSet
    // answers false from here on.
    state_ = false;
    signal_.notify_all();
}

bool SysEvent::IsOpen() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return !closed_;
}

void SysEvent::Set() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_) return;
    // The state is a flag and not a count: two Sets on an auto-reset event before a Wait release
    // one waiter.
    state_ = true;
    if (manualReset_)
        signal_.notify_all();
    else
        signal_.notify_one();
}

void SysEvent::Reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    state_ = false;
}

bool SysEvent::Wait(uint32_t timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    // closed_ is part of the condition so that Close ends a wait without a signal. A time-out of 0
    // tests the state and returns at once.
    const auto ready = [this] { return state_ || closed_; };
    if (timeoutMs == kInfinite)
        signal_.wait(lock, ready);
    else if (!signal_.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready))
        return false;
    if (closed_) return false;
    // Consumed under the same lock that saw it set, so one Set cannot satisfy two waiters of an
    // auto-reset event.
    if (!manualReset_) state_ = false;
    return true;
}

bool SysEvent::IsSet() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return state_;
}

// ---- EngineThread ----------------------------------------------------------------

EngineThread::~EngineThread() {
    // A thread still running here would call into a destroyed object.
    if (sysThread_) Stop(this);
}

uint32_t EngineThread::Trampoline(void* self) { return static_cast<EngineThread*>(self)->Run(); }

bool EngineThread::Start(EngineThread* thread, const char* name, int idealProcessor, int priority,
                         uint32_t stackSize) {
    // A Run that has returned by itself still leaves sysThread_ set, so Stop must be called before
    // the object can be started again.
    if (!thread || thread->sysThread_) return false;
    thread->stopRequested_.store(false, std::memory_order_release);
    auto* t = new SysThread();
    if (!t->Create(&EngineThread::Trampoline, thread, name, stackSize, priority, idealProcessor)) {
        delete t;
        return false;
    }
    // Both are stored while the new thread is still parked, so Run already finds IsRunning true
    // and the running state.
    thread->sysThread_ = t;
    thread->state_.store(kStateRunning, std::memory_order_release);
    t->Resume();
    return true;
}

uint32_t EngineThread::Stop(EngineThread* thread) {
    if (!thread || !thread->sysThread_) return 0;
    // The flag goes up before OnStopRequested: a thread woken by that call must find the request,
    // or it could go back to sleep and the join would not end.
    thread->stopRequested_.store(true, std::memory_order_release);
    thread->state_.store(kStateStopRequested, std::memory_order_release);
    thread->OnStopRequested();
    const uint32_t code = thread->sysThread_->Join();
    delete thread->sysThread_;
    thread->sysThread_ = nullptr;
    thread->state_.store(kStateStopped, std::memory_order_release);
    return code;
}
