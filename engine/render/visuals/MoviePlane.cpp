/*
 * Builds a thin box mesh and puts it in an inner geometric object, to which drawing, sorting and
 * placement are passed on. Read either queues a stored geometry into the inner object's resource
 * slot or reads a size, from which SetSize builds a new box. The flag ownGeometry settles who
 * releases the resource: while it is set, the destructor, Read and SetSize release the old one and
 * detach it from the inner object.
 */
#include "render/visuals/MoviePlane.h"

#include "bigfile/LoaRead.h"
#include "bigfile/Loader.h"
#include "core/StreamReader.h"
#include "render/visuals/GeometricObject.h"
#include "render/visuals/VisualLoad.h"

namespace {

struct PlateTriangle {
    uint16_t points[3], uvs[3];
};
// Point indices follow 4 * k + 2 * j + i and uv indices 4 * set + c from the builder below, so the
// table and those loops must change together. The first triangle takes uvs 9, 11 and 10, all of
// set 2: (1, 0), (1, 1) and (0, 1).
constexpr PlateTriangle kPlate[12] = {
    {{0, 2, 3}, {9, 11, 10}}, {{3, 1, 0}, {10, 8, 9}}, {{4, 5, 7}, {8, 9, 11}},  {{7, 6, 4}, {11, 10, 8}},
    {{0, 1, 5}, {4, 5, 7}},   {{5, 4, 0}, {7, 6, 4}},  {{1, 3, 7}, {0, 1, 3}},   {{7, 5, 1}, {3, 2, 0}},
    {{3, 2, 6}, {4, 5, 7}},   {{6, 7, 3}, {7, 6, 4}},  {{2, 0, 4}, {0, 1, 3}},   {{4, 6, 2}, {3, 2, 0}},
};

}  // namespace

void Z3D_BuildMoviePlate(Z3D_geometric& g, float w, float h, float d) {
    g.normals.clear();
    g.tangents.clear();
    g.bitangents.clear();
    g.lightPoints.clear();
    g.colorLayers = {};
    g.uvs2.clear();
    g.points.assign(8, {});
    // Bit 0 of a point's index picks the x side, bit 1 the y side and bit 2 the height: point 5 is
    // (w / 2, -d / 2, h).
    for (uint32_t k = 0; k < 2; ++k)
        for (uint32_t j = 0; j < 2; ++j)
            for (uint32_t i = 0; i < 2; ++i)
                g.points[4 * k + 2 * j + i] = {i ? w / 2 : -w / 2, j ? d / 2 : -d / 2, k ? h : 0.0f};
    g.uvs.assign(24, 0.0f);
    for (uint32_t set = 0; set < 3; ++set)
        for (uint32_t c = 0; c < 4; ++c) {
            g.uvs[2 * (4 * set + c)] = float(c & 1);
            g.uvs[2 * (4 * set + c) + 1] = float(c >> 1);
        }
    g.elements.assign(1, {});
    Z3D_GeometryElement& e = g.elements[0];
    e.material = 0;
    e.secondaryMaterial = Z3D_GeometryElement::NoMaterial;
    e.triangles.resize(12);
    for (uint32_t t = 0; t < 12; ++t)
        for (uint32_t c = 0; c < 3; ++c) {
            e.triangles[t].points[c] = kPlate[t].points[c];
            e.triangles[t].uvs[c] = kPlate[t].uvs[c];
        }
    g.Finalize(false, false, false);
}

// Width and height start at 0, so the SetSize call sees a new size and builds the first plate, 2
// by 2.
Z3D_MoviePlane::Z3D_MoviePlane() : Z3D_Visual(InitialFlags), inner(new Z3D_GeometricObject) {
    stateFlags |= PlaneState;
    SetSize(2.0f, 2.0f);
}

Z3D_MoviePlane::~Z3D_MoviePlane() {
    if (ownGeometry && inner->resource) {
        inner->resource->Release();
        inner->SetGeometry(nullptr);
        inner->drawn = nullptr;
    }
    delete inner;
}

bool Z3D_MoviePlane::Read(StreamReader& reader, void* context) {
    (void)context;
    LOA_KeyRecord key;
    if (!reader.ReadU32(storedWord) || LOA_ReadResourceRef(key, reader) != 4) return false;
    storedWordCopy = storedWord;
    if (key.key) {
        // The stored geometry replaces a plate built before.
        if (ownGeometry && inner->resource) {
            inner->resource->Release();
            inner->SetGeometry(nullptr);
            inner->drawn = nullptr;
        }
        // Once cleared, SetSize records sizes without building, and the destructor leaves the
        // loaded resource unreleased.
        ownGeometry = 0;
        if (loa::Interface* loader = loa::GetInterface())
            loader->QueueLoad(key.key, reinterpret_cast<void**>(&inner->resource), &Z3D_LoadVisualResource,
                              "Z3D_LoadVisualResource", 0, 0);
        return true;
    }
    ownGeometry = 1;
    float w = 0, h = 0;
    if (!reader.ReadF32(w) || !reader.ReadF32(h)) return false;
    if (w > 0 && h > 0) SetSize(w, h);
    return true;
}

void Z3D_MoviePlane::SetSize(float w, float h) {
    // The negated comparisons turn NaN away too.
    if (!(w > 0.0f) || !(h > 0.0f)) return;
    if (w == width && h == height && inner->resource) return;
    width = w;
    height = h;
    aspect = w / h;
    if (!ownGeometry) return;
    Z3D_MoviePlaneGeometry::DrawCallback callback = nullptr;
    void* userData = nullptr;
    if (Z3D_VisualResource* old = inner->resource) {
        // The callback is fetched before Release, which may end the old geometry's life; the kind
        // is tested first because the cast itself checks nothing.
        if (old->kind == Z3D_VisualResource::KindMoviePlane) static_cast<Z3D_MoviePlaneGeometry*>(old)->GetDrawCallback(callback, userData);
        old->Release();
        inner->SetGeometry(nullptr);
        inner->drawn = nullptr;
    }
    auto* g = new Z3D_MoviePlaneGeometry;
    g->SetDrawCallback(callback, userData);
    inner->SetGeometry(g);
    inner->drawn = g;
    Z3D_BuildMoviePlate(*g, w, h, PlateDepth);
    SetBoundingVolume(g->boundingVolume);
    inner->SetBoundingVolume(g->boundingVolume);
    g->Rebuild();
}

bool Z3D_MoviePlane::GetSize(float& w, float& h) const {
    // A stored geometry reports 0 by 0, even if SetSize has recorded a size meanwhile.
    if (ownGeometry && inner->resource) {
        w = width;
        h = height;
        return true;
    }
    w = h = 0.0f;
    return false;
}

Z3D_VisualResource* Z3D_MoviePlane::GetGeometry() const { return inner->resource; }

void Z3D_MoviePlane::Render(uint32_t viewId, void* context) {
    Z3D_Visual::Render(viewId, context);
    inner->Render(viewId, context);
}

uint32_t Z3D_MoviePlane::GetSortKey(mth::Vector3& centre, float direction, float farDistance, uint32_t& auxiliary) {
    return inner->GetSortKey(centre, direction, farDistance, auxiliary);
}

void Z3D_MoviePlane::SetMatrix(const mth::Matrix4& world) {
    Z3D_Visual::SetMatrix(world);
    inner->SetMatrix(world);
}

void Z3D_MoviePlane::DrawWithoutElements(void* pass) { inner->DrawWithoutElements(pass); }
