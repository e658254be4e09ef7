// SKL_: the skeleton type's script library. Bones are named by channel;
// matrices are the script's 4x4 matrices.

#include <algorithm>

#include "anim/animation/SkeletonScript.h"
#include "anim/animation/TrackList.h"
#include "script/vm/Keywords.h"
#include "script/vm/KeywordsInternal.h"
#include "script/vm/Registry.h"
#include "script/vm/Vm.h"
#include "script/lib/LibValues.h"
#include "script/lib/LibraryRows.h"
#include "script/lib/NativeAdapter.h"
#include "script/lib/TypeLibrary.h"
#include "world/Mdf.h"
#include "world/Skeleton.h"
#include "world/TypeScriptLibraries.h"

namespace {

constexpr uint16_t kSkeletonType = 6;

using mth::Matrix4;
using mth::Transform;
using mth::Vector3;
using scr::Full;
using scr::Pop;
using scr::Push;
using scr::PushObject;
using scr::Under;

uintptr_t Next(uint32_t* ip) { return scr::Next(ip, 1); }
uintptr_t Pushed(uint32_t* ip, bool ok) { return ok ? Next(ip) : Full(ip); }

// The call target when it is a skeleton; consumed either way.
SKL* Skeleton() {
    MDF* m = SCR_TakeTargetComponent();
    return m && m->typeKey == kSkeletonType ? dynamic_cast<SKL*>(m) : nullptr;
}

// What a getter gives of a transform.
enum class Part { Translation, Rotation, Scale, Horizon, Sight, Banking };

template <SKL_Frame F, Part P>
uintptr_t Get(uint32_t* ip) {
    int32_t channel;
    if (!SCR_PopInt(channel)) return Under(ip);
    Transform t;
    mth::MTH_TransformSetIdentity(t);
    SKL* s = Skeleton();
    const bool found = s && SKL_BoneTransform(s, channel, F, t);
    switch (P) {
        case Part::Translation: return Pushed(ip, Push(found || F == SKL_Frame::Global ? t.position : Vector3{}));
        case Part::Rotation: return Pushed(ip, Push(SKL_RotationMatrixOf(t)));
        case Part::Scale: return Pushed(ip, Push(SKL_ScaleMatrixOf(t)));
        case Part::Horizon: return Pushed(ip, Push(found ? t.rotation.Row(0) : Vector3{}));
        case Part::Sight: return Pushed(ip, Push(found ? t.rotation.Row(1) : Vector3{}));
        case Part::Banking: return Pushed(ip, Push(found ? t.rotation.Row(2) : Vector3{}));
    }
    return Next(ip);
}

// The whole matrix: missing bones give the identity in every frame.
template <SKL_Frame F>
uintptr_t GetMatrix(uint32_t* ip) {
    int32_t channel;
    if (!SCR_PopInt(channel)) return Under(ip);
    Transform t;
    SKL* s = Skeleton();
    const bool found = s && SKL_BoneTransform(s, channel, F, t);
    return Pushed(ip, Push(found ? SKL_RotationMatrixOf(t) : Matrix4::Identity()));
}

uintptr_t LocalInitGet(uint32_t* ip) {
    int32_t channel;
    if (!SCR_PopInt(channel)) return Under(ip);
    Transform t;
    mth::MTH_TransformSetIdentity(t);
    if (SKL* s = Skeleton()) SKL_BoneInitTransform(s, channel, t);
    return Pushed(ip, Push(SKL_RotationMatrixOf(t)));
}

template <typename V, void (*F)(SKL*, int32_t, SKL_Frame, const V&), SKL_Frame Frame>
uintptr_t Set(uint32_t* ip) {
    V value;
    int32_t channel;
    if (!Pop(value) || !SCR_PopInt(channel)) return Under(ip);
    if (SKL* s = Skeleton()) F(s, channel, Frame, value);
    return Next(ip);
}

uintptr_t RestoreInit(uint32_t* ip) {
    int32_t channel;
    if (!SCR_PopInt(channel)) return Under(ip);
    if (SKL* s = Skeleton()) SKL_BoneRestoreInit(s, channel);
    return Next(ip);
}

template <int32_t (*F)(const SKL*, int32_t)>
uintptr_t IntOfInt(uint32_t* ip) {
    int32_t a;
    if (!SCR_PopInt(a)) return Under(ip);
    return Pushed(ip, SCR_PushInt(F(Skeleton(), a)));
}

template <int32_t (*F)(const SKL*)>
uintptr_t Count(uint32_t* ip) {
    return Pushed(ip, SCR_PushInt(F(Skeleton())));
}

int32_t Exists(const SKL* s, int32_t channel) { return SKL_RankOfChannel(s, channel) >= 0 ? 1 : 0; }

uintptr_t ObjGetByChannel(uint32_t* ip) {
    int32_t channel;
    if (!SCR_PopInt(channel)) return Under(ip);
    SKL* s = Skeleton();
    return Pushed(ip, PushObject(s && channel >= 0 ? SKL_GetChannelObject(s, uint32_t(channel)) : nullptr));
}

uintptr_t GlobalCMass(uint32_t* ip) {
    Skeleton();
    return Pushed(ip, Push(Vector3{}));
}


uintptr_t AnimTuningBlend(uint32_t* ip) {
    int32_t value;
    if (!SCR_PopInt(value)) return Under(ip);
    SKL_AnimTuningBlend(Skeleton(), value);
    return Next(ip);
}

uintptr_t ActivateLod(uint32_t* ip) {
    int32_t on;
    if (!SCR_PopInt(on)) return Under(ip);
    Skeleton();
    ANI_SetLevelOfDetail(on != 0);
    return Next(ip);
}

// An array and a count: the count held to what the array has room for.
template <uint32_t ItemBytes, void (*F)(SKL*, void*, uint32_t)>
uintptr_t Buffer(uint32_t* ip) {
    int32_t count;
    scr::ArrayItem a;
    if (!SCR_PopInt(count) || !scr::PopArray(a)) return Under(ip);
    const uint32_t n = count > 0 ? std::min(uint32_t(count), a.bytes / ItemBytes) : 0;
    if (SKL* s = Skeleton()) F(s, a.data, n);
    return Next(ip);
}
void LocalBufferSet(SKL* s, void* m, uint32_t n) { SKL_LocalBufferSet(s, m, n); }
void ChannelBufferGet(SKL* s, void* m, uint32_t n) { SKL_ChannelBufferGet(s, m, n); }
void LocalInitBufferGet(SKL* s, void* m, uint32_t n) { SKL_LocalInitBufferGet(s, m, n); }

uintptr_t ChildrenGet(uint32_t* ip) {
    int32_t channel, max;
    scr::ArrayItem a;
    if (!SCR_PopInt(max) || !scr::PopArray(a) || !SCR_PopInt(channel)) return Under(ip);
    const uint32_t n = max > 0 ? std::min(uint32_t(max), a.Words()) : 0;
    SKL* s = Skeleton();
    return Pushed(ip, SCR_PushInt(s ? int32_t(SKL_ChildChannels(s, channel, a.data, n)) : 0));
}

}  // namespace

// The indices scripts are compiled against; those between them are not
// built yet.
void SKL_RegisterLibrary() {
    using L = SKL_Frame;
    static const SCR_LibraryRow rows[] = {
        {1, "SKL_ObjGetByChannel", &ObjGetByChannel, SCR_NativeEntry(&SKL_GetChannelObject)},
        {12, "SKL_GetNumChannels", &Count<&SKL_ChannelCount>, SCR_NativeEntry(&SKL_ChannelCount)},
        {13, "SKL_GetGlobalCMass", &GlobalCMass, SCR_NativeEntry(&SCR_TypeNoEffect)},
        {14, "SKL_DriveModeSet", &SCR_TypeIgnore<1>, SCR_NativeEntry(&SCR_TypeNoEffect)},
        {15, "SKL_DriveParamSet", &SCR_TypeIgnore<5>, SCR_NativeEntry(&SCR_TypeNoEffect)},
        {16, "SKL_ApplyJoint", &SCR_TypeIgnore<0>, SCR_NativeEntry(&SCR_TypeNoEffect)},
        {17, "SKL_AnimTuningBlend", &AnimTuningBlend, SCR_NativeEntry(&SKL_AnimTuningBlend)},
        {18, "SKL_ProjectionSet", &SCR_TypeIgnore<3>, SCR_NativeEntry(&SCR_TypeNoEffect)},
        {19, "SKL_D6_MotionModeSet", &SCR_TypeIgnore<2>, SCR_NativeEntry(&SCR_TypeNoEffect)},
        {20, "SKL_D6_MotionSetF", &SCR_TypeIgnore<3>, SCR_NativeEntry(&SCR_TypeNoEffect)},
        {21, "SKL_ActivateLOD", &ActivateLod, SCR_NativeEntry(&ANI_SetLevelOfDetail)},
        {23, "SKL_LocalTranslationGet", &Get<L::Local, Part::Translation>, SCR_NativeEntry(&SKL_BoneTransform)},
        {24, "SKL_LocalRotationGet", &Get<L::Local, Part::Rotation>, SCR_NativeEntry(&SKL_BoneTransform)},
        {25, "SKL_LocalScaleGet", &Get<L::Local, Part::Scale>, SCR_NativeEntry(&SKL_BoneTransform)},
        {28, "SKL_LocalInitTranslationGet", &Get<L::Local, Part::Translation>, SCR_NativeEntry(&SKL_BoneTransform)},
        {29, "SKL_LocalInitRotationGet", &Get<L::Local, Part::Rotation>, SCR_NativeEntry(&SKL_BoneTransform)},
        {30, "SKL_LocalInitScaleGet", &Get<L::Local, Part::Scale>, SCR_NativeEntry(&SKL_BoneTransform)},
        {32, "SKL_OwnerTranslationGet", &Get<L::Owner, Part::Translation>, SCR_NativeEntry(&SKL_BoneTransform)},
        {33, "SKL_OwnerRotationGet", &Get<L::Owner, Part::Rotation>, SCR_NativeEntry(&SKL_BoneTransform)},
        {34, "SKL_OwnerScaleGet", &Get<L::Owner, Part::Scale>, SCR_NativeEntry(&SKL_BoneTransform)},
        {36, "SKL_GlobalTranslationGet", &Get<L::Global, Part::Translation>, SCR_NativeEntry(&SKL_BoneTransform)},
        {37, "SKL_GlobalRotationGet", &Get<L::Global, Part::Rotation>, SCR_NativeEntry(&SKL_BoneTransform)},
        {38, "SKL_GlobalScaleGet", &Get<L::Global, Part::Scale>, SCR_NativeEntry(&SKL_BoneTransform)},
        {51, "SKL_LocalTranslationSet", &Set<Vector3, &SKL_BoneTranslationSet, L::Local>,
         SCR_NativeEntry(&SKL_BoneTranslationSet)},
        {52, "SKL_LocalRotationSet", &Set<Matrix4, &SKL_BoneRotationSet, L::Local>, SCR_NativeEntry(&SKL_BoneRotationSet)},
        {53, "SKL_LocalScaleSet", &Set<Matrix4, &SKL_BoneScaleSet, L::Local>, SCR_NativeEntry(&SKL_BoneScaleSet)},
        {61, "SKL_OwnerTranslationSet", &Set<Vector3, &SKL_BoneTranslationSet, L::Owner>,
         SCR_NativeEntry(&SKL_BoneTranslationSet)},
        {62, "SKL_OwnerRotationSet", &Set<Matrix4, &SKL_BoneRotationSet, L::Owner>, SCR_NativeEntry(&SKL_BoneRotationSet)},
        {63, "SKL_OwnerScaleSet", &Set<Matrix4, &SKL_BoneScaleSet, L::Owner>, SCR_NativeEntry(&SKL_BoneScaleSet)},
        {65, "SKL_GlobalTranslationSet", &Set<Vector3, &SKL_BoneTranslationSet, L::Global>,
         SCR_NativeEntry(&SKL_BoneTranslationSet)},
        {66, "SKL_GlobalRotationSet", &Set<Matrix4, &SKL_BoneRotationSet, L::Global>,
         SCR_NativeEntry(&SKL_BoneRotationSet)},
        {67, "SKL_GlobalScaleSet", &Set<Matrix4, &SKL_BoneScaleSet, L::Global>, SCR_NativeEntry(&SKL_BoneScaleSet)},
        {70, "SKL_LocalRestoreInit", &RestoreInit, SCR_NativeEntry(&SKL_BoneRestoreInit)},
        {71, "SKL_BoneExists", &IntOfInt<&Exists>, SCR_NativeEntry(&Exists)},
        {72, "SKL_LocalGet", &GetMatrix<L::Local>, SCR_NativeEntry(&SKL_BoneTransform)},
        {73, "SKL_LocalInitGet", &LocalInitGet, SCR_NativeEntry(&SKL_BoneInitTransform)},
        {74, "SKL_OwnerGet", &GetMatrix<L::Owner>, SCR_NativeEntry(&SKL_BoneTransform)},
        {75, "SKL_GlobalGet", &GetMatrix<L::Global>, SCR_NativeEntry(&SKL_BoneTransform)},
        {76, "SKL_LocalSet", &Set<Matrix4, &SKL_BoneMatrixSet, L::Local>, SCR_NativeEntry(&SKL_BoneMatrixSet)},
        {77, "SKL_OwnerSet", &Set<Matrix4, &SKL_BoneMatrixSet, L::Owner>, SCR_NativeEntry(&SKL_BoneMatrixSet)},
        {78, "SKL_GlobalSet", &Set<Matrix4, &SKL_BoneMatrixSet, L::Global>, SCR_NativeEntry(&SKL_BoneMatrixSet)},
        {79, "SKL_FatherGet", &IntOfInt<&SKL_FatherChannel>, SCR_NativeEntry(&SKL_FatherChannel)},
        {80, "SKL_ChildrenGet", &ChildrenGet, SCR_NativeEntry(&SKL_ChildChannels)},
        {81, "SKL_LocalHorizonGet", &Get<L::Local, Part::Horizon>, SCR_NativeEntry(&SKL_BoneTransform)},
        {82, "SKL_LocalSightGet", &Get<L::Local, Part::Sight>, SCR_NativeEntry(&SKL_BoneTransform)},
        {83, "SKL_LocalBankingGet", &Get<L::Local, Part::Banking>, SCR_NativeEntry(&SKL_BoneTransform)},
        {84, "SKL_OwnerHorizonGet", &Get<L::Owner, Part::Horizon>, SCR_NativeEntry(&SKL_BoneTransform)},
        {85, "SKL_OwnerSightGet", &Get<L::Owner, Part::Sight>, SCR_NativeEntry(&SKL_BoneTransform)},
        {86, "SKL_OwnerBankingGet", &Get<L::Owner, Part::Banking>, SCR_NativeEntry(&SKL_BoneTransform)},
        {87, "SKL_GlobalHorizonGet", &Get<L::Global, Part::Horizon>, SCR_NativeEntry(&SKL_BoneTransform)},
        {88, "SKL_GlobalSightGet", &Get<L::Global, Part::Sight>, SCR_NativeEntry(&SKL_BoneTransform)},
        {89, "SKL_GlobalBankingGet", &Get<L::Global, Part::Banking>, SCR_NativeEntry(&SKL_BoneTransform)},
        {90, "SKL_LocalBufferGet", &Buffer<64, &SKL_LocalBufferGet>, SCR_NativeEntry(&SKL_LocalBufferGet)},
        {91, "SKL_LocalBufferSet", &Buffer<64, &LocalBufferSet>, SCR_NativeEntry(&SKL_LocalBufferSet)},
        {92, "SKL_FatherBufferGet", &Buffer<4, &SKL_FatherBufferGet>, SCR_NativeEntry(&SKL_FatherBufferGet)},
        {93, "SKL_ChannelBufferGet", &Buffer<4, &ChannelBufferGet>, SCR_NativeEntry(&SKL_ChannelBufferGet)},
        {94, "SKL_NumBonesGet", &Count<&SKL_BoneCount>, SCR_NativeEntry(&SKL_BoneCount)},
        {95, "SKL_LocalInitBufferGet", &Buffer<64, &LocalInitBufferGet>,
         SCR_NativeEntry(&SKL_LocalInitBufferGet)},
        {96, "SKL_RankByChannelGet", &IntOfInt<&SKL_RankOfChannel>, SCR_NativeEntry(&SKL_RankOfChannel)},
        {97, "SKL_ChannelByRankGet", &IntOfInt<&SKL_ChannelOfRank>, SCR_NativeEntry(&SKL_ChannelOfRank)},
    };
    SCR_RegisterLibraryRows(rows, kSkeletonType);
}
