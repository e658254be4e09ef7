// The world viewer as the renderer hosts it once registered: made for the
// game project with its markers, marking the present, released with the
// project, and its depth and fog constants.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/device/Renderer.h"
#include "render/device/WorldViewerInterface.h"
#include "render/scene/DeferredRenderer.h"
#include "render/tests/DeviceKit.h"
#include "worldviewer/WorldViewer.h"

namespace {

class RendererHostingTest : public devicekit::RendererDeviceTest {
protected:
    void SetUp() override {
        RendererDeviceTest::SetUp();
        dr = g_Z3D_DeferredRenderer;
        ASSERT_NE(dr, nullptr);
        fog = r->fog;
    }
    void TearDown() override {
        r->fog = fog;
        r->projectId = -1;
        r->forwardShading = 0;
        r->gpuFinishMarker = r->occlusionQueriesMarker = {};
        r->view = mth::Matrix4::Identity();
        RendererDeviceTest::TearDown();
    }
    Z3D_DeferredRenderer* dr = nullptr;
    Z3D_FogBlock fog;
};

TEST_F(RendererHostingTest, OnlyTheGameProjectHasAWorldViewerAndItsSwapGPUMarksThePresent) {
    devicekit::RecordingHost host(3);
    devicekit::RecordingProfiler& profiler = host.profiler;
    r->SetupForProject(3);
    EXPECT_EQ(g_worldViewer, nullptr);
    r->Present();
    EXPECT_TRUE(profiler.calls.empty());
    r->SetupForProject(1);
    ASSERT_NE(g_worldViewer, nullptr);
    EXPECT_EQ(Z3D_GetWorldViewer(), static_cast<Z3D_WorldViewerInterface*>(g_worldViewer));
    // The renderer's two, the decal lists' and the vegetation's, then the viewer's own.
    ASSERT_EQ(profiler.names.size(), 2u + 2u + 2u + WorldViewer::MarkerCount);
    // The decal lists' and the vegetation's markers come first: the viewer's
    // sub-objects are made before it registers its own.
    EXPECT_EQ(std::vector<std::string>(profiler.names.begin(), profiler.names.begin() + 9),
              (std::vector<std::string>{"Wait GPU Finish", "Wait GPU Occlusion Queries", "Decals : Grid traversal",
                                        "DecalsContour : Grid traversal", "BuildVegetation", "RenderVegetation",
                                        "FireRender", "StallLock", "SwapGPU"}));
    EXPECT_EQ(std::vector<uint32_t>(profiler.flags.begin(), profiler.flags.begin() + 9),
              (std::vector<uint32_t>{1, 0x48, 64, 64, 42, 40, 49, 34, 75}));
    r->Present();
    EXPECT_EQ(profiler.calls, (std::vector<int64_t>{0x1000000003LL, -0x1000000003LL}));
    r->projectId = 3;
    r->ReleaseWorldViewer();  // another project's release leaves it
    EXPECT_NE(g_worldViewer, nullptr);
    r->projectId = 1;
    r->ReleaseWorldViewer();
    EXPECT_EQ(g_worldViewer, nullptr);
    EXPECT_EQ(Z3D_GetWorldViewer(), nullptr);
}

// The world viewer's depth and fog registers from the camera and the fog;
// with the camera also the view's rows and the sun. Equal distances leave a
// flat ramp instead of dividing by zero. The renderer asks for them through
// the viewer, the viewer's own passes directly.
TEST_F(RendererHostingTest, TheDepthAndFogConstantsComeFromTheCameraAndTheFog) {
    struct Case {
        const char* name;
        float nearDistance, farDistance, start, end;
        float want44[4];
    };
    const Case cases[] = {
        {"ramps", 1.0f, 101.0f, 10.0f, 50.0f, {1.01f, -0.01f, -0.25f, 0.025f}},
        {"equal distances", 5.0f, 5.0f, 20.0f, 20.0f, {0, 0, 0, 0}},
    };
    WorldViewer viewer;
    Z3D_WorldViewerInterface& asRendererSees = viewer;
    Z3D_Camera& camera = r->screenFit.viewport.camera;
    const float savedNear = camera.nearDistance, savedFar = camera.farDistance;
    for (const bool throughViewer : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (throughViewer ? ", through the viewer" : ""));
            camera.nearDistance = c.nearDistance;
            camera.farDistance = c.farDistance;
            r->fog.start = c.start;
            r->fog.end = c.end;
            r->fog.color = 0xFF336699u;
            r->fog.density = 0.75f;
            r->view = mth::Matrix4::Identity();
            r->view.SetRow(3, {4, 5, 6});
            r->view.m[0][1] = 2.0f;
            const float cleared[9][4] = {};
            device->SetPixelShaderConstants(44, &cleared[0][0], 9);
            if (throughViewer) asRendererSees.SetFogConstants(true);
            else Z3D_SetFogConstants(true);
            float got[9][4] = {};
            device->D3D()->GetPixelShaderConstantF(44, &got[0][0], 9);
            for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[0][i], c.want44[i], 1e-5f) << i;
            EXPECT_NEAR(got[1][0], 0x33 / 255.0f, 1e-6f);
            EXPECT_NEAR(got[1][1], 0x66 / 255.0f, 1e-6f);
            EXPECT_NEAR(got[1][2], 0x99 / 255.0f, 1e-6f);
            EXPECT_FLOAT_EQ(got[1][3], 0.75f);
            EXPECT_FLOAT_EQ(got[3][1], 0.0f);
            EXPECT_FLOAT_EQ(got[4][0], 2.0f) << "transposed: row 0 column 1 lands in register 48";
            EXPECT_FLOAT_EQ(got[5][3], 6.0f) << "the translation in the fourth components";
            const mth::Vector3 sun = dr->SunDirection();
            EXPECT_FLOAT_EQ(got[7][2], sun.z);
            EXPECT_FLOAT_EQ(got[8][0], 4.0f);
            EXPECT_FLOAT_EQ(got[8][2], 6.0f);
        }
        // Without the camera only the first two registers are written.
        const float marker[4] = {9, 9, 9, 9};
        device->SetPixelShaderConstants(47, marker, 1);
        if (throughViewer) asRendererSees.SetFogConstants(false);
        else Z3D_SetFogConstants(false);
        float kept[4] = {};
        device->D3D()->GetPixelShaderConstantF(47, kept, 1);
        EXPECT_FLOAT_EQ(kept[0], 9.0f);
    }
    camera.nearDistance = savedNear;
    camera.farDistance = savedFar;
}

}  // namespace
