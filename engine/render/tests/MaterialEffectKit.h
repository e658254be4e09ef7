#pragma once

// A shader description naming the effects of material classes, loaded for
// a test: techniques in their order, and each effect's own defines as its
// bits 0 and up.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ShaderTestKit.h"
#include "render/device/ShaderData.h"
#include "testing/ShaderDataBuilder.h"
#include "testing/TempDir.h"

namespace materialeffect {

struct EffectDescription {
    const char* name;  // as stored: lower case, backslashes
    std::vector<const char*> techniques;
    std::vector<const char*> defines;
};

class EffectTest : public shadertest::ShaderFixture {
protected:
    void SetUp() override {
        ShaderFixture::SetUp();
        ForgetShaderData();
    }
    void TearDown() override {
        ForgetShaderData();
        ShaderFixture::TearDown();
    }
    // Effect 0 is the system effect; the effects follow from 1.
    void LoadEffects(const std::vector<EffectDescription>& effects) {
        namespace fs = std::filesystem;
        fs::create_directories(dir_.Path() + "/Shaders");
        fs::create_directories(dir_.Path() + "/Cache");
        qeltest::FxDescriptionFile d;
        d.vertexCrc = kZ3D_VertexDefinesNoCrc;
        d.pixelCrc = kZ3D_PixelDefinesNoCrc;
        qeltest::FxEffect e;
        e.name = "system\\system.fx";
        d.effects.push_back(e);
        for (const EffectDescription& effect : effects) {
            qeltest::FxEffect fx;
            fx.name = effect.name;
            for (const char* t : effect.techniques) fx.techniques.push_back({t, "", "", {}, 0});
            for (const char* name : effect.defines) fx.defines.push_back({name, 0});
            d.effects.push_back(fx);
        }
        qeltest::WriteFile(dir_.Path() + "/Cache/FxDescription_PC.fxd", d.Build());
        const std::string shaders = dir_.Path() + "/Shaders", cache = dir_.Path() + "/Cache";
        Z3D_ShaderSystemSettings s;
        s.shaderFolder = shaders.c_str();
        s.cacheFolder = cache.c_str();
        Z3D_InitShaderDataWith(s);
    }
    // Whatever shader data an earlier test loaded, with its define files.
    static void ForgetShaderData() {
        Z3D_ShaderSystem::Destroy();
        g_vertexDefinesCrc = kZ3D_VertexDefinesNoCrc;
        g_pixelDefinesCrc = kZ3D_PixelDefinesNoCrc;
        g_vertexDefines.clear();
        g_pixelDefines.clear();
    }

private:
    qeltest::TempDir dir_;
};

}  // namespace materialeffect
