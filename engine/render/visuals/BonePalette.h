#pragma once

// The matrix palette that skinned visuals read, filled by a skeleton or a
// local gizmo: one matrix per bone slot, the frame the matrices are in, and
// the map from the 256 slot numbers of a skin to matrix positions (0xFF: no
// matrix).

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/Job.h"
#include "core/math/Matrix4.h"

class Z3D_BonePalette {
public:
    Z3D_BonePalette() { ResetIndexMap(); }
    void ResetIndexMap() { std::memset(indexMap, 0xFF, sizeof indexMap); }
    // Growing starts a new array (contents not kept); a smaller count keeps
    // the array and its matrices.
    void Reserve(uint32_t count) {
        if (matrices.size() < count) {
            std::vector<mth::Matrix4>().swap(matrices);
            matrices.assign(count, mth::Matrix4::Identity());
        } else {
            matrices.resize(count);
        }
    }
    void Free() { std::vector<mth::Matrix4>().swap(matrices); }
    // The bone's matrix into destination: false, nothing copied, when the
    // bone has none (or its map entry lies past the matrices).
    bool GetMatrix(uint32_t bone, mth::Matrix4& destination) const {
        if (bone >= 256 || indexMap[bone] == 0xFF || indexMap[bone] >= matrices.size()) return false;
        destination = matrices[indexMap[bone]];
        return true;
    }

    mth::Matrix4 world = mth::Matrix4::Identity();         // the frame the matrices are in
    mth::Matrix4 inverseWorld = mth::Matrix4::Identity();  // its inverse, when the filler keeps one
    uint8_t indexMap[256];
    uint16_t wordA = 0;
    uint16_t wordB = 0;
    std::vector<mth::Matrix4> matrices;
    // The held job goes back to its list only when free is set; the palette
    // holds none afterwards in every case.
    void ReleaseJob(bool free) {
        if (free && job) JOB_FreeJob(job);
        job = nullptr;
    }

    JobRecord* job = nullptr;  // the palette computation in flight, or none
};
