/*
 * Computes skinning matrices inside a job and signals events from one. Z3D_SetBonePaletteRanges
 * stores addresses and byte sizes in the job's slots, and Z3D_BonePaletteJob turns the sizes back
 * into element counts, so both must agree on slot order and element size. The record holds just
 * pointers to the arrays, which must therefore stay valid until the job has run.
 */
#include "render/device/RenderJobs.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/Thread.h"

void Z3D_BonePaletteJob(JobRunRecord* run) {
    JobRecord* job = run->job;
    const auto* bind = static_cast<const float*>(job->slots[0].address);
    const auto* index = static_cast<const uint16_t*>(job->slots[1].address);
    const auto* map = static_cast<const uint8_t*>(job->slots[2].address);
    const auto* nodes = static_cast<const float*>(job->slots[3].address);
    const uint32_t mapSize = job->slots[2].size, nodeCount = job->slots[3].size / 64;
    const JobSlot& output = job->Output(0);
    // Indices come from mesh data: no bone is read or written past the
    // ranges the job was given, and one that maps nowhere stays unskinned.
    uint32_t bones = uint32_t(reinterpret_cast<uintptr_t>(job->Value(0).address));
    bones = std::min({bones, output.size / 48, job->slots[1].size / 2});
    // Without node matrices the bind matrices are never read, so their size sets no limit.
    if (nodes != nullptr) bones = std::min(bones, job->slots[0].size / 64);
    auto* out = static_cast<float*>(output.address);
    static const float kIdentityRows[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    for (uint32_t i = 0; i < bones; ++i) {
        float* rows = out + 12 * i;
        // nodeCount serves as the "no node" value, so one test below catches a null palette, an
        // index outside the map and a mapped node out of range.
        const uint32_t node = nodes != nullptr && index[i] < mapSize ? map[index[i]] : nodeCount;
        if (node >= nodeCount) {
            std::memcpy(rows, kIdentityRows, sizeof kIdentityRows);
            continue;
        }
        const float* b = bind + 16 * i;
        const float* t = nodes + 16 * node;
        float r[4][3];
        // Multiplies bind by node for row vectors, taking the last column of both as 0, 0, 0, 1;
        // hence the node's translation is added for row 3 alone.
        for (int k = 0; k < 4; ++k)
            for (int c = 0; c < 3; ++c)
                r[k][c] = b[4 * k] * t[c] + b[4 * k + 1] * t[4 + c] + b[4 * k + 2] * t[8 + c] + (k == 3 ? t[12 + c] : 0.0f);
        // Transposes into three rows of four, so a translation of (5, 6, 7) lands in floats 3, 7
        // and 11.
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 4; ++k) rows[4 * c + k] = r[k][c];
    }
    run->result = 1;
}

void Z3D_SignalEventJob(JobRunRecord* run) {
    if (auto* event = static_cast<SysEvent*>(run->job->Value(0).address)) event->Set();
}

void Z3D_SetBonePaletteRanges(JobRecord& job, const float* bindMatrices, const uint16_t* nodeIndices,
                              const uint8_t* indexMap, const float* nodeMatrices, uint32_t nodeMatrixCount,
                              uint32_t boneCount, float* outRows) {
    job.slots[0] = {const_cast<float*>(bindMatrices), boneCount * 64};
    // Rounded up to a multiple of 16 bytes: 5 bones need 10 and get 16. The job's bone count still
    // stops it at 5.
    job.slots[1] = {const_cast<uint16_t*>(nodeIndices), (2 * boneCount + 15) & ~15u};
    job.slots[2] = {const_cast<uint8_t*>(indexMap), 256};
    job.slots[3] = {const_cast<float*>(nodeMatrices), nodeMatrixCount * 64};
    // The count travels as an integer in the pointer field and must not be dereferenced.
    job.Value(0).address = reinterpret_cast<void*>(uintptr_t(boneCount));
    job.Output(0) = {outRows, boneCount * 48};
}

JobRecord* Z3D_CreateBonePaletteJob(const float* bindMatrices, const uint16_t* nodeIndices, const uint8_t* indexMap,
                                    const float* nodeMatrices, uint32_t nodeMatrixCount, uint32_t boneCount,
                                    float* outRows) {
    JobRecord* job = JOB_AllocJob(&Z3D_BonePaletteJob, 1, 4, 1, 0);
    if (!job) return nullptr;
    Z3D_SetBonePaletteRanges(*job, bindMatrices, nodeIndices, indexMap, nodeMatrices, nodeMatrixCount, boneCount,
                             outRows);
    return job;
}
