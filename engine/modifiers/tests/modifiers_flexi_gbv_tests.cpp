// The flexible chain's reinitialisation, object replacement and kind-4
// copy, and the Graphic BV's copies keeping volumes of their own.

#include <gtest/gtest.h>

#include "core/bv/BoundingVolume.h"
#include "modifiers/physics/Flexi.h"
#include "modifiers/visual/GraphicBV.h"

namespace {

// Sets up modifiers by hand, runs one operation and checks which state changed and which stayed.
// The chain test goes from clearing link state to swapping objects, then copies the aim state
// between two modifiers. The volume test makes an instance, clones it and alters the clone, to
// show that the two share no bounding volume.
TEST(FlexiLinks, ReinitReplaceAndCopy) {
    // These addresses point at no object; they serve for comparison, so the calls below must not
    // follow them.
    OBJ* a = reinterpret_cast<OBJ*>(0x1000);
    OBJ* b = reinterpret_cast<OBJ*>(0x2000);
    FlexiMdf f;
    f.kind = FLX_Rope;
    f.ResizeLinks(4);
    f.links[1].object = a;
    f.links[3].object = a;
    f.rope.correction.assign(4, {1, 1, 1});
    f.rope.velocity.assign(4, {2, 2, 2});
    // Link 1 has an object and is cleared, link 2 has none and stops the walk, so link 3 keeps its
    // values although it has an object.
    f.Reinit();
    EXPECT_EQ(f.rope.correction[1].x, 0.0f);
    EXPECT_EQ(f.rope.velocity[1].y, 0.0f);
    EXPECT_EQ(f.rope.correction[3].x, 1.0f) << "past the first link without an object nothing is cleared";
    f.ReplaceObject(b, a);
    EXPECT_EQ(f.links[1].object, a) << "an object no link uses changes nothing";
    f.ReplaceObject(a, b);
    EXPECT_EQ(f.links[1].object, b);
    EXPECT_EQ(f.links[3].object, b);
    FlexiMdf four;
    four.kind = FLX_Aim;
    four.aim = {1, 5, {7, 9}};
    FlexiMdf copy;
    four.CopyKind4State(&copy);
    EXPECT_EQ(copy.aim.method, 1);
    EXPECT_EQ(copy.aim.axis, 5);
    EXPECT_EQ(copy.aim.spare[1], 9);
}

TEST(GraphicBV, CopiesHaveVolumesOfTheirOwn) {
    GraphicBVMdf proto;
    auto* source = static_cast<GraphicBVMdf*>(proto.NewInstance(nullptr, nullptr));
    ASSERT_NE(source, nullptr);
    ASSERT_NE(source->visual.boundingVolume, nullptr);
    EXPECT_EQ(source->visual.boundingVolume->RefCount(), 1);
    OOBox_SetBounds(static_cast<OOBox*>(source->visual.boundingVolume), {-2, -2, -2}, {3, 3, 3});
    source->timeThreshold = 0.5f;
    auto* copy = static_cast<GraphicBVMdf*>(source->Clone(nullptr, 0, nullptr));
    ASSERT_NE(copy, nullptr);
    // The threshold is not carried over: the source has 0.5 and the clone starts at 0.1.
    EXPECT_EQ(copy->timeThreshold, 0.1f);
    ASSERT_NE(copy->visual.boundingVolume, source->visual.boundingVolume);
    EXPECT_EQ(copy->visual.boundingVolume->RefCount(), 1);
    BoundingBoxData box;
    EXPECT_TRUE(copy->GetLocalBoundingVolume(&box));
    EXPECT_EQ(box.maximum.x, 3.0f);
    // Widens the clone from 3 to 9; had the volume been shared, the source would now report 9.
    OOBox_SetBounds(static_cast<OOBox*>(copy->visual.boundingVolume), {-1, -1, -1}, {9, 9, 9});
    source->GetLocalBoundingVolume(&box);
    EXPECT_EQ(box.maximum.x, 3.0f) << "the source's volume stays as it was";
    delete copy;
    delete source;
}

}  // namespace
