/*
 * Sets up, fills in and tears down the parameter record of a particle sub-system together with its
 * array of life stages. Reset gives the defaults, AllocStages makes the stage records, and once
 * their curves have arrived Prepare samples them into tables that each stage owns. Teardown
 * cancels pending curve requests before the slots they point at are released. The two translate
 * functions at the end split stored codes into separate fields for the reader.
 */
#include "render/effects/ParticleGenerator.h"

#include <cstring>
#include <new>

#include "bigfile/Loader.h"
#include "core/math/Curve.h"
#include "render/effects/SampledCurve.h"
#include "render/materials/MaterialBlocks.h"
#include "render/materials/MultiMaterial.h"
#include "render/visuals/MaterialListLoad.h"
#include "render/visuals/VisualResource.h"

// Overwrites the pointers too without freeing them, so it suits only a stage that holds no curves
// and no sampled block.
void ParticleStage::Initialise() {
    *this = ParticleStage{};
    for (uint32_t k = 0; k < ColorKeys; ++k) mau32_ColorKeysA[k] = mau32_ColorKeysB[k] = KeyInit;
}

bool ParticleStage::PrepareCurves() {
    // The block is kept between calls, so a second call samples again into the same records and
    // the sampled pointers stay valid.
    if (!sampledBlock) sampledBlock = new (std::nothrow) SampledCurve[CurveSlots];
    if (!sampledBlock) return false;
    for (uint32_t i = 0; i < CurveSlots; ++i) {
        ParticleStageCurve& slot = mat_StageCurves[i];
        if (!slot.curve) continue;
        sampledBlock[i].Build(*slot.curve);
        slot.sampled = &sampledBlock[i];
    }
    return true;
}

void ParticleStage::ReleaseCurves() {
    delete[] sampledBlock;
    sampledBlock = nullptr;
    for (ParticleStageCurve& slot : mat_StageCurves) {
        mth::MTH_CurveRelease(slot.curve);
        // The sampled pointer leads into the block just freed, so both halves of the slot are
        // cleared.
        slot = {};
    }
    for (mth::Curve*& c : mapo_StageCurves) {
        mth::MTH_CurveRelease(c);
        c = nullptr;
    }
}

ParticleGenerator& ParticleGenerator::Reset() {
    static_cast<ParticleGeneratorFields&>(*this) = ParticleGeneratorFields{};
    // Box, sphere and cylinder initialisers on both records, then the inner
    // radius cleared.
    for (ParticleShape* s : {&mt_Shape, &mt_InnerShape}) {
        std::memset(s->words, 0, sizeof s->words);
        s->Radius() = 1.0f;
        s->Height() = 2.0f;
    }
    mt_InnerShape.Radius() = 0.0f;
    mt_BV.centre = {0, 0, 0};
    mt_BV.minimum = {-1, -1, -1};
    mt_BV.maximum = {1, 1, 1};
    return *this;
}

bool ParticleGenerator::AllocStages(uint32_t count, bool initialise) {
    // Frees only the records: a stage has no destructor, so its curves and sampled block must
    // already have gone through ReleaseCurves.
    delete[] stages;
    stages = nullptr;
    stageCount = 0;
    if (count == 0) return true;
    stages = new (std::nothrow) ParticleStage[count];
    if (!stages) return false;
    stageCount = count;
    if (initialise)
        for (uint32_t i = 0; i < count; ++i) stages[i].Initialise();
    return true;
}

void ParticleGenerator::ReleaseStages() {
    // Curves still on their way into the stages must not land in freed memory.
    if (stages) LOA_CancelRequestsInto(stages, sizeof(ParticleStage) * stageCount);
    for (uint32_t i = 0; i < stageCount; ++i) stages[i].ReleaseCurves();
    AllocStages(0, false);
}

void ParticleGenerator::SetEmitterLifeTime(float life) {
    mf32_EmitterLifeTime = life;
    const double count = double(life) * double(mu32_MaxPart);
    // Needs mu32_MaxPart set first. Life 2.5 with 100 particles gives 250; a negative, NaN or too
    // large product gives 0 here, which the next line raises to 1 for a nonzero life.
    mu32_EmitterCount = count >= 0.0 && count < 4294967296.0 ? uint32_t(count) : 0;
    if (mu32_EmitterCount == 0 && life != 0.0f) mu32_EmitterCount = 1;
}

void ParticleGenerator::SetLoopRatio(uint32_t count) {
    mf32_LoopDuration = mu32_MaxPart ? float(count) / float(mu32_MaxPart) : 0.0f;
}

void ParticleGenerator::SetConstraintType(uint32_t slot, uint32_t type) {
    if (slot >= ConstraintSlots) return;
    mat_Constraints[slot].type = type;
    // Slot s owns bit 24 + s of the flags, so slot 7 uses 0x80000000. The bit is kept in step with
    // the type being nonzero.
    if (type != 0) mu32_PARFlags |= FlagConstraint0 << slot;
    else mu32_PARFlags &= ~(FlagConstraint0 << slot);
}

void ParticleGenerator::Refresh(uint32_t value) {
    // The end of the rate curve replaces a loop period read from storage; without a curve the
    // period becomes 0.
    mf32_LoopPeriod = mpo_RateOverTime ? mpo_RateOverTime->xMax : 0.0f;
    mf32_NbPerSec = mf32_NbPerSecInit;
    if (mpo_EmitGeometry) mpo_EmitGeometry->Unnamed1(&value);
    if (mpo_InstanceVisual) mpo_InstanceVisual->Unnamed1(&value);
    if (mpo_MaterialList) mpo_MaterialList->UpdateMaterials();
}

void ParticleGenerator::Prepare() {
    if (mpo_MaterialList) Z3D_ResetMaterialListLayers(mpo_MaterialList, nullptr);
    // Registered, the texture is made resident with the world's others;
    // else it never has a picture and the cell-blend quads draw white.
    if (mpo_Texture) Z3D_RegisterMaterialTexture(mpo_Texture);
    // Empty slots are skipped, so a curve that arrives after this call has no table until Prepare
    // runs again.
    for (uint32_t i = 0; i < stageCount; ++i) stages[i].PrepareCurves();
}

void ParticleGenerator::Destroy() {
    ReleaseStages();
    // Curves() walks the twelve pointers as one array, so they must stay adjacent in the record.
    // Cancelling first keeps a late load from filling a slot already released.
    LOA_CancelRequestsInto(Curves(), sizeof(mth::Curve*) * CurveCount);
    for (uint32_t i = 0; i < CurveCount; ++i) {
        mth::MTH_CurveRelease(Curves()[i]);
        Curves()[i] = nullptr;
    }
    for (Z3D_VisualResource** v : {&mpo_EmitGeometry, &mpo_InstanceVisual}) {
        if (*v) (*v)->Release();
        *v = nullptr;
    }
    if (mpo_MaterialList) Z3D_MaterialList::Release(mpo_MaterialList);
    mpo_MaterialList = nullptr;
    Z3D_ReleaseMaterialTexture(mpo_Texture);
}

void PAR_TranslateShapeCode(uint32_t code, uint32_t& kind, uint32_t& variant) {
    static constexpr uint8_t kKind[12] = {0, 1, 1, 1, 1, 2, 2, 2, 3, 5, 6, 4};
    static constexpr uint8_t kVariant[12] = {0, 1, 2, 3, 0, 1, 2, 3, 0, 0, 0, 0};
    if (code >= 12) return;
    kind = kKind[code];
    variant = kVariant[code];
}

// The ranges overlap unless tested in this order: 4, 5 and 20 are picked out before the wider
// comparisons reach them. Code 8 gives orientation 2 in mode 1, code 11 gives 5, code 14 gives 11
// and code 18 gives 8, these last three in mode 0.
void PAR_TranslateOrientationCode(uint32_t code, uint32_t& orientation, uint32_t& renderMode) {
    if (code <= 3) orientation = code, renderMode = 0;
    else if (code == 4 || code == 20) orientation = 3, renderMode = 2;
    else if (code == 5) orientation = 3, renderMode = 3;
    else if (code <= 9) orientation = code - 6, renderMode = 1;
    else if (code <= 12) orientation = code - 6, renderMode = 0;
    else if (code <= 16) orientation = code - 3, renderMode = 0;
    else if (code <= 19) orientation = code - 10, renderMode = 0;
    else orientation = code;
}
