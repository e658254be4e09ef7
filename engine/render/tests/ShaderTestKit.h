#pragma once
// Shader objects for the cache's tests: counted references, a live count to
// find leaks and double releases, and code that refuses to become a shader.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/Crc.h"
#include "render/device/RenderLog.h"
#include "render/device/ShaderCache.h"

namespace shadertest {

// Stands for the device's shader objects, which the cache sees only through
// its operations.
struct FakeShader {
    int refs = 1;
    bool pixel = false;
    bool hasShader = false;
    uint32_t crc = 0;
};
inline FakeShader* Fake(Z3D_GpuShader* s) { return reinterpret_cast<FakeShader*>(s); }
inline const FakeShader* Fake(const Z3D_GpuShader* s) { return reinterpret_cast<const FakeShader*>(s); }
inline Z3D_GpuShader* Gpu(FakeShader* s) { return reinterpret_cast<Z3D_GpuShader*>(s); }

inline int g_live = 0;
inline std::vector<std::string> g_log;

// Code starting with this byte cannot be made into a shader.
constexpr uint8_t kRefusedCode = 0xEE;

inline Z3D_ShaderObjectOps FakeOps() {
    Z3D_ShaderObjectOps ops;
    ops.create = [](bool pixel, const uint8_t* code, uint32_t size) -> Z3D_GpuShader* {
        if (size > 0 && code[0] == kRefusedCode) return nullptr;
        ++g_live;
        auto* s = new FakeShader;
        s->pixel = pixel;
        s->hasShader = true;
        s->crc = CRC_Crc32(code, size);
        return Gpu(s);
    };
    ops.createEmpty = [](bool pixel) -> Z3D_GpuShader* {
        ++g_live;
        auto* s = new FakeShader;
        s->pixel = pixel;
        return Gpu(s);
    };
    ops.addReference = [](Z3D_GpuShader* s) { ++Fake(s)->refs; };
    ops.releaseReference = [](Z3D_GpuShader* s) {
        FakeShader* f = Fake(s);
        EXPECT_GT(f->refs, 0);
        if (--f->refs == 0) {
            --g_live;
            delete f;
        }
    };
    ops.hasShader = [](const Z3D_GpuShader* s) { return Fake(s)->hasShader; };
    return ops;
}

// Installs the fake objects and captures log lines; checks at the end that
// every object made was released.
class ShaderFixture : public ::testing::Test {
protected:
    void SetUp() override {
        g_live = 0;
        g_log.clear();
        Z3D_SetShaderObjectOps(FakeOps());
        previousSink_ = Z3D_SetLogSink([](const char* line) { g_log.push_back(line); });
    }
    void TearDown() override {
        Z3D_SetLogSink(previousSink_);
        EXPECT_EQ(g_live, 0) << "shader objects left alive";
        Z3D_SetShaderObjectOps({});
    }
    Z3D_LogSink previousSink_ = nullptr;
};

}  // namespace shadertest
