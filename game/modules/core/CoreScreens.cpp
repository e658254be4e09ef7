// The game core's start-up screens and movies: the start-up image, the
// maker's logo, the looping loading movie until the game hands over, the
// player's idle time and the file-name time stamp.

#include <strings.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>

#include "kernel/Frame.h"
#include "kernel/MoviePlayer.h"
#include "modules/core/GameCore.h"
#include "modules/core/TempoMaps.h"
#include "platform/Input.h"

namespace TolmCore {

namespace {

constexpr uint32_t kBaseFlags = 0x11;
// How often StopMovie tries before it lets a movie that will not go be.
constexpr int kStopTries = 50;

// keys[0] serves refresh rates up to 25 Hz and keys[1] the higher ones; extraFlags is OR-ed into
// the open flags.
struct MovieName {
    const char* name;
    uint32_t keys[2];
    uint32_t extraFlags;
};
constexpr MovieName kMovies[] = {
    {"corvane", {0x1DC0299F, 0x1DC029A0}, 0x100},     {"dolby", {0x1DC029BF, 0x1DC029C0}, 0x100},
    {"Beginning", {0x1DC02999, 0x1DC0299A}, 0},       {"PassageLong", {0x1DC0299B, 0x1DC0299C}, 0},
    {"PassageShort", {0x1DC0299D, 0x1DC0299E}, 0},    {"loading", {0x1DC029BC, 0x1DC029BD}, 0x140},
    {"finalloading", {0x1DC029DD, 0x1DC029DE}, 0},    {"TrailerDE", {0x1DC029C7, 0x1DC029C8}, 0},
    {"TrailerES", {0x1DC029C9, 0x1DC029CA}, 0},       {"TrailerFR", {0x1DC029CB, 0x1DC029CC}, 0},
    {"TrailerIT", {0x1DC029CD, 0x1DC029CE}, 0},       {"TrailerUS", {0x1DC029CF, 0x1DC029D0}, 0},
};
constexpr uint32_t kMapLoading[5][2] = {{0x1DC029BC, 0x1DC029BD},
                                        {0x1DC029D3, 0x1DC029D4},
                                        {0x1DC029D7, 0x1DC029D8},
                                        {0x1DC029D9, 0x1DC029DA},
                                        {0x1DC029DB, 0x1DC029DC}};
// Index of the pair the next "maploading" request takes. It starts at 1, so the sequence is 1, 2,
// 3, 4, 0; pair 0 holds the same keys as "loading".
uint32_t g_mapLoading = 1;

// Pads, keys and mouse of this frame, as the engine's input reports them.
bool EngineInputActivity()
{
    for (int32_t slot = 0; slot < 10; ++slot) {
        for (int32_t stick = 0; stick < 3; ++stick) {
            mth::Vector3 v{};
            INP_GetPadStick(slot, stick, &v);
            if (v.x != 0 || v.y != 0 || v.z != 0)
                return true;
        }
        // Buttons are tested as single-bit masks, from 1 up to 1 << 16.
        for (int32_t bit = 0; bit < 17; ++bit)
            if (INP_PadButtonJustPressed(slot, 1 << bit) != 0)
                return true;
    }
    for (int32_t key = 0; key < 255; ++key)
        if (INP_KeyJustPressed(key) != 0)
            return true;
    for (int32_t button : {1, 2, 4})
        if (INP_MouseButtonJustPressed(button) != 0)
            return true;
    mth::Vector3 move{};
    INP_GetMouseMove(&move);
    return move.x != 0 || move.y != 0 || move.z != 0;
}

} // namespace

// Names match without regard to case. A null or unknown name gives key 0, yet the flags are still
// written. Example: "loading" with flag false at exactly 25 Hz takes the first key, 0x1DC029BC,
// and flags 0x11 | 0x140 = 0x151.
uint32_t MovieKeyOf(const char* name, float refreshRate, bool flag, uint32_t* flags)
{
    const int high = refreshRate > 25.0f ? 1 : 0;
    uint32_t open = kBaseFlags | (flag ? 0x20u : 0u);
    uint32_t key = 0;
    if (name != nullptr && strcasecmp(name, "maploading") == 0) {
        key = kMapLoading[g_mapLoading][high];
        // The lookup itself advances the rotation, so calling this function just to inspect a key
        // also uses up a pair.
        g_mapLoading = (g_mapLoading + 1) % 5;
    } else if (name != nullptr) {
        for (const MovieName& m : kMovies)
            if (strcasecmp(name, m.name) == 0) {
                key = m.keys[high];
                open |= m.extraFlags;
                break;
            }
    }
    if (flags != nullptr)
        *flags = open;
    return key;
}

// Idle time and loading time are both differences of this clock, so a replacement has to count in
// seconds as well.
double CoreImplementation::Now() const { return m_options.clock != nullptr ? m_options.clock() : ENG_Now(); }

ENG_MoviePlayer& CoreImplementation::Movies() const
{
    return m_options.movies != nullptr ? *m_options.movies : ENG_GetMoviePlayer();
}

void CoreImplementation::PlayMovie(const char* name, bool flag)
{
    // Without a refreshRate hook 60 Hz is assumed, which selects the second key of a pair.
    const float rate = m_options.refreshRate != nullptr ? m_options.refreshRate() : 60.0f;
    uint32_t flags = 0;
    const uint32_t key = MovieKeyOf(name, rate, flag, &flags);
    Movies().OpenByKey(key, flags, -1);
}

void CoreImplementation::PlayMovieFile(const char* name, bool flag)
{
    const float rate = m_options.refreshRate != nullptr ? m_options.refreshRate() : 60.0f;
    char relative[260];
    // Example: "intro" at 60 Hz gives "Videos/intro_30.bik", and at 25 Hz "Videos/intro_25.bik".
    // Text beyond 259 characters is cut off.
    std::snprintf(relative, sizeof relative, "Videos/%s_%s.bik", name != nullptr ? name : "", rate > 25.0f ? "30" : "25");
    Movies().OpenFile(MakeDataPath(relative).c_str(), flag ? 0x31u : 0x11u, -1);
}

void CoreImplementation::PauseMovie(bool paused) { Movies().Pause(Movies().Current(), paused); }

// While an image is up the call does nothing, so its new duration is ignored too. StopMovie has to
// come first because it clears m_imageShown, which ShowImage then sets.
void CoreImplementation::ShowWaitImage(float seconds)
{
    if (m_imageShown)
        return;
    StopMovie();
    ShowImage(kWaitImageKey, seconds);
}

void CoreImplementation::ShowImage(uint32_t key, float seconds)
{
    Movies().OpenImage(key, seconds);
    m_imageShown = true;
}

void CoreImplementation::StopMovie()
{
    ENG_MoviePlayer& movies = Movies();
    ENG_Movie* movie = movies.Current();
    movies.Finish(movie);
    m_imageShown = false;
    if (movie == nullptr)
        return;
    for (int tries = 0; tries < kStopTries; ++tries) {
        movies.Reap();
        if (movies.Current() == nullptr)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        // Current is asked again because the player may hold a different movie by now than the one
        // finished first.
        movies.Finish(movies.Current());
    }
    std::fprintf(stderr, "[Tolm] the movie player still holds a movie after %d tries; going on\n", kStopTries);
}

// Not a pure query: once nothing is current it also clears m_imageShown.
bool CoreImplementation::PollMovieFinished()
{
    if (Movies().Current() != nullptr)
        return false;
    m_imageShown = false;
    return true;
}

// A still image counts as a free screen; only a current movie without the image flag blocks it.
bool CoreImplementation::IsScreenFree() const { return m_imageShown || Movies().Current() == nullptr; }

// Never true during the start-up screens. With the last activity at 100 s, it turns true at 2500
// s.
bool CoreImplementation::IsIdleTimeout() const
{
    return m_screenState == kScreensDone && Now() - m_lastActivity >= kIdleSeconds;
}

// Asks the screens to end and returns true only once they have. During the logo it just sets
// kLoadingEnds: the logo plays out and StepScreens then goes straight to kScreensDone, skipping
// the loading movie.
bool CoreImplementation::FinishLoadingScreen()
{
    if (m_screenState == kScreensDone)
        return true;
    if (m_screenState <= kStartImage)
        return false;
    if (m_screenState == kLoadingMovie) {
        ENG_MoviePlayer& movies = Movies();
        // With looping off, the movie can end by itself. After more than 4 seconds it is stopped
        // at once; at 3 seconds it is left to run out. The state changes below, so this choice is
        // made once.
        movies.SetLooping(movies.Current(), false);
        if (Now() - m_loadingStart > 4.0)
            StopMovie();
    }
    m_screenState = kLoadingEnds;
    return false;
}

// Advances at most one state per call, and only when the player holds nothing: kStartImage,
// kLogoMovie, kLoadingMovie, then kLoadingEnds (set by FinishLoadingScreen) and kScreensDone.
void CoreImplementation::StepScreens()
{
    // Runs before the early return so that activity is still recorded after the screens are done,
    // when IsIdleTimeout needs it.
    if (m_options.activity != nullptr ? m_options.activity() : EngineInputActivity())
        m_lastActivity = Now();
    if (m_screenState == kScreensDone || !PollMovieFinished())
        return;
    if (m_screenState == kStartImage) {
        m_screenState = kLogoMovie;
        PlayMovie("corvane", true);
    } else if (m_screenState == kLoadingEnds) {
        m_screenState = kScreensDone;
        // Idle time counts from here, so a long start-up does not use up part of the limit.
        m_lastActivity = Now();
    } else {
        // Reached from the logo, and again if the loading movie ends before the hand-over; it is
        // then reopened and its 4-second measure restarts.
        m_screenState = kLoadingMovie;
        PlayMovie("loading", false);
        m_loadingStart = Now();
    }
}

std::string TimeStampOf(const std::tm& local)
{
    char text[80];
    // tm_year counts from 1900 and tm_mon from 0, so 100 and 0 become "2000" and "01". The zero
    // padding makes the stamps sort by time.
    std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                  local.tm_hour, local.tm_min, local.tm_sec);
    return std::string(text).substr(0, 14);
}

// Returns the core's own buffer: the next call overwrites it and it dies with the core. Fourteen
// digits and the terminator fit its 16 bytes.
const char* CoreImplementation::MakeTimeStamp()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::snprintf(m_timeStamp, sizeof m_timeStamp, "%s", TimeStampOf(local).c_str());
    return m_timeStamp;
}

int32_t CoreImplementation::FindMessage(uint32_t id, BoardMessage** out) const
{
    return m_board.FindMessage(0, id, out) == 0 || m_board.FindMessage(1, id, out) == 0 ? 0 : 2;
}

// Either map may still be null, since dynamic_cast of null yields null; the constructor relies on
// this when it calls here before the music map exists.
void CoreImplementation::OnWorldReinit()
{
    if (auto* tempo = dynamic_cast<TempoMap::TempoMapImplementation*>(m_tempoMap))
        tempo->Rebuild();
    if (auto* music = dynamic_cast<musictempomap::MusicTempoMap*>(m_musicTempoMap))
        music->Rebuild();
}

} // namespace TolmCore
