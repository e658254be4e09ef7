#pragma once

// The UI movie system as the kernel drives it: the queue of timed
// movie-element commands and the movie manager's clock.

#include <cstdint>
#include <mutex>
#include <vector>

// A queued movie-element command; it leaves its slot when it finishes or
// is destroyed.
class VSK_Command {
public:
    virtual ~VSK_Command();
    // Offered the frame time; true when the command is finished.
    virtual bool Run(float frameTime) = 0;

    int32_t slot = -1;
    class VSK_CommandQueue* queue = nullptr;
};

class VSK_CommandQueue {
public:
    // Takes the command into the lowest empty slot (or a new one).
    void Add(VSK_Command* command);
    // Empties the command's slot.
    void Remove(VSK_Command* command);
    void Run(float frameTime);
    void Free();

    std::vector<VSK_Command*> commands;
    int32_t lowestFree = -1;
    float period = 1.0f / 3.0f;
    float accumulated = 0.0f;
};

class VSK_Player {
public:
    virtual ~VSK_Player() = default;
    virtual bool IsActive() const { return true; }
    virtual bool HasMovie() const { return true; }
    virtual void Update() {}
};

class VSK_Movie {
public:
    virtual ~VSK_Movie() = default;
    virtual bool IsLoaded() const { return true; }
    virtual bool IsRunning() const { return true; }
    virtual void Advance(int64_t microseconds) { (void)microseconds; }
};

class VSK_Manager {
public:
    virtual ~VSK_Manager() = default;
    // Stores the time and wakes the manager's thread; without one the
    // movies are updated at once.
    virtual void SetTime(int64_t microseconds);
    void AdvanceMovies(int64_t microseconds);
    void UpdatePlayers();
    // Without a thread of its own: the movies' update at the stored time.
    virtual void UpdateMovies() { AdvanceMovies(time); }

    int64_t time = 0;
    bool hasThread = false;
    uint32_t wakeCount = 0;
    std::vector<VSK_Movie*> movies;
    std::vector<VSK_Player*> players;
    std::mutex mutex;
};

// The manager when one exists; never creates it.
VSK_Manager* VSK_PeekManager();
// The movie system installs its manager (none removes it; not owned).
void VSK_SetManager(VSK_Manager* manager);
