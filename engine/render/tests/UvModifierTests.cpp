/*
 * Follows UV modifier blocks from stored bytes to the values a draw uses. A record loads into an
 * ordered list of modifiers, Update composes them into a 2 x 4 matrix for a time step and a frame
 * stamp, and Pack writes them as codes and parameter records into a transform slot. The stamp ties
 * these together: a modifier moves its time on once per stamp, however often it is applied. Tests
 * that set a modifier's fields directly call Reset where the running state has to be derived from
 * them again.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/Stream.h"
#include "core/StreamReader.h"
#include "render/device/PassPacket.h"
#include "render/device/UvTransform.h"
#include "render/materials/UvModifiers.h"

namespace {

// A stored block record, written field by field as the tools store it.
struct Record {
    // Has to be set before the first append, because each value is put in its byte order as it is
    // added. Load hands the same flag to the reader.
    bool swap = false;
    std::vector<uint8_t> bytes;
    Record& U8(uint8_t v) {
        bytes.push_back(v);
        return *this;
    }
    Record& U16(uint16_t v) {
        const uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
        if (swap) bytes.insert(bytes.end(), {b[1], b[0]});
        else bytes.insert(bytes.end(), {b[0], b[1]});
        return *this;
    }
    Record& U32(uint32_t v) {
        // Plain order shifts by 0, 8, 16 and 24, lowest byte first; swapped order shifts by 24,
        // 16, 8 and 0. So 0x01020304 is stored as 04 03 02 01 or as 01 02 03 04.
        for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(v >> (swap ? 24 - 8 * i : 8 * i)));
        return *this;
    }
    Record& F32(float f) {
        // Goes through the bit pattern so that a float is swapped exactly as an integer is.
        uint32_t v;
        std::memcpy(&v, &f, 4);
        return U32(v);
    }
    Record& Name(const char* name) {
        // The field is zero filled and at most 63 characters are copied, so a name written here
        // ends in a NUL. The test for a name without one has to append its bytes itself.
        char field[64] = {};
        std::strncpy(field, name, sizeof field - 1);
        bytes.insert(bytes.end(), field, field + 64);
        return *this;
    }
    Record& Head(uint8_t mode, uint8_t projection, uint8_t bone, uint8_t n) {
        // Eight bytes: the block version, then four single bytes. The count n is written as given
        // and not compared with the modifiers appended later, so the caller keeps the two in step.
        return U32(6).U8(mode).U8(projection).U8(bone).U8(n);
    }
    // Base version, enabled, type version.
    Record& Modifier(const char* name, uint32_t version, uint32_t enabled = 1) {
        // Takes 64 + 12 = 76 bytes; the fields that belong to the type follow and depend on the
        // version given here.
        return Name(name).U32(1).U32(enabled).U32(version);
    }
};

bool Load(Z3D_UVTransform& block, const Record& r, uint32_t* left = nullptr) {
    MemoryStream stream(const_cast<uint8_t*>(r.bytes.data()), uint32_t(r.bytes.size()));
    StreamReader reader(&stream, r.swap);
    const bool ok = block.Load(reader);
    // The unread byte count shows whether the loader took exactly the fields of each version. One
    // field too many or too few would shift every later record.
    if (left) *left = reader.Remaining();
    return ok;
}

constexpr const char* kTranslation = "Z3D_UVModifier_Translation";
constexpr const char* kScale = "Z3D_UVModifier_Scale";
constexpr const char* kRotation = "Z3D_UVModifier_Rotation";
constexpr const char* kTiles = "Z3D_UVModifier_TileAnimation";
constexpr const char* kSinus = "Z3D_UVModifier_Sinus";
constexpr const char* kSinusRotation = "Z3D_UVModifier_SinusRotation";
constexpr const char* kSinusScale = "Z3D_UVModifier_SinusScale";

TEST(UvBlockRecord, ModifiersReadTheirFieldsByTypeVersionInEitherByteOrder) {
    for (bool swap : {false, true}) {
        SCOPED_TRACE(swap ? "swapped" : "plain");
        Record r;
        r.swap = swap;
        // The count of 9 includes the fixed-step entry, which is read past but makes no modifier,
        // so 8 remain.
        r.Head(0, 0x21, 3, 9);
        r.Modifier(kTranslation, 1).F32(0.5f).F32(-1).U32(2);
        r.Modifier(kRotation, 1).F32(45).U32(1);                       // no pivot before 2
        r.Modifier(kRotation, 2, 0).F32(10).F32(0.5f).F32(0.25f).U32(0);
        r.Modifier(kScale, 1).F32(2).F32(3);                           // no pivot, no flags
        r.Modifier(kScale, 3).F32(2).F32(3).F32(0.5f).F32(0.5f).U32(7);
        r.Name("Z3D_UVModifier_TileAnimationFixedDT");
        // The filler word reads the same in both byte orders. The loader has to step over all five
        // words, or the tile record after them would start in the wrong place.
        for (int i = 0; i < 5; ++i) r.U32(0xEEEEEEEE);                 // its 20 bytes
        r.Modifier(kTiles, 1).U16(8).U16(2).F32(0.25f);                // a duration: rate 4
        r.Modifier(kTiles, 2).U16(3).U16(5).F32(-6);
        r.Modifier(kSinusScale, 1).F32(1).F32(2).F32(3).F32(4).F32(0.1f).F32(0.2f);
        Z3D_UVTransform block;
        uint32_t left = 99;
        ASSERT_TRUE(Load(block, r, &left));
        EXPECT_EQ(left, 0u);
        ASSERT_EQ(block.count, 8u);  // the fixed-step entry is not counted
        EXPECT_EQ(block.projection, 0x21);
        EXPECT_EQ(block.bone, 3);
        // The casts here are unchecked and rely on modifiers keeping the order of the records,
        // with the skipped entry leaving no hole: the tiles follow the second scale directly as
        // number 5.
        auto* t = static_cast<Z3D_UVTranslation*>(block.modifiers[0]);
        EXPECT_EQ(t->type, 1u);
        EXPECT_EQ(t->speedU, 0.5f);
        EXPECT_EQ(t->speedV, -1.0f);
        EXPECT_EQ(t->mode, 2u);
        auto* r1 = static_cast<Z3D_UVRotation*>(block.modifiers[1]);
        EXPECT_EQ(r1->angle, 45.0f);
        EXPECT_EQ(r1->pivotU, 0.0f);
        EXPECT_EQ(r1->flags, 1u);
        auto* r2 = static_cast<Z3D_UVRotation*>(block.modifiers[2]);
        EXPECT_EQ(r2->enabled, 0u);
        EXPECT_EQ(r2->pivotU, 0.5f);
        EXPECT_EQ(r2->pivotV, 0.25f);
        EXPECT_EQ(r2->current, 10.0f);  // reset after the read
        auto* s1 = static_cast<Z3D_UVScale*>(block.modifiers[3]);
        EXPECT_EQ(s1->scaleV, 3.0f);
        EXPECT_EQ(s1->flags, 0u);
        auto* s3 = static_cast<Z3D_UVScale*>(block.modifiers[4]);
        EXPECT_EQ(s3->pivotV, 0.5f);
        EXPECT_EQ(s3->flags, 7u);
        auto* a1 = static_cast<Z3D_UVTileAnimation*>(block.modifiers[5]);
        EXPECT_EQ(a1->columns, 8u);
        EXPECT_EQ(a1->rows, 2u);
        EXPECT_EQ(a1->frameRate, 4.0f);
        auto* a2 = static_cast<Z3D_UVTileAnimation*>(block.modifiers[6]);
        // Version 2 stores the rate itself, so it is not inverted and may be negative, which plays
        // the tiles backwards.
        EXPECT_EQ(a2->frameRate, -6.0f);
        auto* ss = static_cast<Z3D_UVSinusScale*>(block.modifiers[7]);
        EXPECT_EQ(ss->frequencyV, 4.0f);
        EXPECT_EQ(ss->pivotV, 0.2f);
        // Mode 0: dirty from the reset, the modifiers' flags (2 animated,
        // the scale's 7).
        EXPECT_EQ(block.flags, 7u);
    }
}

TEST(UvBlockRecord, OldProjectedFullAndDamagedBlocks) {
    {  // below version 6 only the version is read
        Record r;
        r.U32(5).U8(1).U8(0).U8(0).U8(1);
        Z3D_UVTransform block;
        uint32_t left = 0;
        // An old block counts as loaded, not as failed. Of its 8 bytes the 4 after the version
        // stay unread, so the stored mode of 1 never reaches the block.
        EXPECT_TRUE(Load(block, r, &left));
        EXPECT_EQ(left, 4u);
        EXPECT_EQ(block.mode, 0);
    }
    {  // projected mode sets the animated bit and keeps the others
        Record r;
        r.Head(1, 0x31, 0, 0);
        Z3D_UVTransform block;
        block.flags = 0x100;
        EXPECT_TRUE(Load(block, r));
        EXPECT_EQ(block.flags, 0x102u);
    }
    {  // an eleventh modifier fails the block, the ten stay
        Record r;
        // Loading takes up to ten modifiers, one more than AddModifier allows.
        r.Head(0, 0, 0, 11);
        for (int i = 0; i < 11; ++i) r.Modifier(kSinus, 1).F32(1).F32(1).F32(1).F32(1);
        Z3D_UVTransform block;
        EXPECT_FALSE(Load(block, r));
        EXPECT_EQ(block.count, 10u);
    }
    {  // an unknown name has no length: the block ends there
        Record r;
        r.Head(0, 0, 0, 3);
        r.Modifier(kSinus, 1).F32(1).F32(1).F32(1).F32(1);
        r.Modifier("Z3D_UVModifier_Wobble", 1).F32(1);
        r.Modifier(kSinus, 1).F32(1).F32(1).F32(1).F32(1);
        Z3D_UVTransform block;
        // The valid third record is lost as well: without a length for the unknown one, the reader
        // can't tell where the next begins. The modifier read before it is kept.
        EXPECT_FALSE(Load(block, r));
        EXPECT_EQ(block.count, 1u);
    }
    {  // a record cut short is dropped
        Record r;
        r.Head(0, 0, 0, 1);
        // Three floats where the type reads four: amplitude, frequency and two pivots. The
        // half-read modifier must not be counted.
        r.Modifier(kSinusRotation, 1).F32(1).F32(1).F32(0.5f);
        Z3D_UVTransform block;
        EXPECT_FALSE(Load(block, r));
        EXPECT_EQ(block.count, 0u);
    }
    {  // a name without its NUL in the 64 bytes matches nothing
        Record r;
        r.Head(0, 0, 0, 1);
        std::string longName(64, 'Z');
        r.bytes.insert(r.bytes.end(), longName.begin(), longName.end());
        Z3D_UVTransform block;
        EXPECT_FALSE(Load(block, r));
        EXPECT_EQ(block.count, 0u);
    }
}

TEST(UvModifiers, TranslationShiftsOrScrollsAndAStampAdvancesOnce) {
    Z3D_UVTransform block;
    block.AddModifier(kTranslation);
    auto* t = static_cast<Z3D_UVTranslation*>(block.modifiers[0]);
    // Mode is still 0 here, so the speed serves as the offset itself: three one-second frames
    // leave 0.25 and don't add up to 0.75.
    t->speedU = 0.25f;
    t->Reset();
    for (uint32_t frame = 1; frame <= 3; ++frame) {
        block.Update(1.0f, frame, {});
        EXPECT_FLOAT_EQ(block.matrix[0][3], 0.25f);  // a fixed offset
    }
    t->mode = 1;
    // The reset starts the scroll from zero again; had the fixed 0.25 been kept, the first step
    // would give 0.5.
    t->Reset();
    block.Update(1.0f, 10, {});
    EXPECT_FLOAT_EQ(block.matrix[0][3], 0.25f);
    block.Update(1.0f, 10, {});  // the same frame: no second step
    EXPECT_FLOAT_EQ(block.matrix[0][3], 0.25f);
    block.Update(1.0f, 11, {});
    EXPECT_FLOAT_EQ(block.matrix[0][3], 0.5f);
    EXPECT_FLOAT_EQ(block.matrix[1][3], 0.0f);
    EXPECT_EQ(block.flags & Z3D_UVTransform::Dirty, 0u);
}

TEST(UvModifiers, SinusOffsetsAddOncePerFrameToARebuiltMatrix) {
    Z3D_UVSinus s;
    s.amplitudeU = 2, s.frequencyU = 1, s.amplitudeV = 0.5f, s.frequencyV = 3;
    const float base[2][4] = {{0.5f, 0.25f, 7, 1}, {0.125f, 2, 9, -1}};
    // The second pass repeats stamp 4, so the time stays at 0.5, yet the offset must still be
    // added because the matrix was rebuilt from its base. Skipping the whole call for a known
    // stamp would lose the motion.
    for (int pass = 0; pass < 2; ++pass) {  // the same frame: the same offsets
        float m[2][4];
        std::memcpy(m, base, sizeof m);
        s.Apply(0.5f, 4, m);
        // The offset is amplitude times the sine of time times frequency, added to what the matrix
        // holds: for v that is -1 + 0.5 * sin(0.5 * 3).
        EXPECT_FLOAT_EQ(m[0][3], 1 + 2 * std::sin(0.5f)) << pass;
        EXPECT_FLOAT_EQ(m[1][3], -1 + 0.5f * std::sin(1.5f)) << pass;
        // The third column is cleared, whatever the base held there.
        EXPECT_EQ(m[0][2], 0.0f);
        EXPECT_EQ(m[1][2], 0.0f);
        EXPECT_EQ(m[0][0], 0.5f);
        EXPECT_EQ(m[0][1], 0.25f);
        EXPECT_EQ(m[1][0], 0.125f);
        EXPECT_EQ(m[1][1], 2.0f);
    }
    float m[2][4];
    std::memcpy(m, base, sizeof m);
    s.Apply(0.5f, 5, m);  // the next frame moves the time on
    EXPECT_FLOAT_EQ(m[0][3], 1 + 2 * std::sin(1.0f));
}

TEST(UvModifiers, TilesStepAcrossThenDownAndWrap) {
    Z3D_UVTileAnimation a;  // 4 x 4 at 2 frames a second
    float m[2][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}};
    a.Apply(0.0f, 0, m);
    EXPECT_EQ(a.offsetU, 0.0f);
    // The v offset starts at 1 and goes down by one tile height for each finished row.
    EXPECT_EQ(a.offsetV, 1.0f);
    EXPECT_FLOAT_EQ(m[0][0], 0.25f);
    EXPECT_FLOAT_EQ(m[1][3], 1.0f);
    // Half a second at 2 frames a second is one tile. From here m keeps collecting transforms, so
    // the checks look at the offsets instead.
    a.Apply(0.5f, 1, m);
    EXPECT_FLOAT_EQ(a.offsetU, 0.25f);
    for (uint32_t f = 2; f <= 4; ++f) a.Apply(0.5f, f, m);
    // Steps 2 and 3 reach u = 0.5 and 0.75; step 4 wraps u to 0 and lowers v from 1 to 0.75.
    EXPECT_FLOAT_EQ(a.offsetU, 0.0f);
    EXPECT_FLOAT_EQ(a.offsetV, 0.75f);
    // Backwards: from the first tile to the end of the row above.
    Z3D_UVTileAnimation back;
    back.frameRate = -2.0f;
    back.Reset();
    back.Apply(0.5f, 1, m);
    EXPECT_FLOAT_EQ(back.offsetU, 1.0f);
    EXPECT_FLOAT_EQ(back.offsetV, 0.0f);  // 1.25 wraps to 0
    // A zero tile count and a zero rate (a stored duration of 0) stand still.
    Z3D_UVTileAnimation still;
    still.columns = 0;
    still.frameRate = 0;
    still.Reset();
    still.Apply(5.0f, 1, m);
    EXPECT_EQ(still.offsetU, 0.0f);
    // One over a column count of zero would be infinite and spoil the matrix, so the scale has to
    // stay finite.
    EXPECT_TRUE(std::isfinite(still.scaleU));
}

TEST(UvModifiers, EachTypeComposesItsTransformAfterTheMatrix) {
    struct Case {
        const char* name;
        // Owned by the case and deleted at the end of its round in the loop, so two cases can't
        // share one modifier.
        Z3D_UVModifier* m;
        float dt, u, v, expectU, expectV;
    };
    auto* scale = new Z3D_UVScale;
    scale->scaleU = 2, scale->scaleV = 4, scale->pivotU = 0.5f, scale->pivotV = 0.5f;
    auto* rot = new Z3D_UVRotation;
    rot->angle = 90, rot->pivotU = 0.5f, rot->pivotV = 0.5f;
    // Carries the angle into the current angle, which is what Apply turns by.
    rot->Reset();
    auto* sinus = new Z3D_UVSinus;
    // The v amplitude and the u frequency are left at their default of 1, which the expected
    // sin(2) and sin(1) rely on.
    sinus->amplitudeU = 0.5f, sinus->frequencyV = 2;
    auto* srot = new Z3D_UVSinusRotation;
    // The frequency is half of pi, so after one second the sine is 1 and the full amplitude
    // applies.
    srot->amplitude = 90, srot->frequency = 1.5707964f, srot->pivotU = 0, srot->pivotV = 0;
    auto* sscale = new Z3D_UVSinusScale;
    sscale->amplitudeU = 1, sscale->amplitudeV = 0.5f, sscale->frequencyU = sscale->frequencyV = 1.5707964f;
    sscale->pivotU = 1;
    const Case cases[] = {
        // About the pivot: (1, 0) -> (0.5 + 2 * 0.5, 0.5 + 4 * -0.5).
        {"scale", scale, 0, 1, 0, 1.5f, -1.5f},
        // 90 degrees about (0.5, 0.5): (1, 0.5) -> (0.5, 1).
        {"rotation", rot, 0, 1, 0.5f, 0.5f, 1.0f},
        {"sinus", sinus, 1, 0, 0, 0.5f * std::sin(1.0f), std::sin(2.0f)},
        // After 1 s: 90 degrees about the origin, no pivot added back: (1, 0) -> (0, 1).
        {"sinus rotation", srot, 1, 1, 0, 0, 1},
        // Scales 2 and 1.5, the pivot subtracted only: (1, 1) -> (2 - 2, 1.5).
        {"sinus scale", sscale, 1, 1, 1, 0, 1.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        float m[2][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}};
        c.m->Apply(c.dt, 1, m);
        // Puts the point through the matrix: columns 0 and 1 weigh u and v, and column 3 is the
        // shift. The tolerance absorbs rounding in the sines.
        EXPECT_NEAR(m[0][0] * c.u + m[0][1] * c.v + m[0][3], c.expectU, 1e-5f);
        EXPECT_NEAR(m[1][0] * c.u + m[1][1] * c.v + m[1][3], c.expectV, 1e-5f);
        EXPECT_EQ(m[0][2], 0.0f);
        delete c.m;
    }
}

TEST(UvBlock, FlagsFollowTheModeAndProjection) {
    struct Case {
        uint8_t mode, projection;
        uint32_t flags;
    };
    // The low four bits of the projection name the base and the high four the axis or kind. In
    // mode 1, base 1 gives no flag with 0 or 2 in the high bits but gives 128 with 3; the same
    // projection 0x00 gives 128 in mode 1 and 0 in mode 0.
    const Case cases[] = {{1, 0x31, 128}, {1, 0x01, 0}, {1, 0x21, 0}, {1, 0x00, 128}, {1, 0x03, 128}, {0, 0x00, 0}};
    for (const Case& c : cases) {
        Z3D_UVTransform block;
        block.mode = c.mode;
        block.projection = c.projection;
        EXPECT_EQ(block.GetFlags(), c.flags) << int(c.projection);
    }
}

TEST(UvBlock, SettersAddressTheFirstModifierOfTheirType) {
    Z3D_UVTransform block;
    EXPECT_TRUE(block.SetParam(9, 3));  // its own id, nothing to change
    // False means that the id does not belong to this setter: 7 is an integer parameter and is
    // refused as a float. A refused call must not add a modifier either.
    EXPECT_FALSE(block.SetParam(7, 3));
    EXPECT_FALSE(block.SetIntParam(9, 1));
    EXPECT_FALSE(block.SetParam2(12, 1, 1));
    EXPECT_EQ(block.count, 0u);
    for (uint32_t id : {7u, 15u, 22u, 22u}) EXPECT_TRUE(block.SetIntParam(id, 0));
    ASSERT_EQ(block.count, 3u);  // one of each: the second add found its own
    EXPECT_TRUE(block.SetParam2(11, 2, 3));
    auto* s = static_cast<Z3D_UVScale*>(block.FindModifier(Z3D_UVModifier::Scale, true));
    EXPECT_EQ(s->scaleU, 2.0f);
    EXPECT_EQ(s->scaleV, 3.0f);
    EXPECT_TRUE(block.SetIntParam(18, 1));
    auto* t = static_cast<Z3D_UVTranslation*>(block.FindModifier(Z3D_UVModifier::Translation, true));
    // Bit 1 of the mode animates u and bit 2 animates v. Clearing u through id 16 takes 3 to 2 and
    // leaves v running.
    EXPECT_EQ(t->mode, 3u);
    EXPECT_TRUE(block.SetIntParam(16, 0));
    EXPECT_EQ(t->mode, 2u);
    EXPECT_TRUE(block.SetParam(19, 0.75f));  // the speed, then a reset: u not animated, a fixed offset
    EXPECT_EQ(t->offsetU, 0.75f);
    EXPECT_TRUE(block.SetParam(24, 30));
    auto* r = static_cast<Z3D_UVRotation*>(block.FindModifier(Z3D_UVModifier::Rotation, true));
    EXPECT_EQ(r->current, 30.0f);
    // Id 23 works the other way round from what a switch suggests: a value other than 0 clears the
    // animated bit, and 0 does not set or clear it.
    r->flags = 1;
    EXPECT_TRUE(block.SetIntParam(23, 0));  // 0 leaves it animated
    EXPECT_EQ(r->flags, 1u);
    EXPECT_TRUE(block.SetIntParam(23, 5));
    EXPECT_EQ(r->flags, 0u);
    // Nine at most through the add.
    for (int i = 0; i < 8; ++i) block.AddModifier(kSinus);
    // Three modifiers were present, so six of the eight adds are taken and the last two are
    // dropped without an error.
    EXPECT_EQ(block.count, 9u);
    block.AddModifier("z3d_uvmodifier_sinus");
    EXPECT_EQ(block.count, 9u);
    // Type names are matched with their case, so the lower-case spelling creates nothing.
    EXPECT_EQ(Z3D_UVModifier::Create("z3d_uvmodifier_sinus"), nullptr);
}

TEST(UvBlock, ACopyOwnsClonesAndAMissMovesTheCursorToTheEnd) {
    Z3D_UVTransform a;
    a.AddModifier(kSinus);
    a.AddModifier(kScale);
    a.AddModifier(kSinus);
    a.mode = 1;
    a.projection = 0x12;
    // A mark showing that the matrix is copied as it stands.
    a.matrix[0][3] = 5;
    {
        Z3D_UVTransform b;
        b.AddModifier(kRotation);
        b.CopyFrom(a);
        // The rotation b held is replaced, not added to, or the count would be 4.
        ASSERT_EQ(b.count, 3u);
        // Each block deletes its own modifiers, so sharing the pointers would free them twice once
        // b goes out of scope.
        EXPECT_NE(b.modifiers[0], a.modifiers[0]);
        EXPECT_EQ(b.modifiers[1]->type, uint32_t(Z3D_UVModifier::Scale));
        EXPECT_EQ(b.projection, 0x12);
        EXPECT_EQ(b.matrix[0][3], 5.0f);
    }  // b's clones go with b; a's stay
    EXPECT_EQ(a.modifiers[0]->type, uint32_t(Z3D_UVModifier::Sinus));
    // True searches from the start, and false goes on after the last hit: entry 0, then entry 2.
    // After the miss, a further false search finds nothing instead of starting over.
    EXPECT_EQ(a.FindModifier(Z3D_UVModifier::Sinus, true), a.modifiers[0]);
    EXPECT_EQ(a.FindModifier(Z3D_UVModifier::Sinus, false), a.modifiers[2]);
    EXPECT_EQ(a.FindModifier(Z3D_UVModifier::Sinus, false), nullptr);
    EXPECT_EQ(a.FindModifier(Z3D_UVModifier::Sinus, false), nullptr);
}

TEST(UvBlock, AnIdleBlockIsTheIdentityAndProjectionsTakeTheirBase) {
    Z3D_UVTransform block;
    // A stale value that the update has to overwrite, since it rebuilds the matrix from its base
    // even with no modifiers.
    block.matrix[0][1] = 9;
    block.Update(0.1f, 1, {});
    const float identity[2][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}};
    EXPECT_EQ(std::memcmp(block.matrix, identity, sizeof identity), 0);
    // Planar projection on axis 2 from the world matrix: u = x + 3, v = y.
    mth::Matrix4 world = mth::Matrix4::Identity();
    // Row 3 of a matrix holds its translation, which ends up in column 3 of the UV rows.
    world.m[3][0] = 3;
    block.mode = 1;
    block.projection = 0x21;
    Z3D_UVProjectionInputs in;
    in.world = &world;
    block.Update(0.1f, 2, in);
    const float expected[2][4] = {{1, 0, 0, 3}, {0, 1, 0, 0}};
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(block.matrix[r][c], expected[r][c]) << r << c;
    EXPECT_EQ(block.projectionColumn[3], 1.0f);
    // Base kind 3 without a bone is the identity.
    block.projection = 0x03;
    EXPECT_EQ(std::memcmp(block.GetProjectionBase({}).m, mth::Matrix4::Identity().m, 64), 0);
}

class PackedSlot : public ::testing::Test {
protected:
    void SetUp() override {
        // Slot 0 has room for eight operations and slot 1 for just one, which lets a test overfill
        // it.
        const Z3D_TransformSlotDesc desc[2] = {{8, 1}, {1, 0}};
        // Rounds up to whole chunks: 100 bytes take 7 chunks, or 112 bytes. An exact multiple gets
        // one spare.
        memory.resize(Z3D_TransformBlock::Size(2, desc) / 16 + 1);
        block = Z3D_TransformBlock::Init(memory.data(), 2, desc);
    }
    // Gives the vector's storage the 16-byte alignment wanted for the block, which a vector of
    // plain bytes would not promise.
    struct alignas(16) Chunk {
        uint8_t b[16];
    };
    std::vector<Chunk> memory;
    // Points into memory, so the vector must not be resized after SetUp.
    Z3D_TransformBlock* block = nullptr;
};

TEST_F(PackedSlot, ModifiersPackTheirCodesAndRecordsAndTheDrawTimeChainAgrees) {
    Z3D_UVTransform uv;
    uv.AddModifier(kSinus);
    uv.AddModifier(kRotation);
    auto* s = static_cast<Z3D_UVSinus*>(uv.modifiers[0]);
    s->amplitudeU = 0.5f, s->amplitudeV = 0.25f, s->frequencyU = 2, s->frequencyV = 3;
    auto* r = static_cast<Z3D_UVRotation*>(uv.modifiers[1]);
    r->angle = 15, r->pivotU = 0.5f, r->pivotV = 0.75f, r->flags = 1;
    Z3D_TransformOp* ops = block->SlotOperations(0);
    ops[1].e[1] = 42;  // the rotation's word 1 is not written
    uv.Pack(*block, 0);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(block->Slot(0));
    // Checked as raw bytes to pin the layout: the codes start at byte 16, one per modifier in list
    // order, with 5 for sinus and 3 for rotation.
    EXPECT_EQ(bytes[16], 5);
    EXPECT_EQ(bytes[17], 3);
    EXPECT_EQ(block->Slot(0)->operationCount, 2u);
    EXPECT_EQ(block->Slot(0)->kind, 0u);
    const float sinus[4] = {0.5f, 0.25f, 2, 3};
    EXPECT_EQ(std::memcmp(ops[0].e, sinus, sizeof sinus), 0);
    EXPECT_EQ(ops[1].e[0], 15.0f);
    EXPECT_EQ(ops[1].e[1], 42.0f);
    EXPECT_EQ(ops[1].e[2], 0.5f);
    EXPECT_EQ(ops[1].e[3], 0.75f);
    // The integer flags are stored as a float, because a record holds floats throughout.
    EXPECT_EQ(ops[1].e[4], 1.0f);

    // A chain of translation, scale, tiles and sinus evaluates at draw time
    // as the CPU chain does after the same time.
    Z3D_UVTransform chain;
    for (const char* n : {kTranslation, kScale, kSinus}) chain.AddModifier(n);
    auto* t = static_cast<Z3D_UVTranslation*>(chain.modifiers[0]);
    t->speedU = 0.25f, t->speedV = -0.5f, t->mode = 3;
    t->Reset();
    auto* sc = static_cast<Z3D_UVScale*>(chain.modifiers[1]);
    sc->scaleU = 2, sc->scaleV = 0.5f, sc->pivotU = 0.5f, sc->pivotV = 0.25f;
    auto* si = static_cast<Z3D_UVSinus*>(chain.modifiers[2]);
    si->amplitudeU = 0.3f, si->frequencyU = 1.5f, si->amplitudeV = 0.1f, si->frequencyV = 0.5f;
    // A single step from zero, so the running time equals the 1.25 passed to the evaluation below.
    // The translation comes to 0.25 * 1.25 = 0.3125 in u and -0.625 in v on both sides.
    chain.Update(1.25f, 1, {});
    block->ResetSlot(0);  // a pass packs into a fresh slot
    chain.Pack(*block, 0);
    const Z3D_UvRows rows = Z3D_EvaluateUvOperations(block->Slot(0)->kinds, ops, 3, 1.25f);
    for (int c = 0; c < 4; ++c) {
        EXPECT_NEAR(rows.r0[c], chain.matrix[0][c], 1e-5f) << c;
        EXPECT_NEAR(rows.r1[c], chain.matrix[1][c], 1e-5f) << c;
    }
}

TEST_F(PackedSlot, TheSlotTakesWhatItHoldsAndTheProjectionCode) {
    Z3D_UVTransform uv;
    uv.AddModifier(kSinus);
    uv.AddModifier(kScale);
    uv.mode = 1;
    uv.projection = 0x13;  // a bone's projection on axis 1
    uv.bone = 7;
    uv.Pack(*block, 1);
    EXPECT_EQ(block->Slot(1)->operationCount, 1u);  // room for one
    // The high four bits keep axis 1, while the low four turn from base 3 into source 1. Bases 0
    // to 3 are packed as 4 minus the base, so the cases below give 0x00 as 0x04 and 0x21 as 0x23;
    // base 5 packs as 0, no projection.
    EXPECT_EQ(block->Slot(1)->kind, 0x11);
    EXPECT_EQ(block->Slot(1)->Source(), 1u);  // the node matrix
    EXPECT_EQ(block->Slot(1)->node, 7u);
    struct Case {
        uint8_t projection, code;
    };
    for (const Case& c : {Case{0x00, 0x04}, Case{0x21, 0x23}, Case{0x32, 0x32}, Case{0x05, 0x00}}) {
        uv.projection = c.projection;
        uv.Pack(*block, 0);
        EXPECT_EQ(block->Slot(0)->kind, c.code) << int(c.projection);
    }
    uv.mode = 0;
    uv.Pack(*block, 0);
    EXPECT_EQ(block->Slot(0)->kind, 0u);
    // The block still names bone 7, but without a projection the slot must not refer to a node.
    EXPECT_EQ(block->Slot(0)->node, 0u);
    uv.Pack(*block, 5);  // past the block: nothing
}

TEST(UvPassSlots, APacketsSlotsTakeTheirBlocksAndBoneProjectionsTheirBone) {
    const Z3D_TransformSlotDesc desc[2] = {{4, 1}, {4, 1}};
    Z3D_PassPacketLayout layout;
    layout.transformSlots = 2;
    layout.slots = desc;
    Z3D_PassPacket* p = Z3D_PassPacket::Create(layout);
    ASSERT_NE(p, nullptr);
    Z3D_TransformBlock* block = p->Transforms();
    ASSERT_NE(block, nullptr);
    Z3D_UVTransform uv;
    uv.AddModifier(kSinus);
    uv.mode = 1;
    uv.projection = 0x03;  // bone base, axis 0
    uv.bone = 1;
    Z3D_SetTexCoordTransform(*p, uv, 2);  // past the slots: nothing
    EXPECT_EQ(block->ActiveCount(), 0u);
    Z3D_SetTexCoordTransform(*p, uv, 1);
    // The active count is the highest slot filled plus one, so filling slot 1 first also counts
    // slot 0.
    EXPECT_EQ(block->ActiveCount(), 2u);
    EXPECT_EQ(block->Slot(1)->kinds[0], 5u);
    Z3D_UVTransform plain;
    Z3D_SetTexCoordTransform(*p, plain, 0);
    EXPECT_EQ(block->ActiveCount(), 2u);  // never lowered

    mth::Matrix4 bones[2] = {mth::Matrix4::Identity(), mth::Matrix4::Identity()};
    bones[1].m[3][0] = 4;  // the bone stands at x = 4: its inverse moves by -4
    // The last argument is the number of bones. With 1, index 1 is out of range and the slot's
    // matrix is left alone rather than read from past the skeleton.
    Z3D_RefreshBoneProjections(*block, bones, 1);  // bone 1 is past the skeleton
    EXPECT_EQ(block->SlotMatrix(1)->m[3][0], 0.0f);
    Z3D_RefreshBoneProjections(*block, bones, 2);
    EXPECT_EQ(block->SlotMatrix(1)->m[3][0], -4.0f);
    EXPECT_EQ(block->SlotMatrix(0)->m[3][0], 0.0f);  // not projected
    Z3D_PassPacket::Release(p);
}

}  // namespace
