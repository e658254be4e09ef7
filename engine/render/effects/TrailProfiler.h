#pragma once

// Kind 3 of the trail visual, profile extrusion: a small polyline or ring
// (the model) is emitted as a new copy every step at the trail's frame;
// each emitted point flies off under gravity, a force and friction, and
// consecutive copies are stitched into a strip or a tube. The copies live
// in a ring of a fixed number of profiles.

#include <cstdint>
#include <memory>
#include <vector>

#include "core/math/Matrix4.h"
#include "core/math/Vector3.h"
#include "render/effects/EffectDraw.h"

class StreamReader;

struct Z3D_TRGProfilePoint {
    mth::Vector3 position{0, 0, 0}, initialSpeed{0, 0, 0}, randomPosition{0, 0, 0}, randomSpeed{0, 0, 0};
    mth::Vector3 force{0, 0, 0};
    float floor = -1000.0f;
    uint32_t colourA = 0x80808080u, colourB = 0x80808080u;
};

struct Z3D_TRGProfileLink {
    uint32_t a = 0, b = 0;
    float uA = 0, uB = 0;
};

struct Z3D_TRGSimPoint {
    mth::Vector3 position{0, 0, 0}, velocity{0, 0, 0}, normal{0, 0, 0};
    float tangent[4] = {};
    uint32_t colour = 0;
    float floor = 0;
};

// Preset 2's parameter record: the dynamic six-point profile's
// directions, reference height, spreads, speed, random share, half-widths,
// floor terms and orientation flag.
struct Z3D_TRGProfilerDynamicParams {
    mth::Vector3 d1{0, 0, 0}, d2{0, 0, 0};
    float factors[2] = {};
    float h0 = 0;
    float spread[4] = {};
    float speed = 0, randomShare = 0;
    float halfWidths[3] = {};  // outer, middle, inner pair
    float floorTerms[2] = {};
    uint32_t orientation = 0;
};

// The record a block owns; a copied block starts without one, so a copied
// preset 2 stays still.
struct Z3D_TRGDynamicParamsHolder {
    std::unique_ptr<Z3D_TRGProfilerDynamicParams> record;
    Z3D_TRGDynamicParamsHolder() = default;
    Z3D_TRGDynamicParamsHolder(const Z3D_TRGDynamicParamsHolder&) {}
    Z3D_TRGDynamicParamsHolder& operator=(const Z3D_TRGDynamicParamsHolder&) {
        record.reset();
        return *this;
    }
    Z3D_TRGDynamicParamsHolder(Z3D_TRGDynamicParamsHolder&&) = default;
    Z3D_TRGDynamicParamsHolder& operator=(Z3D_TRGDynamicParamsHolder&&) = default;
};

struct Z3D_TRGProfilerData {
    // Stored models are outside data: larger counts fail the load, and no
    // run may need more vertices than 16-bit indices reach.
    static constexpr uint32_t MaxPoints = 256, MaxLinks = 256, MaxProfiles = 1024, MaxVertices = 65536;

    uint32_t preset = 0, lineCentred = 0, axis = 0;
    float lineSpacing = 1.0f, ringRadius = 1.0f;
    uint32_t builderPoints = 2;
    mth::Vector3 origin{0, 0, 0};
    float gravity = -95.0f;
    mth::Vector3 friction{0, 0, 0};
    uint32_t active = 0;
    float segmentSizeMin = 1.0f;
    uint16_t vTiling = 4;
    mth::Vector3 normal{0, 0, 1};
    float tangent[4] = {0, 1, 0, 0};
    uint32_t computeNormal = 0, oneUVPerPoint = 0;
    // The run: counts and copies of the model.
    uint32_t pointsPerProfile = 0, linksPerProfile = 0, profiles = 0;
    std::vector<Z3D_TRGProfilePoint> currentPoints;
    std::vector<Z3D_TRGProfileLink> currentLinks;
    uint32_t ringIndex = 0;
    std::vector<int32_t> alive;
    std::vector<Z3D_TRGSimPoint> sim;
    uint32_t triangles = 0, vertices = 0;
    mth::Vector3 X{1, 0, 0}, Y{0, 1, 0}, Z{0, 0, 1}, T{0, 0, 0};
    uint32_t currentPoint = 0, currentLink = 0;
    uint32_t restart = 0;
    uint32_t colour = 0;
    uint32_t relative = 0;
    // The model.
    uint32_t modelPoints = 0, modelLinks = 0, modelProfiles = 10;
    std::vector<Z3D_TRGProfilePoint> points;
    std::vector<Z3D_TRGProfileLink> links;
    Z3D_TRGProfilePoint pointTemplate;
    uint32_t autoSetUpPending = 0;
    int32_t aliveValue = 1;
    uint32_t enabled = 0;
    Z3D_TRGDynamicParamsHolder dynamic;

    // The world matrix of the visual (rows X, Y, Z, translation).
    mth::Matrix4 world = mth::Matrix4::Identity();

    // The model reallocated for its counts, its points defaulted.
    void AllocateModel();
    // Run buffers for the run counts; false (nothing done) when active or
    // when a count is 0 or the run would need more vertices than a draw
    // reaches.
    bool AllocateRunBuffers();
    void Restart();
    void ApplyTemplate(uint32_t selector);
    void BuildLine();
    void BuildCircle();
    void ChoosePreset(uint32_t p);
    // The stored block; false for a short block or counts and links past
    // their limits (the kind then stays inactive).
    bool Load(StreamReader& reader, uint32_t version);
    // The visual's prepare: the next emission overwrites the ring's slot.
    void Prepare();

    void SetAlive(int32_t value);
    void Step(float dt);
    void Integrate(float dt);
    void Emit();
    void CountGeometry();
    // Vertices (32-byte layout) and 16-bit triangle indices of the trail;
    // false when there is nothing to draw.
    bool FillGeometry(std::vector<Z3D_EffectVertex>& vertices, std::vector<uint16_t>& indices) const;

    void SetInt(uint32_t channel, int32_t value);
    void SetFloat(uint32_t channel, float value);
    void SetVector(uint32_t channel, const mth::Vector3& value);

private:
    void RunPreset(float dt);
    void Preset2(float dt);
    void CopyModelToRun();
    void RecomputeNormals();
    uint32_t VertexCount() const;
    // What the point and link channels address; null past the run's.
    Z3D_TRGProfilePoint* CurrentPoint();
    Z3D_TRGProfileLink* CurrentLink();
};
