/*
 * Keeps the timed commands of movie elements in a slot array and steps the movie manager's clock.
 * A command and its queue refer to each other through slot and queue; Add, Remove and Free change
 * both sides together, so a destroyed command can empty its own slot. SetTime counts a wake-up
 * when the manager has a thread, and otherwise updates the movies at once.
 */
#include "ui/Movie.h"

#include "bigfile/Loader.h"

namespace {
VSK_Manager* g_manager = nullptr;
}  // namespace

VSK_Command::~VSK_Command() {
    if (queue) queue->Remove(this);
}

void VSK_CommandQueue::Add(VSK_Command* c) {
    if (!c) return;
    int32_t slot = -1;
    if (lowestFree >= 0) {
        slot = lowestFree;
        commands[size_t(slot)] = c;
        lowestFree = -1;
        // Searches upward only, since everything below the slot just filled is taken. With slots 1
        // and 4 empty, Add fills 1 and leaves lowestFree at 4.
        for (size_t i = size_t(slot) + 1; i < commands.size(); ++i)
            if (!commands[i]) {
                lowestFree = int32_t(i);
                break;
            }
    } else {
        slot = int32_t(commands.size());
        commands.push_back(c);
    }
    c->slot = slot;
    c->queue = this;
}

void VSK_CommandQueue::Remove(VSK_Command* c) {
    // The slot must really hold this command, so a repeated removal changes nothing.
    if (!c || c->slot < 0 || size_t(c->slot) >= commands.size() || commands[size_t(c->slot)] != c) return;
    commands[size_t(c->slot)] = nullptr;
    if (lowestFree < 0 || c->slot < lowestFree) lowestFree = c->slot;
    c->slot = -1;
    c->queue = nullptr;
}

void VSK_CommandQueue::Run(float x) {
    if (x > 0.0f) {
        accumulated += x;
        // With the default period and steps of 0.1, the fourth call is the first to pass (0.4).
        // The remainder is dropped, and commands receive x, not the sum. An x of zero or less
        // skips the wait.
        if (accumulated < period) return;
        accumulated = 0.0f;
    }
    if (loa::Interface* loader = loa::GetInterface()) loader->ProcessRequests();
    // Index walk: a command may add others while it runs.
    for (size_t i = 0; i < commands.size(); ++i) {
        VSK_Command* c = commands[i];
        if (c && c->Run(x)) Remove(c);
    }
}

void VSK_CommandQueue::Free() {
    for (VSK_Command* c : commands)
        if (c) {
            c->slot = -1;
            c->queue = nullptr;
        }
    std::vector<VSK_Command*>().swap(commands);
    lowestFree = -1;
}

void VSK_Manager::SetTime(int64_t microseconds) {
    time = microseconds;
    if (hasThread)
        ++wakeCount;
    else
        UpdateMovies();
}

void VSK_Manager::AdvanceMovies(int64_t microseconds) {
    std::lock_guard lock(mutex);
    for (VSK_Movie* m : movies)
        if (m && m->IsLoaded() && m->IsRunning()) m->Advance(microseconds);
}

void VSK_Manager::UpdatePlayers() {
    for (VSK_Player* p : players)
        if (p && p->IsActive() && p->HasMovie()) p->Update();
}

VSK_Manager* VSK_PeekManager() { return g_manager; }
void VSK_SetManager(VSK_Manager* manager) { g_manager = manager; }
