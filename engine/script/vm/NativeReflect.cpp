/*
 * Stores and restores a native object's fields by walking its class's field list and passing each
 * field to the handler for its type code. AINATIVE_RegisterFieldTypes puts the handlers into the
 * engine's registry, where the field lists look them up, so it has to run before fields are read
 * or written. Fields follow one another with no tag or length of their own, so the order of the
 * class's list is the format and a read stops at the first field it cannot take. Arrays of
 * structures lead back into the field lists through their element class, with a per-thread counter
 * bounding the depth.
 */
#include "script/vm/NativeReflect.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "core/Allocator.h"
#include "core/Stream.h"
#include "core/StreamReader.h"
#include "kernel/Reflection.h"
#include "script/vm/NativeChunk.h"

namespace {

// What one element of a built-in type occupies in the instance.
uint32_t StrideOf(const QelReflectedField& f) {
    // Built-in types have a fixed size here and ignore the stride the library gives; trigger
    // parameters, self-stored elements and other codes depend on f.stride being filled in.
    switch (f.typeCode) {
        case AINATIVE_FieldU32: return 4;
        case AINATIVE_FieldSecondWord: return 8;
        case AINATIVE_FieldSplitU32: return 4;
        case AINATIVE_FieldVector: return 12;
        case AINATIVE_FieldCurve: return uint32_t(sizeof(QelCurveField));
        case AINATIVE_FieldImage: return uint32_t(sizeof(QelImageField));
        case AINATIVE_FieldText: return uint32_t(sizeof(char*));
        case AINATIVE_FieldWideText: return uint32_t(sizeof(char16_t*));
        default: return f.stride;
    }
}

uint8_t* ElementAt(void* data, const QelReflectedField& f, uint32_t i) {
    // data is the field's first element, as the field lists have already added f.offset. The index
    // is widened so that the product is not cut to 32 bits.
    return static_cast<uint8_t*>(data) + size_t(i) * StrideOf(f);
}
const uint8_t* ElementAt(const void* data, const QelReflectedField& f, uint32_t i) {
    return static_cast<const uint8_t*>(data) + size_t(i) * StrideOf(f);
}

uint32_t WordAt(const uint8_t* p, uint32_t word) {
    uint32_t v;
    // memcpy lets the word be read from any library structure, whatever its type or alignment.
    std::memcpy(&v, p + 4 * word, 4);
    return v;
}
void SetWordAt(uint8_t* p, uint32_t word, uint32_t v) { std::memcpy(p + 4 * word, &v, 4); }

// ---- words: 39 whole, 40 the second word of 8, 48 three per vector ----
template <uint32_t Words, uint32_t First>
void WriteWords(AINATIVE_ChunkWriter& out, const void* data, const QelReflectedField& f) {
    for (uint32_t i = 0; i < f.count; ++i)
        for (uint32_t w = 0; w < Words; ++w) out.WriteU32(WordAt(ElementAt(data, f, i), First + w));
}
template <uint32_t Words, uint32_t First>
bool ReadWords(StreamReader& in, void* data, const QelReflectedField& f) {
    for (uint32_t i = 0; i < f.count; ++i)
        for (uint32_t w = 0; w < Words; ++w) {
            uint32_t v;
            if (!in.ReadU32(v)) return false;
            SetWordAt(ElementAt(data, f, i), First + w, v);
        }
    return true;
}

// ---- 41: one 32-bit value as two 16-bit halves, the high half first ----
void WriteSplit(AINATIVE_ChunkWriter& out, const void* data, const QelReflectedField& f) {
    for (uint32_t i = 0; i < f.count; ++i) {
        const uint32_t v = WordAt(ElementAt(data, f, i), 0);
        // The order of the halves is fixed, while the bytes within each follow the writer's byte
        // order: 0x11223344 is stored as 22 11 44 33 in little-endian, unlike a whole word's 44 33
        // 22 11. In big-endian the two forms are the same.
        out.WriteU16(uint16_t(v >> 16));
        out.WriteU16(uint16_t(v));
    }
}
bool ReadSplit(StreamReader& in, void* data, const QelReflectedField& f) {
    for (uint32_t i = 0; i < f.count; ++i) {
        uint16_t high, low;
        if (!in.ReadU16(high) || !in.ReadU16(low)) return false;
        SetWordAt(ElementAt(data, f, i), 0, (uint32_t(high) << 16) | low);
    }
    return true;
}

// ---- 49, 50: the keys of {resource, key} elements ----
template <typename T>
void WriteKeys(AINATIVE_ChunkWriter& out, const void* data, const QelReflectedField& f) {
    for (uint32_t i = 0; i < f.count; ++i) {
        T e;
        std::memcpy(&e, ElementAt(data, f, i), sizeof e);
        out.WriteU32(e.key);
    }
}
template <typename T>
bool ReadKeys(StreamReader& in, void* data, const QelReflectedField& f) {
    for (uint32_t i = 0; i < f.count; ++i) {
        T e;
        // The element is loaded first so that writing it back changes the key alone and keeps the
        // resource pointer. Nothing is looked up for the new key here.
        std::memcpy(&e, ElementAt(data, f, i), sizeof e);
        if (!in.ReadU32(e.key)) return false;
        std::memcpy(ElementAt(data, f, i), &e, sizeof e);
    }
    return true;
}

// ---- 51, 52: length-prefixed texts, held as heap texts ----
template <typename Char>
size_t LengthOf(const Char* text) {
    size_t n = 0;
    if (text != nullptr)
        while (text[n] != 0) ++n;
    return n;
}
template <typename Char>
void WriteTexts(AINATIVE_ChunkWriter& out, const void* data, const QelReflectedField& f) {
    for (uint32_t i = 0; i < f.count; ++i) {
        const Char* text;
        std::memcpy(&text, ElementAt(data, f, i), sizeof text);
        const size_t n = LengthOf(text);
        if constexpr (sizeof(Char) == 1)
            out.WriteText(std::string(text != nullptr ? text : "", n));
        else
            out.WriteWideText(std::u16string(text != nullptr ? text : u"", n));
    }
}
template <typename Char>
bool ReadTexts(StreamReader& in, void* data, const QelReflectedField& f) {
    for (uint32_t i = 0; i < f.count; ++i) {
        uint32_t n;
        // The length is checked against the bytes left before it sizes an allocation; the 64-bit
        // product keeps a large wide length from wrapping.
        if (!in.ReadU32(n) || uint64_t(n) * sizeof(Char) > in.Remaining()) return false;
        auto* text = static_cast<Char*>(mem::GetAllocator().Alloc((size_t(n) + 1) * sizeof(Char)));
        if (text == nullptr) return false;
        bool ok = true;
        for (uint32_t c = 0; c < n && ok; ++c) {
            if constexpr (sizeof(Char) == 1) {
                ok = in.ReadExact(&text[c], 1);
            } else {
                uint16_t u;
                ok = in.ReadU16(u);
                text[c] = Char(u);
            }
        }
        text[n] = 0;
        if (!ok) {
            mem::GetAllocator().Free(text);
            return false;
        }
        // The old text is replaced only once the new one is complete, so a failed read leaves the
        // element's previous text in place. The element must already hold null or a text of the
        // engine's heap, since whatever pointer is there goes to Free.
        Char* old;
        std::memcpy(&old, ElementAt(data, f, i), sizeof old);
        mem::GetAllocator().Free(old);
        std::memcpy(ElementAt(data, f, i), &text, sizeof text);
    }
    return true;
}

// ---- 38: trigger parameters; words 0, 2, 3 and 4, then the element's chunk ----
constexpr uint32_t kTriggerWords[4] = {0, 2, 3, 4};
void WriteTriggerParams(AINATIVE_ChunkWriter& out, const void* data, const QelReflectedField& f) {
    for (uint32_t i = 0; i < f.count; ++i) {
        const uint8_t* e = ElementAt(data, f, i);
        for (uint32_t w : kTriggerWords) out.WriteU32(WordAt(e, w));
        // The parameter's own state belongs to its class, which the engine
        // does not describe: its chunk is written empty.
        out.BeginChunk(AINATIVE_MakeTag(WordAt(e, 4), AINATIVE_TypeStructure, AINATIVE_ChunkVersion, false));
        // An element thus takes 32 bytes: four words and a 16-byte chunk header. The chunk also
        // counts as a child of the chunk open around it.
        out.EndChunk();
    }
}
bool ReadTriggerParams(StreamReader& in, void* data, const QelReflectedField& f) {
    // Word 4 ends at byte 20, so a smaller stride would make the writes run into the next element.
    if (f.stride < 20) return false;
    for (uint32_t i = 0; i < f.count; ++i) {
        uint8_t* e = ElementAt(data, f, i);
        for (uint32_t w : kTriggerWords) {
            uint32_t v;
            if (!in.ReadU32(v)) return false;
            SetWordAt(e, w, v);
        }
        AINATIVE_ChunkHeader h;
        // The payload is passed over by its stored size, so a chunk that does hold state still
        // leaves the stream at the next element.
        if (!AINATIVE_ReadChunkHeader(in, h) || !in.Skip(h.PayloadSize())) return false;
    }
    return true;
}

// ---- 64 to 73, 80 to 87: elements that store themselves ----
constexpr uint32_t kElementScratch = 4096;
void WriteSelfStored(AINATIVE_ChunkWriter& out, const void* data, const QelReflectedField& f) {
    if (f.writeElement == nullptr) return;
    std::vector<uint8_t> scratch(kElementScratch);
    for (uint32_t i = 0; i < f.count; ++i) {
        const int32_t n = f.writeElement(ElementAt(data, f, i), scratch.data(), kElementScratch);
        if (n < 0 || uint32_t(n) > kElementScratch) return;
        // Bytes are copied as the library gave them; the writer's byte order is not applied.
        for (int32_t b = 0; b < n; ++b) out.WriteU8(scratch[size_t(b)]);
    }
}
bool ReadSelfStored(StreamReader& in, void* data, const QelReflectedField& f) {
    if (f.readElement == nullptr || f.stride == 0) return false;
    std::vector<uint8_t> bytes;
    for (uint32_t i = 0; i < f.count; ++i) {
        const uint32_t at = in.GetPosition();
        // An element's length is known only to its readElement, so it is offered everything left
        // and the stream is then set back to just after what it used. At position 100 with 50
        // bytes left, an answer of 12 continues at 112.
        bytes.resize(in.Remaining());
        if (!in.ReadExact(bytes.data(), uint32_t(bytes.size()))) return false;
        const int32_t used = f.readElement(ElementAt(data, f, i), bytes.data(), uint32_t(bytes.size()));
        if (used < 0 || uint32_t(used) > bytes.size() || !in.SeekAbsolute(at + uint32_t(used))) return false;
    }
    return true;
}

// Codes 74 to 79 lie between the two ranges and are not self-stored; the registration loop over 64
// to 87 relies on this to pass over them.
bool SelfStored(uint32_t code) { return (code >= 64 && code <= 73) || (code >= 80 && code <= 87); }

const char* ClassName(const QelNativeClass* c) { return c != nullptr && c->name != nullptr ? c->name : "?"; }

}  // namespace

bool AINATIVE_HasReflectedState(const QelNativeClass* c) { return c != nullptr && c->fieldCount > 0 && c->fields; }

namespace {

const reflx::FieldHandler* HandlerOfField(const QelReflectedField& f) {
    return f.typeCode == QEL_FIELD_STRUCTURES ? reflx::StructureHandler() : reflx::HandlerOf(f.typeCode);
}

// base is the start of the object or array element that the field offsets count from. On failure
// the fields already read keep their new values.
bool ReadFieldList(uint8_t* base, const QelNativeClass* c, StreamReader& in) {
    for (uint32_t i = 0; i < c->fieldCount; ++i) {
        const QelReflectedField& f = c->fields[i];
        const reflx::FieldHandler* h = HandlerOfField(f);
        // Without a handler the field's stored length is unknown, so the start of the next field
        // cannot be found.
        if (h == nullptr) {
            std::fprintf(stderr, "[AI] class \"%.128s\": field %u has the type %u, which has no reader: the rest of "
                         "its state is not read\n", ClassName(c), i, f.typeCode);
            return false;
        }
        if (!h->read(in, base + f.offset, f)) {
            std::fprintf(stderr, "[AI] class \"%.128s\": the state ends inside field %u, or it holds what the field "
                         "cannot take: the rest is not read\n", ClassName(c), i);
            return false;
        }
    }
    return true;
}

void WriteFieldList(const uint8_t* base, const QelNativeClass* c, AINATIVE_ChunkWriter& out) {
    for (uint32_t i = 0; i < c->fieldCount; ++i) {
        const QelReflectedField& f = c->fields[i];
        const reflx::FieldHandler* h = HandlerOfField(f);
        // Ends the list instead of leaving a gap, which a reader would fill with the bytes of the
        // following field.
        if (h == nullptr || h->write == nullptr) break;
        h->write(out, base + f.offset, f);
    }
}

// ---- arrays of structures: u32 0, u32 n, u8 1, u32 n, then n elements
// through their class's fields ----
// A class may hold arrays of itself: the stored nesting is bounded.
constexpr int kMaxNesting = 8;
// Shared by reading and writing on the same thread. Each array being handled adds one, so eight
// nested arrays pass and the ninth makes TooDeep true.
thread_local int t_nesting = 0;

// Lowers the count on every return path, including the early failures. A copy would lower it
// twice, hence the deleted copy operations.
struct NestingGuard {
    NestingGuard() { ++t_nesting; }
    ~NestingGuard() { --t_nesting; }
    NestingGuard(const NestingGuard&) = delete;
    NestingGuard& operator=(const NestingGuard&) = delete;
    bool TooDeep() const { return t_nesting > kMaxNesting; }
};

// Looked up by id at each use. Null when no registrator is published, the id is unknown or the
// class has no fields to store.
const QelNativeClass* ElementClass(const QelReflectedField& f) {
    const reflx::ClassRegistrator* classes = reflx::ClassRegistrator::Published();
    const QelNativeClass* c = classes != nullptr ? classes->FindClassById(f.elementClassId) : nullptr;
    return AINATIVE_HasReflectedState(c) ? c : nullptr;
}

void WriteStructures(AINATIVE_ChunkWriter& out, const void* data, const QelReflectedField& f) {
    NestingGuard guard;
    const QelNativeClass* c = ElementClass(f);
    uint32_t n = 0, stride = 0;
    const void* base = f.elements != nullptr && c != nullptr && !guard.TooDeep() ? f.elements(data, &n, &stride) : nullptr;
    // With no usable elements the array is still written, as a 13-byte head with count 0, so the
    // fields after it keep their place.
    if (base == nullptr || stride == 0) n = 0;
    out.WriteU32(0);
    out.WriteU32(n);
    out.WriteU8(1);
    out.WriteU32(n);
    for (uint32_t i = 0; i < n; ++i) WriteFieldList(static_cast<const uint8_t*>(base) + size_t(i) * stride, c, out);
}

bool ReadStructures(StreamReader& in, void* data, const QelReflectedField& f) {
    NestingGuard guard;
    uint32_t ignored, n;
    uint8_t one;
    // The first count is the one used; the second is read only to move past it.
    if (!in.ReadU32(ignored) || !in.ReadU32(n) || !in.ReadExact(&one, 1) || !in.ReadU32(ignored)) return false;
    if (guard.TooDeep()) {
        std::fprintf(stderr, "[AI] structures nest deeper than %d levels: refused\n", kMaxNesting);
        return false;
    }
    const QelNativeClass* c = ElementClass(f);
    if (c == nullptr || f.resize == nullptr) {
        std::fprintf(stderr, "[AI] no loaded library describes the element class %08X\n", f.elementClassId);
        return false;
    }
    // Every element takes at least one byte unless its class stores
    // nothing; a count past the bytes left is refused before resizing.
    if (n > in.Remaining()) return false;
    uint32_t stride = 0;
    // Called for n = 0 too, so that an empty stored array also empties the one in the object. Only
    // after that may a null base count as success.
    auto* base = static_cast<uint8_t*>(f.resize(data, n, &stride));
    if (n == 0) return true;
    if (base == nullptr || stride == 0) return false;
    for (uint32_t i = 0; i < n; ++i)
        if (!ReadFieldList(base + size_t(i) * stride, c, in)) return false;
    return true;
}

}  // namespace

// The template arguments carry each type's layout: <1, 0> one whole word, <1, 1> the second word,
// <3, 0> a vector's three. Arrays of structures are registered apart, matching their separate
// lookup in HandlerOfField.
void AINATIVE_RegisterFieldTypes() {
    reflx::RegisterFieldType(AINATIVE_FieldTriggerParam, &WriteTriggerParams, &ReadTriggerParams);
    reflx::RegisterFieldType(AINATIVE_FieldU32, &WriteWords<1, 0>, &ReadWords<1, 0>);
    reflx::RegisterFieldType(AINATIVE_FieldSecondWord, &WriteWords<1, 1>, &ReadWords<1, 1>);
    reflx::RegisterFieldType(AINATIVE_FieldSplitU32, &WriteSplit, &ReadSplit);
    reflx::RegisterFieldType(AINATIVE_FieldVector, &WriteWords<3, 0>, &ReadWords<3, 0>);
    reflx::RegisterFieldType(AINATIVE_FieldCurve, &WriteKeys<QelCurveField>, &ReadKeys<QelCurveField>);
    reflx::RegisterFieldType(AINATIVE_FieldImage, &WriteKeys<QelImageField>, &ReadKeys<QelImageField>);
    reflx::RegisterFieldType(AINATIVE_FieldText, &WriteTexts<char>, &ReadTexts<char>);
    reflx::RegisterFieldType(AINATIVE_FieldWideText, &WriteTexts<char16_t>, &ReadTexts<char16_t>);
    for (uint32_t code = 64; code <= 87; ++code)
        if (SelfStored(code)) reflx::RegisterFieldType(code, &WriteSelfStored, &ReadSelfStored);
    reflx::RegisterStructureKind(&WriteStructures, &ReadStructures);
}

// Reads the object's chunk header, then its fields straight into the instance. A null object or a
// class without fields answers false before anything is taken from the stream; a later failure
// leaves the object partly updated.
bool AINATIVE_ReadFields(QelNativeInstance* object, const QelNativeClass* c, StreamReader& in) {
    if (object == nullptr || !AINATIVE_HasReflectedState(c)) return false;
    AINATIVE_ChunkHeader header;
    if (!AINATIVE_ReadChunkHeader(in, header)) return false;
    return ReadFieldList(reinterpret_cast<uint8_t*>(object), c, in);
}

void AINATIVE_WriteFields(const QelNativeInstance* object, const QelNativeClass* c, AINATIVE_ChunkWriter& out) {
    if (object == nullptr || !AINATIVE_HasReflectedState(c)) return;
    // The tag holds the class id in its low word and 0x420 in its high word: type 32 plus version
    // 1 shifted left by 10.
    out.BeginChunk(AINATIVE_MakeTag(c->classId, AINATIVE_TypeStructure, AINATIVE_ChunkVersion, false));
    WriteFieldList(reinterpret_cast<const uint8_t*>(object), c, out);
    out.EndChunk();
}
