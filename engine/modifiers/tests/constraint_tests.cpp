// The ".con" reader over joints written field by field, little- and
// big-endian, through the distance and revolute version gates and cut
// short; the bodies resolved once and kept current; copies without joints.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/Stream.h"
#include "core/StreamReader.h"
#include "modifiers/physics/Constraint.h"
#include "testing/PhysicsBuilders.h"
#include "world/tests/object_test_support.h"

namespace {

using qeltest::Bytes;
namespace physb = qeltest::physb;

// Turns joint layouts into bytes, reads them back through CON_ReadBody and compares the fields by
// joint type and version. The table of rows drives the reader test, which runs each row in both
// byte orders and then at every shorter length. The last test takes a read constraint through
// loading, object replacement and cloning, where the resolved flag decides whether body keys are
// still to be looked up.
constexpr size_t kBody = 40;  // resource header and common header

Bytes Body(const physb::ConLayout& c, size_t cut = SIZE_MAX) {
    const Bytes whole = physb::ConFile(c);
    // CON_ReadBody starts after the headers and gets the version as an argument, so the first 40
    // bytes are dropped. A cut therefore counts from the start of the body.
    Bytes b(whole.begin() + kBody, whole.end());
    if (cut < b.size()) b.resize(cut);
    return b;
}

bool Read(const physb::ConLayout& c, ConstraintMdf& m, size_t cut = SIZE_MAX) {
    // Kept in a local so that the bytes live as long as the stream and the reader built over them.
    const Bytes body = Body(c, cut);
    MemoryStream s(body.data(), uint32_t(body.size()));
    StreamReader r(&s, c.bigEndian);
    const bool ok = CON_ReadBody(m, r, c.version, 0x1A000001);
    if (ok) {
        // Checked only on success, since a read that fails may stop anywhere. It catches a version
        // gate that skips a stored field even when the fields compared are right.
        EXPECT_EQ(r.Remaining(), 0u) << "every stored byte is read";
    }
    return ok;
}

struct Row {
    std::string name;
    uint32_t type;
    uint16_t version;
    // Looks at the type-specific part only; the loop has already checked the common fields.
    // std::get throws if the reader chose another alternative, which also fails the test.
    std::function<void(const CON_Joint&)> check;
};

std::vector<Row> Rows() {
    return {
        {"distance v12: no damper, spring or target", 2, 12,
         [](const CON_Joint& j) {
             const auto& d = std::get<CON_DistanceJoint>(j.specific);
             EXPECT_EQ(d.specificFlags, 0x9);
             // The expected floats of the specific part rise by one from 100 in stored order, so
             // 101 is the second. A misplaced read shows up as a shifted number.
             EXPECT_EQ(d.high, 101.0f);
             EXPECT_EQ(d.damper, 0.0f);
             EXPECT_EQ(d.target, 0.0f);
         }},
        {"distance v13 reads them", 2, 13,
         [](const CON_Joint& j) { EXPECT_EQ(std::get<CON_DistanceJoint>(j.specific).target, 104.0f); }},
        {"revolute v13: no velocity target, force or free spin", 8, 13,
         [](const CON_Joint& j) {
             const auto& r = std::get<CON_RevoluteJoint>(j.specific);
             EXPECT_EQ(r.target, 104.0f);
             EXPECT_EQ(r.maxForce, 0.0f);
             EXPECT_EQ(r.freeSpin, 0u);
             EXPECT_EQ(r.projectionMode, 2u);
             // Version 14 stores two more floats before this one, the velocity target and the
             // force. The angle is thus 106 here and 108 there, and reading them at version 13
             // would shift it.
             EXPECT_EQ(r.projectionAngle, 106.0f);
         }},
        {"revolute v14 reads them", 8, 14,
         [](const CON_Joint& j) {
             const auto& r = std::get<CON_RevoluteJoint>(j.specific);
             EXPECT_EQ(r.maxForce, 106.0f);
             EXPECT_EQ(r.freeSpin, 1u);
             EXPECT_EQ(r.projectionAngle, 108.0f);
         }},
        {"D6: motions, limits, drives, goal, then projection", 1, 14,
         [](const CON_Joint& j) {
             const auto& d = std::get<CON_D6Joint>(j.specific);
             EXPECT_EQ(d.motion[5], 6u);
             EXPECT_EQ(d.limit[19], 119.0f);
             EXPECT_EQ(d.drive[5].type, 15u);
             // The twenty limits take 100 to 119 and the six drives three floats each, 120 to 137,
             // so this is the last drive float. The sixteen of the goal matrix follow as 138 to
             // 153.
             EXPECT_EQ(d.drive[5].forceLimit, 137.0f);
             EXPECT_EQ(d.driveGoal.m[3][3], 153.0f);
             EXPECT_EQ(d.goalAngularVelocity.z, 159.0f);
             EXPECT_EQ(d.projectionMode, 3u);
             EXPECT_EQ(d.driveRatio, 162.0f);
         }},
        {"spherical: swing axis, twelve floats, projection", 9, 14,
         [](const CON_Joint& j) {
             const auto& s = std::get<CON_SphericalJoint>(j.specific);
             EXPECT_EQ(s.swingAxis.z, 102.0f);
             // The swing axis takes 100 to 102, so the twelve floats after it run from 103 to 114
             // and this is the last of them.
             EXPECT_EQ(s.jointTarget, 114.0f);
             EXPECT_EQ(s.projectionMode, 4u);
             EXPECT_EQ(s.projectionDistance, 115.0f);
         }},
        {"prismatic: two plane limits", 6, 14,
         [](const CON_Joint& j) { EXPECT_EQ(std::get<CON_PlaneLimits>(j.specific).high, 101.0f); }},
        {"type 5: the common part only", 5, 14,
         [](const CON_Joint& j) { EXPECT_TRUE(std::holds_alternative<std::monostate>(j.specific)); }},
    };
}

TEST(ConReader, VersionGatesInBothByteOrders) {
    for (bool be : {false, true})
        for (const Row& row : Rows()) {
            physb::ConLayout c;
            c.bigEndian = be;
            c.type = row.type;
            c.version = row.version;
            ConstraintMdf m;
            ASSERT_TRUE(Read(c, m)) << row.name;
            EXPECT_EQ(m.jointWord, 7u);
            ASSERT_NE(m.joint, nullptr);
            EXPECT_EQ(m.joint->type, row.type);
            EXPECT_EQ(m.joint->word, 0x11u);
            EXPECT_EQ(m.joint->flags, 0x7) << "bit 1 set once read";
            EXPECT_EQ(m.joint->bodyKey[0], 0x02001620u);
            EXPECT_EQ(m.joint->anchor[1].z, 6.0f);
            EXPECT_EQ(m.joint->words[1], 0x22u);
            // Reading only stores the keys. The flag must stay clear here, or OnLoaded would skip
            // the lookup.
            EXPECT_FALSE(m.flags & CON_BodiesResolved) << "the bodies wait for the world";
            row.check(*m.joint);
            // Cut anywhere, the read fails.
            const size_t size = Body(c).size();
            for (size_t cut = 0; cut < size; ++cut) {
                // A new constraint for each cut, so nothing from a longer or earlier read can hide
                // a failure.
                ConstraintMdf short_;
                EXPECT_FALSE(Read(c, short_, cut)) << row.name << ", cut at " << cut;
            }
        }
}

class Constraint : public objtest::ObjectTest {};

TEST_F(Constraint, BodiesResolveOnceAndFollowReplacedObjects) {
    physb::ConLayout layout;
    ConstraintMdf c;
    ASSERT_TRUE(Read(layout, c));
    c.OnLoaded();
    EXPECT_TRUE(c.flags & CON_BodiesResolved);
    EXPECT_EQ(c.joint->body[1], nullptr) << "the null key gives no body";
    OBJ* other = Make();
    // Set by hand while bodyKey[0] still holds its key. If the second OnLoaded looked the key up
    // again, it would overwrite this pointer.
    c.joint->body[0] = other;
    c.OnLoaded();
    EXPECT_EQ(c.joint->body[0], other) << "a second PostLoad resolves nothing";
    OBJ* replacement = Make();
    c.OnFatherChanged(Make(), replacement);
    EXPECT_EQ(c.joint->body[0], other) << "another object changes nothing";
    // The first argument is the object being replaced and the second its successor. Only a body
    // that equals the first is changed, which the call with an unrelated object showed.
    c.OnFatherChanged(other, replacement);
    EXPECT_EQ(c.joint->body[0], replacement);
    // A copy has the joint word but no joint, and never resolves.
    std::unique_ptr<ConstraintMdf> copy(static_cast<ConstraintMdf*>(c.Clone(nullptr, 0, nullptr)));
    ASSERT_NE(copy, nullptr);
    // 7 is the value read from the stream, while a new constraint has 1, so the word comes from
    // the source and not from the default.
    EXPECT_EQ(copy->jointWord, 7u);
    EXPECT_EQ(copy->joint, nullptr);
    EXPECT_TRUE(copy->flags & CON_BodiesResolved);
    ConstraintMdf fresh;
    EXPECT_EQ(fresh.jointWord, 1u);
    // The flag is set from construction and was clear after the read, so it is reading a joint
    // that opens the one-time lookup. A constraint without a joint has nothing to resolve.
    EXPECT_TRUE(fresh.flags & CON_BodiesResolved);
    NoxMdf placeholder;
    EXPECT_EQ(placeholder.NewInstance(nullptr, nullptr), nullptr);
    EXPECT_EQ(placeholder.GetRequirements(), 1u);
}

}  // namespace
