// The look-at component: axes rebuilt toward the target, away from it,
// by either method, its reader, and a degenerate direction that keeps the rotation.
#include <gtest/gtest.h>

#include <vector>

#include "core/Stream.h"
#include "core/StreamReader.h"
#include "modifiers/effects/LookAt.h"
#include "world/tests/object_test_support.h"

using mth::Vector3;

namespace {

class LookAt : public objtest::ObjectTest {
protected:
    LOO_LookAt* On(OBJ* o, OBJ* target, uint8_t method, uint8_t axis) {
        LOO_LookAt proto;
        auto* l = static_cast<LOO_LookAt*>(proto.NewInstance(o, nullptr));
        l->target = target;
        l->method = method;
        l->axis = axis;
        EXPECT_TRUE(OBJ_AddComponent(o, l));
        return l;
    }
    static Vector3 AxisOf(OBJ* o, int i) {
        OBJ_UpdateTransform(o);
        return o->Current().rotation.Row(i);
    }
};

TEST_F(LookAt, AxesFollowTheTarget) {
    struct Row {
        uint8_t method, axis;
        int row;
        Vector3 expected;
    } rows[] = {
        {0, 0, 0, {0, 1, 0}},   // X at the target, Z kept
        {0, 3, 0, {0, -1, 0}},  // X away from it
        {0, 1, 1, {0, 1, 0}},   // Y at the target
        {1, 0, 0, {0, 1, 0}},
        {1, 2, 2, {0, 1, 0}},   // Z at the target, Y along the target's up
    };
    for (const Row& r : rows) {
        OBJ* o = Make({0, 0, 0});
        OBJ* t = Make({0, 5, 0});
        LOO_LookAt* l = On(o, t, r.method, r.axis);
        l->Apply();
        const Vector3 a = AxisOf(o, r.row);
        EXPECT_NEAR(a.x, r.expected.x, 1e-5f) << int(r.method) << "/" << int(r.axis);
        EXPECT_NEAR(a.y, r.expected.y, 1e-5f) << int(r.method) << "/" << int(r.axis);
        EXPECT_NEAR(a.z, r.expected.z, 1e-5f) << int(r.method) << "/" << int(r.axis);
    }
}

TEST_F(LookAt, DegenerateDirectionsAndOffModesKeepTheRotation) {
    struct Row {
        Vector3 target;
        uint8_t mode, method, axis;
    } rows[] = {
        {{0, 0, 0}, 1, 0, 0},  // target at the owner: no direction
        {{0, 3, 0}, 1, 0, 2},  // along the kept Y axis
        {{0, 0, 4}, 1, 0, 0},  // along the kept Z axis
        {{5, 5, 0}, 2, 0, 0},  // switched off
    };
    for (const Row& r : rows) {
        OBJ* o = Make({0, 0, 0});
        OBJ* t = Make(r.target);
        LOO_LookAt* l = On(o, t, r.method, r.axis);
        l->mode = r.mode;
        l->Apply();
        for (int i = 0; i < 3; ++i) {
            const Vector3 a = AxisOf(o, i);
            EXPECT_NEAR(mth::MTH_Norm(a), 1.0f, 1e-5f) << "no axis collapses";
            EXPECT_NEAR(a[i], 1.0f, 1e-5f);
        }
    }
}

TEST_F(LookAt, ReaderAndReplacement) {
    const std::vector<uint8_t> body = {1, 1, 4, 9, 0x01, 0x16, 0x00, 0x02};
    for (bool be : {false, true}) {
        std::vector<uint8_t> b = body;
        if (be) std::swap(b[4], b[7]), std::swap(b[5], b[6]);
        MemoryStream s(b.data(), uint32_t(b.size()));
        StreamReader r(&s, be);
        LOO_LookAt l;
        ASSERT_TRUE(LOO_ReadBody(l, r, 1));
        EXPECT_EQ(l.method, 1);
        EXPECT_EQ(l.axis, 4);
        EXPECT_EQ(l.spare, 9);
        EXPECT_EQ(l.targetKey, 0x02001601u);
        MemoryStream cut(b.data(), 7);
        StreamReader cr(&cut, be);
        EXPECT_FALSE(LOO_ReadBody(l, cr, 1));
    }
    OBJ* a = Make();
    OBJ* b = Make();
    LOO_LookAt l;
    l.target = a;
    EXPECT_EQ(l.ReplaceObject(b, a), a);
    EXPECT_EQ(l.target, a) << "another object changes nothing";
    EXPECT_EQ(l.ReplaceObject(a, b), a);
    EXPECT_EQ(l.target, b);
}

}  // namespace
