/*
 * Creates texture projectors from an owner's placement and keeps them in one shared list, which
 * owns them until they are all released together.
 */
#include "render/TextureProjector.h"

#include <algorithm>

namespace {
std::vector<Z3D_TextureProjector*>& List() {
    static std::vector<Z3D_TextureProjector*> list;
    return list;
}
}  // namespace

Z3D_TextureProjector* Z3D_CreateTextureProjector(const mth::Transform& owner, const mth::Vector3& direction,
                                                 void* texture, int32_t, float angle, const float size[2],
                                                 float value, const uint16_t* sectors, uint32_t sectorCount) {
    auto* p = new Z3D_TextureProjector;
    mth::Matrix4 placed;
    mth::MTH_TransformGetMatrix(placed, owner);
    mth::Matrix4 turn;
    mth::MTH_Matrix4FromAxisAngle(turn, mth::Vector3(1, 0, 0), angle);
    // The turn about the object's own x axis comes first (row vectors).
    mth::MTH_Matrix4MulAffine(p->matrix, turn, placed);
    // With row vectors the translation sits in the fourth row, so setting the fourth column to 0,
    // 0, 0, 1 keeps the matrix affine.
    p->matrix.m[0][3] = p->matrix.m[1][3] = p->matrix.m[2][3] = 0.0f;
    p->matrix.m[3][3] = 1.0f;
    p->direction = direction;
    p->texture = texture;
    p->size[0] = size[0];
    p->size[1] = size[1];
    p->value = value;
    // Sectors past the fixed array's size are dropped.
    p->sectorCount = std::min(sectorCount, Z3D_ProjectorMaxSectors);
    if (sectors != nullptr) std::copy(sectors, sectors + p->sectorCount, p->sectors);
    List().push_back(p);
    return p;
}

const std::vector<Z3D_TextureProjector*>& Z3D_TextureProjectors() { return List(); }

void Z3D_ReleaseTextureProjectors() {
    for (Z3D_TextureProjector* p : List()) delete p;
    // Swapping with an empty vector also frees the list's storage, which clear would keep.
    // Pointers handed out earlier are dangling from here on.
    std::vector<Z3D_TextureProjector*>().swap(List());
}
