#pragma once
/* Our small SWF player core (a stand-in for the platform's player core):
 * reader, timeline, shapes, buttons, edit text and an ActionScript 2
 * interpreter behind a flat interface with the player handle first. It
 * reaches its host only through the porting table installed once with
 * SwfCore_SetPort; every allocation goes through the table's alloc, with
 * the context of the player whose call makes it (null outside any). */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct SwfPlayer SwfPlayer;
typedef struct SwfClip SwfClip;
/* An ActionScript value and object the host holds (counted in the core). */
typedef struct SwfValue SwfValue;
typedef struct SwfObject SwfObject;

/* A text handed to or from the core: 16-bit units, kind 2. */
typedef struct SwfText {
    const uint16_t* text;
    int32_t kind;
    int32_t length;
} SwfText;

typedef struct SwfKeyRecord {
    uint32_t zero;
    uint16_t key;
    uint8_t modifiers;
    uint8_t zero2;
} SwfKeyRecord;

/* A gradient fill's colours (88 bytes): up to 16 stops by ratio (0 to 255)
 * with their colours (R, G, B, A); kind 0 a linear ramp, 1 radial, 2 focal
 * radial (drawn as radial: a fill keeps no focal point here). */
typedef struct SwfGradient {
    uint8_t ratios[16];
    uint8_t colours[16][4];
    uint8_t count;
    uint8_t kind;
    uint8_t reserved[6];
} SwfGradient;

/* Receives a 16-bit text; answers 1 when taken. */
typedef int (*SwfTextReceiver)(void* user, const uint16_t* text, int32_t length);

/* Core errors reported through the port while a call runs. */
enum {
    SwfErrorBadMovie = 10,   /* the bytes are no movie the core reads */
    SwfErrorScript = 5,      /* a script broke a limit and was stopped */
    SwfErrorNotReady = 4,
    SwfErrorNoMovie = 8,
};

/* Tick and render states. */
enum { SwfStateRunning = 0, SwfStateGone = 1, SwfStateReentered = 6 };

/* The porting table. "cookie" is the value given at creation. */
typedef struct SwfPort {
    void* (*alloc)(void* context, uint32_t size);
    void (*free)(void* block);
    uint64_t (*elapsedMs)(void* cookie);
    void (*reportError)(void* cookie, int32_t error);
    void (*log)(void* cookie, const char* message);
    /* Script host: a call with count texts (the function name first). */
    int (*callHost)(void* cookie, int32_t count, const uint16_t* const* texts, int32_t eventKind);
    int (*getUrl)(void* cookie, const char* url, const char* target, const char* data);
    /* Rendering, in quarter pixels of the display. */
    int (*beginRender)(void* cookie);
    void (*endRender)(void* cookie);
    void (*pushMatrix)(void* cookie);
    void (*popMatrix)(void* cookie);
    void (*setMatrix)(void* cookie, float a, float b, float c, float d, float tx, float ty);
    void (*multMatrix)(void* cookie, float a, float b, float c, float d, float tx, float ty);
    void* (*createVertexArray)(void* cookie, uint32_t count, int colour);
    /* 8 bytes (x, y) a vertex, or 12 with the colour (R, G, B, A bytes). */
    void (*fillVertexArray)(void* cookie, void* array, const void* data, uint32_t count);
    void (*drawVertexArray)(void* cookie, void* array, uint32_t count, int strip);
    void (*releaseVertexArray)(void* cookie, void* array);
    /* Whether the device and the system vertex bytes in use are over their
     * budgets: over either, the core lets go the arrays of the shapes it
     * did not draw in the render just made (made again when drawn). */
    void (*getBudgetState)(void* cookie, int* deviceOver, int* systemOver);
    void (*setColor)(void* cookie, uint8_t r, uint8_t g, uint8_t b, uint8_t a);
    /* Gradient fills: the host's gradient for a record (null: the host has
     * none, and the fill draws in its first stop's colour), let go with
     * releaseGradient. Bound for the fills drawn next (null unbinds), it is
     * mapped by the texture matrix: matrix stack 1 (selectMatrixStack 0 is
     * the geometry's, 1 the texture mapping's) takes the fill's vertices to
     * texture coordinates. setTexture with null binds no texture. */
    void* (*getGradient)(void* cookie, const SwfGradient* gradient);
    void (*releaseGradient)(void* cookie, void* gradient);
    void (*setGradientTexture)(void* cookie, void* gradient);
    void (*selectMatrixStack)(void* cookie, int32_t stack);
    void (*setTexture)(void* cookie, void* texture, int smooth);
    /* alpha mul, alpha add, red mul, red add, green mul, green add, blue mul,
     * blue add; blend: 0 normal, 1 layer, 2 darken, 3 multiply, 4 lighten,
     * 5 screen, 6 overlay, 7 hardlight, 8 add, 9 subtract, 10 difference,
     * 11 invert, 12 alpha, 13 erase (a clip's own, else its parent's). */
    void (*setColorTransform)(void* cookie, const int16_t transform[8], int32_t blend);
    void (*beginMask)(void* cookie);
    void (*endMask)(void* cookie);
    void (*popMask)(void* cookie);
    void (*applyMask)(void* cookie);
    void (*restoreMask)(void* cookie);
    void (*flushBatch)(void* cookie);
    /* Device fonts and text (pen positions and advances in quarter pixels). */
    void* (*getFont)(void* cookie, const char* name);
    void (*releaseFont)(void* cookie, void* font);
    int32_t (*glyphAdvance)(void* font, uint16_t code, float size);
    void* (*createText)(void* cookie);
    void* (*addTextRun)(void* cookie, void* text, void* font, float size, uint8_t r, uint8_t g, uint8_t b,
                        uint8_t a, uint32_t capacity);
    void (*addGlyph)(void* run, uint16_t code, float penX, float penY);
    void (*buildText)(void* run, float left, float right, int clip);
    void (*drawText)(void* cookie, void* text);
    void (*releaseText)(void* cookie, void* text);
    /* vesk.utils.Localizer.getText: the id and count further texts to the
     * host's localizer; the receiver gets the text. 1 when it was taken. */
    int (*localize)(void* cookie, const uint16_t* id, int32_t count, const uint16_t* const* texts,
                    SwfTextReceiver receiver, void* user);
    /* Tweens (vesk.utils.Tween): the clip is attached to the host's clip
     * handle of the name (counted); detach mode 0 drops one attachment, 1
     * all. clipGone: an attached clip left the display list. */
    void (*attachClip)(void* cookie, SwfClip* clip, const uint16_t* name);
    void (*detachClip)(void* cookie, const uint16_t* name, int32_t mode);
    void (*clipGone)(void* cookie, SwfClip* clip, const uint16_t* name);
    int32_t (*startTween)(void* cookie, const uint16_t* id, const uint16_t* property, const uint16_t* easing,
                          double begin, double end, double duration, double point1, double point2, int flag,
                          const uint16_t* name);
    void (*stopTween)(void* cookie, const uint16_t* id, const uint16_t* property);
    /* veskDPSId: the clip bound to (unbound from) the host's clip handle of the name. */
    void (*bindClip)(void* cookie, SwfClip* clip, const uint16_t* name);
    void (*unbindClip)(void* cookie, SwfClip* clip, const uint16_t* name);
    /* URL streams (loadVariables, loadMovie): the host opens the stream of
     * the URL under the id and hands its bytes over with SwfCore_UrlData,
     * or ends it with SwfCore_UrlEnd; 1 when it took the stream. The core
     * gives the delivered bytes back by their address with releaseByKey. */
    int (*openUrlStream)(void* cookie, const char* url, uint16_t id);
    void (*releaseByKey)(void* cookie, const void* key);
    /* Host-defined classes on vesk.utils: the host adds them to the package
     * (SwfCore_AddHostClass). Constructing one hands the arguments over in
     * a list and answers the host's object, released with the script
     * object; its methods (SwfCore_AddHostMethod) are called with a list
     * whose result value, if any, is the call's. */
    void (*registerHostClasses)(void* cookie, SwfObject* package);
    void* (*createArgList)(void* cookie, int32_t count);
    void (*setArg)(void* list, int32_t index, const SwfValue* value);
    const SwfValue* (*getResult)(void* list);
    void (*releaseArgList)(void* list);
    void* (*createHostObject)(void* cookie, SwfObject* object, int32_t classIndex, void* list);
    void (*callHostMethod)(void* cookie, void* host, int32_t method, void* list);
    void (*releaseHostObject)(void* cookie, void* host);
    /* Platform facts for System.capabilities: the name (into a buffer of
     * the given capacity, 1 when written) and the version text; movies
     * read "VESK " and the version in $version. */
    int (*getPlatformName)(void* cookie, char* buffer, uint32_t capacity);
    const char* (*getPlatformVersion)(void);
    /* The first step of the core's set-up of _global (at each load): the
     * host may give the player its clip property names here. */
    void (*setupGlobals)(void* cookie, SwfPlayer* player);
} SwfPort;

/* Limits on what a movie may ask for. */
enum {
    SwfMaxUncompressed = 64 << 20,
    SwfMaxSpriteNesting = 32,
    SwfActionBudget = 200000, /* actions per tick or call */
    SwfMaxStack = 4096,
    SwfMaxCallDepth = 64,
    SwfMaxLoadedMovies = 64, /* movies loaded into clips, per player */
};

void SwfCore_SetPort(const SwfPort* port);
/* The table installed (an empty one before any). */
const SwfPort* SwfCore_GetPort(void);

SwfPlayer* SwfCore_Create(void* context, void* cookie, uint32_t flags);
void SwfCore_Destroy(SwfPlayer* p);
/* Non-zero on success; bytes the core refuses report error 10. */
int SwfCore_Load(SwfPlayer* p, const char* baseUrl, const uint8_t* bytes, uint32_t length, uint32_t flags);
int SwfCore_FrameSize(SwfPlayer* p, uint16_t* width, uint16_t* height);
/* The header's frame rectangle (twips); 1 on success. */
int SwfCore_HeaderRect(const uint8_t* bytes, uint32_t length, int32_t* maxX, int32_t* maxY);
int SwfCore_SetDisplaySize(SwfPlayer* p, uint32_t width, uint32_t height, uint32_t vertexLimit);
void SwfCore_SetQuality(SwfPlayer* p, int32_t quality);
int SwfCore_SetRunFlag(SwfPlayer* p, int run);
int32_t SwfCore_Tick(SwfPlayer* p, int flag, int32_t steps);
int32_t SwfCore_Render(SwfPlayer* p, int32_t zero);
void SwfCore_Play(SwfPlayer* p);
void SwfCore_Stop(SwfPlayer* p);
int SwfCore_InsideCall(SwfPlayer* p);
/* kind 16 press, 17 release; 1 when taken. */
int SwfCore_Key(SwfPlayer* p, const SwfKeyRecord* key, int32_t kind);
/* kind 32 down, 33 up, 34 move, 35 wheel; x, y in display pixels. */
int SwfCore_Mouse(SwfPlayer* p, int32_t pointer, int32_t button, int32_t x, int32_t y, int32_t kind, int32_t delta);
/* The name first; non-zero when the function ran. */
int SwfCore_CallFunction(SwfPlayer* p, int32_t count, const SwfText* texts);
int SwfCore_BackgroundColor(SwfPlayer* p, uint8_t rgb[3]);
/* The clip of a path ("a.b", "_root.a", "/a/b"); null for none. */
SwfClip* SwfCore_FindClip(SwfPlayer* p, const uint16_t* path, int32_t length);
/* 0 ok, 1 failed, 2 another type, 3 undefined, 4 null. */
int32_t SwfCore_GetVariableText(SwfPlayer* p, SwfClip* clip, const uint16_t* name, SwfTextReceiver receiver,
                                void* user);
int32_t SwfCore_GetVariableNumber(SwfPlayer* p, SwfClip* clip, const uint16_t* name, double* out);
int SwfCore_SetVariableText(SwfPlayer* p, const uint16_t* name, const uint16_t* value, int32_t option, SwfClip* clip);
int SwfCore_SetVariableNumber(SwfPlayer* p, const uint16_t* name, double value, int32_t option, SwfClip* clip);
int SwfCore_SetVariableBool(SwfPlayer* p, const uint16_t* name, int value, int32_t option, SwfClip* clip);
int SwfCore_IsHtmlField(SwfPlayer* p, SwfClip* clip);
/* 0 done, 1 the clip is no text field. */
int SwfCore_SetTextField(SwfPlayer* p, SwfClip* clip, const char* field, const uint16_t* text);
/* The player's clip property names by index, replacing the built-in list
 * (0 x, 1 y, 2 xscale, 3 yscale, 4 currentframe, 5 totalframes, 6 alpha,
 * 7 visible, 8 width, 9 height, 10 rotation, 11 target, 12 framesloaded,
 * 13 name; veskDPSId by name only). The core knows "x" ... "ymouse" (the
 * format's 22), "forceframerate", "blendMode" and "veskDPSId"; scripts
 * write the format's with a leading underscore ("_x"), as also
 * "_forceframerate", and the other two as given. A name it does not know
 * keeps its index without effect. GetProperty, SetProperty and the index
 * calls below go by this list. Callable inside the core's calls (from
 * setupGlobals); 1 on success, 0 for a null name or a count outside 1..64. */
int SwfCore_SetPropertyNames(SwfPlayer* p, const char* const* names, int32_t count);
/* Properties by index of the list; numbers for texts (blendMode) as a
 * script's number. */
int SwfCore_SetClipProperty(SwfPlayer* p, SwfClip* clip, int32_t index, double value);
int SwfCore_SetClipPropertyText(SwfPlayer* p, SwfClip* clip, int32_t index, const uint16_t* text);
int SwfCore_GetClipProperty(SwfPlayer* p, SwfClip* clip, int32_t index, double* value);
int SwfCore_GotoFrame(SwfPlayer* p, SwfClip* clip, int32_t frame, int play);
int SwfCore_GotoLabel(SwfPlayer* p, SwfClip* clip, const char* label, int play);
/* The clip's current frame (0-based), -1 for none. */
int32_t SwfCore_CurrentFrame(SwfPlayer* p, SwfClip* clip);

/* Values and objects for the host (callable inside the core's calls).
 * Kinds: 0 undefined, 1 number, 2 boolean, 3 string, 4 object, 5 array,
 * -1 any other. Setters answer 1, or 0 for a null value. */
SwfValue* SwfCore_NewValue(SwfPlayer* p, const SwfValue* copyOf);
void SwfCore_ReleaseValue(SwfPlayer* p, SwfValue* v);
int32_t SwfCore_ValueKind(const SwfValue* v);
/* 1 and the number for a number, else 0. */
int SwfCore_ValueNumber(const SwfValue* v, double* out);
int SwfCore_ValueText(SwfPlayer* p, const SwfValue* v, SwfTextReceiver receiver, void* user);
int SwfCore_SetValueNumber(SwfPlayer* p, SwfValue* v, double n);
int SwfCore_SetValueBool(SwfPlayer* p, SwfValue* v, int b);
int SwfCore_SetValueText(SwfPlayer* p, SwfValue* v, const uint16_t* text, int32_t length);
int SwfCore_SetValueObject(SwfPlayer* p, SwfValue* v, SwfObject* o);
/* The value's object with a reference, or null. */
SwfObject* SwfCore_ValueObject(const SwfValue* v);
/* A new Object (or Array) with a reference. */
SwfObject* SwfCore_NewObject(SwfPlayer* p, int array);
void SwfCore_RetainObject(SwfObject* o);
void SwfCore_ReleaseObject(SwfPlayer* p, SwfObject* o);
int SwfCore_SetMember(SwfPlayer* p, SwfObject* o, const char* name, const SwfValue* v);
int SwfCore_AddHostClass(SwfPlayer* p, SwfObject* package, const char* name, int32_t classIndex);
int SwfCore_AddHostMethod(SwfPlayer* p, SwfObject* o, const char* name, int32_t method);

/* A URL stream's bytes, whole (offset 0): 1 when the core took them; the
 * stream is then over. Also callable from inside the host's openUrlStream. */
int SwfCore_UrlData(SwfPlayer* p, uint16_t id, uint32_t offset, const uint8_t* data, uint32_t size);
/* The stream ends without (more) data. */
void SwfCore_UrlEnd(SwfPlayer* p, uint16_t id);
/* The gradient's colours into width x height 32-bit pixels, row after row.
 * Kind 0: a ramp along x, every row alike, its first column ratio 0 and its
 * last 255. Kinds 1 and 2: by the distance from the square's centre, the
 * edge of its inscribed circle ratio 255 (and beyond). Between stops the
 * colours are interpolated; before the first and after the last they stay.
 * layout: a pixel value's bytes from high to low: 0 R, G, B, A; 1 A, R, G,
 * B; 2 A, B, G, R. Without stops every pixel is 0. 1 on success, 0
 * without pixels or a size, or for another layout. */
int SwfCore_RenderGradient(const SwfGradient* gradient, uint32_t* pixels, uint32_t width, uint32_t height,
                           int32_t layout);

/* A one-frame movie of width x height pixels standing for an image of that
 * name; the sink gets its bytes. 1 on success. */
int SwfCore_BuildImageMovie(uint32_t width, uint32_t height, const char* name,
                            void (*sink)(void* user, const uint8_t* bytes, uint32_t size), void* user);

#ifdef __cplusplus
}
#endif
