#pragma once

// The two volumes a light's shaft is drawn with, built once at start-up:
// a pyramid opening along +y (spot-like lights) and a box (area lights).
// Slices carry noise texture offsets that wander with the engine's random
// table, and a fade in the low byte of each point's colour.

#include <cstdint>

#include "core/math/Vector3.h"

class Z3D_geometric;

enum class Z3D_ShaftMeshKind { Pyramid, Box };

// A new geometry (flag 0x20000, normals computed, the GPU data left to
// build), or null when its memory cannot be had. Reads the random table
// at its shared cursor.
Z3D_geometric* Z3D_BuildShaftMesh(Z3D_ShaftMeshKind kind);

// The frame's noise offset: advanced by a tenth of the step, kept in 0..100.
float Z3D_AdvanceShaftNoise(float offset, float timeStep);

// Where a frame's shaft composite is drawn: the mean of its lights'
// mid-points (position plus the local y axis times half the length).
struct Z3D_ShaftPlacement {
    mth::Vector3 sum;
    uint32_t count = 0;
    void Add(const mth::Vector3& position, const mth::Vector3& axisY, float length) {
        sum = sum + position + axisY * (length * 0.5f);
        ++count;
    }
    mth::Vector3 Mean() const { return count ? sum * (1.0f / float(count)) : mth::Vector3(); }
};
