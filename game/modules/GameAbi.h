#ifndef QEL_GAME_MODULES_GAME_ABI_H
#define QEL_GAME_MODULES_GAME_ABI_H
/*
 * The C interface between the game's own services and a native AI
 * library's game manager. The library's class table hands its manager out
 * (QelClassTable::manager points to a QelGameManager); the game hands the
 * manager its services once they exist. Plain C types and tables of
 * function pointers only, as the engine's native interface.
 */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* What a game manager writes and reads: the values of a document's current
 * section, by name (the binary kind ignores names but keeps their order).
 * Every operation answers the savegame result code, 0 for success. Text is
 * UTF-16, zero-terminated. */
typedef struct QelArchiveOps {
    int32_t (*isBinary)(void* document);
    int32_t (*beginObject)(void* document, const char* name);
    int32_t (*endObject)(void* document);
    int32_t (*writeInt)(void* document, const char* name, int32_t value);
    int32_t (*writeUInt)(void* document, const char* name, uint32_t value);
    int32_t (*writeFloat)(void* document, const char* name, float value);
    int32_t (*writeWideString)(void* document, const char* name, const uint16_t* text);
    int32_t (*readInt)(void* document, const char* name, int32_t* out);
    int32_t (*readUInt)(void* document, const char* name, uint32_t* out);
    int32_t (*readFloat)(void* document, const char* name, float* out);
    /* At most capacity - 1 units and a closing zero. */
    int32_t (*readWideString)(void* document, const char* name, uint16_t* buffer, uint32_t capacity);
} QelArchiveOps;

/* The game's file service: whole-game saves and loads by name. */
typedef struct QelFileServiceOps {
    int32_t (*saveGame)(void* service, const char* name, int32_t type, int32_t wait, int32_t userValue);
    int32_t (*loadGame)(void* service, const char* name, int32_t type, int32_t managerOnly, int32_t finish,
                        int32_t userValue, int32_t fromCloud);
    int32_t (*isBusy)(void* service);
    int32_t (*getLastResult)(void* service);
    /* Whether the cloud holds the world slot of the cloud name and key. */
    int32_t (*cloudLevelExists)(void* service, const char* levelKey);
    /* The name part of the world slots (Latin-1 text). */
    void (*setCloudName)(void* service, const char* name);
} QelFileServiceOps;

/* The game core. */
typedef struct QelCoreOps {
    /* Ends the loading screen: the world shows. */
    void (*endLoadingScreen)(void* core);
    /* Announces an unlocked achievement to the launcher; 0 when it left. */
    int32_t (*unlockAchievement)(void* core, uint32_t achievementId);
    /* The command line's "tolmsave" or "tolmload" option, or null. */
    const char* (*option)(void* core, const char* name);
    /* One line to the game's log. */
    void (*log)(void* core, const char* text);
    /* Plays the movie file "Videos/<name>_<30 or 25>.bik" of the game's data
     * folder (by the display's refresh rate); flag as the core's own. */
    void (*playMovieFile)(void* core, const char* name, int32_t flag);
    /* The world viewer's debug shapes drawn (non-zero) or not. */
    void (*setDebugShapesEnabled)(void* core, int32_t enabled);
} QelCoreOps;

typedef struct QelGameServices {
    const QelArchiveOps* archive;
    const QelFileServiceOps* files;
    void* fileService;
    const QelCoreOps* core;
    void* coreObject;
} QelGameServices;

/* A message board payload made by the game manager: its type, its own
 * values written into and read from a document's current section (through
 * QelArchiveOps), a copy for a message that keeps its own, and its end. */
typedef struct QelMessageData QelMessageData;
typedef struct QelMessageDataOps {
    int32_t (*type)(void* self);
    int32_t (*write)(void* self, void* document);
    int32_t (*read)(void* self, void* document);
    /* 1 when *out holds a fresh copy; may be null. */
    int32_t (*clone)(void* self, QelMessageData* out);
    void (*destroy)(void* self);
} QelMessageDataOps;
struct QelMessageData {
    const QelMessageDataOps* ops;
    void* self;
};

/* The game manager's operations; each takes the manager's own word first. */
typedef struct QelGameManagerOps {
    int32_t (*afterSave)(void* self, void* document);           /* after a whole-game save */
    int32_t (*readGameData)(void* self, void* document);        /* after a full load */
    int32_t (*writeGameData)(void* self, void* document);       /* in a whole-game save */
    int32_t (*readManagerData)(void* self, void* document);     /* a load of the manager's data alone */
    int32_t (*writeEventSequences)(void* self, void* document); /* an event-sequence file */
    /* A board payload of the type: 1 when *out holds it. */
    int32_t (*createMessageData)(void* self, int32_t type, QelMessageData* out);
    /* The game's services, once the core has made them (null at its end). */
    void (*attach)(void* self, const QelGameServices* services);
    /* Once a frame, on the main thread. May be null. */
    void (*frame)(void* self, float seconds);
} QelGameManagerOps;

typedef struct QelGameManager {
    const QelGameManagerOps* ops;
    void* self;
} QelGameManager;

/* A layer record as the world-viewer options service takes it: a count and
 * an array of pointers, whose first points to a record of the same shape
 * that holds the entry. */
typedef struct QelLayerRecord {
    uint16_t count;
    void** entries;
} QelLayerRecord;

#ifdef __cplusplus
}
#endif

#endif
