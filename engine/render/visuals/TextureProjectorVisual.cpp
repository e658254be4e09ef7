/*
 * Builds texture projectors, keeps them in one list and works out the volume, sampling matrix and
 * screen rectangle of each. Z3D_CreateTextureProjector sets the matrix, direction, size and
 * distance first, because UpdateBounds and UpdateProjection derive their results from them and do
 * not follow later changes by themselves. GetScreenRect takes the box left by UpdateBounds,
 * carries its corners into the world and passes them to Z3D_ProjectorScreenRect. The list owns the
 * projectors until Z3D_ReleaseTextureProjectors unfiles and deletes them.
 */
#include "render/visuals/TextureProjectorVisual.h"

#include <algorithm>
#include <new>

#include "bigfile/Loader.h"
#include "core/bv/BoundingVolume.h"
#include "render/device/Renderer.h"
#include "render/visibility/VisibilityManager.h"

namespace {

const mth::Vector3 kUp(0.0f, 0.0f, 1.0f);

// Built at the first call, so it does not depend on the order in which static objects are set up.
std::vector<Z3D_TextureProjector*>& List() {
    static std::vector<Z3D_TextureProjector*> list;
    return list;
}

struct Clip {
    float x, y, w;
};

// Multiplies a row vector by the matrix, with the translation in row 3. Clip z is left out because
// the rectangle needs just x, y and w.
Clip Project(const mth::Vector3& p, const mth::Matrix4& m) {
    const float (*a)[4] = m.m;
    return {p.x * a[0][0] + p.y * a[1][0] + p.z * a[2][0] + a[3][0],
            p.x * a[0][1] + p.y * a[1][1] + p.z * a[2][1] + a[3][1],
            p.x * a[0][3] + p.y * a[1][3] + p.z * a[2][3] + a[3][3]};
}

// A perspective projection with row vectors keeps -near x far / (far -
// near) in [3][2] and far / (far - near) in [2][2].
float NearOf(const mth::Matrix4& projection) {
    // The common factor cancels out: near 1 and far 101 give 1.01 in [2][2] and -1.01 in [3][2],
    // so the result is 1.
    return projection.m[2][2] != 0.0f ? -projection.m[3][2] / projection.m[2][2] : 0.0f;
}

}  // namespace

Z3D_TextureProjector::~Z3D_TextureProjector() { SetTexture(nullptr); }

// The early return matters: releasing and re-adding the same texture could drop its last reference
// in between.
void Z3D_TextureProjector::SetTexture(Z3D_Texture* t) {
    if (t == texture) return;
    loa::Interface* loader = loa::GetInterface();
    if (loader && texture) loader->Release(texture);
    texture = t;
    if (loader && texture) loader->AddRef(texture);
}

void Z3D_TextureProjector::SetDirection(const mth::Vector3& d) {
    direction = d;
    // For d = (0, 1, 0) the side is (-1, 0, 0) and the third row (0, 0, 1). The side's length
    // shrinks as d leans towards the vertical.
    const mth::Vector3 side = mth::MTH_Cross(d, -kUp);
    worldMatrix.SetRow(0, d);
    worldMatrix.SetRow(1, side);
    worldMatrix.SetRow(2, mth::MTH_Cross(d, side));
}

void Z3D_TextureProjector::UpdateBounds() {
    // The whole pyramid from the position to the far rectangle, in the
    // object's own space.
    const mth::Vector3 t = worldMatrix.Translation();
    const mth::Vector3 f = t + direction * distance;
    // The sizes are half extents: the corners lie at plus and minus u and v, so with a horizontal
    // unit direction a size of 1 makes the far rectangle 2 units wide.
    const mth::Vector3 u = worldMatrix.Row(1) * size[0], v = worldMatrix.Row(2) * size[1];
    const mth::Vector3 points[5] = {t, f + u + v, f + u - v, f - u + v, f - u - v};
    mth::Matrix4 inverse;
    if (!mth::MTH_Matrix4Invert(inverse, worldMatrix)) inverse = mth::Matrix4::Identity();
    // Both bounds start from a real point, so no artificial extreme can stay in the box.
    mth::Vector3 lo = mth::MTH_MulPoint(points[0], inverse), hi = lo;
    for (const mth::Vector3& p : points) {
        const mth::Vector3 l = mth::MTH_MulPoint(p, inverse);
        lo = mth::Vector3(std::min(lo.x, l.x), std::min(lo.y, l.y), std::min(lo.z, l.z));
        hi = mth::Vector3(std::max(hi.x, l.x), std::max(hi.y, l.y), std::max(hi.z, l.z));
    }
    OOBox* box = BV_NewOOBox(lo, hi);
    // Without memory for a new box the previous bounding volume stays in place.
    if (!box) return;
    SetBoundingVolume(box);
    box->Release();
}

// The field of view, near and far are constants, so size and distance shape the bounds but not
// this matrix. The flip of row 1 is made on a copy and worldMatrix stays as it is.
void Z3D_TextureProjector::UpdateProjection() {
    mth::Matrix4 flipped = worldMatrix;
    flipped.SetRow(1, -worldMatrix.Row(1));
    mth::Matrix4 inverse, perspective, product;
    if (!mth::MTH_Matrix4Invert(inverse, flipped)) inverse = mth::Matrix4::Identity();
    mth::MTH_Matrix4PerspectiveFov(perspective, FieldOfView, 1.0f, Near, Far);
    mth::MTH_Matrix4Mul(product, inverse, perspective);
    mth::MTH_Matrix4Transpose(projection, product);
}

void Z3D_ProjectorScreenRect(const mth::Vector3 corners[8], const mth::Matrix4& viewProjection,
                             const mth::Matrix4& inverseView, const mth::Matrix4& projection,
                             const int32_t viewport[4], int32_t rect[4]) {
    // The range starts inside out so that the first usable corner sets both ends. If no corner is
    // usable it stays so, and an 800 x 600 viewport at the origin gives {800, 600, 0, 0}, with
    // left past right.
    float minX = 1.0f, minY = 1.0f, maxX = -1.0f, maxY = -1.0f;
    const mth::Vector3 sight = inverseView.Row(1), eye = inverseView.Translation();
    const float nearDistance = NearOf(projection);
    for (int i = 0; i < 8; ++i) {
        Clip c = Project(corners[i], viewProjection);
        if (c.w < 0.0f) {
            const float depth = mth::MTH_Dot(corners[i] - eye, sight);
            mth::Matrix4 moved = inverseView, view, vp;
            // Stepping back by this much puts the corner at depth near + 0.01. With near 0.05 and
            // depth -3 the eye moves 3.06 and the corner ends at 0.06.
            moved.SetTranslation(eye - sight * (nearDistance + 0.01f - depth));
            if (!mth::MTH_Matrix4Invert(view, moved)) continue;
            mth::MTH_Matrix4Mul(vp, view, projection);
            c = Project(corners[i], vp);
            if (c.w < 0.0f) continue;
        }
        if (c.w == 0.0f) continue;
        // A corner outside the view counts as lying on its edge, which keeps the rectangle within
        // the screen.
        const float x = std::clamp(c.x / c.w, -1.0f, 1.0f), y = std::clamp(c.y / c.w, -1.0f, 1.0f);
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
    }
    const int32_t x0 = viewport[0], y0 = viewport[1], w = viewport[2], h = viewport[3];
    // Clip x from -1 to 1 maps to 0 to w: -0.5 in a width of 800 gives 200. Clip y points up while
    // pixels count down, so the top comes from maxY: 0.5 in a height of 600 gives 150.
    rect[0] = std::max(x0, int32_t(float(w) * (minX + 1.0f) / 2.0f));
    rect[2] = std::min(x0 + w, int32_t(float(w) * (maxX + 1.0f) / 2.0f));
    rect[1] = std::max(y0, int32_t(float(h) * (0.5f - maxY / 2.0f)));
    rect[3] = std::min(y0 + h, int32_t(float(h) * (0.5f - minY / 2.0f)));
}

void Z3D_TextureProjector::GetScreenRect(int32_t rect[4]) const {
    uint32_t w = 0, h = 0;
    Z3D_GetViewTargetSize(&w, &h);
    const int32_t viewport[4] = {0, 0, int32_t(w), int32_t(h)};
    const Z3D_Renderer* r = Z3D_GetRenderer();
    // With no renderer or no volume to project, the answer is the whole target.
    if (!r || !boundingVolume) {
        rect[0] = rect[1] = 0;
        rect[2] = viewport[2];
        rect[3] = viewport[3];
        return;
    }
    mth::Box box;
    boundingVolume->GetBox(box);
    mth::Vector3 corners[8];
    // The three bits of i pick minimum or maximum per axis: i = 5 takes maximum x, minimum y and
    // maximum z.
    for (int i = 0; i < 8; ++i)
        corners[i] = mth::MTH_MulPoint(mth::Vector3(i & 1 ? box.maximum.x : box.minimum.x,
                                                    i & 2 ? box.maximum.y : box.minimum.y,
                                                    i & 4 ? box.maximum.z : box.minimum.z),
                                       worldMatrix);
    Z3D_ProjectorScreenRect(corners, r->viewProjection, r->inverseView, r->projection, viewport, rect);
}

Z3D_TextureProjector* Z3D_CreateTextureProjector(const mth::Matrix4& world, const mth::Vector3& direction,
                                                 Z3D_Texture* texture, float sizeX, float sizeY, float distance,
                                                 const uint16_t* sectors, uint32_t sectorCount) {
    auto* p = new (std::nothrow) Z3D_TextureProjector;
    if (!p) return nullptr;
    p->worldMatrix = world;
    p->SetTexture(texture);
    // This replaces the axis rows just copied from world, so it has to follow that assignment.
    p->SetDirection(mth::MTH_Normalized(direction));
    p->size[0] = sizeX;
    p->size[1] = sizeY;
    p->factor = 0.0f;
    p->word = 0;
    p->distance = distance;
    p->UpdateBounds();
    p->UpdateProjection();
    List().push_back(p);
    if (Z3D_VisibilityManager_Interface* vm = Z3D_GetVisibilityManager()) vm->AssignVisual(p, sectors, sectorCount);
    return p;
}

// This is the live list: creating a projector while walking it can invalidate the iterators, and
// releasing them all leaves copied pointers dangling.
const std::vector<Z3D_TextureProjector*>& Z3D_TextureProjectors() { return List(); }

void Z3D_ReleaseTextureProjectors() {
    Z3D_VisibilityManager_Interface* vm = Z3D_GetVisibilityManager();
    for (Z3D_TextureProjector* p : List()) {
        // Unfiled before the delete, so that the visibility manager is not left with a pointer to
        // freed memory.
        if (vm) vm->UnassignVisual(p);
        delete p;
    }
    std::vector<Z3D_TextureProjector*>().swap(List());
}
