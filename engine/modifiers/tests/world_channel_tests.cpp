// The ambience channels of target-less animation events write the active
// ambience record only, and resource data blobs hold their whole payload.

#include <gtest/gtest.h>

#include "core/Stream.h"
#include "core/StreamReader.h"
#include "kernel/EngineKernel.h"
#include "modifiers/readers/DataBlob.h"
#include "render/scene/LightingPreset.h"
#include "world/RenderParamBlender.h"

namespace {

// The blender's three records and which of them is active.
struct Records {
    // The kernel and the blender hold plain pointers into this same object, so a copy of it would
    // still point at the original's members.
    RDP_Blender blender;
    Z3D_LightingPreset override_;
    EngineKernel kernel;
    Records(bool withOverride, bool alternate) {
        blender.Init();
        if (withOverride) blender.forced = &override_;
        blender.useDefault = alternate;
        kernel.blender = &blender;
    }
    // The body of a destructor runs before the members are destroyed, so the kernel's own
    // destruction starts with no blender attached.
    ~Records() { kernel.blender = nullptr; }
    Z3D_LightingPreset* All(int i) { return i == 0 ? &override_ : i == 1 ? blender.defaults : blender.output; }
};

TEST(WorldChannels, OnlyTheActiveRecordChanges) {
    struct Case {
        const char* what;
        bool withOverride, alternate;
        unsigned written;  // records by bit: 1 override, 2 alternate, 4 default
    } cases[] = {
        {"an override present", true, true, 1},
        {"no override, the alternate chosen", false, true, 2},
        {"neither", false, false, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Built anew for each case, so values written under one case can't pass for results of the
        // next.
        Records r(c.withOverride, c.alternate);
        // Copies by value, taken before the first channel write; pointers would follow the changes
        // and make the comparison below empty.
        Z3D_LightingPreset before[3] = {*r.All(0), *r.All(1), *r.All(2)};
        // Integer and float channels are numbered separately: integer 100 lands in clearColor,
        // while float 100 lands in fog.value9.
        r.kernel.SetWorldIntChannel(100, 0x112233);
        r.kernel.SetWorldIntChannel(101, 0x445566);
        r.kernel.SetWorldIntChannel(102, 0x778899);
        r.kernel.SetWorldIntChannel(110, 0xAABBCC);
        // 8.5, 9.5 and 0.25 have exact binary forms, which is why plain equality is enough further
        // down.
        r.kernel.SetWorldFloatChannel(100, 8.5f);
        r.kernel.SetWorldFloatChannel(101, 9.5f);
        r.kernel.SetWorldFloatChannel(102, 0.25f);
        for (int i = 0; i < 3; ++i) {
            const Z3D_LightingPreset& p = *r.All(i);
            // With written at 2, only i = 1 passes (1 << 1 is 2), so records 0 and 2 must still
            // match their copies.
            if (!(c.written & (1u << i))) {
                EXPECT_EQ(p.ambientColor, before[i].ambientColor) << "record " << i;
                EXPECT_EQ(p.fog.value9, before[i].fog.value9) << "record " << i;
                continue;
            }
            EXPECT_EQ(p.clearColor, 0x112233u);
            EXPECT_EQ(p.ambientColor, 0x445566u);
            EXPECT_EQ(p.thirdColor, 0x778899u);
            EXPECT_EQ(p.fog.color, 0xAABBCCu);
            EXPECT_EQ(p.fog.value9, 8.5f);
            EXPECT_EQ(p.fog.value10, 9.5f);
            EXPECT_EQ(p.fog.density, 0.25f);
        }
    }
}

TEST(WorldChannels, OtherChannelsAndNoBlenderChangeNothing) {
    Records r(false, false);
    const Z3D_LightingPreset before = *r.blender.output;
    // 99, 103, 109 and 111 sit right beside the handled numbers 100 to 102 and 110, so a range
    // check off by one shows up here.
    for (uint32_t channel : {0u, 99u, 103u, 109u, 111u, 0xFFFFFFFFu}) {
        r.kernel.SetWorldIntChannel(channel, 0x123456);
        r.kernel.SetWorldFloatChannel(channel, 42.0f);
    }
    const Z3D_LightingPreset& after = *r.blender.output;
    EXPECT_EQ(after.clearColor, before.clearColor);
    EXPECT_EQ(after.ambientColor, before.ambientColor);
    EXPECT_EQ(after.thirdColor, before.thirdColor);
    EXPECT_EQ(after.fog.color, before.fog.color);
    EXPECT_EQ(after.fog.density, before.fog.density);
    EXPECT_EQ(after.fog.value9, before.fog.value9);
    EXPECT_EQ(after.fog.value10, before.fog.value10);
    // No blender is ever given to this kernel; the two calls pass simply by returning.
    EngineKernel none;
    none.SetWorldIntChannel(101, 1);
    none.SetWorldFloatChannel(100, 1.0f);
}

TEST(DataBlob, HoldsTheWholePayloadAndRefusesOneLongerThanTheStream) {
    // Each byte is its index plus one, so the last byte of a blob equals its size: for size 3,
    // data[2] is 3.
    const uint8_t bytes[] = {1, 2, 3, 4, 5, 6, 7};
    struct Case {
        uint32_t size;
        bool made;
    } cases[] = {{7, true}, {0, true}, {3, true}, {8, false}, {0xFFFFFFFFu, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        // A new stream per case makes every read start at the first byte with all seven available.
        MemoryStream stream(bytes, sizeof bytes);
        StreamReader reader(&stream, false);
        VSK_DataBlob* blob = VSK_DataBlobRead(0x0A0018C0, reader, c.size);
        ASSERT_EQ(blob != nullptr, c.made);
        if (!blob) continue;
        EXPECT_EQ(blob->key, 0x0A0018C0u);
        EXPECT_EQ(blob->size, c.size);
        // An empty payload still yields a blob, but with null data; the guard below also keeps
        // size - 1 from wrapping round.
        EXPECT_EQ(blob->data == nullptr, c.size == 0);
        if (c.size) {
            EXPECT_EQ(blob->data[0], 1);
            EXPECT_EQ(blob->data[c.size - 1], c.size);
        }
        VSK_DataBlobRelease(blob);
    }
    // Releasing null has to be harmless.
    VSK_DataBlobRelease(nullptr);
}

}  // namespace
