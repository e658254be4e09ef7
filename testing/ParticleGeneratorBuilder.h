#pragma once
// Particle generator resources written byte by byte from the generator
// format's table: each row in stored order, with the rows a version lacks
// left out. For the reader's tests, its fuzzer's seeds and the demo's
// fountain.

#include <array>
#include <cstdint>
#include <vector>

#include "testing/BigFileBuilder.h"

namespace qeltest::parb {

struct StageLayout {
    uint16_t material = 0, flags = 0;
    float lifeMin = 1, lifeMax = 1;
    std::array<uint32_t, 8> keysA{}, keysB{};
    float sizeMinX = 0.1f, sizeMinY = 0.1f, sizeMaxX = 0.1f, sizeMaxY = 0.1f;
    float sizeMinZ = 0, sizeMaxZ = 0;  // version 4 on
    std::array<uint16_t, 10> uv{};     // mode, cols, rows, col, row, last col, last row, flips, axis A, B
    // Curve keys by sampled slot (written in the stored order of the
    // slots), then the four plain ones.
    std::array<uint32_t, 22> curves{};
    std::array<uint32_t, 4> plainCurves{};
};

struct GeneratorLayout {
    uint32_t version = 11;
    uint32_t flags = 0;
    std::array<float, 9> box{-1, -1, -1, 1, 1, 1, 0, 0, 0};  // min, max, centre
    uint32_t maxPart = 100;
    float rate = 10, simTime = 0;
    uint32_t genOnce = 0;
    float lifeTime = 0;
    uint32_t emitterCount = 0;  // versions 0 and 1
    float loopDuration = 0, startDelay = 0;
    uint32_t inheritUv = 0;
    float cellFps = 30;
    float speedMin = 1, speedMax = 1, speedAngle1 = 0, speedAngle2 = 0;
    float angleMin = 0, angleMax = 0;
    std::array<float, 4> angleYZ{};  // version 4 on
    float angleInitMin = 0, angleInitMax = 0;
    std::array<float, 6> swirlSpeeds{1, 0, 0, 0, 0, 0};  // version 9 on: axial, radial, tangent with deltas
    std::array<float, 6> swirlAcc{};
    float radialAcc = 0, deltaRadialAcc = 0, gravity = 0, deltaGravity = 0, trailEndWidth = 0.5f;
    uint32_t posCache = 0;
    float radiusMin = 0;
    std::array<float, 3> accMin{}, accMax{};
    float mulX = 1, mulY = 1;
    uint8_t shapeCode = 0, dirMode = 14, orientation = 0, renderMode = 0;
    uint32_t packetParams = 0x14E4271;
    uint8_t trailTiled = 0;
    float rotateOffset = 0;
    std::array<float, 3> pivot{};
    float inheritSpeed = 1;
    float lodNear = 10, lodFar = 30;
    uint32_t lodPercent = 50;
    uint32_t trailNumOlds = 2;
    float trailTileLength = 0.1f;
    uint32_t trailColor = 0;
    uint32_t emitGeometry = 0, materialList = 0, instanceVisual = 0, texture = 0;
    std::array<uint32_t, 12> curves{};  // the generator's curve keys in stored order
    // Per transfer slot: the event that hands a particle on, the target's
    // modifier id and sub-system id; how handed particles are received.
    std::array<uint32_t, 4> transferMode{}, transferModifier{}, transferElem{};
    uint32_t inTransfer = 0;
    // The shape record's floats as stored for the shape code's kind:
    // point 3, box 9 (min, max, centre) then 4 skipped, sphere radius and
    // centre then 4, cylinder radius, height, centre then 4.
    std::vector<float> shape{0, 0, 0};
    std::array<uint32_t, 8> constraintTypes{};
    std::array<std::array<float, 16>, 8> constraintParams{};  // integer words through their bits
    uint32_t loopMode = 0;
    float loopPeriod = 0, loopPause = 0;
    uint8_t contactMode = 6;
    uint16_t cellsX = 1, cellsY = 1;
    uint32_t cellAnim = 0, cellRandomStart = 0;
    uint8_t cellOrientation = 0, cellAnimMode = 0;  // sheet orientation; 0 loop, 1 back and forth, 2 once
    // Stage count as stored; -1 writes the real count.
    int64_t storedStageCount = -1;
    std::vector<StageLayout> stages;
};

// The payload alone.
Bytes Payload(const GeneratorLayout& g);
// Header, payload and an empty key table.
Bytes Resource(const GeneratorLayout& g);

}  // namespace qeltest::parb
