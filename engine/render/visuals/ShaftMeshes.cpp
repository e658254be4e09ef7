/*
 * Each volume is built as 80 crossing sheets: 20 spread along x, 20 along z and 40 stacked along
 * y. Pyramid and Box feed their corners to a ShaftBuilder slice by slice, and its Finish copies
 * the gathered arrays into one geometry with a single element. Slice order matters, since the
 * texture offsets and the three-step cycle carry over from one slice to the next, and every slice
 * moves the shared random cursor on by two.
 */
#include "render/visuals/ShaftMeshes.h"

#include <algorithm>
#include <new>
#include <vector>

#include "core/Random.h"
#include "render/visuals/Geometry.h"

namespace {

struct Corner {
    float x, y, z, u, v;
    uint32_t colour;
};

class ShaftBuilder {
public:
    explicit ShaftBuilder(float step) : step_(step) {}

    // One slice: its points with the running offsets and the cycle's pair,
    // its triangles by offsets from its first point.
    void Slice(const std::vector<Corner>& corners, const std::vector<uint16_t>& triangles) {
        // The three pairs sum to zero, so over three successive slices the second texture set has
        // no net direction.
        static constexpr float Cycle[3][2] = {{2, 0}, {-1, 2}, {-1, -2}};
        // Indices are 16 bits wide; the larger mesh, the box, has 400 points.
        const uint16_t b = uint16_t(points.size());
        for (const Corner& c : corners) {
            points.push_back({c.x, c.y, c.z});
            uv0.push_back(c.u + t_);
            uv0.push_back(c.v + s_);
            uv1.push_back(Cycle[cycle_][0]);
            uv1.push_back(Cycle[cycle_][1]);
            colours.push_back(c.colour);
        }
        for (size_t i = 0; i + 2 < triangles.size(); i += 3) {
            Z3D_Triangle t;
            // One index serves all three because points, uv pairs and normals run in parallel.
            for (int k = 0; k < 3; ++k) t.points[k] = t.uvs[k] = t.normals[k] = uint16_t(b + triangles[i + k]);
            tris.push_back(t);
        }
        // The offsets change only after the points are stored, so the first slice has none. A
        // table value of 0.75 with step 0.025 moves the next slice by 0.0125.
        const float r0 = MTH_RandTable[MTH_RandTableIndex & (MTH_RandTableSize - 1)];
        const float r1 = MTH_RandTable[(MTH_RandTableIndex + 1) & (MTH_RandTableSize - 1)];
        MTH_RandTableIndex += 2;
        t_ += (2 * r0 - 1) * step_;
        s_ += (2 * r1 - 1) * step_;
        cycle_ = (cycle_ + 1) % 3;
    }

    Z3D_geometric* Finish() const {
        auto* g = static_cast<Z3D_geometric*>(Z3D_NewVisualResource<Z3D_geometric>());
        if (!g) return nullptr;
        g->mu32_Flags |= 0x20000;
        g->points = points;
        g->normals.assign(points.size(), Z3D_Vec3f{});
        g->uvs = uv0;
        g->uvs2 = uv1;
        Z3D_ColorLayer layer;
        layer.colors = colours;
        layer.role = 0;
        g->colorLayers.layers.push_back(layer);
        g->colorLayers.roleSlots[0] = 0;
        Z3D_GeometryElement& e = g->elements.emplace_back();
        e.material = 0;
        e.flags = Z3D_GeometryElement::HasSecondSet;
        e.triangles = tris;
        // The second set is indexed separately, three entries per triangle in triangle order; its
        // pairs are also one per point, so the point indices fit.
        for (const Z3D_Triangle& t : tris) e.secondSet.insert(e.secondSet.end(), t.points, t.points + 3);
        // Needs the points and triangles already in place.
        g->ComputeNormals();
        g->pendingFinish |= Z3D_geometric::FinishGpuData;
        return g;
    }

    std::vector<Z3D_Vec3f> points;
    std::vector<float> uv0, uv1;
    std::vector<uint32_t> colours;
    std::vector<Z3D_Triangle> tris;

private:
    float step_;
    float t_ = 0, s_ = 0;
    uint32_t cycle_ = 0;
};

// Both differ only in the low byte, which is zero in Faded so that Fade can OR its own value in.
constexpr uint32_t Full = 0xFFFFFFFFu, Faded = 0xFFFFFF00u;

// The fade byte: the product truncated, not rounded. In double: in float
// 5 - 5 * 0.8 falls just short of 1 and the full fade would read 254.
uint32_t Fade(double fade) { return Faded | uint32_t(255.0 * std::clamp(fade, 0.0, 1.0)); }

// Both ends are included: slice 0 gives -1 and slice 19 gives 1.
float SliceT(int i) { return 2.0f * float(i) / 19.0f - 1.0f; }

Z3D_geometric* Pyramid() {
    ShaftBuilder b(0.025f);
    // The fan is one triangle from the apex to height 0.8, then a quad to height 1 over which the
    // fade runs out.
    const std::vector<uint16_t> fan = {0, 1, 2, 1, 3, 2, 2, 3, 4}, quad = {0, 1, 2, 2, 1, 3};
    for (int i = 0; i < 20; ++i) {
        const float t = SliceT(i);
        b.Slice({{0, 0, 0, 0.5f, 0, Full},
                 {0.8f * t, 0.8f, -0.8f, 0.2f, 0.8f, Full},
                 {0.8f * t, 0.8f, 0.8f, 0.6f, 0.8f, Full},
                 {t, 1, -1, 0.25f, 1, Faded},
                 {t, 1, 1, 0.75f, 1, Faded}},
                fan);
    }
    for (int i = 0; i < 20; ++i) {
        const float t = SliceT(i);
        b.Slice({{0, 0, 0, 0.5f, 0, Full},
                 {-0.8f, 0.8f, 0.8f * t, 0.2f, 0.8f, Full},
                 {0.8f, 0.8f, 0.8f * t, 0.6f, 0.8f, Full},
                 {-1, 1, t, 0.25f, 1, Faded},
                 {1, 1, t, 0.75f, 1, Faded}},
                fan);
    }
    for (int k = 0; k < 40; ++k) {
        // Starting at k + 1 avoids a slice collapsed into the apex. The fade stays full up to
        // height 0.8; at 0.9 it is 0.5, byte 127.
        const double fd = 0.025 * (k + 1);
        const float f = float(fd), h = f / 2;
        const uint32_t c = Fade(5 - 5 * fd);
        b.Slice({{-f, f, -f, 0.5f - h, 0.5f - h, c},
                 {f, f, -f, 0.5f + h, 0.5f - h, c},
                 {-f, f, f, 0.5f - h, 0.5f + h, c},
                 {f, f, f, 0.5f + h, 0.5f + h, c}},
                quad);
    }
    return b.Finish();
}

Z3D_geometric* Box() {
    ShaftBuilder b(0.1f);
    // Two quads joined at y = 0.6, which is 0.8 of the way up and so has texture coordinate 0.8.
    const std::vector<uint16_t> side = {0, 1, 2, 2, 1, 3, 2, 3, 4, 4, 3, 5}, quad = {0, 1, 2, 2, 1, 3};
    for (int i = 0; i < 20; ++i) {
        const float t = SliceT(i);
        b.Slice({{t, -1, -1, 0, 0, Full},
                 {t, -1, 1, 0, 1, Full},
                 {t, 0.6f, -1, 0.8f, 0, Full},
                 {t, 0.6f, 1, 0.8f, 1, Full},
                 {t, 1, -1, 1, 0, Faded},
                 {t, 1, 1, 1, 1, Faded}},
                side);
    }
    for (int i = 0; i < 20; ++i) {
        const float t = SliceT(i);
        b.Slice({{-1, -1, t, 0, 0, Full},
                 {1, -1, t, 0, 1, Full},
                 {-1, 0.6f, t, 0.8f, 0, Full},
                 {1, 0.6f, t, 0.8f, 1, Full},
                 {-1, 1, t, 1, 0, Faded},
                 {1, 1, t, 1, 1, Faded}},
                side);
    }
    for (int k = 0; k < 40; ++k) {
        const float y = 2.0f * float(k) / 39.0f - 1.0f;
        const uint32_t c = Fade(5 - 5 * 0.025 * k);
        b.Slice({{-1, y, -1, 0, 0, c}, {1, y, -1, 0, 1, c}, {-1, y, 1, 1, 0, c}, {1, y, 1, 1, 1, c}}, quad);
    }
    return b.Finish();
}

}  // namespace

Z3D_geometric* Z3D_BuildShaftMesh(Z3D_ShaftMeshKind kind) {
    try {
        return kind == Z3D_ShaftMeshKind::Pyramid ? Pyramid() : Box();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

float Z3D_AdvanceShaftNoise(float offset, float timeStep) {
    offset += 0.1f * timeStep;
    // One subtraction is enough while a step adds no more than 100: 100.05 becomes 0.05.
    if (offset > 100.0f) offset -= 100.0f;
    return offset;
}
