#include "kernel/MoviePlayer.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

#include "kernel/Frame.h"
#include "kernel/Wiring.h"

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
    movie->finished = !keyMoviesPlay_;
    if (keyMoviesPlay_)
        return Add(std::move(movie));
    char name[16];
    std::snprintf(name, sizeof name, "0x%08X", key);
    LogOnce(name, "has no decoder here");
    return Add(std::move(movie));
}

ENG_Movie* ENG_MoviePlayer::OpenFile(const char* path, uint32_t flags, int32_t)
{
    auto movie = std::make_unique<ENG_Movie>();
    movie->path = path != nullptr ? path : "";
    movie->flags = flags;
    std::string why;
    movie->decoder = ENG_MovieDecoder::Open(movie->path, &why);
    movie->startTime = clock_();
    if (movie->decoder != nullptr && !movie->decoder->AdvanceTo(0, movie->picture)) {
        movie->decoder.reset();
        why = "has no picture";
    }
    if (movie->decoder == nullptr) {
        movie->finished = true;
        LogOnce("\"" + movie->path + "\"", why.c_str());
    } else if (logged_.insert("\"" + movie->path + "\"").second) {
        std::fprintf(stderr, "[Kernel] movie \"%s\" plays (%ux%u, %.3g pictures a second)\n", movie->path.c_str(),
                     movie->picture.width, movie->picture.height, movie->decoder->FrameRate());
    }
    return Add(std::move(movie));
}

void ENG_MoviePlayer::SetLooping(ENG_Movie* movie, bool loops)
{
    if (movie == nullptr)
        return;
    movie->flags = loops ? movie->flags | ENG_Movie::kLoops : movie->flags & ~uint32_t{ENG_Movie::kLoops};
}

void ENG_MoviePlayer::Pause(ENG_Movie* movie, bool paused)
{
    if (movie == nullptr || movie->paused == paused)
        return;
    movie->paused = paused;
    if (movie->decoder != nullptr)
        PauseDecoded(movie, paused);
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
    std::erase_if(movies_, [this](const std::unique_ptr<ENG_Movie>& movie) {
        if (!movie->finished)
            return false;
        if (current_ == movie.get())
            current_ = nullptr;
        return true;
    });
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
