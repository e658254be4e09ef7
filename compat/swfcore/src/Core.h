#pragma once
// The core's model: a movie's characters read from its tags, the display
// list of instances, and the ActionScript values and objects.

#include <cstdint>

#include "Alloc.h"

namespace swfcore {

struct Matrix {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;  // x' = a x + c y + tx, y' = b x + d y + ty
    Matrix Then(const Matrix& outer) const;           // outer applied after this
    void Apply(double x, double y, double& ox, double& oy) const {
        ox = a * x + c * y + tx;
        oy = b * x + d * y + ty;
    }
    bool Invert(Matrix& out) const;
};

struct ColorTransform {
    int16_t mul[4] = {256, 256, 256, 256};  // R, G, B, A in 1/256
    int16_t add[4] = {0, 0, 0, 0};
    ColorTransform Then(const ColorTransform& outer) const;
};

struct Tessellated {
    Vec<float> xy;       // triangles, twips
    uint32_t rgbaSolid = 0xFFFFFFFFu;
    // Gradient fills: the stops, and the fill's twips to texture
    // coordinates (the gradient square -16384..16384 onto 0..1); false when
    // the fill's matrix has no inverse (drawn in the first stop's colour).
    bool gradient = false;
    SwfGradient stops{};
    Matrix toTexture;
    bool mapped = false;
    void* array = nullptr;  // the host's vertex array, made on first draw
    // The host's gradient, asked for with the array and let go with it.
    void* hostGradient = nullptr;
    bool gradientAsked = false;
    uint32_t count = 0;
    uint32_t drawnIn = 0;   // the player's render that drew it last
};

struct Bounds {
    int32_t xMin = 0, xMax = 0, yMin = 0, yMax = 0;
};

struct Frame {
    Vec<std::pair<uint32_t, uint32_t>> tags;  // (offset of the tag's body, length | code << 24)
    Vec<std::pair<uint32_t, uint32_t>> actions;
};

struct Timeline {
    Vec<Frame> frames;
    Map<Str, uint32_t> labels;
    // The movie whose tags these are: 0 the player's own, n the n-th movie
    // loaded into a clip (its character ids are its own, translated).
    uint32_t movie = 0;
};

struct ButtonPart {
    uint8_t states;
    uint16_t character;
    uint16_t depth;
    Matrix matrix;
    ColorTransform cx;
};

struct ButtonAction {
    uint16_t conditions;
    uint32_t offset, length;
};

struct TextDef {
    Bounds bounds;
    uint16_t fontId = 0;
    uint16_t height = 240;
    uint32_t rgba = 0x000000FFu;
    Str variable;
    Str initial;
    bool html = false;
};

enum class Kind : uint8_t { Shape, Sprite, Button, Text, Font };

struct Character {
    Kind kind;
    Bounds bounds;
    Vec<Tessellated> fills;  // shapes
    Timeline timeline;       // sprites
    Vec<ButtonPart> parts;   // buttons
    Vec<ButtonAction> buttonActions;
    TextDef text;
    Str fontName;
};

// ---- ActionScript values ----
struct Object;
struct Instance;

struct Value {
    enum Type : uint8_t { Undefined, Null, Bool, Number, String, Obj } type = Undefined;
    bool b = false;
    double n = 0;
    Str s;
    Object* o = nullptr;  // counted
    Value() = default;
    Value(const Value& v);
    Value& operator=(const Value& v);
    ~Value();
    static Value Num(double v);
    static Value Text(const Str& v);
    static Value Boolean(bool v);
    static Value Of(Object* o);
};

enum class Native : uint8_t {
    None, Object, Array, ArrayPush, Goto, GotoPlay, Play, Stop, NextFrame, Trace, StringCtor, ToStr, LocalizerGetText,
    Tween, TweenToString, ValueOf, HostClass, HostMethod,
};

// What a Tween object keeps of the tween it started: the clip's identifier
// at the host and the property; the host's tween is stopped with the
// object only when it was made with stop-on-destroy.
struct TweenData {
    void* cookie;
    Str id;
    Str property;
    bool stopOnDestroy;
};

struct Object {
    int32_t refs = 0;
    Map<Str, Value> members;
    Object* proto = nullptr;  // counted
    Instance* clip = nullptr; // the instance a clip or text field object stands for
    bool isArray = false;
    Vec<Value> elements;
    // Functions: the code range in the movie's bytes, or a native.
    bool isFunction = false;
    Native native = Native::None;
    uint32_t codeOffset = 0, codeLength = 0;
    Vec<Str> params;
    Object* scope = nullptr;  // counted: the clip object it was defined in
    TweenData* tween = nullptr;  // Tween objects: finalised with the object
    int32_t hostIndex = -1;      // host classes and methods: the host's number
    void* host = nullptr;        // instances of host classes: released with the object
    void* hostCookie = nullptr;
};

void Retain(Object* o);
void Drop(Object* o);

// ---- the display list ----
struct Instance {
    const Character* def = nullptr;
    uint16_t characterId = 0;
    uint16_t depth = 0;
    uint16_t clipDepth = 0;
    Matrix matrix;
    ColorTransform cx;
    Str name;
    bool visible = true;
    Instance* parent = nullptr;
    // Sprites and the root.
    uint32_t frame = 0;  // 0-based
    bool playing = true;
    bool entered = false;
    Map<uint16_t, Instance*> children;
    Object* object = nullptr;  // counted, sprites and text fields
    // Buttons: 0 up, 1 over, 2 down.
    uint8_t buttonState = 0;
    Map<uint16_t, Instance*> parts;
    // Text fields.
    Str text;
    void* font = nullptr;
    // The host's text object built for the text: SetFieldText, the only
    // writer of a live field's text, lets it go when the text changes.
    void* builtText = nullptr;
    // The name the host knows the clip by for tweens, once attached; the
    // host hears of the clip's end (clipGone).
    Str registeredName;
    bool attached = false;
    // The host clip handle's name set through veskDPSId.
    Str boundName;
    // The blend mode it draws with, in the port's numbering (BlendName).
    uint8_t blend = 0;
};

// Blend modes: the port's numbering is the order of these names; the
// file's numbers (PlaceObject3, and numbers scripts set) map onto them.
constexpr uint8_t kBlendModes = 14;
const char* BlendName(uint8_t mode);
// The mode of a file's number; normal for numbers past the format's.
uint8_t BlendOfFormat(uint32_t number);

}  // namespace swfcore
