#pragma once
// The movie player: a still image by key ends once its seconds have passed
// on the engine clock and is drawn while it shows; a movie, from a file or
// from the bytes its key holds in the loader, plays its pictures on that
// clock through FFmpeg until its last, or from its first again while it
// loops, its sound track fed to the game's sound output from a thread of
// its own and kept in step with that clock; a movie
// without data or that does not decode ends at once, each name logged once.
// The last movie opened is the current one until it is reaped. The empty
// render loop keeps the window alive while a movie opens.

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "kernel/MovieDecoder.h"

// A movie's sound track on the game's sound output (made by the program):
// 16-bit interleaved samples queued behind each other. Queue and
// QueuedFrames come from the movie's feeding thread, Pause from the player's.
class ENG_MovieSound {
public:
    virtual ~ENG_MovieSound();
    // The samples are copied; false when the output refuses them.
    virtual bool Queue(const int16_t* samples, uint32_t frames) = 0;
    // Queued and not yet played.
    virtual uint32_t QueuedFrames() const = 0;
    virtual void Pause(bool paused) = 0;
};

class ENG_MovieSoundFeed;

struct ENG_Movie {
    enum Flags : uint32_t { kLoops = 0x40 };
    ENG_Movie();
    ~ENG_Movie();
    ENG_Movie(const ENG_Movie&) = delete;
    ENG_Movie& operator=(const ENG_Movie&) = delete;
    uint32_t key = 0;
    std::string path;
    uint32_t flags = 0;
    bool still = false;
    // A still's end on the clock, and while paused the time it had left.
    double endTime = 0;
    double leftWhilePaused = 0;
    bool paused = false;
    bool finished = false;
    // A movie's decoder, the clock time of its first picture (moved on by
    // pauses) and its latest picture.
    std::unique_ptr<ENG_MovieDecoder> decoder;
    double startTime = 0;
    ENG_MoviePicture picture;
    // Its sound track and where it sounds, when it has one and the output
    // takes it.
    std::unique_ptr<ENG_MovieSoundTrack> soundTrack;
    std::unique_ptr<ENG_MovieSound> sound;
    // The thread that feeds the sound its track (after both: it ends first).
    std::unique_ptr<ENG_MovieSoundFeed> feed;
};

class ENG_MoviePlayer {
public:
    using Clock = double (*)();
    // Null: the engine clock.
    // keyMoviesPlay: movies by key play until finished instead of ending
    // at once, as with a decoder (tests of their callers).
    explicit ENG_MoviePlayer(Clock clock = nullptr, bool keyMoviesPlay = false);
    virtual ~ENG_MoviePlayer() = default;
    ENG_MoviePlayer(const ENG_MoviePlayer&) = delete;
    ENG_MoviePlayer& operator=(const ENG_MoviePlayer&) = delete;

    // Each open makes its movie the current one.
    ENG_Movie* OpenImage(uint32_t key, float seconds);
    ENG_Movie* OpenByKey(uint32_t key, uint32_t flags, int32_t option);
    ENG_Movie* OpenFile(const char* path, uint32_t flags, int32_t option);
    void SetLooping(ENG_Movie* movie, bool loops);
    void Pause(ENG_Movie* movie, bool paused);
    // Marks the movie finished; the next reap removes it.
    virtual void Finish(ENG_Movie* movie);
    virtual ENG_Movie* Current() const { return current_; }
    // Moves playing movie files on to their picture due now, then removes
    // finished movies (a still whose time is up or a file past its last
    // picture first finishes) and clears the current movie when it was one
    // of them. Once a frame.
    virtual void Reap();
    size_t Count() const { return movies_.size(); }
    // Every movie ends and goes at once, its sound with it (before the
    // sound output closes).
    void EndAll();
    // Once a frame after the reap: the current movie's picture through the
    // program's drawing, the kernel's movie flag set while one is drawn
    // (the world is not), the picture let go once none is.
    void Draw(uint32_t* movieFlag);
    bool Drawing() const { return drawing_; }

private:
    ENG_Movie* Add(std::unique_ptr<ENG_Movie> movie);
    // The decoder, first picture and sound of a movie, the empty render
    // loop resumed while they open; the movie ends at once when it has none.
    void OpenDecoded(ENG_Movie& movie, const ENG_MovieSource& source);
    void PauseDecoded(ENG_Movie* movie, bool paused);
    void Advance(ENG_Movie& movie, double now);
    // Once per name: why the movie ends at once.
    void LogOnce(const std::string& name, const char* why);

    Clock clock_;
    bool keyMoviesPlay_;
    std::vector<std::unique_ptr<ENG_Movie>> movies_;
    ENG_Movie* current_ = nullptr;
    std::set<std::string> logged_;
    bool drawing_ = false;
};

// The process-wide player; the frame reaps it.
ENG_MoviePlayer& ENG_GetMoviePlayer();
