/*
 * A sample native AI library with a game manager: it keeps a save count as
 * its game data, saves the world named by "-tolmsave" once the game has
 * run a while (and unlocks an achievement), and loads the one named by
 * "-tolmload" ("[name]" from the cloud) when the game's services arrive.
 * Plain C over the engine's and the game's C tables.
 */

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "modules/GameAbi.h"
#include "script/vm/NativeAbi.h"

#define SAMPLE_SAVE_FRAME 20
/* The intro movie file plays once this much game time has passed (after
 * the start-up image's 5 s); without its file it ends at once. */
#define SAMPLE_MOVIE_SECONDS 6.0f
#define SAMPLE_MOVIE_NAME "intro"
#define SAMPLE_ACHIEVEMENT 1
#define SAMPLE_CLOUD_NAME "Demo"
/* The demo cube's script component; its first variable is the float
 * "shift" that stands the cube off its place (testing/DemoData.cpp). */
#define SAMPLE_CUBE_SCRIPT 0x06000204u

typedef struct SampleState {
    const QelGameServices* services;
    int32_t saveCount;
    float cubeX;
    uint32_t frames;
    int32_t saved;
    int32_t shiftPending; /* a loaded cube x not yet in the script */
    float playedSeconds;
    int32_t moviePlayed;
    const QelEngineCallback* callbacks;
    uint32_t callbackCount;
} SampleState;

static SampleState g_state;

static void Say(const char* text)
{
    if (g_state.services != NULL && g_state.services->core != NULL)
        g_state.services->core->log(g_state.services->coreObject, text);
}

/* The cube script's "shift", or null while its component is not loaded. */
static float* CubeShift(void)
{
    typedef void* (*FindFunction)(uint32_t key);
    typedef void* (*VariablesFunction)(void* component);
    void* component;
    if (g_state.callbacks == NULL || g_state.callbackCount <= QEL_CB_CURRENT_VARIABLES ||
        g_state.callbacks[QEL_CB_FIND_RESOURCE] == NULL || g_state.callbacks[QEL_CB_CURRENT_VARIABLES] == NULL)
        return NULL;
    component = ((FindFunction)g_state.callbacks[QEL_CB_FIND_RESOURCE])(SAMPLE_CUBE_SCRIPT);
    if (component == NULL)
        return NULL;
    return (float*)((VariablesFunction)g_state.callbacks[QEL_CB_CURRENT_VARIABLES])(component);
}

static int32_t WriteData(void* self, void* document)
{
    const QelArchiveOps* a = g_state.services != NULL ? g_state.services->archive : NULL;
    int32_t r;
    (void)self;
    float* shift = CubeShift();
    if (a == NULL)
        return 9;
    if (shift != NULL && !g_state.shiftPending)
        g_state.cubeX = *shift;
    r = a->beginObject(document, "SampleGame");
    if (r == 0)
        r = a->writeInt(document, "SaveCount", g_state.saveCount);
    if (r == 0)
        r = a->writeFloat(document, "CubeX", g_state.cubeX);
    if (r == 0)
        r = a->endObject(document);
    return r;
}

static int32_t ReadData(void* self, void* document)
{
    const QelArchiveOps* a = g_state.services != NULL ? g_state.services->archive : NULL;
    int32_t count = 0;
    float x = 0.0f;
    int32_t r;
    (void)self;
    if (a == NULL)
        return 9;
    r = a->beginObject(document, "SampleGame");
    if (r == 0)
        r = a->readInt(document, "SaveCount", &count);
    if (r == 0)
        r = a->readFloat(document, "CubeX", &x);
    if (r == 0)
        r = a->endObject(document);
    if (r == 0) {
        g_state.saveCount = count;
        g_state.cubeX = x;
        g_state.shiftPending = 1;
    }
    return r;
}

static int32_t Nothing(void* self, void* document)
{
    (void)self;
    (void)document;
    return 0;
}

static int32_t NoMessageData(void* self, int32_t type, QelMessageData* out)
{
    (void)self;
    (void)type;
    (void)out;
    return 0;
}

static void Attach(void* self, const QelGameServices* services)
{
    const char* load;
    char line[200];
    (void)self;
    g_state.services = services;
    if (services == NULL)
        return;
    services->files->setCloudName(services->fileService, SAMPLE_CLOUD_NAME);
    /* The world viewer's debug shapes are drawn in the sample's game. */
    services->core->setDebugShapesEnabled(services->coreObject, 1);
    Say("sample: shows the world viewer's debug shapes");
    load = services->core->option(services->coreObject, "tolmload");
    if (load != NULL) {
        char name[64];
        int32_t fromCloud = 0;
        size_t n = strlen(load);
        int32_t result;
        if (n >= 2 && load[0] == '[' && load[n - 1] == ']') {
            fromCloud = 1;
            load += 1;
            n -= 2;
        }
        if (n >= sizeof(name))
            n = sizeof(name) - 1;
        memcpy(name, load, n);
        name[n] = 0;
        result = services->files->loadGame(services->fileService, name, 1, 0, 1, 0, fromCloud);
        snprintf(line, sizeof line, "sample: loaded %s%s: result %d, save count %d, cube x %.2f", name,
                 fromCloud ? " from the cloud" : "", (int)result, (int)g_state.saveCount, (double)g_state.cubeX);
        Say(line);
    }
    services->core->endLoadingScreen(services->coreObject);
}

static void Frame(void* self, float seconds)
{
    const char* save;
    float* shift;
    (void)self;
    /* The world may come after the load: the script gets the loaded value
     * once its component is there. */
    shift = CubeShift();
    if (shift != NULL && g_state.shiftPending) {
        char line[100];
        *shift = g_state.cubeX;
        g_state.shiftPending = 0;
        snprintf(line, sizeof line, "sample: the cube's script stands it off by %.2f", (double)g_state.cubeX);
        Say(line);
    }
    if (g_state.services != NULL && !g_state.moviePlayed) {
        g_state.playedSeconds += seconds;
        if (g_state.playedSeconds >= SAMPLE_MOVIE_SECONDS) {
            g_state.moviePlayed = 1;
            Say("sample: plays the " SAMPLE_MOVIE_NAME " movie");
            g_state.services->core->playMovieFile(g_state.services->coreObject, SAMPLE_MOVIE_NAME, 0);
        }
    }
    if (g_state.services == NULL || g_state.saved)
        return;
    if (++g_state.frames < SAMPLE_SAVE_FRAME)
        return;
    save = g_state.services->core->option(g_state.services->coreObject, "tolmsave");
    g_state.saved = 1;
    if (save != NULL) {
        char line[200];
        int32_t result;
        ++g_state.saveCount;
        if (shift != NULL && !g_state.shiftPending)
            g_state.cubeX = *shift;
        g_state.cubeX += 1.5f;
        if (shift != NULL && !g_state.shiftPending)
            *shift = g_state.cubeX;
        result = g_state.services->files->saveGame(g_state.services->fileService, save, 1, 1, 0);
        snprintf(line, sizeof line, "sample: saved %s: result %d, save count %d", save, (int)result,
                 (int)g_state.saveCount);
        Say(line);
        g_state.services->core->unlockAchievement(g_state.services->coreObject, SAMPLE_ACHIEVEMENT);
    }
}

static const QelGameManagerOps kManagerOps = {
    Nothing, ReadData, WriteData, ReadData, Nothing, NoMessageData, Attach, Frame,
};
static const QelGameManager kManager = {&kManagerOps, &g_state};
static const QelClassTable kTable = {0, NULL, NULL, (void*)&kManager};

__attribute__((visibility("default"))) int32_t COM_libraryBootFunction(int32_t reason, QelBootRecord* record)
{
    if (reason != QEL_NATIVE_BOOT_REASON || record == NULL)
        return 0;
    memset(&g_state, 0, sizeof g_state);
    g_state.callbacks = record->callbacks;
    g_state.callbackCount = record->callbacks != NULL ? record->callbackCount : 0;
    record->classTable = &kTable;
    return 1;
}
