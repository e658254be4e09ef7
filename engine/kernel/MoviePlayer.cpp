#include "kernel/MoviePlayer.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

#include "kernel/Frame.h"
#include "kernel/Wiring.h"

ENG_MovieSound::~ENG_MovieSound() = default;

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
        FeedSound(movie);
    }
    if (w.pauseEmptyRenderLoop != nullptr)
        w.pauseEmptyRenderLoop();
}

void ENG_MoviePlayer::FeedSound(ENG_Movie& movie)
{
    if (movie.sound == nullptr || movie.paused || movie.finished)
        return;
    const uint32_t rate = movie.soundTrack->Rate();
    const auto ahead = uint32_t(rate * kSoundAhead);
    std::vector<int16_t> samples;
    bool rewound = false;
    // At most the seconds ahead in one call, whatever the queue answers.
    for (uint32_t fed = 0; fed < ahead && movie.sound->QueuedFrames() < ahead;) {
        samples.clear();
        const uint32_t frames = movie.soundTrack->Read(rate / 10, samples);
        if (frames == 0) {
            // A track with nothing to give after a rewind is not read again.
            if ((movie.flags & ENG_Movie::kLoops) == 0 || rewound || !movie.soundTrack->Rewind())
                return;
            rewound = true;
            continue;
        }
        rewound = false;
        fed += frames;
        if (!movie.sound->Queue(samples.data(), frames))
            return;
    }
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
    if (movie->sound != nullptr)
        movie->sound->Pause(paused);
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
        if (movie->decoder != nullptr && !movie->paused && !movie->finished) {
            Advance(*movie, now);
            FeedSound(*movie);
        }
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
