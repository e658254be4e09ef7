/* A native script library for the tests: one class whose instances count
 * their starts and frame updates, answer calls, and write the script
 * component's first current variable through the model singleton; and one
 * described for reflection. */

#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include "script/vm/NativeAbi.h"

/* Entries of the engine's callback table share one generic function type, so each is cast to its
   own signature before the call. These two fit the allocate and free entries. */
typedef void* (*AllocateFn)(uint32_t size);
typedef void (*FreeFn)(void* memory);

/* Null and zero until COM_libraryBootFunction copies them from the boot record. Create,
   DestroyReflected and FreeText test both the table and its count before they use an entry. */
static const QelEngineCallback* g_callbacks = 0;
static uint32_t g_callbackCount = 0;
static QelAddHookFunction g_addHook = 0;
static QelRemoveHookFunction g_removeHook = 0;
/* One count for the whole library: every creator adds one after its allocation succeeded and every
   destroyer takes one off, so CALL_ALIVE also sees instances of the other classes. */
static int32_t g_alive = 0;
static int32_t g_lastMessage = 0;

typedef struct SampleBrain {
    /* Must stay the first member. The engine is handed a pointer to head, and each operation casts
       that pointer back to the SampleBrain, which works only while both share one address. */
    QelNativeInstance head;
    int32_t starts;
    int32_t updates;
    float time;
    /* 1 when the memory came from the engine's allocate callback, 0 when it came from malloc.
       Destroy picks the matching release by it, as memory must go back to the heap it came from. */
    int32_t fromEngineHeap;
    int32_t state;
    int32_t activations;
} SampleBrain;

/* Commands for the first argument of Call. A test that wants the plain arithmetic answer of the
   default case has to pass a number outside 1 to 9. */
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
        /* Create leaves singleton and component null, so this command and
           CALL_SELF_THROUGH_SINGLETON need both to be set on the instance first. */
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
    /* Packs both arguments into one answer, so that a swapped or lost one shows: a = 12 and b = 34
       give 12034. */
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
    /* Built with shifts, so neither the alignment of data nor the host's byte order matters: the
       bytes 01 02 00 00 give 513. Data shorter than four bytes leave the old state in place. */
    if (size >= 4)
        ((SampleBrain*)self)->state =
            (int32_t)((uint32_t)data[0] | (uint32_t)data[1] << 8 | (uint32_t)data[2] << 16 | (uint32_t)data[3] << 24);
}

static void Activate(QelNativeInstance* self) { ++((SampleBrain*)self)->activations; }

static const QelNativeClassOps kOps = {&Destroy, &Call, &Start, &Update, &ReadState, &Activate};

/* Sets each field by hand, because malloc does not clear memory. The live count goes up only once
   the allocation has succeeded, so a null result changes nothing. */
static QelNativeInstance* Create(void) {
    SampleBrain* b;
    /* An entry exists only if the count is greater than its index. Without a booted engine the
       instance comes from malloc instead. */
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

/* A class whose state the engine reads through its reflection description:
 * one field of each stored type, and two methods a script can call. */
typedef struct SampleReflected {
    QelNativeInstance head;
    uint32_t words[2];     /* 39 */
    uint32_t pairs[2][2];  /* 40: the second word of each */
    uint32_t split;        /* 41 */
    float position[3];     /* 48 */
    QelCurveField curve;   /* 49 */
    char* name;            /* 51 */
    uint16_t* title;       /* 52 */
    uint32_t trigger[6];   /* 38 */
    uint8_t own[2];        /* 64: stores itself as "O", value */
    /* Earlier calls of MethodCount. It has no row in kReflectedFields, so the description does not
       mention it. */
    int32_t calls;
} SampleReflected;

static void DestroyReflected(QelNativeInstance* self) {
    SampleReflected* r = (SampleReflected*)self;
    --g_alive;
    /* The engine read the texts into its own heap. */
    if (g_callbacks != 0 && g_callbackCount > QEL_CB_FREE) {
        ((FreeFn)g_callbacks[QEL_CB_FREE])(r->name);
        ((FreeFn)g_callbacks[QEL_CB_FREE])(r->title);
    }
    /* The instance itself came from calloc in CreateReflected, so it goes to free even though its
       two texts went through the engine's callback. */
    free(r);
}

static int32_t CallReflected(QelNativeInstance* self, int32_t a, int32_t b) {
    (void)self;
    return a * 1000 + b;
}

static const QelNativeClassOps kReflectedOps = {&DestroyReflected, &CallReflected, 0, 0, 0, 0};

static QelNativeInstance* CreateReflected(void) {
    /* The zeroed memory matters: name and title stay null until something stores a text there, and
       DestroyReflected passes them on as they are. */
    SampleReflected* r = (SampleReflected*)calloc(1, sizeof(SampleReflected));
    if (r == 0) return 0;
    r->head.ops = &kReflectedOps;
    ++g_alive;
    return &r->head;
}

/* Returns the number of bytes written, or -1 with nothing written when fewer than two fit. A first
   byte of 9 is stored as 'O', 9. */
static int32_t WriteOwn(const void* element, uint8_t* out, uint32_t capacity) {
    if (capacity < 2) return -1;
    out[0] = 'O';
    out[1] = ((const uint8_t*)element)[0];
    return 2;
}

/* The inverse of WriteOwn: it returns the bytes consumed. Short data or a first byte other than
   'O' give -1 and leave the element untouched. */
static int32_t ReadOwn(void* element, const uint8_t* data, uint32_t size) {
    if (size < 2 || data[0] != 'O') return -1;
    ((uint8_t*)element)[0] = data[1];
    return 2;
}

/* The stock's first word plus the number of earlier calls; the stock is
 * reached through the argument block the engine describes. */
static int32_t MethodCount(void* object, const QelArgumentDescriptor* arguments) {
    SampleReflected* r = (SampleReflected*)object;
    const int32_t* stock;
    /* Checked before the block is read. A refused call answers -3 and does not count towards
       calls. */
    if (arguments == 0 || arguments->size != 24 || arguments->typeTag != 0x570C4000u) return -3;
    /* The block holds a pointer to the stock, not the stock itself. memcpy fetches it without
       assuming that the block is aligned for a pointer. */
    memcpy(&stock, arguments->block, sizeof stock);
    /* The count is added before it goes up: with a first word of 5, three calls return 5, 6 and 7.
       A null stock counts as 0. */
    return (stock != 0 ? stock[0] : 0) + r->calls++;
}

static int32_t MethodFirstWord(void* object, const QelArgumentDescriptor* arguments) {
    (void)arguments;
    return (int32_t)((SampleReflected*)object)->words[0];
}

/* FIELD2 names the structure and fixes the element count at one, while FIELD is bound to
   SampleReflected and takes the count. Both leave the size, the functions and the class id at
   zero. */
#define FIELD2(type, code, member) {code, (uint32_t)offsetof(type, member), 1, 0, 0, 0, 0, 0, 0}
#define FIELD(code, member, n) {code, (uint32_t)offsetof(SampleReflected, member), n, 0, 0, 0, 0, 0, 0}
/* The two rows written out in full also give a byte size: trigger is 6 words of 4 bytes, so 24,
   and own is 2 bytes, with its own write and read functions. */
static const QelReflectedField kReflectedFields[] = {
    FIELD(39, words, 2),
    FIELD(40, pairs, 2),
    FIELD(41, split, 1),
    FIELD(48, position, 1),
    FIELD(49, curve, 1),
    FIELD(51, name, 1),
    FIELD(52, title, 1),
    {38, (uint32_t)offsetof(SampleReflected, trigger), 1, 24, 0, 0, 0, 0, 0},
    {64, (uint32_t)offsetof(SampleReflected, own), 1, 2, &WriteOwn, &ReadOwn, 0, 0, 0},
};
static const QelNativeMethod kReflectedMethods[] = {{"Count", &MethodCount}, {"FirstWord", &MethodFirstWord}};

/* Arrays of structures: the library owns each array's memory. */
typedef struct SampleArray {
    uint8_t* base;
    uint32_t count;
} SampleArray;

typedef void (*ElementFn)(void* element);

/* Returns the storage for n elements. Null means a refused size or a failed allocation, but it is
   also the normal result for n = 0, which releases the storage. */
static void* ResizeArray(SampleArray* a, uint32_t n, uint32_t size, ElementFn init, ElementFn dispose) {
    uint8_t* base;
    uint32_t i;
    /* Tested before any element is disposed, so a refused size leaves the array as it was. */
    if (n > 1000000u) return 0;
    /* The elements that drop out are disposed while the old block still holds them. Going from 5
       to 2 disposes elements 2, 3 and 4. */
    for (i = n; i < a->count; ++i) dispose(a->base + (size_t)i * size);
    if (n == 0) {
        free(a->base);
        a->base = 0;
        a->count = 0;
        return 0;
    }
    base = (uint8_t*)realloc(a->base, (size_t)n * size);
    /* A failed realloc leaves the old block valid, so base stays. When shrinking, the tail is
       already disposed, and the count must drop with it or those elements would be disposed a
       second time. */
    if (base == 0) {
        if (n < a->count) a->count = n;
        return 0;
    }
    /* realloc leaves new space uninitialised, and a later dispose reads pointers from it, so each
       new element is initialised before the count covers it. */
    for (i = a->count; i < n; ++i) init(base + (size_t)i * size);
    a->base = base;
    a->count = n;
    return base;
}

static void FreeText(void* text) {
    if (g_callbacks != 0 && g_callbackCount > QEL_CB_FREE) ((FreeFn)g_callbacks[QEL_CB_FREE])(text);
}

/* An element: a value and a label. */
typedef struct SampleItem {
    uint32_t value;
    char* label;
} SampleItem;
/* Not zero, so an item that was only grown can be told from one whose stored value is 0. */
enum { SAMPLE_ITEM_DEFAULT = 0xDEF };

static void InitItem(void* e) {
    ((SampleItem*)e)->value = SAMPLE_ITEM_DEFAULT;
    ((SampleItem*)e)->label = 0;
}
static void DisposeItem(void* e) { FreeText(((SampleItem*)e)->label); }

static void* ResizeItems(void* field, uint32_t n, uint32_t* stride) {
    *stride = sizeof(SampleItem);
    return ResizeArray((SampleArray*)field, n, sizeof(SampleItem), &InitItem, &DisposeItem);
}
static const void* ItemsOf(const void* field, uint32_t* count, uint32_t* stride) {
    *count = ((const SampleArray*)field)->count;
    *stride = sizeof(SampleItem);
    return ((const SampleArray*)field)->base;
}

/* A tree node: a value and its children, nodes again. */
typedef struct SampleNode {
    uint32_t value;
    SampleArray children;
} SampleNode;

static void InitNode(void* e) {
    ((SampleNode*)e)->value = 0;
    ((SampleNode*)e)->children.base = 0;
    ((SampleNode*)e)->children.count = 0;
}
/* Declared ahead because ResizeNodes passes this function on and its body calls ResizeNodes again. */
static void DisposeNode(void* e);
static void* ResizeNodes(void* field, uint32_t n, uint32_t* stride) {
    *stride = sizeof(SampleNode);
    return ResizeArray((SampleArray*)field, n, sizeof(SampleNode), &InitNode, &DisposeNode);
}
/* Resizing the children to 0 disposes each child first, which comes back here, so a subtree is
   released from its leaves upwards. */
static void DisposeNode(void* e) {
    uint32_t stride;
    ResizeNodes(&((SampleNode*)e)->children, 0, &stride);
}
static const void* NodesOf(const void* field, uint32_t* count, uint32_t* stride) {
    *count = ((const SampleArray*)field)->count;
    *stride = sizeof(SampleNode);
    return ((const SampleArray*)field)->base;
}

/* The instance of the three classes with arrays: an id, the array, a tail
 * word read after it. */
typedef struct SampleHolder {
    QelNativeInstance head;
    uint32_t id;
    SampleArray array;
    uint32_t tail;
    /* One destroy function serves holders of items and holders of nodes, so each holder carries
       the dispose function and the element size that its array needs. */
    ElementFn dispose;
    uint32_t size;
} SampleHolder;

static void DestroyHolder(QelNativeInstance* self) {
    SampleHolder* h = (SampleHolder*)self;
    uint32_t i;
    --g_alive;
    for (i = 0; i < h->array.count; ++i) h->dispose(h->array.base + (size_t)i * h->size);
    free(h->array.base);
    free(h);
}

static const QelNativeClassOps kHolderOps = {&DestroyHolder, &CallReflected, 0, 0, 0, 0};

/* calloc leaves the array empty. size must be that of the type dispose expects, since
   DestroyHolder steps through the storage by it. */
static SampleHolder* NewHolder(uint32_t size, ElementFn dispose) {
    SampleHolder* h = (SampleHolder*)calloc(1, sizeof(SampleHolder));
    if (h == 0) return 0;
    h->head.ops = &kHolderOps;
    h->dispose = dispose;
    h->size = size;
    ++g_alive;
    return h;
}

/* Starts with two default items, so that a stored array grows or shrinks it. */
static QelNativeInstance* CreateInventory(void) {
    SampleHolder* h = NewHolder(sizeof(SampleItem), &DisposeItem);
    uint32_t stride;
    if (h == 0) return 0;
    /* If this allocation fails, the array stays empty and the instance is still returned. */
    ResizeItems(&h->array, 2, &stride);
    return &h->head;
}
static QelNativeInstance* CreateTree(void) {
    SampleHolder* h = NewHolder(sizeof(SampleNode), &DisposeNode);
    return h != 0 ? &h->head : 0;
}
static QelNativeInstance* CreateStray(void) {
    SampleHolder* h = NewHolder(sizeof(SampleItem), &DisposeItem);
    return h != 0 ? &h->head : 0;
}

/* classId is the element's id in kClasses, 0x17E for SampleItem and 0x40DE for SampleNode. resize
   and elements must work on that same element type. */
#define STRUCTURES(type, member, classId, resize, elements) \
    {32, (uint32_t)offsetof(type, member), 1, 0, 0, 0, classId, resize, elements}
static const QelReflectedField kItemFields[] = {
    FIELD2(SampleItem, 39, value),
    FIELD2(SampleItem, 51, label),
};
/* The children carry the node's own class id, so the description refers to itself and covers a
   tree of any depth. */
static const QelReflectedField kNodeFields[] = {
    FIELD2(SampleNode, 39, value),
    STRUCTURES(SampleNode, children, 0x40DE, &ResizeNodes, &NodesOf),
};
static const QelReflectedField kInventoryFields[] = {
    FIELD2(SampleHolder, 39, id),
    STRUCTURES(SampleHolder, array, 0x17E, &ResizeItems, &ItemsOf),
    FIELD2(SampleHolder, 39, tail),
};
static const QelReflectedField kTreeFields[] = {
    FIELD2(SampleHolder, 39, id),
    STRUCTURES(SampleHolder, array, 0x40DE, &ResizeNodes, &NodesOf),
    FIELD2(SampleHolder, 39, tail),
};
/* Its elements are of a class no library offers. */
static const QelReflectedField kStrayFields[] = {
    FIELD2(SampleHolder, 39, id),
    STRUCTURES(SampleHolder, array, 0xDEAD, &ResizeItems, &ItemsOf),
    FIELD2(SampleHolder, 39, tail),
};

/* An object with a kernel hook on its field: the hook counts its calls and
 * keeps what the descriptor carried. */
typedef struct SampleHooked {
    QelNativeInstance head;
    uint32_t spare;
    uint32_t seen[4]; /* calls, block size, tag, the stock's first word */
    void* hook;
} SampleHooked;


/* field is the address of the hooked member seen, not of the object. A null block leaves the
   fourth word at 0. */
static void OnHook(void* field, const QelArgumentDescriptor* value) {
    uint32_t* seen = (uint32_t*)field;
    int32_t first = 0;
    ++seen[0];
    seen[1] = value->size;
    seen[2] = value->typeTag;
    if (value->block != 0) memcpy(&first, value->block, sizeof first);
    seen[3] = (uint32_t)first;
}

enum { HOOK_ADD = 1, HOOK_REMOVE = 2, HOOK_ADD_BAD_FIELD = 3 };

/* HOOK_ADD with the kind in b: 1 when the engine took the hook. */
static int32_t CallHooked(QelNativeInstance* self, int32_t a, int32_t b) {
    SampleHooked* h = (SampleHooked*)self;
    if (g_addHook == 0 || g_removeHook == 0) return -1;
    switch (a) {
    case HOOK_ADD:
    case HOOK_ADD_BAD_FIELD:
        /* The third argument selects the row of kHookedFields counted from 0: 1 is seen, while 2
           lies one past the end and stands for a bad field. */
        h->hook = g_addHook(b, self->component, a == HOOK_ADD ? 1 : 2, &OnHook);
        return h->hook != 0;
    case HOOK_REMOVE: g_removeHook(h->hook); return 1;
    default: return 0;
    }
}

static void DestroyHooked(QelNativeInstance* self) {
    --g_alive;
    free(self);
}

static const QelNativeClassOps kHookedOps = {&DestroyHooked, &CallHooked, 0, 0, 0, 0};

static QelNativeInstance* CreateHooked(void) {
    SampleHooked* h = (SampleHooked*)calloc(1, sizeof(SampleHooked));
    if (h == 0) return 0;
    h->head.ops = &kHookedOps;
    ++g_alive;
    return &h->head;
}

static const QelReflectedField kHookedFields[] = {
    FIELD2(SampleHooked, 39, spare),
    {39, (uint32_t)offsetof(SampleHooked, seen), 4, 0, 0, 0, 0, 0, 0},
};

/* Where a row gives its field count as a plain number, it must match the table it points to: 2 for
   items, nodes and the hooked class, 3 for the holders. */
static const QelNativeClass kClasses[] = {
    {"SampleBrain", &Create, 0, 0, 0, 0, 0},
    {"SampleReflected", &CreateReflected, 0x5EF1, sizeof kReflectedFields / sizeof kReflectedFields[0],
     kReflectedFields, sizeof kReflectedMethods / sizeof kReflectedMethods[0], kReflectedMethods},
    /* Element classes: described, never created on their own. */
    {"SampleItem", 0, 0x17E, 2, kItemFields, 0, 0},
    {"SampleNode", 0, 0x40DE, 2, kNodeFields, 0, 0},
    {"SampleInventory", &CreateInventory, 0x1A7, 3, kInventoryFields, 0, 0},
    {"SampleTree", &CreateTree, 0x7EE, 3, kTreeFields, 0, 0},
    {"SampleStray", &CreateStray, 0x5A, 3, kStrayFields, 0, 0},
    {"SampleHooked", &CreateHooked, 0x400C, 2, kHookedFields, 0, 0},
};
static const QelClassTable kTable = {sizeof kClasses / sizeof kClasses[0], kClasses, &OnMessage, 0};

__attribute__((visibility("default"))) int32_t COM_libraryBootFunction(int32_t reason, QelBootRecord* record) {
    /* A wrong reason or a null record is refused before anything is stored, so values from an
       earlier boot stay. The class table handed out is static and outlives the call. */
    if (reason != QEL_NATIVE_BOOT_REASON || record == 0) return 0;
    g_callbacks = record->callbacks;
    g_callbackCount = record->callbackCount;
    g_addHook = record->addHook;
    g_removeHook = record->removeHook;
    record->classTable = &kTable;
    return 1;
}
