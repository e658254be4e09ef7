// ".vsk" resources built byte by byte from the layouts: a row per type
// version of the old layout, the new layout's movie table with its optional
// words, and the world movie.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "core/Stream.h"
#include "core/StreamReader.h"
#include "ui/Manager.h"
#include "ui/Object.h"
#include "render/visuals/GeometricObject.h"
#include "render/visuals/MoviePlane.h"
#include "render/visuals/RenderList.h"
#include "world/DataReader.h"

namespace {

struct Bytes {
    std::vector<uint8_t> b;
    Bytes& U8(uint8_t v) {
        b.push_back(v);
        return *this;
    }
    Bytes& U16(uint16_t v) { return U8(uint8_t(v)).U8(uint8_t(v >> 8)); }
    Bytes& U32(uint32_t v) { return U16(uint16_t(v)).U16(uint16_t(v >> 16)); }
    Bytes& F32(float v) { return U32(std::bit_cast<uint32_t>(v)); }
};

class VskResource : public ::testing::Test {
protected:
    void TearDown() override { VSK_DestroyManager(); }
    // Reads the body after the common header; true when every byte was
    // taken and no more was asked for.
    bool Read(VSK_Object& o, const Bytes& body, uint32_t dataVersion, bool owner = false) {
        MemoryStream stream(body.b.data(), uint32_t(body.b.size()));
        StreamReader reader(&stream, false);
        WOR_DataReader r(reader);
        const bool ok = o.ReadBody(r, dataVersion, owner);
        uint8_t extra = 0;
        return ok && r.Ok() && !r.U8(extra);
    }
};

TEST_F(VskResource, OldLayoutWordsFollowTheTypeVersion) {
    struct Case {
        uint16_t version;
        Bytes body;
        uint32_t slotFlags;
        bool smooth;
    };
    std::vector<Case> cases;
    cases.push_back({0, Bytes().U32(1).U32(0x500).U32(1).U32(0), 0x375, false});
    cases.push_back({1, Bytes().U32(1).U32(0x500).U32(0).U32(1), 0x373, false});
    cases.push_back({2, Bytes().U32(1).U32(0x500).U32(1).U32(0).U32(1), 0x375, true});
    cases.push_back({3, Bytes().U32(1).U32(0x500).U32(1).U32(0).U32(1).U32(0), 0x37D, false});
    cases.push_back({4, Bytes().U32(1).U32(0x500).U32(1).U32(0).U32(0).U32(0).U32(0), 0x374, false});
    // Above 6: read as version 2 (no render-time or restart words, the all-players word).
    cases.push_back({7, Bytes().U32(1).U32(0x500).U32(1).U32(0).U32(1), 0x375, true});
    for (Case& c : cases) {
        VSK_Manager* m = VSK_GetManager();
        VSK_Object o;
        o.version = c.version;
        EXPECT_TRUE(Read(o, c.body, 8)) << "version " << c.version;
        EXPECT_EQ(o.mode, 1);
        const int32_t slot = m->FindSlot(0x500);
        ASSERT_EQ(slot, 0) << "version " << c.version;
        EXPECT_EQ(m->slots[0].flags, c.slotFlags) << "version " << c.version;
        ASSERT_EQ(m->players.size(), 1u);
        EXPECT_EQ(m->players[0]->slotIndex, 0);
        // (The default description already has 0x004: the all-players word
        // shows in the words taken, which Read checks.)
        (void)c.smooth;
        VSK_DestroyManager();
    }
    // An invalid key has its words read and gets no slot and no player; an
    // owner's key (invalid: 8 bytes follow) is skipped.
    VSK_Manager* m = VSK_GetManager();
    VSK_Object o;
    o.version = 2;
    EXPECT_TRUE(Read(o, Bytes().U32(1).U32(VSK_InvalidKey).U32(1).U32(1).U32(VSK_InvalidKey).U32(0).U32(0).U32(0), 8,
                     true));
    EXPECT_TRUE(m->players.empty());
}

TEST_F(VskResource, NewLayoutTableWithItsOptionalWords) {
    VSK_Manager* m = VSK_GetManager();
    Bytes b;
    b.U8(1).U32(2).U32(1).U32(2);
    b.U32(0x600).U32(0x020 | 0x004).U32(77);  // flags 0x020: an extra word
    b.U32(0x601).U32(0x004);                   // none
    b.U32(0x137).U16(2).U16(9);                // a description
    // Player 1: a 70-byte name (63 kept), flags 0x008 (texture key) and 0x040 (a byte).
    b.U32(70);
    for (int i = 0; i < 70; ++i) b.U8('n');
    b.U32(0x001 | 0x008 | 0x040 | 0x010).U16(1).U16(0).U32(0x601).U32(0x700).U16(3).U8(9);
    // Player 2: no optional words.
    b.U32(0).U32(0x011).U16(1).U16(0).U32(VSK_InvalidKey).U16(0xFFFF);
    b.U32(4);  // log verbosity
    VSK_Object o;
    o.version = 6;
    ASSERT_TRUE(Read(o, b, 8));
    EXPECT_EQ(o.mode, 1);
    EXPECT_EQ(m->slots[size_t(m->FindSlot(0x600))].extra, 77u);
    EXPECT_EQ(m->slots[size_t(m->FindSlot(0x601))].flags, 0x004u) << "data version 8 adds nothing";
    ASSERT_EQ(m->descriptions.size(), 1u);
    EXPECT_EQ(m->descriptions[0].key, 9);
    ASSERT_EQ(m->players.size(), 2u);
    EXPECT_EQ(m->players[0]->slotIndex, m->FindSlot(0x601));
    EXPECT_EQ(m->players[0]->viewportFilter, 3);
    EXPECT_EQ(m->players[0]->framesPerTick, 9);
    EXPECT_EQ(m->players[1]->viewportFilter, 0xFFFF);
    EXPECT_EQ(m->logVerbosity, 4u);
}

TEST_F(VskResource, OlderDataVersionsAddFlagsAndDropTheViewportWord) {
    VSK_Manager* m = VSK_GetManager();
    Bytes b;
    b.U8(1).U32(1).U32(0).U32(1);
    b.U32(0x600).U32(0x004);
    b.U32(0).U32(0x001).U16(1).U16(0).U32(0x600);  // no viewport word below data version 5
    b.U32(0);
    VSK_Object o;
    o.version = 5;
    ASSERT_TRUE(Read(o, b, 4));
    EXPECT_EQ(m->slots[0].flags, 0x044u) << "below 7 the movie gets quad batching";
    EXPECT_EQ(m->players[0]->flags, 0x001u | 0x010 | 0x020 | 0x100);
}

TEST_F(VskResource, AWorldMovieNamesItsDescriptionAndMovie) {
    VSK_Object o;
    o.version = 6;
    // The plate's own block: stored word, no geometry key, 2 x 1 world units.
    ASSERT_TRUE(Read(o, Bytes().U8(2).U32(9).U32(0x800).U32(0x77).U32(0).F32(2.0f).F32(1.0f).U32(0), 8));
    EXPECT_EQ(o.mode, 2);
    EXPECT_EQ(o.descriptionKey, 9u);
    EXPECT_EQ(o.movieKey, 0x800u);
    VSK_Object inert;
    inert.version = 6;
    EXPECT_TRUE(Read(inert, Bytes().U8(3).U32(0), 8)) << "another mode reads nothing before the closing word";
    VSK_Object cut;
    cut.version = 6;
    EXPECT_FALSE(Read(cut, Bytes().U8(1).U32(5).U32(0), 8)) << "counts beyond the resource fail the read";
}

// Records the plate callback's calls.
std::vector<void*> g_plateCalls;
void RecordPlate(void* user, void*) { g_plateCalls.push_back(user); }

TEST_F(VskResource, AnOwnedWorldMovieGetsAFlaggedPlateThatCallsItBackAfterItsSizeIsRead) {
    int owner = 0;  // stands for the world object; only its address is kept here
    VSK_Object prototype;
    auto* o = static_cast<VSK_Object*>(prototype.NewInstance(&owner, nullptr));
    ASSERT_NE(o, nullptr);
    ASSERT_NE(o->visual, nullptr) << "an object with an owner has a plate";
    EXPECT_EQ(o->GetVisual(), o->visual);
    EXPECT_NE(o->visual->stateFlags & Z3D_VisualCollector::InterfaceStateFlag, 0u) << "routed to the interface bucket";
    o->version = 6;
    ASSERT_TRUE(Read(*o, Bytes().U8(2).U32(1).U32(0x900).U32(5).U32(0).F32(3.0f).F32(1.5f).U32(0), 8, true));
    float w = 0, h = 0;
    ASSERT_TRUE(o->visual->GetSize(w, h));
    EXPECT_FLOAT_EQ(w, 3.0f);
    EXPECT_FLOAT_EQ(h, 1.5f);
    EXPECT_EQ(o->visual->storedWord, 5u);
    EXPECT_EQ(o->GetBoundingVolume(), o->visual->boundingVolume);
    // The rebuilt plate kept the object's callback: the plate's draw reaches it.
    auto* g = static_cast<Z3D_MoviePlaneGeometry*>(o->visual->GetGeometry());
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->kind, Z3D_VisualResource::KindMoviePlane);
    Z3D_MoviePlaneGeometry::DrawCallback c = nullptr;
    void* user = nullptr;
    g->GetDrawCallback(c, user);
    EXPECT_EQ(c, &VSK_Object::DrawOnPlate);
    EXPECT_EQ(user, o);
    g->SetDrawCallback(&RecordPlate, o);
    g_plateCalls.clear();
    g->Render(nullptr);
    EXPECT_EQ(g_plateCalls, std::vector<void*>{o});
    delete o;
}

TEST_F(VskResource, AWorldMoviesPlateBlockIsCheckedWithOrWithoutAnOwner) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    auto body = [](uint32_t key, std::vector<float> size, bool closing = true) {
        Bytes b;
        b.U8(2).U32(1).U32(0x900).U32(0).U32(key);
        for (float f : size) b.F32(f);
        if (closing) b.U32(0);
        return b;
    };
    struct Case {
        const char* what;
        Bytes body;
        bool ok;
        float w, h;  // the owned plate's size after the read
    } cases[] = {
        {"a size", body(0, {4.0f, 2.0f}), true, 4.0f, 2.0f},
        {"zero width keeps the plate's size", body(0, {0.0f, 1.0f}), true, 2.0f, 2.0f},
        {"negative height keeps the plate's size", body(0, {1.0f, -1.0f}), true, 2.0f, 2.0f},
        {"no block", Bytes().U8(2).U32(1).U32(0x900), false, 0, 0},
        {"no key", Bytes().U8(2).U32(1).U32(0x900).U32(0), false, 0, 0},
        {"half a size", body(0, {1.0f}, false), false, 0, 0},
        {"not a number", body(0, {nan, 1.0f}), false, 0, 0},
        {"infinite", body(0, {1.0f, inf}), false, 0, 0},
    };
    for (const Case& c : cases) {
        VSK_Object plain;  // no owner: the block is read past all the same
        plain.version = 6;
        EXPECT_EQ(Read(plain, c.body, 8), c.ok) << c.what;
        int owner = 0;
        VSK_Object prototype;
        auto* o = static_cast<VSK_Object*>(prototype.NewInstance(&owner, nullptr));
        ASSERT_NE(o, nullptr);
        o->version = 6;
        EXPECT_EQ(Read(*o, c.body, 8, true), c.ok) << c.what;
        float w = 0, h = 0;
        if (c.ok) {
            EXPECT_TRUE(o->visual->GetSize(w, h)) << c.what;
            EXPECT_EQ(w, c.w) << c.what;
            EXPECT_EQ(h, c.h) << c.what;
        }
        delete o;
    }
}

// A stage point (x, y) through the plate's matrix.
mth::Vector3 Through(const float m[16], float x, float y) {
    return {m[0] * x + m[1] * y + m[3], m[4] * x + m[5] * y + m[7], m[8] * x + m[9] * y + m[11]};
}

// The stage fitted into the plate by the smaller ratio, its centre at the
// plate's centre (half its height above the plate's origin), its x along
// the plate's x and its y (down) along -z on the face toward the eye, its
// x along -x seen from behind.
TEST(UiPlateStage, TheStageFitsThePlateOnTheFaceTowardTheEye) {
    Z3D_MoviePlane plate;
    plate.SetSize(2.0f, 1.0f);
    mth::Matrix4 place = mth::Matrix4::Identity();
    place.SetTranslation({10, 20, 30});
    plate.SetMatrix(place);
    const float d = 0.5f * Z3D_MoviePlane::PlateDepth;
    float m[16];
    struct Case {
        const char* what;
        mth::Vector3 eye;
        uint32_t sw, sh;
        float x, y;
        mth::Vector3 world;
    } cases[] = {
        {"front: the centre", {10, 0, 30}, 400, 400, 200, 200, {10, 20 - d, 30.5f}},
        {"front: the top left (the height limits)", {10, 0, 30}, 400, 400, 0, 0, {9.5f, 20 - d, 31}},
        {"front: the bottom right", {10, 0, 30}, 400, 400, 400, 400, {10.5f, 20 - d, 30}},
        {"front: a wide stage (the width limits)", {10, 0, 30}, 800, 200, 0, 0, {9, 20 - d, 30.75f}},
        {"back: the top left is on the right", {10, 40, 30}, 400, 400, 0, 0, {10.5f, 20 + d, 31}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(VSK_StageOnPlate(plate, c.sw, c.sh, c.eye, m)) << c.what;
        const mth::Vector3 p = Through(m, c.x, c.y);
        EXPECT_NEAR(p.x, c.world.x, 1e-4) << c.what;
        EXPECT_NEAR(p.y, c.world.y, 1e-4) << c.what;
        EXPECT_NEAR(p.z, c.world.z, 1e-4) << c.what;
    }
    // Turned a quarter about z: the plate's x is the world's y.
    mth::Matrix4 turned = mth::Matrix4::Identity();
    turned.SetRow(0, {0, 1, 0});
    turned.SetRow(1, {-1, 0, 0});
    plate.SetMatrix(turned);
    ASSERT_TRUE(VSK_StageOnPlate(plate, 400, 400, {5, 0, 0}, m));
    EXPECT_NEAR(Through(m, 400, 200).y - Through(m, 0, 200).y, 1.0f, 1e-4);
    EXPECT_NEAR(Through(m, 400, 200).x - Through(m, 0, 200).x, 0.0f, 1e-4);
    EXPECT_FALSE(VSK_StageOnPlate(plate, 0, 400, {5, 0, 0}, m)) << "no stage";
}

}  // namespace
