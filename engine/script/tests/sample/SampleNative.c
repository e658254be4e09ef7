/* A native script library for the tests: one class whose instances count
 * their starts and frame updates, answer calls, and write the script
 * component's first current variable through the model singleton. */

#include <stdlib.h>

#include "script/NativeAbi.h"

typedef void* (*AllocateFn)(uint32_t size);
typedef void (*FreeFn)(void* memory);

static const QelEngineCallback* g_callbacks = 0;
static uint32_t g_callbackCount = 0;
static int32_t g_alive = 0;
static int32_t g_lastMessage = 0;

typedef struct SampleBrain {
    QelNativeInstance head;
    int32_t starts;
    int32_t updates;
    float time;
    int32_t fromEngineHeap;
    int32_t state;
    int32_t activations;
} SampleBrain;

enum { CALL_STARTS = 1, CALL_UPDATES = 2, CALL_ALIVE = 3, CALL_WRITE_VARIABLE = 4, CALL_LAST_MESSAGE = 5,
       CALL_ENGINE_HEAP = 6, CALL_SELF_THROUGH_SINGLETON = 7, CALL_STATE = 8, CALL_ACTIVATIONS = 9 };

static void Destroy(QelNativeInstance* self) {
    SampleBrain* b = (SampleBrain*)self;
    --g_alive;
    if (b->fromEngineHeap)
        ((FreeFn)g_callbacks[QEL_CB_FREE])(b);
    else
        free(b);
}

static int32_t Call(QelNativeInstance* self, int32_t a, int32_t b) {
    SampleBrain* brain = (SampleBrain*)self;
    switch (a) {
    case CALL_STARTS: return brain->starts;
    case CALL_UPDATES: return brain->updates;
    case CALL_ALIVE: return g_alive;
    case CALL_WRITE_VARIABLE: {
        int32_t* vars = (int32_t*)self->singleton->ops->currentVariablesOf(self->component);
        if (vars == 0) return -1;
        vars[0] = b;
        return 1;
    }
    case CALL_LAST_MESSAGE: return g_lastMessage;
    case CALL_ENGINE_HEAP: return brain->fromEngineHeap;
    case CALL_STATE: return brain->state;
    case CALL_ACTIVATIONS: return brain->activations;
    case CALL_SELF_THROUGH_SINGLETON:
        return self->singleton->ops->nativeInstanceOf(self->component) == self ? 1 : 0;
    default: return a * 1000 + b;
    }
}

static void Start(QelNativeInstance* self) { ++((SampleBrain*)self)->starts; }

static void Update(QelNativeInstance* self, float frameTime) {
    SampleBrain* b = (SampleBrain*)self;
    ++b->updates;
    b->time += frameTime;
}

/* The state: its first four bytes, little-endian. */
static void ReadState(QelNativeInstance* self, const uint8_t* data, uint32_t size) {
    if (size >= 4)
        ((SampleBrain*)self)->state =
            (int32_t)((uint32_t)data[0] | (uint32_t)data[1] << 8 | (uint32_t)data[2] << 16 | (uint32_t)data[3] << 24);
}

static void Activate(QelNativeInstance* self) { ++((SampleBrain*)self)->activations; }

static const QelNativeClassOps kOps = {&Destroy, &Call, &Start, &Update, &ReadState, &Activate};

static QelNativeInstance* Create(void) {
    SampleBrain* b;
    int32_t engineHeap = g_callbacks != 0 && g_callbackCount > QEL_CB_FREE;
    b = engineHeap ? (SampleBrain*)((AllocateFn)g_callbacks[QEL_CB_ALLOCATE])(sizeof(SampleBrain))
                   : (SampleBrain*)malloc(sizeof(SampleBrain));
    if (b == 0) return 0;
    b->head.ops = &kOps;
    b->head.singleton = 0;
    b->head.component = 0;
    b->starts = 0;
    b->updates = 0;
    b->time = 0.0f;
    b->fromEngineHeap = engineHeap;
    b->state = 0;
    b->activations = 0;
    ++g_alive;
    return &b->head;
}

static int32_t OnMessage(void* subscription, int32_t id, uint32_t c, uint32_t d, uint32_t e, const void* payload) {
    (void)subscription;
    (void)c;
    (void)d;
    (void)e;
    (void)payload;
    g_lastMessage = id;
    return 7;
}

static const QelNativeClass kClasses[] = {{"SampleBrain", &Create}};
static const QelClassTable kTable = {1, kClasses, &OnMessage, 0};

__attribute__((visibility("default"))) int32_t COM_libraryBootFunction(int32_t reason, QelBootRecord* record) {
    if (reason != QEL_NATIVE_BOOT_REASON || record == 0) return 0;
    g_callbacks = record->callbacks;
    g_callbackCount = record->callbackCount;
    record->classTable = &kTable;
    return 1;
}
