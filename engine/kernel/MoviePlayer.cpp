#include "kernel/MoviePlayer.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "kernel/Frame.h"
#include "kernel/Wiring.h"

ENG_MovieSound::~ENG_MovieSound() = default;

namespace {
// Seconds of sound queued ahead of the voice.
constexpr double kSoundAhead = 2.0;
// How often the feeding thread looks at the voice's queue: far less than
// what is queued ahead.
constexpr auto kFeedPeriod = std::chrono::milliseconds(20);
// Behind the movie's clock by more than this, the track skips to it; the
// voice's own latency and its tenth-of-a-second buffers stay under it.
constexpr double kInStep = 0.25;
}  // namespace

// Feeds a movie's sound its track from a thread of its own, so that no
// frame of the program, however long, leaves the voice without samples.
// The next frame fed is the one the movie's clock (pauses left out) will
// have reached when the voice comes to it.
class ENG_MovieSoundFeed {
public:
    ENG_MovieSoundFeed(ENG_MovieSoundTrack& track, ENG_MovieSound& sound, ENG_MoviePlayer::Clock clock,
                       double start, bool loops)
        : track_(track), sound_(sound), clock_(clock), origin_(start), loops_(loops)
    {
        {
            // The first seconds are queued before the movie's first picture shows.
            std::lock_guard<std::mutex> g(lock_);
            Feed();
        }
        thread_ = std::thread([this] { Run(); });
    }
    ~ENG_MovieSoundFeed()
    {
        {
            std::lock_guard<std::mutex> g(lock_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    ENG_MovieSoundFeed(const ENG_MovieSoundFeed&) = delete;
    ENG_MovieSoundFeed& operator=(const ENG_MovieSoundFeed&) = delete;

    // A feed under way ends first.
    void Pause(bool paused)
    {
        std::lock_guard<std::mutex> g(lock_);
        if (paused == paused_)
            return;
        paused_ = paused;
        if (paused)
            pausedAt_ = clock_();
        else
            origin_ += clock_() - pausedAt_;
    }
    void SetLooping(bool loops)
    {
        std::lock_guard<std::mutex> g(lock_);
        loops_ = loops;
        ended_ = ended_ && !loops;
    }

private:
    void Run()
    {
        std::unique_lock<std::mutex> g(lock_);
        while (!stop_) {
            wake_.wait_for(g, kFeedPeriod, [this] { return stop_; });
            if (!stop_ && !paused_ && !ended_)
                Feed();
        }
    }

    // Up to `frames` frames or a little more, from the track's start again
    // while the movie loops; 0 once it has ended.
    uint32_t Read(uint32_t frames, std::vector<int16_t>& out)
    {
        out.clear();
        uint32_t got = track_.Read(frames, out);
        // A track with nothing to give after a rewind is not read again.
        if (got == 0 && loops_ && track_.Rewind())
            got = track_.Read(frames, out);
        ended_ = got == 0;
        taken_ += got;
        return got;
    }

    // Tops the queue up to the seconds ahead, at most that much in one
    // feed whatever the queue answers.
    void Feed()
    {
        const uint32_t rate = track_.Rate();
        const uint32_t channels = track_.Channels();
        const auto ahead = uint32_t(rate * kSoundAhead);
        std::vector<int16_t> samples;
        for (uint32_t fed = 0; fed < ahead;) {
            const uint32_t queued = sound_.QueuedFrames();
            if (queued >= ahead)
                return;
            // Held up (a stalled feed): what the clock has passed is not
            // heard late.
            const double due = (clock_() - origin_) * rate + queued;
            uint64_t skip = due > double(taken_) + kInStep * rate ? uint64_t(due) - taken_ : 0;
            uint32_t got = 0, dropped = 0;
            do {
                got = Read(skip > 0 ? uint32_t(std::min<uint64_t>(skip, rate / 10)) : rate / 10, samples);
                dropped = uint32_t(std::min<uint64_t>(skip, got));
                skip -= dropped;
            } while (got > 0 && got == dropped && skip > 0);
            if (got == 0)
                return;
            if (got == dropped)
                continue;
            if (!sound_.Queue(samples.data() + size_t(dropped) * channels, got - dropped))
                return;
            fed += got - dropped;
        }
    }

    ENG_MovieSoundTrack& track_;
    ENG_MovieSound& sound_;
    const ENG_MoviePlayer::Clock clock_;
    // Held through a feed: the thread's state and the track.
    std::mutex lock_;
    std::condition_variable wake_;
    bool stop_ = false;
    bool paused_ = false;
    // The clock time of the track's start, moved on by pauses.
    double origin_;
    double pausedAt_ = 0;
    bool loops_;
    bool ended_ = false;
    // Frames taken from the track since the movie's start, across loops.
    uint64_t taken_ = 0;
    std::thread thread_;
};

ENG_Movie::ENG_Movie() = default;
ENG_Movie::~ENG_Movie() = default;

ENG_MoviePlayer::ENG_MoviePlayer(Clock clock, bool keyMoviesPlay)
    : clock_(clock != nullptr ? clock : &ENG_Now), keyMoviesPlay_(keyMoviesPlay)
{
}

ENG_Movie* ENG_MoviePlayer::Add(std::unique_ptr<ENG_Movie> movie)
{
    movies_.push_back(std::move(movie));
    current_ = movies_.back().get();
    return current_;
}

void ENG_MoviePlayer::LogOnce(const std::string& name, const char* why)
{
    if (logged_.insert(name).second)
        std::fprintf(stderr, "[Kernel] movie %s %s; it ends at once\n", name.c_str(), why);
}

ENG_Movie* ENG_MoviePlayer::OpenImage(uint32_t key, float seconds)
{
    auto movie = std::make_unique<ENG_Movie>();
    movie->key = key;
    movie->still = true;
    movie->endTime = clock_() + (seconds > 0 ? seconds : 0);
    return Add(std::move(movie));
}

ENG_Movie* ENG_MoviePlayer::OpenByKey(uint32_t key, uint32_t flags, int32_t)
{
    auto movie = std::make_unique<ENG_Movie>();
    movie->key = key;
    movie->flags = flags;
    if (keyMoviesPlay_)
        return Add(std::move(movie));
    char name[16];
    std::snprintf(name, sizeof name, "0x%08X", key);
    auto bytes = std::make_shared<std::vector<uint8_t>>();
    const ENG_Wiring& w = ENG_Wired();
    if (key == 0 || w.readMovieKey == nullptr || !w.readMovieKey(key, bytes.get()) || bytes->empty()) {
        movie->finished = true;
        LogOnce(name, "has no data here");
        return Add(std::move(movie));
    }
    OpenDecoded(*movie, ENG_MovieSource{name, std::move(bytes)});
    return Add(std::move(movie));
}

ENG_Movie* ENG_MoviePlayer::OpenFile(const char* path, uint32_t flags, int32_t)
{
    auto movie = std::make_unique<ENG_Movie>();
    movie->path = path != nullptr ? path : "";
    movie->flags = flags;
    OpenDecoded(*movie, ENG_MovieSource{movie->path, nullptr});
    return Add(std::move(movie));
}

void ENG_MoviePlayer::OpenDecoded(ENG_Movie& movie, const ENG_MovieSource& source)
{
    const ENG_Wiring& w = ENG_Wired();
    if (w.resumeEmptyRenderLoop != nullptr)
        w.resumeEmptyRenderLoop();
    const std::string name = source.bytes ? source.path : "\"" + source.path + "\"";
    std::string why;
    movie.decoder = ENG_MovieDecoder::Open(source, &why);
    movie.startTime = clock_();
    if (movie.decoder != nullptr && !movie.decoder->AdvanceTo(0, movie.picture)) {
        movie.decoder.reset();
        why = "has no picture";
    }
    if (movie.decoder == nullptr) {
        movie.finished = true;
        LogOnce(name, why.c_str());
    } else {
        movie.soundTrack = ENG_MovieSoundTrack::Open(source, &why);
        const char* sound = movie.soundTrack == nullptr ? "no sound" : "with sound";
        if (movie.soundTrack != nullptr && w.openMovieSound != nullptr)
            movie.sound.reset(w.openMovieSound(movie.soundTrack->Rate(), movie.soundTrack->Channels()));
        if (movie.soundTrack != nullptr && movie.sound == nullptr) {
            sound = "its sound not heard: no sound output takes it";
            movie.soundTrack.reset();
        }
        if (logged_.insert(name).second)
            std::fprintf(stderr, "[Kernel] movie %s plays (%ux%u%s, %.3g pictures a second, %s)\n", name.c_str(),
                         movie.picture.width, movie.picture.height, movie.picture.alpha ? " with alpha" : "",
                         movie.decoder->FrameRate(), sound);
        if (movie.sound != nullptr)
            movie.feed = std::make_unique<ENG_MovieSoundFeed>(*movie.soundTrack, *movie.sound, clock_, movie.startTime,
                                                              (movie.flags & ENG_Movie::kLoops) != 0);
    }
    if (w.pauseEmptyRenderLoop != nullptr)
        w.pauseEmptyRenderLoop();
}

void ENG_MoviePlayer::SetLooping(ENG_Movie* movie, bool loops)
{
    if (movie == nullptr)
        return;
    movie->flags = loops ? movie->flags | ENG_Movie::kLoops : movie->flags & ~uint32_t{ENG_Movie::kLoops};
    if (movie->feed != nullptr)
        movie->feed->SetLooping(loops);
}

void ENG_MoviePlayer::Pause(ENG_Movie* movie, bool paused)
{
    if (movie == nullptr || movie->paused == paused)
        return;
    movie->paused = paused;
    if (movie->decoder != nullptr)
        PauseDecoded(movie, paused);
    // The feed stops before its voice and goes on after it.
    if (movie->feed != nullptr && paused)
        movie->feed->Pause(true);
    if (movie->sound != nullptr)
        movie->sound->Pause(paused);
    if (movie->feed != nullptr && !paused)
        movie->feed->Pause(false);
    if (!movie->still)
        return;
    if (paused)
        movie->leftWhilePaused = std::max(0.0, movie->endTime - clock_());
    else
        movie->endTime = clock_() + movie->leftWhilePaused;
}

void ENG_MoviePlayer::PauseDecoded(ENG_Movie* movie, bool paused)
{
    // The time played so far is kept while paused.
    if (paused)
        movie->leftWhilePaused = clock_() - movie->startTime;
    else
        movie->startTime = clock_() - movie->leftWhilePaused;
}

void ENG_MoviePlayer::Finish(ENG_Movie* movie)
{
    if (movie != nullptr)
        movie->finished = true;
}

void ENG_MoviePlayer::Advance(ENG_Movie& movie, double now)
{
    if (movie.decoder->AdvanceTo(now - movie.startTime, movie.picture))
        return;
    // Past the last picture: a looping movie starts again from its first.
    if ((movie.flags & ENG_Movie::kLoops) != 0 && movie.decoder->Rewind() &&
        movie.decoder->AdvanceTo(0, movie.picture)) {
        movie.startTime = now;
        return;
    }
    movie.finished = true;
}

void ENG_MoviePlayer::Reap()
{
    const double now = clock_();
    for (const auto& movie : movies_) {
        if (movie->still && !movie->paused && now >= movie->endTime)
            movie->finished = true;
        if (movie->decoder != nullptr && !movie->paused && !movie->finished)
            Advance(*movie, now);
    }
    bool played = false;
    std::erase_if(movies_, [this, &played](const std::unique_ptr<ENG_Movie>& movie) {
        if (!movie->finished)
            return false;
        played = played || movie->decoder != nullptr;
        if (current_ == movie.get())
            current_ = nullptr;
        return true;
    });
    // A movie's playback ended: the empty render loop stays paused.
    const ENG_Wiring& w = ENG_Wired();
    if (played && w.pauseEmptyRenderLoop != nullptr)
        w.pauseEmptyRenderLoop();
}

void ENG_MoviePlayer::EndAll()
{
    movies_.clear();
    current_ = nullptr;
}

void ENG_MoviePlayer::Draw(uint32_t* movieFlag)
{
    const ENG_Wiring& w = ENG_Wired();
    const ENG_Movie* movie = current_;
    const bool drawn = movie != nullptr && !movie->finished && w.drawMovie != nullptr && w.drawMovie(*movie);
    if (!drawn && drawing_ && w.endMovieDrawing != nullptr)
        w.endMovieDrawing();
    drawing_ = drawn;
    if (movieFlag != nullptr)
        *movieFlag = drawn ? 1 : 0;
}

ENG_MoviePlayer& ENG_GetMoviePlayer()
{
    static ENG_MoviePlayer player;
    return player;
}
