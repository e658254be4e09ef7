/*
 * Checks how UV blocks reach the vertex shader: each block's two matrix rows fill two float
 * registers counted from 47, and its mode fills one boolean counted from 10. The tests write or
 * leave known values on the device, call the setter and read the constants back, so entries it
 * skips are checked as well as those it writes.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "DeviceKit.h"
#include "render/materials/UvModifiers.h"

namespace {

using UvModifierConstants = devicekit::BareDeviceTest;

// A block already evaluated: its matrix holds the value v everywhere.
void Fill(Z3D_UVTransform& uv, float v, uint8_t mode = 0) {
    // Flags of zero keep the setter from evaluating the block, which would rebuild the matrix and
    // lose v.
    uv.flags = 0;
    uv.mode = mode;
    for (auto& row : uv.matrix)
        for (float& e : row) e = v;
}

TEST_F(UvModifierConstants, OneBlockSetsRegisters47And48AndBoolean10) {
    const float marker[4] = {-9, -9, -9, -9};
    for (uint32_t r = 47; r <= 50; ++r) device->D3D()->SetVertexShaderConstantF(r, marker, 1);
    const BOOL off[2] = {FALSE, FALSE};
    device->D3D()->SetVertexShaderConstantB(10, off, 2);
    Z3D_UVTransform uv;
    Fill(uv, 3.0f, 1);
    Z3D_SetUVModifierConstants({}, &uv);
    const std::vector<float> c = devicekit::VertexConstants(device, 47, 4);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(c[i], 3.0f) << i;
    for (int i = 8; i < 16; ++i) EXPECT_EQ(c[i], -9.0f) << i;  // 49, 50 untouched
    BOOL b[2] = {};
    device->D3D()->GetVertexShaderConstantB(10, b, 2);
    EXPECT_EQ(b[0], TRUE);
    EXPECT_EQ(b[1], FALSE);
}

TEST_F(UvModifierConstants, AGapKeepsWhatAnEarlierCallLeftInItsEntry) {
    Z3D_UVTransform a, b, c;
    Fill(a, 1.0f);
    Fill(b, 2.0f, 1);
    Fill(c, 3.0f);
    Z3D_SetUVModifierConstants({}, &a, &b);
    Fill(a, 4.0f);
    // The null block is entry 2, registers 49 and 50 and boolean 11; the blocks after it keep
    // their own positions.
    Z3D_SetUVModifierConstants({}, &a, nullptr, &c);
    const std::vector<float> k = devicekit::VertexConstants(device, 47, 6);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(k[i], 4.0f) << i;
    for (int i = 8; i < 16; ++i) EXPECT_EQ(k[i], 2.0f) << i;  // entry 2 from the first call
    for (int i = 16; i < 24; ++i) EXPECT_EQ(k[i], 3.0f) << i;
    BOOL bools[3] = {};
    device->D3D()->GetVertexShaderConstantB(10, bools, 3);
    EXPECT_EQ(bools[1], TRUE);
    EXPECT_EQ(bools[2], FALSE);
}

TEST_F(UvModifierConstants, AnAnimatedBlockIsEvaluatedForTheObjectFirst) {
    Z3D_UVTransform uv;
    uv.AddModifier("Z3D_UVModifier_Translation");
    auto* t = static_cast<Z3D_UVTranslation*>(uv.modifiers[0]);
    t->speedU = 0.5f;
    t->mode = 1;
    uv.flags = Z3D_UVTransform::Animated;
    Z3D_UVEvaluation object;
    object.dt = 2.0f;
    object.stamp = 7;
    Z3D_SetUVModifierConstants(object, &uv);
    // Mode 1 scrolls u: 0.5 a second for 2 seconds gives 1.0.
    EXPECT_FLOAT_EQ(uv.matrix[0][3], 1.0f);
    EXPECT_FLOAT_EQ(devicekit::VertexConstants(device, 47, 1)[3], 1.0f);
    // A block neither dirty nor animated uploads its matrix as it stands.
    uv.flags = 0;
    // A new stamp would let an evaluation step on to 2.0, so an unchanged 1.0 shows that none took
    // place.
    object.stamp = 8;
    Z3D_SetUVModifierConstants(object, &uv);
    EXPECT_FLOAT_EQ(uv.matrix[0][3], 1.0f);
}

}  // namespace
