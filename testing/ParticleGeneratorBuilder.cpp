/*
 * Resource writes the whole generator in stored order and calls Stage for each stage at the end;
 * Payload cuts its result from what Resource returns. The version is the first word written and
 * also steers every conditional row. Rows of later versions sit between older ones, so a new row
 * belongs at its stored position, not at the end.
 */
#include "testing/ParticleGeneratorBuilder.h"

namespace qeltest::parb {

namespace {

// Several codes share a kind: 1 to 4 give 1, and 5 to 7 give 2. The last codes are not in order,
// as 9 gives 5, 10 gives 6 and 11 gives 4. Codes from 12 up fall back to kind 0.
uint32_t ShapeKindOf(uint8_t code) {
    static constexpr uint8_t kKind[12] = {0, 1, 1, 1, 1, 2, 2, 2, 3, 5, 6, 4};
    return code < 12 ? kKind[code] : 0;
}

void Stage(ResourceBuilder& b, const StageLayout& s, uint32_t v) {
    b.U16(s.material).U16(s.flags).F32(s.lifeMin).F32(s.lifeMax);
    for (size_t k = 0; k < 8; ++k) b.U32(s.keysA[k]).U32(s.keysB[k]);
    b.U32(s.curves[3]).U32(s.curves[4]);
    b.F32(s.sizeMinX).F32(s.sizeMinY).F32(s.sizeMaxX).F32(s.sizeMaxY);
    if (v >= 4) b.F32(s.sizeMinZ).F32(s.sizeMaxZ);
    // The curves array is indexed by slot, but the file order differs: 3, 4, then 0, 2, 1, 5, 6,
    // then 7 from version 5 on, then 8 to 21.
    for (int slot : {0, 2, 1, 5, 6}) b.U32(s.curves[size_t(slot)]);
    if (v >= 5) b.U32(s.curves[7]);
    for (size_t slot = 8; slot < 22; ++slot) b.U32(s.curves[slot]);
    for (uint32_t k : s.plainCurves) b.U32(k);
    for (uint16_t w : s.uv) b.U16(w);
}

}  // namespace

Bytes Payload(const GeneratorLayout& g) {
    const Bytes r = Resource(g);
    // The header is the first 32 bytes; the rest is copied.
    return Bytes(r.begin() + 32, r.end());
}

Bytes Resource(const GeneratorLayout& g) {
    const uint32_t v = g.version;
    ResourceBuilder b;
    b.U32(v).U32(g.flags);
    for (float f : g.box) b.F32(f);
    b.U32(0);
    b.U32(g.maxPart).F32(g.rate).F32(g.simTime).U32(g.genOnce).F32(g.lifeTime);
    if (v >= 11) b.U8(0);
    // Versions 0 and 1 hold the emitter count in the place where later ones hold the loop
    // duration.
    if (v <= 1) b.U32(g.emitterCount);
    if (v >= 2) b.F32(g.loopDuration);
    if (v >= 3) b.F32(g.startDelay);
    if (v >= 4) b.U32(g.inheritUv).F32(g.cellFps);
    b.F32(g.speedMin).F32(g.speedMax).F32(g.speedAngle1).F32(g.speedAngle2).F32(g.angleMin).F32(g.angleMax);
    if (v >= 4)
        for (float f : g.angleYZ) b.F32(f);
    b.F32(g.angleInitMin).F32(g.angleInitMax);
    if (v >= 9) {
        for (float f : g.swirlSpeeds) b.F32(f);
        for (float f : g.swirlAcc) b.F32(f);
        b.F32(g.radialAcc).F32(g.deltaRadialAcc).F32(g.gravity).F32(g.deltaGravity).F32(g.trailEndWidth);
        b.U32(g.posCache);
    }
    b.F32(g.radiusMin);
    for (float f : g.accMin) b.F32(f);
    for (float f : g.accMax) b.F32(f);
    b.F32(g.mulX).F32(g.mulY).U8(g.shapeCode).U8(g.dirMode).U8(g.orientation);
    if (v >= 5) b.U8(g.renderMode).U32(g.packetParams);
    if (v >= 2) b.U8(g.trailTiled);
    b.F32(g.rotateOffset);
    if (v >= 2) b.F32(g.pivot[0]).F32(g.pivot[1]).F32(g.pivot[2]);
    else b.F32(g.pivot[0]).F32(g.pivot[1]);
    b.F32(g.inheritSpeed);
    if (v >= 6) b.F32(g.lodNear).F32(g.lodFar).U32(g.lodPercent);
    b.U32(48).F32(100).F32(0);                      // meta settings
    b.U32(0).U32(g.trailNumOlds).F32(0).U16(0).U16(0);  // trail mode, olds, timer, width and colour modes
    b.F32(0.7f).F32(1).F32(1);
    if (v >= 2) b.F32(g.trailTileLength).U32(g.trailColor);
    b.U32(g.emitGeometry).U32(0).U32(g.materialList).U32(g.instanceVisual);
    for (uint32_t k : g.curves) b.U32(k);
    for (uint32_t m : g.transferMode) b.U32(m);
    b.U32(g.inTransfer);
    for (uint32_t id : g.transferModifier) b.U32(id);
    if (v >= 1)
        for (uint32_t e : g.transferElem) b.U8(uint8_t(e));
    const uint32_t kind = ShapeKindOf(g.shapeCode);
    // Kind 6 (code 10) stores no shape at all, and g.shape is then ignored. Kind 0 stores its
    // floats alone, the others a skipped word after them. The number of floats is not checked, so
    // it has to suit the shape code.
    if (kind <= 5) {
        for (float f : g.shape) b.F32(f);
        if (kind >= 1) b.U32(0);
    }
    for (size_t c = 0; c < g.constraintTypes.size(); ++c) {
        b.U32(g.constraintTypes[c]);
        for (float p : g.constraintParams[c]) b.F32(p);
    }
    if (v >= 10) {
        b.U32(g.loopMode).F32(g.loopPeriod).F32(g.loopPause).U32(0).U8(g.contactMode);
        for (int i = 0; i < 3; ++i) b.F32(0);
        b.F32(0);
        for (int i = 0; i < 3; ++i) b.F32(1);
        b.F32(1).F32(0);
    }
    if (v >= 7) b.U32(g.texture).U32(1).F32(0.5f).U32(0);
    if (v >= 8)
        b.U32(g.cellAnim).U32(g.cellRandomStart).U8(g.cellOrientation).U8(g.cellAnimMode).U16(g.cellsX).U16(g.cellsY);
    // A count of 0 or more replaces the real one but not the stages written, so 3 over a single
    // stage leaves the data short.
    b.U32(g.storedStageCount >= 0 ? uint32_t(g.storedStageCount) : uint32_t(g.stages.size()));
    for (const StageLayout& s : g.stages) Stage(b, s, v);
    return b.Build();
}

}  // namespace qeltest::parb
