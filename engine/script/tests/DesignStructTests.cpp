// Design structs: the stored stock of every version, built byte by byte,
// both byte orders, copies and object replacement, and the DST_ functions
// reading and writing it from script code.

#include <gtest/gtest.h>

#include <cstring>

#include "core/Ptr32.h"
#include "core/Stream.h"
#include "core/StreamReader.h"
#include "script/lib/DesignStructLib.h"
#include "script/tests/ScriptTestKit.h"

namespace scrtest {
namespace {

using qeltest::ComponentKey;
using qeltest::ObjectKey;
using qeltest::ResourceBuilder;

// The stored stock after the common header: n ints (i + 1), floats
// (i + 0.5), object keys and vectors (i, 10 i, 100 i) for slot i.
void AppendStock(ResourceBuilder& b, uint32_t n) {
    // Four passes, because the stock is stored array by array and not slot by slot. A slot takes 4
    // + 4 + 4 + 12 = 24 bytes in all, and a file cut short loses its vectors first, then the
    // objects.
    for (uint32_t i = 0; i < n; ++i) b.U32(i + 1);
    for (uint32_t i = 0; i < n; ++i) b.F32(float(i) + 0.5f);
    for (uint32_t i = 0; i < n; ++i) b.U32(ObjectKey(i + 1));
    for (uint32_t i = 0; i < n; ++i) b.F32(float(i)).F32(10.0f * float(i)).F32(100.0f * float(i));
}

qeltest::Bytes DesignStructFile(uint16_t version, uint32_t slots, uint32_t cutBytes = 0) {
    ResourceBuilder b;
    b.U32(0x5).U16(version).U16(DST_TypeKey);
    AppendStock(b, slots);
    qeltest::Bytes payload = b.Payload();
    // Cuts from the end. cutBytes must not exceed the payload, or the unsigned size wraps round.
    payload.resize(payload.size() - cutBytes);
    // A second builder wraps the shortened payload, so the resource around it is whole and only
    // the stock inside ends early.
    ResourceBuilder cut;
    cut.Raw(payload);
    return cut.Build();
}

class DesignStructTest : public ScriptTest {
protected:
    DST_Modifier* LoadStruct(uint32_t key) { return LoadTyped<DST_Modifier>(key, &DST_Load, "DST_Load"); }
};

TEST_F(DesignStructTest, EachVersionFillsItsSlotsAndLeavesTheRestZero) {
    // The last row cuts 60 bytes of vectors, 20 of objects and 12 of floats from 120. The 28 left
    // hold five ints and two floats, so the reader keeps what came before the cut.
    struct Case {
        const char* what;
        uint16_t version;
        uint32_t stored, cut;
        uint32_t ints, floats, objects, vectors;  // slots read
    } cases[] = {
        {"version 0", 0, 3, 0, 3, 3, 3, 3},
        {"version 1", 1, 5, 0, 5, 5, 5, 5},
        {"version 7 reads five", 7, 5, 0, 5, 5, 5, 5},
        {"cut inside the floats", 1, 5, 4 * 5 * 3 + 4 * 5 + 4 * 3, 5, 2, 0, 0},
    };
    for (uint32_t i = 0; i < std::size(cases); ++i) Add(ComponentKey(10 + i), "d.dst", DesignStructFile(cases[i].version, cases[i].stored, cases[i].cut));
    Open();
    for (uint32_t i = 0; i < std::size(cases); ++i) {
        const Case& k = cases[i];
        SCOPED_TRACE(k.what);
        DST_Modifier* d = LoadStruct(ComponentKey(10 + i));
        ASSERT_NE(d, nullptr);
        // Looks at five slots in each case: version 0 stores three, and its slots 3 and 4 have to
        // read zero.
        for (uint32_t s = 0; s < 5; ++s) {
            EXPECT_EQ(d->stock.ints[s], s < k.ints ? int32_t(s + 1) : 0) << s;
            EXPECT_EQ(d->stock.floats[s], s < k.floats ? float(s) + 0.5f : 0.0f) << s;
            EXPECT_EQ(d->stock.objects[s], s < k.objects ? ObjectKey(s + 1) : 0u) << s;
            EXPECT_EQ(d->stock.vectors[s][2], s < k.vectors ? 100.0f * float(s) : 0.0f) << s;
            EXPECT_EQ(d->stock.components[s], 0u) << "modifier slots are not stored";
        }
    }
}

TEST_F(DesignStructTest, AnEntryWithoutItsHeaderLoadsNothing) {
    // Six bytes, two short of a full header. A missing header gives no object at all, while a
    // stock cut short still loads.
    ResourceBuilder shortHeader;
    shortHeader.U32(0x5).U16(1);
    Add(ComponentKey(1), "d.dst", shortHeader.Build());
    Add(ComponentKey(2), "e.dst", ResourceBuilder().Build());
    Open();
    EXPECT_EQ(LoadStruct(ComponentKey(1)), nullptr);
    EXPECT_EQ(LoadStruct(ComponentKey(2)), nullptr);
}

TEST(DesignStructStock, ABigEndianStockReadsAsTheLittleEndianOne) {
    // Index 0 is read from little-endian bytes and index 1 from big-endian ones, both through the
    // same reader code.
    SCR_Stock stocks[2];
    for (bool big : {false, true}) {
        ResourceBuilder b(big);
        AppendStock(b, 5);
        qeltest::Bytes bytes = b.Payload();
        MemoryStream stream(bytes.data(), uint32_t(bytes.size()));
        StreamReader reader(&stream, big);
        ASSERT_TRUE(DST_ReadStock(&stocks[big ? 1 : 0], reader, 1));
        // Nothing may be left over: five slots use up the 120 bytes exactly.
        EXPECT_EQ(reader.Remaining(), 0u);
    }
    // Compares the modifier slots as well, which are not stored, so it holds only if both stocks
    // start out alike.
    EXPECT_EQ(std::memcmp(&stocks[0], &stocks[1], sizeof(SCR_Stock)), 0);
    // Checks against known values too, since two equally wrong stocks would pass the comparison
    // above.
    EXPECT_EQ(stocks[1].ints[4], 5);
    EXPECT_EQ(stocks[1].vectors[4][1], 40.0f);
}

TEST(DesignStructCopy, ACloneCopiesTheStockAndReplacementTouchesOnlyMatchingObjectSlots) {
    auto* d = new DST_Modifier;
    // Three records of the engine heap stand for objects.
    auto* a = new int(0);
    auto* b = new int(0);
    auto* c = new int(0);
    const uint32_t wa = PTR32_Encode(a), wb = PTR32_Encode(b), wc = PTR32_Encode(c);
    // a sits in two object slots and in one modifier slot, b in another object slot: the
    // replacement must change both of the first, and neither of the rest.
    d->stock.objects[0] = wa;
    d->stock.objects[1] = wb;
    d->stock.objects[3] = wa;
    d->stock.components[2] = wa;
    d->stock.ints[4] = 9;
    // Taken before the replacement, so that a stock shared between the two would show in the
    // clone.
    auto* copy = static_cast<DST_Modifier*>(d->Clone(nullptr, 0, nullptr));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(std::memcmp(&copy->stock, &d->stock, sizeof(SCR_Stock)), 0);
    // These pointers lead to plain ints, which works only as long as the call compares addresses
    // and never looks into the objects.
    d->OnFatherChanged(reinterpret_cast<OBJ*>(a), reinterpret_cast<OBJ*>(c));
    EXPECT_EQ(d->stock.objects[0], wc);
    EXPECT_EQ(d->stock.objects[1], wb);
    EXPECT_EQ(d->stock.objects[3], wc);
    EXPECT_EQ(d->stock.components[2], wa) << "modifier slots are no object references";
    EXPECT_EQ(copy->stock.objects[0], wa) << "the clone keeps its own stock";
    delete copy;
    delete d;
    delete a;
    delete b;
    delete c;
}

TEST_F(DesignStructTest, ScriptsReadAndWriteTheStockOfTheAddressedDesignStruct) {
    Add(ComponentKey(2), "d.dst", DesignStructFile(1, 5));
    // Makes component 2 the target of the next call. That call uses the target up, so each one
    // needs its own prefix.
    auto onStruct = [] { return Code().Op1(vt::ComponentRef, ComponentKey(2)).Op(kw::UltraMdf); };
    Code c;
    // The upper 16 bits of a call word are the function's index; the low half is 1 for each design
    // struct function used here.
    c = Then(c, Assign(0, Then(onStruct(), Code().Raw((111u << 16) | 1))));      // GetInt2
    c = Then(c, Then(onStruct(), Code().Float(2.5f).Raw((17u << 16) | 1)));      // SetFloat3
    c = Then(c, Then(onStruct(), Code().Vec(1, 2, 3).Raw((20u << 16) | 1)));     // SetVec1
    c = Then(c, Then(onStruct(), Code().Int(0x40001).Raw((25u << 16) | 1)));     // SetMdf1: decoded
    c = Then(c, Then(onStruct(), Code().Int(0x40001).Raw((30u << 16) | 1)));     // SetObj1: as given
    c = Then(c, Then(onStruct(), Code().Op1(vt::ComponentRef, ComponentKey(2)).Raw((26u << 16) | 1)));  // SetMdf2
    c = Then(c, Assign(1, Then(onStruct(), Code().Raw((117u << 16) | 1))));      // GetFloat3
    // Not addressed: the call goes to the script component, no design struct.
    c = Then(c, Assign(2, Code().Raw((111u << 16) | 1)));
    // Copies the whole stock to byte 12, behind v0 to v2: five slots of four 4-byte values and a
    // 12-byte vector make 140 bytes. It comes last so that the copy includes the writes above.
    c = Then(c, Then(Then(Code().GlobalVar(12, 140), onStruct()), Code().Raw((1u << 16) | 1).Op1(kw::AffectX, 140)));
    c.Op(kw::ReturnTrack);
    AddProgram(1, c, Ints(8), Ints(80));
    Open();
    // Loaded before the run and held, so the script's writes can be read from the same object
    // afterwards.
    DST_Modifier* d = LoadStruct(ComponentKey(2));
    ASSERT_NE(d, nullptr);
    SCR_Component* s = Run(1);
    ASSERT_NE(s, nullptr);
    EXPECT_FALSE(s->faulted);
    EXPECT_EQ(IntVar(s, 0), 2);
    EXPECT_EQ(d->stock.floats[2], 2.5f);
    EXPECT_EQ(FloatOf(WordVar(s, 1)), 2.5f);
    EXPECT_EQ(d->stock.vectors[0][2], 3.0f);
    EXPECT_EQ(d->stock.components[0], 0u) << "an encoded reference naming no component decodes to null";
    EXPECT_EQ(d->stock.objects[0], 0x40001u);
    // The slot holds the address of the MDF part, which need not equal that of the whole object,
    // hence the cast before encoding.
    EXPECT_EQ(d->stock.components[1], PTR32_Encode(static_cast<MDF*>(d)));
    // Without a design struct as target the getter answers 0 and raises no fault.
    EXPECT_EQ(IntVar(s, 2), 0);
    SCR_Stock copied;
    std::memcpy(&copied, s->currentArea + 12, sizeof copied);
    EXPECT_EQ(std::memcmp(&copied, &d->stock, sizeof copied), 0);
}

}  // namespace
}  // namespace scrtest
