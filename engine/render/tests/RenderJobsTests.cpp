#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/Thread.h"
#include "render/device/RenderJobs.h"
#include "render/device/Renderer.h"
#include "render/device/RenderUtil.h"
#include "render/visuals/VisualClass.h"

namespace {

struct alignas(16) Matrix {
    float m[16];
};

Matrix Identity() { return {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}; }

std::vector<float> RunPalette(const std::vector<Matrix>& bind, const std::vector<uint16_t>& nodeIndex,
                              const std::vector<Matrix>* nodes) {
    uint8_t map[256];
    for (int i = 0; i < 256; ++i) map[i] = uint8_t(255 - i);  // node i -> matrix 255 - i
    std::vector<float> out(12 * bind.size() + 4, -7.0f);       // a guard row after the output
    JobRecord* job = Z3D_CreateBonePaletteJob(bind.empty() ? nullptr : bind[0].m, nodeIndex.data(), map,
                                              nodes ? (*nodes)[0].m : nullptr, nodes ? uint32_t(nodes->size()) : 0,
                                              uint32_t(bind.size()), out.data());
    EXPECT_NE(job, nullptr);
    JOB_RunJob(job);
    EXPECT_EQ(job->status, 1u);
    JOB_FreeJob(job);
    return out;
}

TEST(BonePaletteJob, RowsAreTheTransposedBindTimesNodeProduct) {
    // Node matrices: index 255 is used by node 0, 254 by node 1.
    std::vector<Matrix> nodes(256, Identity());
    Matrix n = {{0, 1, 0, 9, -1, 0, 0, 9, 0, 0, 2, 9, 10, 20, 30, 1}};  // rotation, scale, translation
    nodes[255] = n;
    nodes[254] = Identity();
    Matrix bind = Identity();
    bind.m[3] = bind.m[7] = 123;  // the w column never counts
    bind.m[12] = 1;               // bind translation (1, 0, 0)
    const std::vector<float> out = RunPalette({Identity(), bind, Identity()}, {0, 0, 1}, &nodes);
    // Bone 0: identity bind gives the node's first three columns as rows.
    const float bone0[12] = {0, -1, 0, 10, 1, 0, 0, 20, 0, 0, 2, 30};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(out[size_t(i)], bone0[i]) << i;
    // Bone 1: translation (1, 0, 0) x N + t3 = (0, 1, 0) + (10, 20, 30).
    EXPECT_EQ(out[12 + 3], 10.0f);
    EXPECT_EQ(out[12 + 7], 21.0f);
    EXPECT_EQ(out[12 + 1], -1.0f);
    // Bone 2 (the odd one after the pairs): node 1, the identity.
    const float identityRows[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(out[size_t(24 + i)], identityRows[i]) << i;
    EXPECT_EQ(out[36], -7.0f);
}

TEST(BonePaletteJob, NoBonesOrNoNodeMatrices) {
    EXPECT_EQ(RunPalette({}, {0}, nullptr), std::vector<float>(4, -7.0f));
    Matrix odd = {{5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5}};
    const std::vector<float> out = RunPalette({odd, odd}, {0, 1}, nullptr);
    for (int b = 0; b < 2; ++b) {
        EXPECT_EQ(out[size_t(12 * b)], 1.0f);
        EXPECT_EQ(out[size_t(12 * b + 5)], 1.0f);
        EXPECT_EQ(out[size_t(12 * b + 10)], 1.0f);
        EXPECT_EQ(out[size_t(12 * b + 3)], 0.0f);
    }
}

TEST(BonePaletteJob, BonesThatMapNowhereStayUnskinnedAndNothingIsReadPastTheRanges) {
    // Node i maps to matrix 255 - i; with two node matrices only nodes 254
    // and 255 have one. Node 300 is past the map, node 0 maps to 255.
    std::vector<Matrix> nodes(2, Identity());
    nodes[1].m[12] = 5;
    const std::vector<float> out = RunPalette({Identity(), Identity(), Identity()}, {254, 300, 0}, &nodes);
    const float identityRows[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    EXPECT_EQ(out[3], 5.0f);  // node 254 -> matrix 1, its translation
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(out[size_t(12 + i)], identityRows[i]) << i;
        EXPECT_EQ(out[size_t(24 + i)], identityRows[i]) << i;
    }
    EXPECT_EQ(out[36], -7.0f);
    // A bone count past the output range writes only what the range holds.
    uint8_t map[256] = {};
    std::vector<Matrix> bind(4, Identity());
    const uint16_t index[16] = {};
    std::vector<float> rows(12 + 4, -7.0f);
    JobRecord* job = Z3D_CreateBonePaletteJob(bind[0].m, index, map, nodes[0].m, 2, 4, rows.data());
    ASSERT_NE(job, nullptr);
    job->Output(0).size = 48;
    JOB_RunJob(job);
    EXPECT_EQ(job->status, 1u);
    JOB_FreeJob(job);
    EXPECT_EQ(rows[12], -7.0f);
}

TEST(SignalEventJob, SignalsTheEventInItsValueSlot) {
    SysEvent event;
    event.Create("done", false);
    JobRecord* job = JOB_AllocJob(&Z3D_SignalEventJob, 1, 0, 0, 0);
    ASSERT_NE(job, nullptr);
    job->Value(0).address = &event;
    JOB_RunJob(job);
    EXPECT_TRUE(event.Wait(1000));
    EXPECT_EQ(job->status, 0u);
    JOB_FreeJob(job);
    EXPECT_EQ(JOB_AllocJob(&Z3D_SignalEventJob, 5, 5, 1, 0), nullptr);
    EXPECT_EQ(JOB_AllocJob(&Z3D_SignalEventJob, 0, 1, 0, 5), nullptr);
}

TEST(SignalEventJob, TheRendererWaitsForTheJobThatSignalsTheWorkersSeventhEvent) {
    // Every completion event signalled, event 7 through its event job: the
    // wait takes exactly that one and leaves the others set.
    JobWorkerPool& pool = JOB_GetWorkerPool();
    JobRecord* job = JOB_AllocJob(&Z3D_SignalEventJob, 1, 0, 0, 0);
    ASSERT_NE(job, nullptr);
    job->Value(0).address = &pool.CompletionEvent(7);
    for (uint32_t i = 0; i < JobWorkerPool::SlotCount; ++i)
        if (i != 7) pool.CompletionEvent(i).Set();
    JOB_RunJob(job);
    // With every event set the wait below cannot hang, whichever it takes.
    ASSERT_TRUE(pool.CompletionEvent(7).IsSet()) << "the job signals event 7";
    Z3D_Renderer renderer;
    renderer.WaitJobs();
    for (uint32_t i = 0; i < JobWorkerPool::SlotCount; ++i) {
        EXPECT_EQ(pool.CompletionEvent(i).IsSet(), i != 7) << i;
        pool.CompletionEvent(i).Reset();
    }
    JOB_FreeJob(job);
}

struct CountingClass : Z3D_VisualClass {
    uint32_t* registered;
    explicit CountingClass(uint32_t* r) : registered(r) {}
    void OnRegister() override { ++*registered; }
    const char* GetClassName() const override { return "Counting"; }
    const char* GetDisplayName() const override { return "Counting visual"; }
    Z3D_VisualResource* Create() const override { return nullptr; }
};

TEST(VisualClassList, ClassesAreNumberedInRegistrationOrderAndTheListIsBounded) {
    uint32_t registered = 0;
    const uint32_t before = Z3D_VisualClassCount();
    {
        // The records leave the list as they go, at the end of this scope:
        // the tests after this one find the list as it was.
        std::vector<std::unique_ptr<CountingClass>> classes;
        for (int i = 0; i < 3; ++i) classes.push_back(std::make_unique<CountingClass>(&registered));
        {
            Z3D_VisualManager manager;
            ASSERT_EQ(manager.ClassCount(), before + 3);
            for (uint32_t i = 0; i < 3; ++i) {
                EXPECT_EQ(manager.Class(before + i), classes[i].get());
                EXPECT_EQ(classes[i]->typeIndex, before + i);
            }
            EXPECT_EQ(registered, 3u);
        }
        // Past the fiftieth the list refuses instead of writing beyond its table.
        while (Z3D_VisualClassCount() < Z3D_MaxVisualClasses)
            classes.push_back(std::make_unique<CountingClass>(&registered));
        CountingClass extra(&registered);
        EXPECT_EQ(Z3D_VisualClassCount(), Z3D_MaxVisualClasses);
        EXPECT_FALSE(Z3D_RegisterVisualClass(&extra));
        Z3D_VisualManager full;
        EXPECT_EQ(full.ClassCount(), Z3D_MaxVisualClasses);
        EXPECT_EQ(extra.typeIndex, Z3D_VisualClass::NoIndex);
    }
    EXPECT_EQ(Z3D_VisualClassCount(), before);
    mth::Matrix4 m;
    m.m[0][1] = 4;
    EXPECT_EQ(MTH_Matrix4Identity(&m)->m[0][1], 0.0f);
    EXPECT_EQ(m.m[3][3], 1.0f);
}

}  // namespace
