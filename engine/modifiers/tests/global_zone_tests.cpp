// Global zones: the ".gzn" reader through its version gates in both byte
// orders and cut short; what a zone publishes for each kind, placed by its
// owner; the strength drift; the table's frames and full slots; and the
// GZ_ functions through their evaluation callbacks.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/Random.h"
#include "core/Stream.h"
#include "core/StreamReader.h"
#include "modifiers/physics/GlobalZone.h"
#include "script/lib/LibValues.h"
#include "script/vm/Registry.h"
#include "script/vm/Vm.h"
#include "testing/PhysicsBuilders.h"
#include "world/tests/object_test_support.h"

using mth::Vector3;

namespace {

using qeltest::Bytes;
namespace physb = qeltest::physb;

// GZ_ReadBody starts after the headers, so this many bytes at the front of the built file are
// skipped.
constexpr size_t kBody = 40;

// Returns the reader's verdict on one body, cut if asked. Success must also leave no byte unread,
// which catches a gate that skips a stored field.
bool Read(const physb::GznLayout& g, GZ& z, size_t cut = SIZE_MAX) {
    const Bytes whole = physb::GznFile(g);
    Bytes body(whole.begin() + kBody, whole.end());
    if (cut < body.size()) body.resize(cut);
    MemoryStream s(body.data(), uint32_t(body.size()));
    StreamReader r(&s, g.bigEndian);
    const bool ok = GZ_ReadBody(z, r, g.version, 0x24000001);
    if (ok) {
        EXPECT_EQ(r.Remaining(), 0u);
    }
    return ok;
}

// Each field is expected at its stored value from the version that introduced it, and at its
// default before that. Version 3, for example, reads slot 3 but still has strengthMin at its
// default of -0.1.
TEST(GlobalZoneReader, VersionGatesInBothByteOrders) {
    for (bool be : {false, true})
        for (uint16_t v = 1; v <= 6; ++v) {
            physb::GznLayout g;
            g.bigEndian = be;
            g.version = v;
            GZ z;
            ASSERT_TRUE(Read(g, z)) << "v" << v;
            EXPECT_EQ(z.kind, 2u);
            EXPECT_EQ(z.value2, 2.5f);
            EXPECT_EQ(z.mask, 0x0Fu);
            EXPECT_EQ(z.rect[2].x, v >= 2 ? -1.0f : 0.0f) << "v" << v;
            EXPECT_EQ(z.slot, v >= 3 ? 3u : 0u) << "v" << v;
            EXPECT_EQ(z.offset.z, v >= 5 ? 1.0f : 0.0f) << "v" << v;
            EXPECT_EQ(z.strengthFlags, v >= 4 ? 1u : 0u) << "v" << v << ": a version 1 zone does not drift";
            EXPECT_EQ(z.periodMax, v >= 4 ? 0.75f : 1.0f) << "v" << v;
            EXPECT_EQ(z.strengthMin, v >= 4 ? 0.2f : -0.1f) << "v" << v;
            const size_t size = physb::GznFile(g).size() - kBody;
            // Each shorter length must fail, in both byte orders and for each version, so no gate
            // may accept a missing field as an old layout.
            for (size_t cut = 0; cut < size; ++cut) {
                GZ shortZone;
                EXPECT_FALSE(Read(g, shortZone, cut)) << "v" << v << " cut at " << cut;
            }
        }
}

// The owner stands at (1, 2, 3), turned a quarter about z, so its x axis points along world y and
// its y axis along world -x. The expected positions in the tests follow from that.
class GlobalZones : public objtest::ObjectTest {
protected:
    void SetUp() override {
        ObjectTest::SetUp();
        kernel->frameTime = 1.0f / 30.0f;
        NextFrame();
        // The strength drift draws random values, so the table is filled before any zone is used.
        MTH_FillRandomTable();
        owner = Make({1, 2, 3});
        mth::Matrix4 turn;
        mth::MTH_Matrix4FromAxisAngle(turn, {0, 0, 1}, float(M_PI / 2));  // x onto y
        OBJ_SetRotation(owner, turn, true, true);
        zone.owner = owner;
    }
    // The renderer's frame start empties the table.
    void NextFrame() {
        ++kernel->frameCount;
        Z3D_GetGlobalZones().NewFrame(kernel->frameTime);
    }
    // Gives the newest entry of a slot. Publish into the slot first: EXPECT_GT reports an empty
    // slot but does not stop, and the index needs a count of at least 1.
    const Z3D_GlobalZone& Last(uint32_t slot) {
        const Z3D_GlobalZoneTable& t = GZ_Table();
        EXPECT_GT(t.counts[slot], 0u);
        return t.entries[slot][t.counts[slot] - 1];
    }
    OBJ* owner = nullptr;
    GZ zone;
};

TEST_F(GlobalZones, EachKindPublishesItsShapeAtItsOwner) {
    zone.slot = 40;  // beyond the table: the last slot
    zone.offset = {1, 0, 0};
    zone.kind = GZ_Sphere;
    zone.Publish();
    // The clamp is written back to the zone itself, not just applied to the entry.
    EXPECT_EQ(zone.slot, 31u);
    const Z3D_GlobalZone& s = Last(31);
    EXPECT_EQ(s.kind, 0u);
    EXPECT_EQ(s.value1, 1.0f);
    // The offset (1, 0, 0) turns into (0, 1, 0), so the sphere lands at (1, 3, 3).
    EXPECT_NEAR(s.position.x, 1.0f, 1e-6f) << "the offset turned by the owner";
    EXPECT_NEAR(s.position.y, 3.0f, 1e-6f);
    EXPECT_NEAR(s.direction.z, 1.0f, 1e-6f) << "the owner's third axis";
    EXPECT_EQ(s.mask, 0xFFFFFFFFu);
    zone.kind = GZ_Quad;
    zone.rect[0] = {2, 0, 0};
    zone.Publish();
    // The corner is turned and then added to the offset position, not to the owner's: 3 + 2 = 5.
    EXPECT_NEAR(Last(31).points[0].y, 3.0f + 2.0f, 1e-6f);
    zone.kind = GZ_Box;
    // The three extents become three points, one along each turned axis: 3 + 0.5 in y, 1 - 0.25 in
    // x and 3 + 4 in z.
    zone.rect[0] = {0.5f, 0.25f, 4};
    zone.Publish();
    const Z3D_GlobalZone& b = Last(31);
    EXPECT_NEAR(b.points[0].y, 3.5f, 1e-6f) << "x extent along the owner's turned x";
    EXPECT_NEAR(b.points[1].x, 1.0f - 0.25f, 1e-6f);
    EXPECT_NEAR(b.points[2].z, 3.0f + 4.0f, 1e-6f);
    EXPECT_EQ(GZ_Table().counts[31], 3u);
    // A full slot publishes nothing more this frame; the next frame starts empty.
    for (int i = 0; i < 40; ++i) zone.Publish();
    EXPECT_EQ(GZ_Table().counts[31], GZ_SlotEntries);
    NextFrame();
    EXPECT_EQ(GZ_Table().counts[31], 0u);
    // A frame of time 0 keeps what the last frame published.
    zone.Publish();
    kernel->frameTime = 0.0f;
    NextFrame();
    zone.Publish();
    // One entry kept from before the paused frame plus the one just published.
    EXPECT_EQ(GZ_Table().counts[31], 2u);
}

TEST_F(GlobalZones, StrengthDriftsTowardsItsTargetsOrStays) {
    zone.strength = 0.3f;
    zone.Publish();
    EXPECT_EQ(Last(0).strength, 0.3f) << "without the drift flag the strength stays";
    zone.strengthFlags = GZ_StrengthDrifts;
    zone.strengthParam = 0x55;
    zone.strengthMin = 2.0f, zone.strengthMax = 3.0f;
    zone.smoothing = 3.0f;
    zone.Reinit();
    EXPECT_GE(zone.strength, 2.0f);
    EXPECT_LE(zone.strength, 3.0f);
    int retargets = 0;
    for (int f = 0; f < 90; ++f) {  // three seconds
        NextFrame();
        // Taken before Publish, which may change all three; the branch below needs the old timer
        // to know whether this frame chose a new target.
        const float before = zone.strength, target = zone.target, timer = zone.timer;
        zone.Publish();
        if (timer - kernel->frameTime <= 0.0f) {
            ++retargets;
            EXPECT_GE(zone.timer, 0.5f);
            EXPECT_LE(zone.timer, 1.0f);
        } else {
            EXPECT_EQ(zone.target, target);
            // With smoothing 3 and a frame of 1/30 s the strength covers 0.1 of the remaining
            // distance.
            EXPECT_NEAR(zone.strength, before + (target - before) * 0.1f, 1e-6f) << "k = smoothing x dt";
        }
        EXPECT_EQ(Last(0).strength, zone.strength);
        EXPECT_EQ(Last(0).strengthParam, 0x55u);
    }
    // Three seconds hold at least 3 intervals of 1 s and at most 6 of 0.5 s; the upper bound
    // leaves room for one more.
    EXPECT_GE(retargets, 3);
    EXPECT_LE(retargets, 7) << "a new target every 0.5 to 1 s";
    // Frames longer than 1 / smoothing reach the target at once.
    kernel->frameTime = 0.5f;
    NextFrame();
    // A long timer keeps this frame from choosing a new target.
    zone.timer = 10.0f;
    zone.Publish();
    EXPECT_EQ(zone.strength, zone.target);
}

class GlobalZoneLibrary : public GlobalZones {
protected:
    void SetUp() override {
        GlobalZones::SetUp();
        // The script system may already be up, so the fixture remembers whether it started it and
        // shuts down only what it started.
        ownsSystem = !SCR_IsSystemUp();
        if (ownsSystem) {
            ASSERT_EQ(SCR_InitSystem(), 1u);
        }
        // Registration follows the start of the system, since Call looks the functions up in its
        // registry.
        GZ_RegisterLibrary();
    }
    void TearDown() override {
        if (ownsSystem) SCR_ShutdownSystem();
        GlobalZones::TearDown();
    }
    // Runs one library function as a script would: reset the machine, set the component, push the
    // arguments, then evaluate. A null target stands for a call without a zone.
    template <typename... A>
    void Call(MDF* target, uint32_t index, const A&... args) {
        SCR_ResetVM(nullptr);
        SCR_VM->currentComponent = reinterpret_cast<uintptr_t>(target);
        // The fold pushes from left to right and stops at the first failure, so the arguments lie
        // on the stack in call order.
        EXPECT_TRUE((scr::Push(args) && ... && true));
        // The function's index sits above the type key: the low 16 bits are left free for the key
        // by the shift.
        const uint32_t id = (index << 16) | GZ_TypeKey;
        const int32_t at = SCR_FindFunctionIndexExact(id);
        ASSERT_GE(at, 0);
        uint32_t code[2] = {id, 0};
        // The callback returns the address of the next code word. One word past the start means it
        // consumed its own id and nothing else.
        EXPECT_EQ(SCR_EntryAt(uint32_t(at))->eval(code), reinterpret_cast<uintptr_t>(code + 1));
        // The arguments must be popped even when the call is refused, or they would be left for
        // the next function.
        EXPECT_EQ(SCR_Stack.count, 0u);
        SCR_ResetVM(nullptr);
    }
    bool ownsSystem = false;
};

TEST_F(GlobalZoneLibrary, AddedEntriesAndTheOffset) {
    Call(nullptr, 200, int32_t(5), Vector3{1, 2, 3}, 0.75f, int32_t(0));
    const Z3D_GlobalZone& s = Last(5);
    EXPECT_EQ(s.kind, 0u);
    EXPECT_EQ(s.value1, 0.75f);
    EXPECT_EQ(s.mask, 0xFFFFFFFFu) << "mask 0 selects everything";
    EXPECT_EQ(s.position.z, 3.0f);
    // The two numbers arrive in the order 2, 1 but are stored as value2 and value1.
    Call(nullptr, 201, int32_t(5), Vector3{0, 0, 0}, Vector3{0, 0, 0}, 2.0f, 1.0f, int32_t(6));
    const Z3D_GlobalZone& c = Last(5);
    EXPECT_EQ(c.kind, 1u);
    EXPECT_EQ(c.value1, 1.0f);
    EXPECT_EQ(c.value2, 2.0f);
    EXPECT_EQ(c.mask, 6u);
    EXPECT_EQ(c.direction.x, 0.0f) << "a zero direction stays zero";
    // Dividing a zero direction by its length would give NaN, so it has to be left as it is.
    EXPECT_FALSE(std::isnan(c.direction.y));
    Call(nullptr, 201, int32_t(5), Vector3{}, Vector3{0, 3, 4}, 2.0f, 1.0f, int32_t(6));
    // (0, 3, 4) has length 5, so z becomes 4 / 5.
    EXPECT_NEAR(Last(5).direction.z, 0.8f, 1e-6f);
    // Slots run from 0 to 31. Unlike a zone's own slot, which is clamped to the last one, a number
    // out of range here adds nothing.
    Call(nullptr, 200, int32_t(32), Vector3{}, 1.0f, int32_t(1));  // no such slot
    EXPECT_EQ(GZ_Table().counts[5], 3u);
    Call(&zone, 202, Vector3{4, 5, 6});
    EXPECT_EQ(zone.offset.y, 5.0f);
    Call(nullptr, 202, Vector3{7, 7, 7});  // no zone: nothing
    EXPECT_EQ(zone.offset.y, 5.0f);
}

}  // namespace
