#pragma once
// Writes SWF movies (up to version 8) from the published file format: the
// header with its RECT, the tags the UI movies use, an ActionScript 2
// assembler for DoAction and button actions, and "CWS" compression.

#include <cstdint>
#include <string>
#include <vector>

namespace qeltest::swf {

using Bytes = std::vector<uint8_t>;

// Bit-packed fields, most significant bit first, as RECT, MATRIX and CXFORM use them.
class BitWriter {
public:
    void Unsigned(uint32_t value, uint32_t bits);
    void Signed(int32_t value, uint32_t bits);
    void Align();
    Bytes bytes;

private:
    uint32_t used_ = 0;  // bits used in the last byte (0: none open)
};

// Bits a signed field needs to hold every value.
uint32_t SignedBits(std::initializer_list<int32_t> values);

void Rect(Bytes& out, int32_t xMin, int32_t xMax, int32_t yMin, int32_t yMax);
// Translation and optional scale (16.16) in twips.
void Matrix(Bytes& out, int32_t tx, int32_t ty, double sx = 1.0, double sy = 1.0);
void U16(Bytes& out, uint32_t v);
void U32(Bytes& out, uint32_t v);
void Str(Bytes& out, const std::string& s);  // zero-terminated

// ActionScript 2 byte code.
class Actions {
public:
    Actions& Op(uint8_t code);  // an action without a body
    Actions& PushString(const std::string& s);
    Actions& PushNumber(double v);
    Actions& PushInt(int32_t v);
    Actions& PushBool(bool v);
    Actions& PushUndefined();
    Actions& PushNull();
    Actions& GotoFrame(uint16_t frame);
    Actions& GotoLabel(const std::string& label);
    Actions& GetUrl2(uint8_t flags);
    // Jumps and branches to a label placed later or earlier with Label().
    Actions& Jump(const std::string& label);
    Actions& If(const std::string& label);
    Actions& Label(const std::string& label);
    // DefineFunction: the body is assembled separately.
    Actions& Function(const std::string& name, const std::vector<std::string>& params, const Actions& body);
    // Shorthands: name = value (a string or number pushed before).
    Actions& Set(const std::string& name, const std::string& value);
    Actions& Call(const std::string& name, uint32_t argsPushedBefore);
    Bytes Build(bool withEnd = true) const;

private:
    struct Fixup {
        size_t at;
        std::string label;
    };
    Actions& Body(uint8_t code, const Bytes& body);
    Bytes code_;
    std::vector<Fixup> fixups_;
    std::vector<std::pair<std::string, size_t>> labels_;
};

// Action codes used by the tests and the demo.
enum : uint8_t {
    ActNextFrame = 0x04, ActPlay = 0x06, ActStop = 0x07, ActSubtract = 0x0B, ActMultiply = 0x0C, ActDivide = 0x0D,
    ActNot = 0x12, ActPop = 0x17, ActGetVariable = 0x1C, ActSetVariable = 0x1D, ActStringAdd = 0x21,
    ActGetProperty = 0x22, ActSetProperty = 0x23, ActTrace = 0x26, ActDefineLocal = 0x3C, ActCallFunction = 0x3D,
    ActReturn = 0x3E, ActModulo = 0x3F, ActNewObject = 0x40, ActDefineLocal2 = 0x41, ActInitArray = 0x42,
    ActInitObject = 0x43, ActTypeOf = 0x44, ActAdd2 = 0x47, ActLess2 = 0x48, ActEquals2 = 0x49, ActToNumber = 0x4A,
    ActToString = 0x4B, ActPushDuplicate = 0x4C, ActGetMember = 0x4E, ActSetMember = 0x4F, ActIncrement = 0x50,
    ActDecrement = 0x51, ActCallMethod = 0x52, ActStrictEquals = 0x66, ActGreater = 0x67,
};

// One shape: rectangles and polygons each with a solid fill (RGBA), or a
// linear gradient of two stops across the shape's bounds.
struct ShapeFill {
    std::vector<std::pair<int32_t, int32_t>> points;  // twips, closed implicitly
    uint32_t rgba = 0xFFFFFFFFu;                      // 0xRRGGBBAA
    bool gradient = false;
    uint32_t rgba2 = 0;
    bool curved = false;  // edges written as quadratic curves through their midpoints
};

struct ButtonRecord {
    uint8_t states;  // 1 up, 2 over, 4 down, 8 hit
    uint16_t character;
    uint16_t depth;
    int32_t tx = 0, ty = 0;
};

struct ButtonAction {
    uint16_t conditions;  // 0x0008 release inside, 0x0004 press, 0x0001 roll over ...
    Actions actions;
};

struct EditText {
    int32_t xMin, xMax, yMin, yMax;  // twips
    uint16_t fontId;
    uint16_t height;  // twips
    uint32_t rgba;
    std::string variable;
    std::string initial;
    bool readOnly = false;
    bool html = false;
};

// A movie, tag by tag; frames end with ShowFrame().
class Movie {
public:
    Movie(uint8_t version, uint32_t widthPx, uint32_t heightPx, double frameRate);
    Movie& Background(uint32_t rgb);
    Movie& Shape(uint16_t id, const std::vector<ShapeFill>& fills, uint8_t shapeVersion = 3);
    Movie& Button(uint16_t id, const std::vector<ButtonRecord>& records, const std::vector<ButtonAction>& actions);
    Movie& DeviceFont(uint16_t id, const std::string& name);
    Movie& Text(uint16_t id, const EditText& text);
    // A sprite from the tags of another movie's frames (only its control tags).
    Movie& Sprite(uint16_t id, const Movie& timeline);
    Movie& Place(uint16_t depth, uint16_t character, int32_t tx = 0, int32_t ty = 0, const std::string& name = {},
                 uint16_t clipDepth = 0);
    Movie& Move(uint16_t depth, int32_t tx, int32_t ty);
    Movie& Remove(uint16_t depth);
    Movie& Label(const std::string& label);
    Movie& Do(const Actions& actions);
    Movie& ShowFrame();
    Movie& RawTag(uint16_t code, const Bytes& body);
    // The whole file; "CWS" when compressed.
    Bytes Build(bool compressed = false) const;
    uint32_t frames = 0;

private:
    uint8_t version_;
    uint32_t width_, height_;
    double rate_;
    Bytes tags_;
};

void Tag(Bytes& out, uint16_t code, const Bytes& body);

}  // namespace qeltest::swf
