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
#include "ui/WorldVisual.h"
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
    // The visual's own block: 2 x 1 world units.
    ASSERT_TRUE(Read(o, Bytes().U8(2).U32(9).U32(0x800).F32(2.0f).F32(1.0f).U32(0), 8));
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

TEST_F(VskResource, AWorldMoviesVisualBlockIsCheckedAndKeptWithAnOwner) {
    int owner = 0;  // stands for the world object; only its address is kept here
    VSK_Object prototype;
    auto* o = static_cast<VSK_Object*>(prototype.NewInstance(&owner, nullptr));
    ASSERT_NE(o, nullptr);
    ASSERT_NE(o->visual, nullptr) << "an object with an owner has a visual";
    o->version = 6;
    ASSERT_TRUE(Read(*o, Bytes().U8(2).U32(1).U32(0x900).F32(2.0f).F32(1.0f).U32(0), 8, true));
    EXPECT_FLOAT_EQ(o->visual->width, 2.0f);
    EXPECT_FLOAT_EQ(o->visual->height, 1.0f);
    delete o;
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        Bytes body;
    } damaged[] = {
        {"no block", Bytes().U8(2).U32(1).U32(0x900)},
        {"half a block", Bytes().U8(2).U32(1).U32(0x900).F32(1.0f)},
        {"zero width", Bytes().U8(2).U32(1).U32(0x900).F32(0.0f).F32(1.0f).U32(0)},
        {"negative height", Bytes().U8(2).U32(1).U32(0x900).F32(1.0f).F32(-1.0f).U32(0)},
        {"not a number", Bytes().U8(2).U32(1).U32(0x900).F32(nan).F32(1.0f).U32(0)},
        {"infinite", Bytes().U8(2).U32(1).U32(0x900).F32(1.0f).F32(inf).U32(0)},
    };
    for (const Case& c : damaged) {
        VSK_Object plain;  // no owner: the block is read past all the same
        plain.version = 6;
        EXPECT_FALSE(Read(plain, c.body, 8)) << c.what;
    }
}

// The stage fitted into the visual: scaled by the smaller ratio, its x
// along the visual's -x, its y (down) along the visual's -z, its centre on
// the visual's position.
TEST(UiWorldVisual, TheStageFitsItsVisualAroundThePosition) {
    VSK_WorldVisual v;
    v.width = 2.0f;
    v.height = 1.0f;
    float m[16];
    EXPECT_FALSE(v.StageToWorld(400, 400, m)) << "unplaced";
    mth::Matrix4 place = mth::Matrix4::Identity();
    // Scaled axes are made unit length first.
    place.SetRow(0, {3, 0, 0});
    place.SetTranslation({10, 20, 30});
    v.Place(place);
    ASSERT_TRUE(v.StageToWorld(400, 400, m));
    EXPECT_FLOAT_EQ(v.FitScale(400, 400), 1.0f / 400) << "the height limits";
    EXPECT_FLOAT_EQ(v.FitScale(800, 200), 2.0f / 800) << "the width limits";
    auto at = [&](float x, float y, int row) { return m[row * 4] * x + m[row * 4 + 1] * y + m[row * 4 + 3]; };
    struct Case {
        float x, y, wx, wy, wz;
    } cases[] = {{200, 200, 10, 20, 30}, {0, 0, 10.5f, 20, 30.5f}, {400, 400, 9.5f, 20, 29.5f}, {400, 0, 9.5f, 20, 30.5f}};
    for (const Case& c : cases) {
        EXPECT_NEAR(at(c.x, c.y, 0), c.wx, 1e-5) << c.x << "," << c.y;
        EXPECT_NEAR(at(c.x, c.y, 1), c.wy, 1e-5) << c.x << "," << c.y;
        EXPECT_NEAR(at(c.x, c.y, 2), c.wz, 1e-5) << c.x << "," << c.y;
    }
    // Turned a quarter about z: stage x runs along the visual's -x, now -y.
    mth::Matrix4 turned = mth::Matrix4::Identity();
    turned.SetRow(0, {0, 1, 0});
    turned.SetRow(1, {-1, 0, 0});
    v.Place(turned);
    ASSERT_TRUE(v.StageToWorld(400, 400, m));
    EXPECT_NEAR(at(400, 200, 1) - at(0, 200, 1), -1.0f, 1e-5);
    EXPECT_NEAR(at(400, 200, 0) - at(0, 200, 0), 0.0f, 1e-5);
}

}  // namespace
