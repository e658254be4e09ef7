/*
 * Checks that constructing a post effect with an owner makes that owner the current post-process,
 * and that an effect constructed without one takes the current one.
 */
#include <gtest/gtest.h>

#include "render/postprocess/PostEffect.h"
#include "render/postprocess/PostProcess.h"

namespace {

struct Probe final : Z3D_PostEffect {
    using Z3D_PostEffect::Z3D_PostEffect;
    void Setup(uint8_t) override {}
    void Render(uint32_t) override {}
    void Release(uint32_t) override {}
    void Bind(uint32_t) override {}
    void Configure(uint32_t) override {}
    Z3D_PostProcess* Owner() const { return owner; }
};

TEST(PostEffectBase, EachNewEffectForAnOwnerMakesItTheCurrentOne) {
    Z3D_PostProcess* const before = g_Z3D_PostProcess;
    // Plain addresses used for comparison only; no object lies there, so nothing may read through
    // them.
    auto* a = reinterpret_cast<Z3D_PostProcess*>(0x1000);
    auto* b = reinterpret_cast<Z3D_PostProcess*>(0x2000);
    Probe first(a);
    EXPECT_EQ(g_Z3D_PostProcess, a);
    Probe second(b);
    EXPECT_EQ(g_Z3D_PostProcess, b);
    EXPECT_EQ(first.Owner(), a);
    Probe plain;  // without an owner it works with the current one
    EXPECT_EQ(plain.Owner(), b);
    // The pointer is global, so it must not keep a made-up address after the test.
    g_Z3D_PostProcess = before;
}

}  // namespace
