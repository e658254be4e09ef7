// The flexible chain's reinitialisation, object replacement and kind-4
// copy, and the Graphic BV's copies keeping volumes of their own.

#include <gtest/gtest.h>

#include "core/bv/BoundingVolume.h"
#include "modifiers/physics/Flexi.h"
#include "modifiers/visual/GraphicBV.h"

namespace {

TEST(Flexi, ReinitReplaceAndCopy) {
    OBJ* a = reinterpret_cast<OBJ*>(0x1000);
    OBJ* b = reinterpret_cast<OBJ*>(0x2000);
    FlexiMdf f;
    f.kind = 1;
    f.points.resize(4);
    f.points[1].object = a;
    f.points[3].object = a;
    f.kind1A.assign(4, {1, 1, 1});
    f.kind1B.assign(4, {2, 2, 2});
    f.Reinit();
    EXPECT_EQ(f.kind1A[1].x, 0.0f);
    EXPECT_EQ(f.kind1B[1].y, 0.0f);
    EXPECT_EQ(f.kind1A[3].x, 1.0f) << "past the first point without an object nothing is cleared";
    f.ReplaceObject(b, a);
    EXPECT_EQ(f.points[1].object, a) << "an object no point uses changes nothing";
    f.ReplaceObject(a, b);
    EXPECT_EQ(f.points[1].object, b);
    EXPECT_EQ(f.points[3].object, b);
    FlexiMdf four;
    four.kind = 4;
    four.kind4 = std::make_unique<uint32_t>(77);
    FlexiMdf copy;
    four.CopyKind4State(&copy);
    ASSERT_NE(copy.kind4, nullptr);
    EXPECT_EQ(*copy.kind4, 77u);
    EXPECT_NE(copy.kind4.get(), four.kind4.get());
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
    EXPECT_EQ(copy->timeThreshold, 0.1f);
    ASSERT_NE(copy->visual.boundingVolume, source->visual.boundingVolume);
    EXPECT_EQ(copy->visual.boundingVolume->RefCount(), 1);
    BoundingBoxData box;
    EXPECT_TRUE(copy->GetLocalBoundingVolume(&box));
    EXPECT_EQ(box.maximum.x, 3.0f);
    OOBox_SetBounds(static_cast<OOBox*>(copy->visual.boundingVolume), {-1, -1, -1}, {9, 9, 9});
    source->GetLocalBoundingVolume(&box);
    EXPECT_EQ(box.maximum.x, 3.0f) << "the source's volume stays as it was";
    delete copy;
    delete source;
}

}  // namespace
