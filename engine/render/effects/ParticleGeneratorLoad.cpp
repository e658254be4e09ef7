/*
 * Turns the stored form of a particle generator, versions 0 to 11, into a live record. Both entry
 * points check the resource header and pass the payload to PAR_ReadGenerator, which reads the
 * fields strictly in stored order through a byte budget, checks the counts, then reads the stages.
 * Keys of other resources are only collected on the way; they are queued for loading after the
 * last check has passed. The curve loader is set from outside and must be in place before a
 * generator is read, or its curves are not requested.
 */
#include "render/effects/ParticleGeneratorLoad.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <vector>

#include "bigfile/BigFile.h"
#include "core/ResourceHeader.h"
#include "core/Stream.h"
#include "core/StreamReader.h"
#include "render/device/RenderLog.h"
#include "render/effects/ParticleGenerator.h"
#include "render/materials/TextureResources.h"
#include "render/visuals/MaterialListLoad.h"
#include "render/visuals/VisualLoad.h"

namespace {

// Reads within the payload's budget; the first short read sticks.
class Fields {
public:
    // After a failure the getters return 0 and leave the reader alone, so long runs of reads need
    // no checks of their own. ok() must be tested before a count or size that was read is acted
    // on.
    Fields(StreamReader& r, uint32_t budget) : r_(r), left_(budget) {}
    bool ok() const { return ok_; }
    uint32_t Left() const { return left_; }
    uint32_t U32() {
        uint32_t v = 0;
        if (Take(4) && !r_.ReadU32(v)) ok_ = false;
        return v;
    }
    float F32() {
        float v = 0;
        if (Take(4) && !r_.ReadF32(v)) ok_ = false;
        return v;
    }
    uint16_t U16() {
        uint16_t v = 0;
        if (Take(2) && !r_.ReadU16(v)) ok_ = false;
        return v;
    }
    uint8_t U8() {
        uint8_t v = 0;
        if (Take(1) && !r_.ReadU8(v)) ok_ = false;
        return v;
    }
    mth::Vector3 Vec() {
        // Separate declarators are evaluated left to right, which keeps the stored x, y, z order;
        // arguments of a function call would have no fixed order.
        const float x = F32(), y = F32(), z = F32();
        return {x, y, z};
    }
    void Skip(uint32_t n) {
        if (Take(n) && !r_.Skip(n)) ok_ = false;
    }

private:
    // Comparing before subtracting keeps left_ from wrapping. With 3 bytes left a 4-byte read
    // fails, and a later 1-byte read fails too, although it would fit.
    bool Take(uint32_t n) {
        if (!ok_ || n > left_) return ok_ = false;
        left_ -= n;
        return true;
    }
    StreamReader& r_;
    uint32_t left_;
    bool ok_ = true;
};

// While this is null, generators are read with their curve slots left empty. Atomic, so it may be
// set while another thread is loading.
std::atomic<loa::LoadCallback> g_curveLoader{nullptr};

// Takes 40 bytes: minimum, maximum, centre and one unused word. The centre comes last here, though
// ParticleShape holds it first.
void ReadBox(Fields& f, BoundingBoxData& box) {
    box.minimum = f.Vec();
    box.maximum = f.Vec();
    box.centre = f.Vec();
    f.Skip(4);
}

// The queue is given the address of the slot itself, so the record holding it must not move or be
// freed until the load is done or cancelled.
template <typename T>
void Request(loa::Interface* loader, uint32_t key, T*& slot, loa::LoadCallback callback, const char* label) {
    // Key 0 and the all-ones key name nothing.
    if (!loader || key == 0 || key == 0xFFFFFFFFu) return;
    loader->QueueLoad(key, reinterpret_cast<void**>(&slot), callback, label, 0, 0);
}

// Curve keys are asked for once the whole payload has been read: a load
// that fails then asks for nothing.
struct CurveKey {
    uint32_t key;
    // Points into the generator or its stage array, so the list is good only while that array is
    // not allocated anew.
    mth::Curve** slot;
};

void ReadCurveKey(Fields& f, mth::Curve*& slot, std::vector<CurveKey>& keys) {
    const uint32_t key = f.U32();
    keys.push_back({key, &slot});
}

// A record takes 212 bytes below version 4, 220 at version 4 and 224 from version 5.
// PAR_StageRecordBytes has to agree when fields are added, since the stage count is checked
// against it before anything is read here.
void ReadStage(Fields& f, ParticleStage& s, uint32_t version, uint32_t renderMode, std::vector<CurveKey>& keys) {
    auto slot = [&](uint32_t i) { ReadCurveKey(f, s.mat_StageCurves[i].curve, keys); };
    s.mu16_MaterialIndex = f.U16();
    s.mu16_StageFlags = f.U16();
    s.mf32_LifeMin = f.F32();
    s.mf32_LifeMax = f.F32();
    // The two tables are interleaved in storage: A0, B0, A1, B1 and so on.
    for (uint32_t k = 0; k < ParticleStage::ColorKeys; ++k) {
        s.mau32_ColorKeysA[k] = f.U32();
        s.mau32_ColorKeysB[k] = f.U32();
    }
    // Curve slots are stored out of index order: 3 and 4 here, then 0, 2, 1, 5, 6 after the sizes,
    // 7 from version 5 on, and 8 to 21 last. Changing the order would attach curves to the wrong
    // slots without any read failing.
    slot(3);
    slot(4);
    s.mf32_SizeMinX = f.F32();
    s.mf32_SizeMinY = f.F32();
    s.mf32_SizeMaxX = f.F32();
    s.mf32_SizeMaxY = f.F32();
    if (version >= 4) {
        s.mf32_SizeMinZ = f.F32();
        s.mf32_SizeMaxZ = f.F32();
    } else if (renderMode == 2) {
        // Older records have no Z sizes. In render mode 2 the X size serves all axes, even over
        // the Y just read: a minimum of 0.5 by 0.2 becomes 0.5 on each axis. Other modes keep Z at
        // 0.
        s.mf32_SizeMinY = s.mf32_SizeMinZ = s.mf32_SizeMinX;
        s.mf32_SizeMaxY = s.mf32_SizeMaxZ = s.mf32_SizeMaxX;
    }
    for (uint32_t i : {0u, 2u, 1u, 5u, 6u}) slot(i);
    if (version >= 5) slot(7);
    for (uint32_t i = 8; i < ParticleStage::CurveSlots; ++i) slot(i);
    for (mth::Curve*& c : s.mapo_StageCurves) ReadCurveKey(f, c, keys);
    uint16_t* uv[10] = {&s.mu16_UVMode, &s.mu16_UVCols,    &s.mu16_UVRows,    &s.mu16_UVCol,     &s.mu16_UVRow,
                        &s.mu16_UVLastCol, &s.mu16_UVLastRow, &s.mu16_FlipFlags, &s.mu16_AxisModeA, &s.mu16_AxisModeB};
    for (uint16_t* w : uv) *w = f.U16();
}

// The kind decides how many bytes are taken: 12 for kind 0, 40 for 1, 20 for 2 to 4, 24 for 5 and
// none for others. It must be translated before this call, or all the fields behind the shape
// shift.
void ReadShape(Fields& f, ParticleGenerator& g, float radiusMin) {
    ParticleShape& s = g.mt_Shape;
    switch (g.mu32_ShapeKind) {
    case 0: s.SetCentre(f.Vec()); break;
    case 1: {
        BoundingBoxData box;
        ReadBox(f, box);
        s.SetCentre(box.centre);
        s.SetBoxMin(box.minimum);
        s.SetBoxMax(box.maximum);
        g.mt_InnerShape = s;
        // For a box radiusMin is a factor: a minimum of -2 with 0.5 gives an inner minimum of -1.
        // The round kinds below take it as the inner radius itself.
        g.mt_InnerShape.SetBoxMin(box.minimum * radiusMin);
        g.mt_InnerShape.SetBoxMax(box.maximum * radiusMin);
        g.mf32_InnerSize = radiusMin;
        break;
    }
    case 2:
    case 3:
    case 4:
        s.Radius() = f.F32();
        s.SetCentre(f.Vec());
        f.Skip(4);
        g.mt_InnerShape.SetCentre(s.Centre());
        g.mt_InnerShape.Radius() = radiusMin;
        break;
    case 5:
        s.Radius() = f.F32();
        s.Height() = f.F32();
        s.SetCentre(f.Vec());
        f.Skip(4);
        g.mt_InnerShape.SetCentre(s.Centre());
        g.mt_InnerShape.Height() = s.Height();
        g.mt_InnerShape.Radius() = radiusMin;
        break;
    default: break;
    }
}

}  // namespace

// Expects a freshly reset generator, since fields that an older version does not store simply keep
// their defaults. On false nothing has been queued and the record may be half filled, so the
// callers delete it.
bool PAR_ReadGenerator(ParticleGenerator& g, StreamReader& reader, uint32_t payloadBytes, uint32_t key,
                       loa::Interface* loader) {
    Fields f(reader, std::min(payloadBytes, reader.Remaining()));
    // A version above 11 is read with the layout of version 11.
    const uint32_t v = std::min(f.U32(), 11u);
    g.mu32_PARFlags = f.U32();
    ReadBox(f, g.mt_BV);
    g.mu32_MaxPart = f.U32();
    g.mf32_NbPerSecInit = g.mf32_NbPerSec = f.F32();
    g.mf32_SimTimeInit = f.F32();
    g.mu32_GenOnceValue = f.U32();
    // Derives the emitter count from mu32_MaxPart, which is why the particle count has to be read
    // first. Versions 0 and 1 then replace it with a stored count.
    g.SetEmitterLifeTime(f.F32());
    if (v >= 11) g.mu8_ReservedA = f.U8();
    if (v <= 1) {
        g.mu32_EmitterCount = f.U32();
        // 50 emitted of at most 200 gives 0.25. Without a particle limit the count itself is used,
        // unlike SetLoopRatio, which gives 0.
        g.mf32_LoopDuration = g.mu32_MaxPart ? float(g.mu32_EmitterCount) / float(g.mu32_MaxPart)
                                             : float(g.mu32_EmitterCount);
    } else {
        g.mf32_LoopDuration = f.F32();
    }
    if (v >= 3) g.mf32_StartDelay = f.F32();
    if (v >= 4) {
        g.mu32_InheritUV = f.U32();
        g.mf32_CellFPS = f.F32();
    }
    g.mf32_SpeedMin = f.F32();
    g.mf32_SpeedMax = f.F32();
    g.mf32_SpeedAngle1 = f.F32();
    g.mf32_SpeedAngle2 = f.F32();
    g.mf32_AngleMin = f.F32();
    g.mf32_AngleMax = f.F32();
    if (v >= 4) {
        g.mf32_AngleMinY = f.F32();
        g.mf32_AngleMaxY = f.F32();
        g.mf32_AngleMinZ = f.F32();
        g.mf32_AngleMaxZ = f.F32();
    } else {
        // Older records store one angle range, which is repeated for the other two axes.
        g.mf32_AngleMinY = g.mf32_AngleMinZ = g.mf32_AngleMin;
        g.mf32_AngleMaxY = g.mf32_AngleMaxZ = g.mf32_AngleMax;
    }
    g.mf32_AngleInitMin = f.F32();
    g.mf32_AngleInitMax = f.F32();
    if (v >= 9) {
        g.mf32_AxialSpeed = f.F32();
        g.mf32_DeltaAxialSpeed = f.F32();
        g.mf32_RadialSpeed = f.F32();
        g.mf32_DeltaRadialSpeed = f.F32();
        g.mf32_TangentSpeed = f.F32();
        g.mf32_DeltaTangentSpeed = f.F32();
        g.mt_AxialAcc = f.Vec();
        g.mt_DeltaAxialAcc = f.Vec();
        g.mf32_RadialAcc = f.F32();
        g.mf32_DeltaRadialAcc = f.F32();
        g.mf32_Gravity = f.F32();
        g.mf32_DeltaGravity = f.F32();
        g.mf32_TrailEndWidth = f.F32();
        g.mu32_PosCacheSize = f.U32();
    }
    // Held back until ReadShape, because the shape it belongs to is stored much later.
    const float radiusMin = f.F32();
    g.mt_AccMin = f.Vec();
    g.mt_AccMax = f.Vec();
    g.mf32_MulSizeX = f.F32();
    g.mf32_MulSizeY = f.F32();
    g.mu8_ShapeCode = f.U8();
    // A code past the table leaves the kind at its default 0, so ReadShape then takes a plain
    // point.
    PAR_TranslateShapeCode(g.mu8_ShapeCode, g.mu32_ShapeKind, g.mu32_ShapeSubKind);
    g.mu32_SpeedDirMode = f.U8();
    const uint8_t orientation = f.U8();
    // Up to version 4 this byte carries the render mode as well. The mode must be settled before
    // the stages are read, as ReadStage picks its size rule by it.
    if (v <= 4) PAR_TranslateOrientationCode(orientation, g.mu32_Orientation, g.mu32_RenderMode);
    else g.mu32_Orientation = orientation;
    if (v >= 5) {
        g.mu32_RenderMode = f.U8();
        g.mu32_PacketParams = f.U32();
    }
    g.mu32_TrailTiled = v >= 2 ? f.U8() : 0;
    g.mb_TrailTiled = g.mu32_TrailTiled != 0 ? 1 : 0;
    g.mf32_RotateOffset = f.F32();
    if (v >= 2) {
        g.mt_LocalPivot = f.Vec();
    } else {
        const float x = f.F32(), y = f.F32();
        g.mt_LocalPivot = {x, y, 0};
    }
    g.mf32_InheritSpeed = f.F32();
    if (v >= 6) {
        g.mf32_LodNear = f.F32();
        g.mf32_LodFar = f.F32();
        g.mu32_LodPercent = f.U32();
    }
    g.mu32_MetaDef = f.U32();
    g.mf32_MetaLevel = f.F32();
    g.mf32_MetaPersp = f.F32();
    g.mu32_TrailMode = f.U32();
    g.mu32_TrailNumOlds = f.U32();
    g.mf32_TrailOldTimer = f.F32();
    g.mu32_TrailWidthMode = f.U16();
    g.mu16_TrailColorMode = f.U16();
    g.mf32_TrailFixedFactor = f.F32();
    g.mf32_TrailTgtFixed = f.F32();
    g.mf32_TrailTgtBeg = f.F32();
    g.mf32_TrailTileLength = v >= 2 ? f.F32() : 0.1f;
    g.mu32_TrailColor = v >= 2 ? f.U32() : 0;
    // Stored values of 0 or 1 become 2, and 1000 becomes 255.
    g.mu32_TrailNumOlds = std::clamp(g.mu32_TrailNumOlds, 2u, 255u);
    // These keys wait in locals, so a payload refused further down has started no loads.
    const uint32_t emitGeometry = f.U32();
    g.mu32_GenGeomType = f.U32();
    const uint32_t materialList = f.U32();
    const uint32_t instanceVisual = f.U32();
    std::vector<CurveKey> curves;
    for (uint32_t i = 0; i < ParticleGenerator::CurveCount; ++i) ReadCurveKey(f, g.Curves()[i], curves);
    for (uint32_t& w : g.mau32_TransfertMode) w = f.U32();
    g.mu32_InTransfert = f.U32();
    for (uint32_t& w : g.mau32_TransfertMdfID) w = f.U32();
    if (v >= 1) {
        // One word, swapped as a whole.
        const uint32_t bytes = f.U32();
        std::memcpy(g.mau8_TransfertElem, &bytes, sizeof bytes);
    }
    ReadShape(f, g, radiusMin);
    for (ParticleConstraint& c : g.mat_Constraints) {
        // Types go in directly, without SetConstraintType; the matching flag bits are those of the
        // stored mu32_PARFlags.
        c.type = f.U32();
        for (float& p : c.af32_Params) p = f.F32();
    }
    if (v >= 10) {
        g.mu32_LoopMode = f.U32();
        g.mf32_LoopPeriod = f.F32();
        g.mf32_LoopPause = f.F32();
        g.mu32_ReservedC = f.U32();
        g.mu32_ContactMode = f.U8();
        g.mt_ContactLimitSpeed = f.Vec();
        g.mf32_ContactSpinLimit = f.F32();
        g.mt_SpeedFrictionOnContact = f.Vec();
        g.mf32_ContactSpinFriction = f.F32();
        g.mf32_ContactDeviation = f.F32();
    }
    // Stays 0 before version 7, and Request ignores key 0.
    uint32_t texture = 0;
    if (v >= 7) {
        texture = f.U32();
        g.mu32_TexParam1 = f.U32();
        g.mf32_TexParam3 = f.F32();
        g.mu32_TexParam2 = f.U32();
    }
    if (v >= 8) {
        g.mu32_CellAnim = f.U32();
        g.mu32_CellRandomStart = f.U32();
        g.mu32_CellOrientation = f.U8();
        g.mu32_CellAnimMode = f.U8();
        // A sheet of no cells reads as one.
        g.mu16_CellsX = std::max<uint16_t>(f.U16(), 1);
        g.mu16_CellsY = std::max<uint16_t>(f.U16(), 1);
    }
    const uint32_t stages = f.U32();
    // First check of the whole run of reads above. It has to come before the limits, because after
    // a short read the counts may be mere zeros and would pass them.
    if (!f.ok()) {
        Z3D_Log("[Render] particle generator %08X: the payload ends early; not loaded\n", key);
        return false;
    }
    if (g.mu32_MaxPart > ParticleGenerator::MaxParticles) {
        Z3D_Log("[Render] particle generator %08X: %u particles past the limit of %u; not loaded\n", key,
                g.mu32_MaxPart, ParticleGenerator::MaxParticles);
        return false;
    }
    if (g.mu32_PosCacheSize > ParticleGenerator::MaxParticles) {
        Z3D_Log("[Render] particle generator %08X: a position cache of %u points past the limit; not loaded\n", key,
                g.mu32_PosCacheSize);
        return false;
    }
    // Checked before allocating, so a bad count cannot claim memory the payload does not back:
    // three version 11 stages need 672 bytes still unread.
    if (stages > ParticleGenerator::MaxStages || uint64_t(stages) * PAR_StageRecordBytes(v) > f.Left()) {
        Z3D_Log("[Render] particle generator %08X: %u stages outgrow the payload; not loaded\n", key, stages);
        return false;
    }
    // No stages at all is accepted. The records are initialised so that what older versions lack,
    // such as curve slot 7, has a defined value.
    if (stages && !g.AllocStages(stages, true)) return false;
    for (uint32_t i = 0; i < stages; ++i) ReadStage(f, g.stages[i], v, g.mu32_RenderMode, curves);
    if (!f.ok()) {
        Z3D_Log("[Render] particle generator %08X: a stage ends early; not loaded\n", key);
        // Freeing the bare records is enough: no curve has been requested yet, so the stages own
        // nothing. The collected slot pointers are stale from here on and are dropped with the
        // return.
        g.AllocStages(0, false);
        return false;
    }
    // Nothing below can refuse the generator any more, so requests may now point into it.
    Request(loader, emitGeometry, g.mpo_EmitGeometry, &Z3D_LoadVisualResource, "mpo_EmitGeometry");
    Request(loader, materialList, g.mpo_MaterialList, &Z3D_LoadMaterialList, "mpo_MaterialList");
    Request(loader, instanceVisual, g.mpo_InstanceVisual, &Z3D_LoadVisualResource, "mpo_InstanceVisual");
    Request(loader, texture, g.mpo_Texture, &Z3D_LoadTexture, "mpo_Texture");
    if (const loa::LoadCallback curveLoader = g_curveLoader.load())
        for (const CurveKey& c : curves) Request(loader, c.key, *c.slot, curveLoader, "MTH_CurveLoad");
    return true;
}

// Affects generators read from now on; those already read without a loader are not asked for their
// curves again.
void PAR_SetCurveLoader(loa::LoadCallback callback) { g_curveLoader.store(callback); }

// The caller owns the result. Null comes back for a damaged header, an empty payload, lack of
// memory or a refused payload; an empty payload is not logged. With a null loader the fields are
// read but no resource is requested.
ParticleGenerator* PAR_GeneratorFromBytes(const void* data, uint32_t size, uint32_t key, loa::Interface* loader) {
    MemoryStream stream(data, size);
    StreamReader reader(&stream, false);
    ResourceHeader header;
    if (header.Read(reader) == 0) {
        Z3D_Log("[Render] particle generator %08X is damaged (%s); not loaded\n", key,
                ResourceHeader::ErrorText(header.GetError()));
        return nullptr;
    }
    if (header.GetPayloadSize() == 0) return nullptr;
    auto* g = new (std::nothrow) ParticleGenerator;
    if (g && !PAR_ReadGenerator(*g, reader, header.GetPayloadSize(), key, loader)) {
        delete g;
        g = nullptr;
    }
    return g;
}

// Load callback for generators stored in the big file. Once the entry is open each path runs on to
// ReleaseStream, so a new early return after that point would leak the stream.
void* PAR_GeneratorLoad(loa::LoadRequest* request) {
    big::Interface* big = big::GetInterface();
    Stream* stream = nullptr;
    if (!big || request->key == 0 || !big->OpenEntry(request->key, &stream, big::kEntryInMemory) || !stream)
        return nullptr;
    StreamReader reader(stream, false);
    ResourceHeader header;
    ParticleGenerator* g = nullptr;
    if (header.Read(reader) == 0) {
        Z3D_Log("[Render] particle generator %08X is damaged (%s); not loaded\n", request->key,
                ResourceHeader::ErrorText(header.GetError()));
    } else if (header.GetPayloadSize() != 0 && (g = new (std::nothrow) ParticleGenerator) &&
               !PAR_ReadGenerator(*g, reader, header.GetPayloadSize(), request->key, loa::GetInterface())) {
        // Reached only when allocation succeeded and the payload was refused; a failed allocation
        // ends the condition with g already null.
        delete g;
        g = nullptr;
    }
    big->ReleaseStream(stream);
    return g;
}
