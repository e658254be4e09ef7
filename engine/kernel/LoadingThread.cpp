/*
 * Runs a background load on a second thread that shares engine time with its starter through a
 * ticket mutex. Starting creates the mutex and lets the loading thread take the first turn; after
 * that, turns change when a thread yields, sleeps or, on the loading thread, enters a blocking
 * read through the hook. m_sliceStart marks when the loading thread last got its turn, and the
 * hook measures the time slice from it. Stopping joins the thread before the mutex goes.
 */
#include "kernel/LoadingThread.h"

#include <cstdio>

#include "core/Sys.h"
#include "kernel/EngineKernel.h"
#include "kernel/Wiring.h"

namespace {

std::atomic<ENG_TurnMutex*> g_engineMutex{nullptr};
std::atomic<LoadingThread*> g_loadingThread{nullptr};
thread_local LoadingThread* t_loadingThread = nullptr;

}  // namespace

bool ENG_TurnMutex::OwnedLocked() const { return m_depth > 0 && m_owner == std::this_thread::get_id(); }

// Wakes all waiters because each waits for its own ticket; waking just one could pick a thread
// whose turn has not come.
void ENG_TurnMutex::HandOverLocked() {
    m_depth = 0;
    m_owner = std::thread::id();
    ++m_serving;
    m_turn.notify_all();
}

// A ticket may enter when m_serving reaches it. Both counters start at 0, so the first caller
// enters at once; a nested Lock by the owner only raises the depth and draws no ticket.
void ENG_TurnMutex::Lock() {
    std::unique_lock<std::mutex> lock(m_lock);
    if (OwnedLocked()) {
        ++m_depth;
        return;
    }
    const uint64_t ticket = m_nextTicket++;
    m_turn.wait(lock, [&] { return m_serving == ticket; });
    m_owner = std::this_thread::get_id();
    m_depth = 1;
}

void ENG_TurnMutex::Unlock() {
    std::lock_guard<std::mutex> lock(m_lock);
    if (!OwnedLocked()) return;
    if (m_depth > 1) {
        --m_depth;
        return;
    }
    HandOverLocked();
}

int ENG_TurnMutex::UnlockAll() {
    std::lock_guard<std::mutex> lock(m_lock);
    if (!OwnedLocked()) return 0;
    const int depth = m_depth;
    HandOverLocked();
    return depth;
}

void ENG_TurnMutex::Relock(int depth) {
    if (depth <= 0) return;
    Lock();
    std::lock_guard<std::mutex> lock(m_lock);
    // Lock leaves depth 1; the full depth is put back so that the caller's outstanding Unlock
    // calls still balance.
    m_depth = depth;
}

void ENG_TurnMutex::Yield() {
    std::unique_lock<std::mutex> lock(m_lock);
    if (!OwnedLocked()) return;
    // Queue up before letting go, so that a thread yielding back at once
    // finds this one waiting: the turns alternate whatever the scheduler does.
    const int depth = m_depth;
    // With holder 4 and nobody waiting, this draws 5 and the hand-over serves 5, so the wait ends
    // at once. With 5 already waiting it draws 6 and follows.
    const uint64_t ticket = m_nextTicket++;
    HandOverLocked();
    m_turn.wait(lock, [&] { return m_serving == ticket; });
    m_owner = std::this_thread::get_id();
    m_depth = depth;
}

bool ENG_TurnMutex::HeldByCaller() {
    std::lock_guard<std::mutex> lock(m_lock);
    return OwnedLocked();
}

// The difference includes the holder: holder 4 with 5 and 6 waiting gives 7 - 4 - 1 = 2. After a
// hand-over the next thread counts as waiting until it wakes and sets the depth.
int ENG_TurnMutex::Waiting() {
    std::lock_guard<std::mutex> lock(m_lock);
    return static_cast<int>(m_nextTicket - m_serving) - (m_depth > 0 ? 1 : 0);
}

bool LoadingThread::IsCurrentThread() const { return t_loadingThread == this; }

uint32_t LoadingThread::Main(void* self) {
    auto* lt = static_cast<LoadingThread*>(self);
    t_loadingThread = lt;
    ENG_TurnMutex* mutex = g_engineMutex.load();
    mutex->Lock();
    lt->m_sliceStart = SYS_GetTime();
    {
        std::lock_guard<std::mutex> lock(lt->m_startLock);
        // Set only once the engine mutex is held, so the starter, which waits for this flag,
        // queues up behind the loading thread.
        lt->m_running = true;
    }
    lt->m_started.notify_all();
    // Blocking reads of the background load give the turn away.
    const ENG_Wiring& w = ENG_Wired();
    ENG_LoaderReadHook previous = nullptr;
    const bool hooked = w.swapLoaderReadHook && w.swapLoaderReadHook(&ENG_LoadingThreadReadHook, &previous);
    lt->m_body(lt->m_context);
    if (hooked) {
        ENG_LoaderReadHook ours = nullptr;
        w.swapLoaderReadHook(previous, &ours);
    }
    if (w.freeLoaderThreadContext) w.freeLoaderThreadContext();
    mutex->UnlockAll();
    t_loadingThread = nullptr;
    return 0;
}

LoadingThread* ENG_StartLoadingThread(ENG_LoadingThreadBody body, void* context) {
    if (body == nullptr || g_loadingThread.load() != nullptr) return nullptr;
    auto* lt = new LoadingThread;
    lt->m_body = body;
    lt->m_context = context;
    // The mutex must exist before the thread is resumed, as Main uses it without a null test.
    g_engineMutex.store(new ENG_TurnMutex);
    g_loadingThread.store(lt);

    if (!lt->m_thread.Create(&LoadingThread::Main, lt, "loading thread", LoadingThread::StackSize,
                             LoadingThread::Priority)) {
        std::fprintf(stderr, "[Kernel] cannot start the loading thread\n");
        g_loadingThread.store(nullptr);
        delete g_engineMutex.exchange(nullptr);
        delete lt;
        return nullptr;
    }
    if (EngineKernel* k = ENG_GetKernel()) k->loadingThread = lt;
    lt->m_thread.Resume();

    {
        std::unique_lock<std::mutex> lock(lt->m_startLock);
        lt->m_started.wait(lock, [&] { return lt->m_running; });
    }
    // Gets through only when the loading thread first gives up its turn or ends, so a body that
    // does neither holds up the caller.
    g_engineMutex.load()->Lock();
    return lt;
}

void ENG_StopLoadingThread() {
    LoadingThread* lt = g_loadingThread.load();
    if (lt == nullptr) return;
    if (lt->IsCurrentThread()) {
        std::fprintf(stderr, "[Kernel] the loading thread cannot stop itself\n");
        return;
    }
    ENG_TurnMutex* mutex = g_engineMutex.load();
    // The loading thread may still need a turn to finish.
    mutex->UnlockAll();
    // Main uses the mutex until its last steps, so it is deleted only after the join. The caller's
    // depth is not restored, as no mutex remains.
    lt->m_thread.Join();
    g_loadingThread.store(nullptr);
    if (EngineKernel* k = ENG_GetKernel())
        if (k->loadingThread == lt) k->loadingThread = nullptr;
    delete g_engineMutex.exchange(nullptr);
    delete lt;
}

LoadingThread* ENG_GetLoadingThread() { return g_loadingThread.load(); }

void ENG_TakeEngineMutex() {
    if (ENG_TurnMutex* m = g_engineMutex.load()) m->Lock();
}

void ENG_ReleaseEngineMutex() {
    if (ENG_TurnMutex* m = g_engineMutex.load()) m->Unlock();
}

void ENG_YieldEngineMutex() {
    ENG_TurnMutex* m = g_engineMutex.load();
    if (m == nullptr) return;
    m->Yield();
    LoadingThread* lt = g_loadingThread.load();
    if (lt != nullptr && lt->IsCurrentThread()) lt->m_sliceStart = SYS_GetTime();
}

void ENG_YieldEngineMutexUnlessGivenUp() {
    LoadingThread* lt = g_loadingThread.load();
    if (lt != nullptr && lt->IsCurrentThread() && lt->HasGivenUp()) return;
    ENG_YieldEngineMutex();
}

void ENG_SleepWithoutEngineMutex(std::chrono::nanoseconds duration) {
    ENG_TurnMutex* m = g_engineMutex.load();
    int depth = m != nullptr ? m->UnlockAll() : 0;
    std::this_thread::sleep_for(duration);
    if (m == nullptr) return;
    m->Relock(depth);
    LoadingThread* lt = g_loadingThread.load();
    if (depth != 0 && lt != nullptr && lt->IsCurrentThread()) lt->m_sliceStart = SYS_GetTime();
}

int32_t ENG_LoadingThreadReadHook(int32_t begin, uint32_t bytes) {
    LoadingThread* lt = g_loadingThread.load();
    ENG_TurnMutex* mutex = g_engineMutex.load();
    if (lt == nullptr || mutex == nullptr || !lt->IsCurrentThread()) return 0;
    if (begin != 0) {
        if (lt->HasGivenUp() || lt->IsHoldingTurn()) return 0;
        // At 2 ms into the slice a read of 65536 bytes keeps the turn and one of 65537 gives it
        // away; from 5 ms on, a read of whatever size does.
        bool sliceUsed = SYS_GetTime() - lt->m_sliceStart >= LoadingThread::TimeSliceSeconds;
        if (!sliceUsed && bytes <= LoadingThread::ReadThresholdBytes) return 0;
        lt->m_givenUpDepth = mutex->UnlockAll();
        return lt->m_givenUpDepth != 0 ? 1 : 0;
    }
    // When the call before the read kept the turn, the stored depth is 0 and there is nothing to
    // take back.
    if (!lt->HasGivenUp()) return 0;
    int depth = lt->m_givenUpDepth;
    lt->m_givenUpDepth = 0;
    mutex->Relock(depth);
    lt->m_sliceStart = SYS_GetTime();
    return 0;
}
