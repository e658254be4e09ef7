#pragma once

// The parameter record of one particle sub-system: how many particles, how
// they are born, move, pass their life stages and are drawn. It does no
// per-frame work; the emitter that runs it reads it. Shared through the
// loader by key; stored form in ParticleGeneratorLoad.h.

#include <cstdint>

#include "core/math/Box.h"
#include "core/math/Vector3.h"

namespace mth {
struct Curve;
}
class Z3D_MaterialList;
struct Z3D_Texture;
class Z3D_VisualResource;
struct SampledCurve;

// A shape record of nine words: a point, a box {centre, min, max} (min and
// max relative to the centre for emission) or a centre with radius and
// height after it.
struct ParticleShape {
    float words[9] = {};
    mth::Vector3 Centre() const { return {words[0], words[1], words[2]}; }
    void SetCentre(const mth::Vector3& c) { words[0] = c.x, words[1] = c.y, words[2] = c.z; }
    float& Radius() { return words[3]; }
    float& Height() { return words[4]; }
    float Radius() const { return words[3]; }
    float Height() const { return words[4]; }
    mth::Vector3 BoxMin() const { return {words[3], words[4], words[5]}; }
    mth::Vector3 BoxMax() const { return {words[6], words[7], words[8]}; }
    void SetBoxMin(const mth::Vector3& v) { words[3] = v.x, words[4] = v.y, words[5] = v.z; }
    void SetBoxMax(const mth::Vector3& v) { words[6] = v.x, words[7] = v.y, words[8] = v.z; }
};

struct ParticleConstraint {
    uint32_t type = 0;
    float af32_Params[16] = {};
};

// A curve slot of a stage: the shared curve and its sampled table.
struct ParticleStageCurve {
    mth::Curve* curve = nullptr;
    SampledCurve* sampled = nullptr;
};

struct ParticleStage {
    static constexpr uint32_t CurveSlots = 22, TransferCurves = 4, ColorKeys = 8;
    static constexpr uint32_t KeyInit = 0xFF808080u;
    uint16_t mu16_MaterialIndex = 0;
    uint16_t mu16_StageFlags = 0;
    float mf32_LifeMin = 0, mf32_LifeMax = 0;
    uint32_t mau32_ColorKeysA[ColorKeys] = {};
    uint32_t mau32_ColorKeysB[ColorKeys] = {};
    float mf32_SizeMinX = 0, mf32_SizeMinY = 0, mf32_SizeMinZ = 0;
    float mf32_SizeMaxX = 0, mf32_SizeMaxY = 0, mf32_SizeMaxZ = 0;
    ParticleStageCurve mat_StageCurves[CurveSlots];
    SampledCurve* sampledBlock = nullptr;  // CurveSlots records, owned
    uint16_t mu16_UVMode = 0, mu16_UVCols = 0, mu16_UVRows = 0, mu16_UVCol = 0, mu16_UVRow = 0;
    uint16_t mu16_UVLastCol = 0, mu16_UVLastRow = 0, mu16_FlipFlags = 0;
    uint16_t flipState = 0;
    uint16_t mu16_AxisModeA = 0, mu16_AxisModeB = 0;
    mth::Curve* mapo_StageCurves[TransferCurves] = {};

    // A new stage: zeros and both key tables at KeyInit.
    void Initialise();
    // The sampled block made on first use; each slot holding a curve sampled
    // into its record.
    bool PrepareCurves();
    void ReleaseCurves();
};

// The fields, all plain: a reset copies a default record over them.
struct ParticleGeneratorFields {
    static constexpr uint32_t ConstraintSlots = 8, TransferSlots = 4;
    Z3D_MaterialList* mpo_MaterialList = nullptr;
    Z3D_Texture* mpo_Texture = nullptr;
    uint32_t mu32_TexParam1 = 1, mu32_TexParam2 = 0;
    float mf32_TexParam3 = 0.5f;
    Z3D_VisualResource* mpo_InstanceVisual = nullptr;
    uint32_t mu32_PacketParams = 0x14E4271;
    BoundingBoxData mt_BV;
    uint8_t mu8_ShapeCode = 0;
    uint32_t mu32_ShapeSubKind = 0, mu32_ShapeKind = 0;
    uint32_t mu32_PosCacheSize = 0;
    uint32_t mu32_SpeedDirMode = 14;
    uint32_t mu32_RenderMode = 0, mu32_Orientation = 0;
    uint32_t mu32_ContactMode = 6;
    float mf32_EmitterLifeTime = 0, mf32_LoopDuration = 0;
    uint32_t mu32_EmitterCount = 0;
    uint32_t mu8_ReservedA = 0;
    uint32_t mu32_InTransfert = 0;
    uint32_t mau32_TransfertMode[TransferSlots] = {};
    uint32_t mau32_TransfertMdfID[TransferSlots] = {};
    uint8_t mau8_TransfertElem[TransferSlots] = {};
    float mf32_InnerSize = 0;
    ParticleShape mt_Shape, mt_InnerShape;
    float mf32_LoopPeriod = 0;
    uint32_t mu32_ReservedC = 0;
    float mf32_StartDelay = 0, mf32_LoopPause = 0;
    float mf32_NbPerSecInit = 100.0f, mf32_NbPerSec = 100.0f;
    float mf32_SpeedMin = 1.0f, mf32_SpeedMax = 1.0f;
    float mf32_SpeedAngle1 = 0, mf32_SpeedAngle2 = 0;
    float mf32_AngleMin = 0, mf32_AngleMax = 0, mf32_AngleMinY = 0, mf32_AngleMaxY = 0;
    float mf32_AngleMinZ = 0, mf32_AngleMaxZ = 0;
    float mf32_AngleInitMin = 0, mf32_AngleInitMax = 0;
    mth::Vector3 mt_AccMin{0, 0, 0}, mt_AccMax{0, 0, 0};
    uint32_t mu32_GenOnceValue = 0;
    uint32_t mu32_TrailTiled = 0;
    uint32_t mu32_TrailNumOlds = 2;
    float mf32_TrailOldTimer = 0;
    uint16_t mu16_TrailColorMode = 0;
    uint32_t mu32_TrailMode = 0;
    float mf32_TrailFixedFactor = 0.7f, mf32_TrailTgtFixed = 1.0f, mf32_TrailTgtBeg = 1.0f;
    float mf32_TrailTileLength = 0.1f;
    uint32_t mu32_TrailColor = 0;
    uint32_t mb_TrailTiled = 0;
    uint32_t mu32_TrailWidthMode = 0;
    float mf32_TrailEndWidth = 0.5f;
    mth::Vector3 mt_ContactLimitSpeed{0, 0, 0};
    float mf32_ContactSpinLimit = 0;
    mth::Vector3 mt_SpeedFrictionOnContact{1, 1, 1};
    float mf32_ContactSpinFriction = 1.0f, mf32_ContactDeviation = 0;
    float mf32_MulSizeX = 1.0f, mf32_MulSizeY = 1.0f;
    Z3D_VisualResource* mpo_EmitGeometry = nullptr;
    uint32_t mu32_GenGeomType = 0;
    float mf32_RotateOffset = 0;
    mth::Vector3 mt_LocalPivot{0, 0, 0};
    // The twelve curves, in stored order.
    mth::Curve* mpo_DirCurveX = nullptr;
    mth::Curve* mpo_DirCurveY = nullptr;
    mth::Curve* mpo_DirCurveZ = nullptr;
    mth::Curve* mpo_RateOverTime = nullptr;
    mth::Curve* mpo_SwirlFactor = nullptr;
    mth::Curve* mpo_AccOverTime = nullptr;
    mth::Curve* mpo_SpreadOverTime = nullptr;
    mth::Curve* mpo_SpinOverTime = nullptr;
    mth::Curve* mpo_RateOverSpeed = nullptr;
    mth::Curve* mpo_SizeXOverTime = nullptr;
    mth::Curve* mpo_SizeYOverTime = nullptr;
    mth::Curve* mpo_AlphaOverTime = nullptr;
    float mf32_AxialSpeed = 1.0f, mf32_DeltaAxialSpeed = 0;
    float mf32_RadialSpeed = 0, mf32_DeltaRadialSpeed = 0;
    float mf32_TangentSpeed = 0, mf32_DeltaTangentSpeed = 0;
    mth::Vector3 mt_AxialAcc{0, 0, 0}, mt_DeltaAxialAcc{0, 0, 0};
    float mf32_RadialAcc = 0, mf32_DeltaRadialAcc = 0;
    float mf32_Gravity = 0, mf32_DeltaGravity = 0;
    float mf32_SimTimeInit = 0;
    uint32_t mu32_PARFlags = 0;
    uint32_t mu32_MaxPart = 0;
    uint32_t stageCount = 0;
    ParticleStage* stages = nullptr;
    uint32_t mu32_LoopMode = 0;
    uint32_t mu32_MetaDef = 48;
    float mf32_MetaLevel = 100.0f, mf32_MetaPersp = 0;
    float mf32_InheritSpeed = 1.0f;
    float mf32_LodNear = 10.0f, mf32_LodFar = 30.0f;
    uint32_t mu32_LodPercent = 50;
    uint32_t mu32_InheritUV = 0;
    uint32_t mu32_CellAnim = 0, mu32_CellRandomStart = 0;
    uint32_t mu32_CellOrientation = 0, mu32_CellAnimMode = 0;
    float mf32_CellFPS = 30.0f;
    uint16_t mu16_CellsX = 1, mu16_CellsY = 1;
    uint16_t mu16_CellStart = 0;
    ParticleConstraint mat_Constraints[ConstraintSlots];
};

class ParticleGenerator : public ParticleGeneratorFields {
public:
    static constexpr uint32_t CurveCount = 12;
    // Stored generators are outside data: more stages or particles than
    // these fail the load.
    static constexpr uint32_t MaxStages = 64;
    static constexpr uint32_t MaxParticles = 1u << 20;

    // mu32_PARFlags bits.
    static constexpr uint32_t FlagGenOnce = 0x1, FlagUniformSize = 0x4, FlagTransferOnly = 0x8;
    static constexpr uint32_t FlagRemoveOnTransfer = 0x10, FlagTransfers = 0x20;
    static constexpr uint32_t FlagLocalSpace = 0x40, FlagFollowEmitter = 0x1000, FlagDepthSort = 0x2000;
    static constexpr uint32_t FlagSurface = 0x10000, FlagInheritVelocity = 0x40000, FlagLod = 0x80000;
    static constexpr uint32_t FlagCellBlend = 0x200000, FlagSoft = 0x400000, FlagRandomKeys = 0x800000;
    static constexpr uint32_t FlagConstraint0 = 0x1000000;

    ParticleGenerator() { Reset(); }
    ~ParticleGenerator() { Destroy(); }
    ParticleGenerator(const ParticleGenerator&) = delete;
    ParticleGenerator& operator=(const ParticleGenerator&) = delete;

    // Every field to its default; stages, references and curves to none
    // (nothing released: a fresh or destroyed record only).
    ParticleGenerator& Reset();
    // count 0 frees the stages; otherwise count records, initialised when
    // asked. False when the memory cannot be had (the stages are then none).
    bool AllocStages(uint32_t count, bool initialise);
    void ReleaseStages();
    void SetEmitterLifeTime(float life);
    void SetLoopRatio(uint32_t count);
    // Slot 0..7; out-of-range slots are ignored.
    void SetConstraintType(uint32_t slot, uint32_t type);
    void Refresh(uint32_t value);
    void Prepare();
    // Stages, curves and references given back; the record is then bare.
    void Destroy();

    // The curve slots in stored order.
    mth::Curve** Curves() { return &mpo_DirCurveX; }
};

// Stored shape code to kind and variant; codes past the table leave both.
void PAR_TranslateShapeCode(uint32_t code, uint32_t& kind, uint32_t& variant);
// The combined code of old versions to orientation and render mode; codes
// past the table give the code itself as orientation, the mode unchanged.
void PAR_TranslateOrientationCode(uint32_t code, uint32_t& orientation, uint32_t& renderMode);
