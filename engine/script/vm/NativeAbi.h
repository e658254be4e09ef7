#ifndef QEL_SCRIPT_NATIVE_ABI_H
#define QEL_SCRIPT_NATIVE_ABI_H
/*
 * The C calling interface between the engine and native script libraries
 * ("<name>_f.so" in the program's folder). Plain C types and tables of
 * function pointers only: a library built by any compiler can meet it, and
 * nothing depends on a C++ object layout.
 */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QEL_NATIVE_BOOT_ENTRY "COM_libraryBootFunction"
#define QEL_NATIVE_BOOT_REASON 12

struct QelNativeInstance;
struct QelModelSingleton;

/* The operations the engine calls on an instance of a native class. */
typedef struct QelNativeClassOps {
    void (*destroy)(struct QelNativeInstance* self);
    int32_t (*call)(struct QelNativeInstance* self, int32_t a, int32_t b);
    void (*start)(struct QelNativeInstance* self);
    void (*update)(struct QelNativeInstance* self, float frameTime);
    /* Native AI components (may be null): the serialised state the
     * component's resource holds, and the step run once it is loaded. */
    void (*readState)(struct QelNativeInstance* self, const uint8_t* data, uint32_t size);
    void (*activate)(struct QelNativeInstance* self);
} QelNativeClassOps;

/* The head of every native instance; the library's own data follow. */
typedef struct QelNativeInstance {
    const QelNativeClassOps* ops;
    const struct QelModelSingleton* singleton; /* written by the engine */
    void* component;                           /* the script component it serves */
} QelNativeInstance;

/* The model singleton: how library code reaches a script component. */
typedef struct QelModelSingletonOps {
    /* Calls the function stored in the record's first word with (record, argument). */
    intptr_t (*callRecord)(void* record, intptr_t argument);
    QelNativeInstance* (*nativeInstanceOf)(void* component);
    void* (*initialVariablesOf)(void* component);
    void* (*currentVariablesOf)(void* component);
} QelModelSingletonOps;

typedef struct QelModelSingleton {
    const QelModelSingletonOps* ops;
} QelModelSingleton;

/* How a reflected method receives its arguments: a block and its size,
 * with the tag of the block's layout. */
typedef struct QelArgumentDescriptor {
    const void* block;
    uint32_t size;
    uint32_t typeTag;
    uint8_t zero;
} QelArgumentDescriptor;

typedef struct QelNativeMethod {
    const char* name;
    int32_t (*invoke)(void* object, const QelArgumentDescriptor* arguments);
} QelNativeMethod;

/* In-memory forms of the resource-key fields (codes 49 and 50). */
typedef struct QelCurveField {
    void* curve;
    uint32_t key;
} QelCurveField;
typedef struct QelImageField {
    void* image;
    uint32_t key;
} QelImageField;

/* One reflected field of an instance: `count` elements of a stored type
 * (the engine's field-type codes) at `offset` bytes from the instance's
 * start. Text fields (51, 52) hold null or texts of the engine's heap
 * (QEL_CB_ALLOCATE), which the engine frees when it reads new ones. Elements that store themselves (codes 64 to 73 and 80 to 87) give
 * their two operations; `stride` is the element size for them. */
typedef struct QelReflectedField {
    uint32_t typeCode;
    uint32_t offset;
    uint32_t count;
    uint32_t stride;
    /* Answers the bytes written into out (at most capacity), or -1. */
    int32_t (*writeElement)(const void* element, uint8_t* out, uint32_t capacity);
    /* Answers the bytes consumed from data, or -1 for an element it cannot read. */
    int32_t (*readElement)(void* element, const uint8_t* data, uint32_t size);
    /* Arrays of structures (type code QEL_FIELD_STRUCTURES; `count` is 1):
     * the elements are of the library's class with this id and are stored
     * through that class's fields. The array object at `offset` belongs to
     * the library: resize keeps the first min(old, n) elements in order,
     * builds new ones in their default state and disposes of the removed
     * ones; it answers the element base and writes the element size into
     * stride, or answers null on failure (for n = 0 null is no failure);
     * elements answers the present base, count and stride. */
    uint32_t elementClassId;
    void* (*resize)(void* field, uint32_t n, uint32_t* stride);
    const void* (*elements)(const void* field, uint32_t* count, uint32_t* stride);
} QelReflectedField;

#define QEL_FIELD_STRUCTURES 32u

/* A class the library offers: its name and how to make an instance; with
 * its reflection description when it has one (null and 0 otherwise). */
typedef struct QelNativeClass {
    const char* name;
    QelNativeInstance* (*create)(void);
    uint32_t classId; /* the id its state chunks are tagged with */
    uint32_t fieldCount;
    const QelReflectedField* fields;
    uint32_t methodCount;
    const QelNativeMethod* methods;
} QelNativeClass;

/* Handler of script messages with ids above 1,000,000,000. */
typedef int32_t (*QelMessageHandler)(void* subscription, int32_t id, uint32_t c, uint32_t d, uint32_t e,
                                     const void* payload);

/* What the boot entry hands back. */
typedef struct QelClassTable {
    uint32_t classCount;
    const QelNativeClass* classes;
    QelMessageHandler messageHandler; /* null: none */
    void* manager;                    /* a QelGameManager (game/modules/GameAbi.h), or null */
} QelClassTable;

/* One entry of the engine-callback table; cast to the entry's own type. */
typedef void (*QelEngineCallback)(void);

/* A native AI object's kernel hook (the boot record's addHook): one of the
 * kernel's 64 hook lists (kind 0 to 63) calls the function with the address of one
 * reflected field of the object (by its index in the class's field list;
 * the engine keeps it pointing at that field when the object is
 * re-created) and the descriptor {stock, 140, QEL_HOOK_STOCK_TAG, 0}.
 * `component` is the wrapper the engine wrote into the instance. The
 * answer is the hook's handle for removeHook, or null. The engine
 * removes the object's hooks when it unregisters the component. */
typedef void (*QelHookFunction)(void* field, const QelArgumentDescriptor* value);
#define QEL_HOOK_STOCK_SIZE 140u
#define QEL_HOOK_STOCK_TAG 0xA423B612u
typedef void* (*QelAddHookFunction)(int32_t kind, void* component, uint32_t field, QelHookFunction function);
typedef void (*QelRemoveHookFunction)(void* hook);

typedef struct QelBootRecord {
    const QelClassTable* classTable; /* out: set by the boot entry */
    int32_t moduleNumber;
    int32_t bootValue;
    const QelModelSingleton* singleton;
    const QelEngineCallback* callbacks; /* the engine-callback table, or null */
    uint32_t callbackCount;
    /* Outside the callback table: every index past its fixed entries is the
     * mapping file's to give. Null when the engine offers no hooks. */
    QelAddHookFunction addHook;
    QelRemoveHookFunction removeHook;
} QelBootRecord;

/* Answers non-zero when it filled the class table. */
typedef int32_t (*QelBootFunction)(int32_t reason, QelBootRecord* record);

/* Fixed entries of the engine-callback table. */
enum QelEngineCallbackIndex {
    QEL_CB_ALLOCATE = 0,          /* void* (uint32_t size) */
    QEL_CB_FREE = 1,              /* void (void* memory) */
    QEL_CB_FIND_RESOURCE = 4,     /* void* (uint32_t key) */
    QEL_CB_ENGINE_WORD = 5,       /* uint32_t (void) */
    QEL_CB_CURRENT_OBJECT = 6,    /* void* (void) */
    QEL_CB_OWNER = 7,             /* void* (void* component) */
    QEL_CB_CURRENT_VARIABLES = 8, /* void* (void* component) */
    QEL_CB_BLOCK_DATA = 9,        /* void* (void* component, void* block) */
    QEL_CB_GLOBAL_BLOCK_DATA = 10,/* void* (uint32_t blockKey) */
    QEL_CB_NATIVE_DATA = 11,      /* void* (void* component) */
    QEL_CB_RUN_NATIVE = 12,       /* intptr_t (void* component, void* function) */
    QEL_CB_MAKE_SIGNAL = 13,      /* void* (void* head, void* target, const char* name, void* function, uint32_t native) */
    QEL_CB_GET_TRACK_WORD = 14,   /* uint32_t (void) */
    QEL_CB_SET_TRACK_WORD = 15,   /* void (uint32_t value) */
    QEL_CB_SET_WAIT_TIMER = 16,   /* void (float seconds) */
    QEL_CB_WAIT_ELAPSED = 17,     /* int32_t (void) */
    QEL_CB_WAIT_NON_NEGATIVE = 18,/* int32_t (void) */
    QEL_CB_SAVE_CONTEXT = 19,     /* void (void* saved, void* target) */
    QEL_CB_RESTORE_CONTEXT = 20,  /* void (const void* saved) */
    QEL_CB_ALLOCATE2 = 21,        /* as QEL_CB_ALLOCATE */
    QEL_CB_REALLOCATE = 22,       /* void* (void* memory, uint32_t size) */
    QEL_CB_FREE2 = 23,            /* as QEL_CB_FREE */
    QEL_CB_SET_NAME = 24,         /* void (void* record, const char* name) */
    QEL_CB_FIXED_COUNT = 25
};


#ifdef __cplusplus
}
#endif

#endif
