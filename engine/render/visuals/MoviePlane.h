#pragma once

// A UI movie shown on a thin plate in the world: a visual that owns a
// geometric object and, unless the data names a stored geometry, builds
// the plate itself. The plate's geometry draws by calling back its owner
// (the UI movie engine type), which draws the movie.

#include <cstdint>

#include "render/materials/Visual.h"
#include "render/visuals/Geometry.h"

class StreamReader;
class Z3D_GeometricObject;

// Geometry of kind 15 that hands its draw to an owner callback.
class Z3D_MoviePlaneGeometry final : public Z3D_geometric {
public:
    using DrawCallback = void (*)(void* userData, void* argument);

    Z3D_MoviePlaneGeometry() { kind = KindMoviePlane; }
    // 0x803 and the modifiers' requirements; none of the mesh's own streams.
    void UpdateVertexFormat() override { SetVertexFormatFrom(0x803); }
    // The owner draws; without a callback nothing is drawn.
    void Render(Z3D_RenderContext* context) override {
        if (callback) callback(userData, context);
    }
    void SetDrawCallback(DrawCallback c, void* data) {
        callback = c;
        userData = data;
    }
    void GetDrawCallback(DrawCallback& c, void*& data) const {
        c = callback;
        data = userData;
    }

private:
    DrawCallback callback = nullptr;
    void* userData = nullptr;
};

// The plate: 8 corners (x +-w/2, y +-d/2, z 0 or h), 12 triangles, each
// face's image reading correctly from its own side; finished without
// normals or a search tree.
void Z3D_BuildMoviePlate(Z3D_geometric& geometry, float width, float height, float depth);

class Z3D_MoviePlane final : public Z3D_Visual {
public:
    static constexpr uint32_t InitialFlags = 0x1000000;
    static constexpr uint32_t PlaneState = 0x40000;
    static constexpr float PlateDepth = 0.01f;

    Z3D_MoviePlane();
    ~Z3D_MoviePlane() override;

    // The stored word (twice), a geometry key; without a key the plate's
    // width and height. False when the data ends early.
    bool Read(StreamReader& reader, void* context);
    // Nothing unless both are above 0, nor for the same size again once a
    // geometry exists; an owned plate is rebuilt keeping its callback.
    void SetSize(float width, float height);
    // The size and true only for a plate the visual built.
    bool GetSize(float& width, float& height) const;
    Z3D_VisualResource* GetGeometry() const;

    void Render(uint32_t viewId, void* context) override;
    uint32_t GetSortKey(mth::Vector3& centre, float direction, float farDistance, uint32_t& auxiliary) override;
    // The inner object stands where the plane stands.
    void SetMatrix(const mth::Matrix4& world) override;
    // The plate has no packets: its geometry draws (its owner's callback).
    void DrawWithoutElements(void* pass) override;

    uint32_t ownGeometry = 1;
    float width = 0.0f, height = 0.0f, aspect = 1.0f;
    uint32_t storedWord = 0, storedWordCopy = 0;
    Z3D_GeometricObject* inner = nullptr;
};
