// CAM_: scripts place and query the camera of each kernel viewport and
// drive the camera effects the kernel keeps on their behalf.

#include "script/lib/CameraLib.h"

#include <cmath>
#include <cstdio>

#include "anim/animation/MatrixEffect.h"
#include "kernel/EngineKernel.h"
#include "render/device/Renderer.h"
#include "script/vm/Keywords.h"
#include "script/lib/LibValues.h"
#include "world/Object.h"
#include "world/ObjectKernel.h"

using mth::Matrix4;
using mth::Vector3;
using scr::Pop;
using scr::Push;
using scr::Pushed;
using scr::Under;

namespace {

// Given as both screen coordinates of a point that is not in front of the camera. It lies far
// outside the 0..1 range of the viewport, so callers can tell such a point apart.
constexpr float kBehind = 2147483648.0f;

ENG_Viewport* Viewport(int32_t n) { return ENG_GetViewport(n); }

// An object address from a script, when it names a registered object.
OBJ* LiveObject(const void* p) {
    // The address is only compared with the registered objects and not read, so a script may hand
    // in an object that no longer exists and get null.
    OBJ_KernelState* s = WOR_Objects();
    if (!p || !s) return nullptr;
    OBJ* o = static_cast<OBJ*>(const_cast<void*>(p));
    return s->registered.Find(o) >= 0 ? o : nullptr;
}

// Null while there is no kernel; the callers check for that.
GrowArray* Effects() {
    EngineKernel* k = ENG_GetKernel();
    return k ? &k->cameraEffects : nullptr;
}

// Effect ids come from script code: one that is not in the list is
// refused (logged once per kind of fault) rather than read.
ANI_MatrixEffect* Effect(int32_t id) {
    GrowArray* list = Effects();
    // The sign is tested before the cast, which would turn a negative id into a large index.
    if (!list || id < 0 || uint32_t(id) >= list->Count()) {
        static bool logged = false;
        if (!logged) std::fprintf(stderr, "[Script] camera effect %d does not exist; the call does nothing\n", id);
        logged = true;
        return nullptr;
    }
    return list->Get<ANI_MatrixEffect*>(uint32_t(id));
}

// The id of an effect is its index in the kernel's list, and all kinds share that one list. The
// effect is started before it is stored. If the list can't take it, it is deleted here, as nothing
// else would own it, and the negative id goes back to the script.
int32_t Create(uint32_t kind) {
    GrowArray* list = Effects();
    ANI_MatrixEffect* e = list ? ANI_CreateMatrixEffect(kind) : nullptr;
    if (!e) return -1;
    e->Start(true, true);
    const int32_t id = list->Push(&e);
    if (id < 0) delete e;
    return id;
}

// Both matrices must change together: CAM_View3Dto2D projects through viewMatrix, while the other
// queries read camMatrix. Setting one alone would make the two directions disagree.
void SetCamera(ENG_Viewport* v, const Matrix4& camera) {
    v->camMatrix = camera;
    v->viewMatrix = mth::MTH_Matrix4InvertOrtho(camera);
}

// The viewport's size in pixels: its rectangle's share of the screen.
void PixelSize(const ENG_Viewport& v, float& width, float& height) {
    uint32_t w = 0, h = 0;
    Z3D_GetScreenSize(&w, &h);
    // rect[2] and rect[3] are fractions of the screen: a width of 0.5 on a screen 1280 pixels wide
    // gives 640.
    width = v.rect[2] * float(w);
    height = v.rect[3] * float(h);
}

// Half the extent of the view at depth 1, across and down.
void HalfExtents(const ENG_Viewport& v, float& across, float& down) {
    // The field of view is the full horizontal angle in radians, so its half gives the extent to
    // one side. With pi/2 across is 1, and a 1280 by 720 viewport then has down = 720 / 1280 =
    // 0.5625.
    across = std::tan(v.fieldOfView * 0.5f);
    float w, h;
    PixelSize(v, w, h);
    // A viewport without area would divide by zero, so it is treated as square.
    down = w > 0.0f && h > 0.0f ? across * h / w : across;
}

// Limits the upper end only; values of 100 or less pass unchanged.
int32_t Percent(int32_t p) { return p > 100 ? 100 : p; }

}  // namespace

// The list holds bare pointers, so the effects are deleted one by one before the list drops its
// slots. All effect ids are void afterwards.
void CAM_FreeEffects() {
    GrowArray* list = Effects();
    if (!list) return;
    for (uint32_t i = 0; i < list->Count(); ++i) delete list->Get<ANI_MatrixEffect*>(i);
    list->Free();
}

// ---- natives ----

void CAM_ViewMatrixSet(int32_t viewport, OBJ* object) {
    ENG_Viewport* v = Viewport(viewport);
    OBJ* o = LiveObject(object);
    if (!v || !o) return;
    // Brings the transform up to date first, since Current() is read right after.
    OBJ_UpdateTransform(o);
    const mth::Transform& t = o->Current();
    Matrix4 camera = Matrix4::Identity();
    // The camera's axes are the object's in another order: across is the object's x, down is its
    // negated z, and the line of sight is its y. An unrotated object gives the rows (1,0,0),
    // (0,0,-1) and (0,1,0). The minus sign keeps this a rotation rather than a mirror image.
    camera.SetRow(0, t.rotation.Row(0));
    camera.SetRow(1, t.rotation.Row(2) * -1.0f);
    camera.SetRow(2, t.rotation.Row(1));
    camera.SetRow(3, t.position);
    SetCamera(v, camera);
    if (EngineKernel* k = ENG_GetKernel()) k->flags |= ENG_CameraMatrixSet;
}

void CAM_ViewFocalSet(int32_t viewport, float focal) {
    // What is stored is an angle, and the clamp may change it, so CAM_ViewFocalGet can return
    // something other than the value set.
    if (ENG_Viewport* v = Viewport(viewport)) v->fieldOfView = ENG_ClampViewAngle(focal);
}

void CAM_ViewVecLocalToGlobal(int32_t viewport, const Vector3* p, Vector3* out) {
    const ENG_Viewport* v = Viewport(viewport);
    if (!v) {
        *out = {};
        return;
    }
    // Uses the object-style axes that CAM_ViewMatrixSet starts from, so y is the line of sight and
    // z is up: (0,1,0) gives row 2, and (0,0,1) gives row 1 negated. No position is added, so the
    // result is a direction and not a point.
    const Matrix4& c = v->camMatrix;
    *out = c.Row(0) * p->x + c.Row(2) * p->y + c.Row(1) * -p->z;
}

void CAM_ViewRectSet(int32_t viewport, float x, float y, float width, float height) {
    if (ENG_Viewport* v = Viewport(viewport)) {
        // Stored without a range check, as fractions of the screen.
        v->rect[0] = x;
        v->rect[1] = y;
        v->rect[2] = width;
        v->rect[3] = height;
    }
}

void CAM_ViewFlagsSet(int32_t viewport, int32_t set, int32_t clear) {
    // Bits are cleared before others are set, so a bit named in both ends up set. Flags 6 with set
    // 1 and clear 3 become 4 after clearing and 5 after setting.
    if (ENG_Viewport* v = Viewport(viewport)) v->flags = (v->flags & ~uint32_t(clear)) | uint32_t(set);
}

int32_t CAM_ViewFlagsGet(int32_t viewport) {
    const ENG_Viewport* v = Viewport(viewport);
    return v ? int32_t(v->flags) : 0;
}

namespace {
// Reads one row of the camera matrix for the getters below; a viewport that doesn't exist yields
// an empty vector rather than leaving the output untouched.
Vector3 Row(int32_t viewport, int row, float sign = 1.0f) {
    const ENG_Viewport* v = Viewport(viewport);
    return v ? v->camMatrix.Row(row) * sign : Vector3{};
}
}  // namespace

void CAM_ViewHorizonGet(int32_t viewport, Vector3* out) { *out = Row(viewport, 0); }
void CAM_ViewSightGet(int32_t viewport, Vector3* out) { *out = Row(viewport, 2); }
// Row 1 of the camera points down, so the sign is turned to give scripts the up direction.
void CAM_ViewBankingGet(int32_t viewport, Vector3* out) { *out = Row(viewport, 1, -1.0f); }
void CAM_ViewPosGet(int32_t viewport, Vector3* out) { *out = Row(viewport, 3); }

// x and y run from 0 to 1 across the viewport with 0.5 in the middle, y growing downwards, and z
// is the depth along the line of sight. In a square viewport with an angle of pi/2, (1, 0.5, 10)
// gives x = 10 and y = 0: the point 10 ahead of the camera and 10 to the side.
void CAM_View2Dto3D(int32_t viewport, const Vector3* p, Vector3* out) {
    const ENG_Viewport* v = Viewport(viewport);
    if (!v) {
        *out = {};
        return;
    }
    float across, down;
    HalfExtents(*v, across, down);
    const float x = (p->x - 0.5f) * 2.0f * across * p->z;
    const float y = (p->y - 0.5f) * 2.0f * down * p->z;
    const Matrix4& c = v->camMatrix;
    *out = c.Translation() + c.Row(0) * x + c.Row(1) * y + c.Row(2) * p->z;
}

// The inverse of CAM_View2Dto3D for points in front of the camera. A local position of (10, 0, 10)
// at an angle of pi/2 gives x = 0.5 + 10 / (2 * 1 * 10) = 1, the edge of the viewport. A viewport
// whose target is 0 yields an empty vector.
void CAM_View3Dto2D(int32_t viewport, const Vector3* p, Vector3* out) {
    const ENG_Viewport* v = Viewport(viewport);
    if (!v || v->target == 0) {
        *out = {};
        return;
    }
    const Vector3 local = mth::MTH_MulPoint(*p, v->viewMatrix);
    // At depth 0 the division below has no result, and behind the camera it would mirror the point
    // back into view. The depth is still returned as z.
    if (local.z <= 0.0f) {
        *out = {kBehind, kBehind, local.z};
        return;
    }
    float across, down;
    HalfExtents(*v, across, down);
    *out = {0.5f + local.x / (2.0f * across * local.z), 0.5f + local.y / (2.0f * down * local.z), local.z};
}

float CAM_ViewFocalGet(int32_t viewport) {
    const ENG_Viewport* v = Viewport(viewport);
    return v ? v->fieldOfView : 0.0f;
}

void CAM_ViewIsoZoomSet(int32_t viewport, float zoom) {
    if (ENG_Viewport* v = Viewport(viewport)) v->isoZoom = zoom;
}

float CAM_ViewIsoZoomGet(int32_t viewport) {
    const ENG_Viewport* v = Viewport(viewport);
    return v ? v->isoZoom : 0.0f;
}

float CAM_ViewRatioGet(int32_t viewport) {
    const ENG_Viewport* v = Viewport(viewport);
    if (!v) return -1.0f;
    uint32_t w = 0, h = 0;
    Z3D_GetScreenSize(&w, &h);
    // Written as a negated comparison so that a NaN height is refused too. -1 can't be confused
    // with a real ratio of positive sizes.
    if (!(v->rect[3] > 0.0f) || h == 0) return -1.0f;
    // The ratio is taken in pixels, not from the rectangle alone: a rectangle of 0.5 by 1 on a
    // 1280 by 720 screen gives 640 / 720, about 0.89.
    return v->rect[2] * float(w) / (v->rect[3] * float(h));
}

int32_t CAM_OrientToCreate() { return Create(ANI_EffectOrientTo); }
int32_t CAM_RumbleCreate() { return Create(ANI_EffectRumble); }
int32_t CAM_ShakeCreate() { return Create(ANI_EffectShake); }

// Serves every kind of effect, as the id is looked up in the shared list without a class check.
// The pointer has to be fetched before its slot is removed.
void CAM_OrientToDestroy(int32_t id) {
    ANI_MatrixEffect* e = Effect(id);
    if (!e) return;
    delete e;
    Effects()->RemoveSwap(uint32_t(id));
}

void CAM_OrientToAimSet(int32_t id, uint32_t aim) {
    // Kept as the raw script word. CAM_OrientTo resolves it on each call, so an aim object that
    // has gone in the meantime is noticed there.
    if (auto* e = ANI_EffectAs<ANI_OrientToEffect>(Effect(id))) e->aimScript = aim;
}

void CAM_OrientToFrameSet(int32_t id, int32_t mode, const Vector3* offset) {
    if (auto* e = ANI_EffectAs<ANI_OrientToEffect>(Effect(id))) {
        e->aimMode = uint32_t(mode);
        e->offset = *offset;
    }
}

void CAM_OrientToBlendSet(int32_t id, int32_t percent) {
    if (auto* e = ANI_EffectAs<ANI_OrientToEffect>(Effect(id))) e->blendPercent = uint8_t(percent);
}

// Applies one step of an effect of any kind to the viewport's camera. Only an orient-to effect has
// an aim; for the others, or when the aim object is no longer registered, Update gets null.
void CAM_OrientTo(int32_t id, float t, float duration, int32_t viewport) {
    ANI_MatrixEffect* e = Effect(id);
    ENG_Viewport* v = Viewport(int16_t(viewport));
    if (!e || !v) return;
    const auto* orient = ANI_EffectAs<ANI_OrientToEffect>(e);
    OBJ* aim = orient ? LiveObject(PTR32_Decode<void>(orient->aimScript)) : nullptr;
    // The aim's transform must be current before its address goes to Update.
    if (aim) OBJ_UpdateTransform(aim);
    // Effects work on a frame with other axes than the camera matrix, so the camera is converted
    // before the update and back after it. When Update returns false the viewport keeps its
    // camera.
    Matrix4 frame = ANI_CameraToFrame(v->camMatrix);
    if (e->Update(frame, t, duration, aim ? &aim->Current() : nullptr)) SetCamera(v, ANI_FrameToCamera(frame));
}

namespace {
// Effect ids are script values: a setter on an effect of another class
// does nothing.
ANI_RumbleEffect* Rumble(int32_t id) { return ANI_EffectAs<ANI_RumbleEffect>(Effect(id)); }
ANI_ShakeEffect* Shake(int32_t id) { return ANI_EffectAs<ANI_ShakeEffect>(Effect(id)); }
}  // namespace

void CAM_RumbleFrequenciesSet(int32_t id, float x, float y, float z) {
    if (ANI_RumbleEffect* e = Rumble(id)) e->frequencies = {x, y, z};
}
void CAM_RumbleAmplitudesSet(int32_t id, float x, float y, float z) {
    if (ANI_RumbleEffect* e = Rumble(id)) e->amplitudes = {x, y, z};
}
void CAM_RumbleBeginEndSet(int32_t id, int32_t begin, int32_t end) {
    // An id of a rumble is required here; the percentages above 100 are stored as 100.
    if (ANI_RumbleEffect* e = Rumble(id)) {
        e->fadeInPercent = Percent(begin);
        e->fadeOutPercent = Percent(end);
    }
}
void CAM_RumbleRandomNoiseSet(int32_t id, int32_t random, int32_t noise) {
    if (ANI_RumbleEffect* e = Rumble(id)) {
        e->randomPercent = Percent(random);
        e->noisePercent = Percent(noise);
    }
}
void CAM_ShakeParamsSet(int32_t id, int32_t translate, int32_t x, int32_t y, int32_t z) {
    ANI_ShakeEffect* e = Shake(id);
    if (!e) return;
    // The position in this array is the bit number: translate is bit 0, and x, y and z are bits 1
    // to 3. With translate and z on and the others off, bits 0 and 3 are set (value 9) and bits 1
    // and 2 cleared. Higher flag bits are left alone.
    const int32_t on[4] = {translate, x, y, z};
    for (uint32_t i = 0; i < 4; ++i) {
        if (on[i] != 0)
            e->flags |= 1u << i;
        else
            e->flags &= ~(1u << i);
    }
}
void CAM_ShakeFrequenciesSet(int32_t id, float translate, float x, float y, float z) {
    if (ANI_ShakeEffect* e = Shake(id)) {
        // Same order as the bits in CAM_ShakeParamsSet: entry 0 belongs to translate, and 1 to 3
        // to the axes.
        const float f[4] = {translate, x, y, z};
        for (int i = 0; i < 4; ++i) e->frequencies[i] = f[i];
    }
}
void CAM_ShakeAmplitudesSet(int32_t id, float translate, float x, float y, float z) {
    if (ANI_ShakeEffect* e = Shake(id)) {
        const float a[4] = {translate, x, y, z};
        for (int i = 0; i < 4; ++i) e->amplitudes[i] = a[i];
    }
}
void CAM_ShakeRandomSet(int32_t id, int32_t random) {
    if (ANI_ShakeEffect* e = Shake(id)) e->randomPercent = random;
}
void CAM_ShakeAxisSet(int32_t id, const Vector3* axis) {
    if (ANI_ShakeEffect* e = Shake(id)) e->axis = *axis;
}

// ---- adapters ----

namespace {
uintptr_t Done(uint32_t* ip) { return scr::Next(ip, 1); }

// The native is a template argument, so each instance is a plain function with the one-pointer
// signature of an adapter. If the argument is not on the stack, the native is not called and
// nothing is pushed.
template <void (*Get)(int32_t, Vector3*)>
uintptr_t ViewVector(uint32_t* ip) {
    int32_t viewport;
    if (!SCR_PopInt(viewport)) return Under(ip);
    Vector3 out;
    Get(viewport, &out);
    return Pushed(ip, Push(out));
}
template <void (*F)(int32_t, const Vector3*, Vector3*)>
uintptr_t ViewVectorOf(uint32_t* ip) {
    Vector3 p, out;
    int32_t viewport;
    // The vector was pushed last and so comes off first.
    if (!Pop(p) || !SCR_PopInt(viewport)) return Under(ip);
    F(viewport, &p, &out);
    return Pushed(ip, Push(out));
}
template <float (*Get)(int32_t)>
uintptr_t ViewFloat(uint32_t* ip) {
    int32_t viewport;
    if (!SCR_PopInt(viewport)) return Under(ip);
    return Pushed(ip, SCR_PushFloat(Get(viewport)));
}
template <void (*Set)(int32_t, float)>
uintptr_t ViewFloatSet(uint32_t* ip) {
    float f;
    int32_t viewport;
    if (!SCR_PopFloat(f) || !SCR_PopInt(viewport)) return Under(ip);
    Set(viewport, f);
    return Done(ip);
}
template <int32_t (*Make)()>
uintptr_t EffectCreate(uint32_t* ip) {
    return Pushed(ip, SCR_PushInt(Make()));
}
template <void (*Set)(int32_t, float, float, float)>
uintptr_t EffectThreeFloats(uint32_t* ip) {
    float x, y, z;
    int32_t id;
    // Arguments come off last to first. The chain stops at the first one that fails, and those
    // already popped are not put back.
    if (!SCR_PopFloat(z) || !SCR_PopFloat(y) || !SCR_PopFloat(x) || !SCR_PopInt(id)) return Under(ip);
    Set(id, x, y, z);
    return Done(ip);
}
template <void (*Set)(int32_t, float, float, float, float)>
uintptr_t EffectFourFloats(uint32_t* ip) {
    float a, x, y, z;
    int32_t id;
    // The value popped just before the id is the first of the four, the one for translate.
    if (!SCR_PopFloat(z) || !SCR_PopFloat(y) || !SCR_PopFloat(x) || !SCR_PopFloat(a) || !SCR_PopInt(id))
        return Under(ip);
    Set(id, a, x, y, z);
    return Done(ip);
}
template <void (*Set)(int32_t, int32_t, int32_t)>
uintptr_t EffectTwoInts(uint32_t* ip) {
    int32_t id, a, b;
    if (!SCR_PopInt(b) || !SCR_PopInt(a) || !SCR_PopInt(id)) return Under(ip);
    Set(id, a, b);
    return Done(ip);
}
}  // namespace

uintptr_t CAM_eval_ViewMatrixSet(uint32_t* ip) {
    // A null object reference can be a real argument, so an empty stack has to be detected before
    // the pop.
    if (SCR_TopValue(4) == nullptr) return Under(ip);
    void* object = SCR_PopObjectRef();
    int32_t viewport;
    if (!SCR_PopInt(viewport)) return Under(ip);
    CAM_ViewMatrixSet(viewport, static_cast<OBJ*>(object));
    return Done(ip);
}
uintptr_t CAM_eval_ViewFocalSet(uint32_t* ip) { return ViewFloatSet<&CAM_ViewFocalSet>(ip); }
uintptr_t CAM_eval_ViewVecLocalToGlobal(uint32_t* ip) { return ViewVectorOf<&CAM_ViewVecLocalToGlobal>(ip); }
uintptr_t CAM_eval_ViewRectSet(uint32_t* ip) {
    float x, y, w, h;
    int32_t viewport;
    if (!SCR_PopFloat(h) || !SCR_PopFloat(w) || !SCR_PopFloat(y) || !SCR_PopFloat(x) || !SCR_PopInt(viewport))
        return Under(ip);
    CAM_ViewRectSet(viewport, x, y, w, h);
    return Done(ip);
}
uintptr_t CAM_eval_ViewFlagsSet(uint32_t* ip) {
    int32_t viewport, set, clear;
    if (!SCR_PopInt(clear) || !SCR_PopInt(set) || !SCR_PopInt(viewport)) return Under(ip);
    CAM_ViewFlagsSet(viewport, set, clear);
    return Done(ip);
}
uintptr_t CAM_eval_ViewFlagsGet(uint32_t* ip) {
    int32_t viewport;
    if (!SCR_PopInt(viewport)) return Under(ip);
    return Pushed(ip, SCR_PushInt(CAM_ViewFlagsGet(viewport)));
}
uintptr_t CAM_eval_ViewHorizonGet(uint32_t* ip) { return ViewVector<&CAM_ViewHorizonGet>(ip); }
uintptr_t CAM_eval_ViewSightGet(uint32_t* ip) { return ViewVector<&CAM_ViewSightGet>(ip); }
uintptr_t CAM_eval_ViewBankingGet(uint32_t* ip) { return ViewVector<&CAM_ViewBankingGet>(ip); }
uintptr_t CAM_eval_ViewPosGet(uint32_t* ip) { return ViewVector<&CAM_ViewPosGet>(ip); }
uintptr_t CAM_eval_View2Dto3D(uint32_t* ip) { return ViewVectorOf<&CAM_View2Dto3D>(ip); }
uintptr_t CAM_eval_View3Dto2D(uint32_t* ip) { return ViewVectorOf<&CAM_View3Dto2D>(ip); }
uintptr_t CAM_eval_ViewFocalGet(uint32_t* ip) { return ViewFloat<&CAM_ViewFocalGet>(ip); }
uintptr_t CAM_eval_ViewIsoZoomSet(uint32_t* ip) { return ViewFloatSet<&CAM_ViewIsoZoomSet>(ip); }
uintptr_t CAM_eval_ViewIsoZoomGet(uint32_t* ip) { return ViewFloat<&CAM_ViewIsoZoomGet>(ip); }
uintptr_t CAM_eval_NearPlaneSet(uint32_t* ip) {
    // The argument has no effect but must still be taken off, or it would stay on the stack for
    // the code that follows.
    int32_t ignored;
    return SCR_PopInt(ignored) ? Done(ip) : Under(ip);
}
uintptr_t CAM_eval_ViewRatioGet(uint32_t* ip) { return ViewFloat<&CAM_ViewRatioGet>(ip); }
uintptr_t CAM_eval_OrientToCreate(uint32_t* ip) { return EffectCreate<&CAM_OrientToCreate>(ip); }
uintptr_t CAM_eval_RumbleCreate(uint32_t* ip) { return EffectCreate<&CAM_RumbleCreate>(ip); }
uintptr_t CAM_eval_ShakeCreate(uint32_t* ip) { return EffectCreate<&CAM_ShakeCreate>(ip); }
uintptr_t CAM_eval_EffectDestroy(uint32_t* ip) {
    int32_t id;
    if (!SCR_PopInt(id)) return Under(ip);
    // Scripts destroy all kinds of effect through this one adapter.
    CAM_OrientToDestroy(id);
    return Done(ip);
}
uintptr_t CAM_eval_OrientToAimSet(uint32_t* ip) {
    uint32_t aim;
    int32_t id;
    // Popped as a plain word and not as an object reference, since only the word is stored.
    if (!SCR_PopWord(aim) || !SCR_PopInt(id)) return Under(ip);
    CAM_OrientToAimSet(id, aim);
    return Done(ip);
}
uintptr_t CAM_eval_OrientToFrameSet(uint32_t* ip) {
    Vector3 offset;
    int32_t id, mode;
    if (!Pop(offset) || !SCR_PopInt(mode) || !SCR_PopInt(id)) return Under(ip);
    CAM_OrientToFrameSet(id, mode, &offset);
    return Done(ip);
}
uintptr_t CAM_eval_OrientToBlendSet(uint32_t* ip) {
    int32_t id, percent;
    if (!SCR_PopInt(percent) || !SCR_PopInt(id)) return Under(ip);
    CAM_OrientToBlendSet(id, percent);
    return Done(ip);
}
uintptr_t CAM_eval_EffectApply(uint32_t* ip) {
    int32_t id, viewport;
    float t, duration;
    if (!SCR_PopInt(viewport) || !SCR_PopFloat(duration) || !SCR_PopFloat(t) || !SCR_PopInt(id)) return Under(ip);
    // One adapter applies orient-to, rumble and shake effects alike, because CAM_OrientTo works on
    // the base class.
    CAM_OrientTo(id, t, duration, viewport);
    return Done(ip);
}
uintptr_t CAM_eval_RumbleFrequenciesSet(uint32_t* ip) { return EffectThreeFloats<&CAM_RumbleFrequenciesSet>(ip); }
uintptr_t CAM_eval_RumbleAmplitudesSet(uint32_t* ip) { return EffectThreeFloats<&CAM_RumbleAmplitudesSet>(ip); }
uintptr_t CAM_eval_RumbleBeginEndSet(uint32_t* ip) { return EffectTwoInts<&CAM_RumbleBeginEndSet>(ip); }
uintptr_t CAM_eval_RumbleRandomNoiseSet(uint32_t* ip) { return EffectTwoInts<&CAM_RumbleRandomNoiseSet>(ip); }
uintptr_t CAM_eval_ShakeParamsSet(uint32_t* ip) {
    int32_t id, t, x, y, z;
    // The translate switch is pushed right after the id, ahead of the three axes, and so is popped
    // after them.
    if (!SCR_PopInt(z) || !SCR_PopInt(y) || !SCR_PopInt(x) || !SCR_PopInt(t) || !SCR_PopInt(id)) return Under(ip);
    CAM_ShakeParamsSet(id, t, x, y, z);
    return Done(ip);
}
uintptr_t CAM_eval_ShakeFrequenciesSet(uint32_t* ip) { return EffectFourFloats<&CAM_ShakeFrequenciesSet>(ip); }
uintptr_t CAM_eval_ShakeAmplitudesSet(uint32_t* ip) { return EffectFourFloats<&CAM_ShakeAmplitudesSet>(ip); }
uintptr_t CAM_eval_ShakeRandomSet(uint32_t* ip) {
    int32_t id, random;
    if (!SCR_PopInt(random) || !SCR_PopInt(id)) return Under(ip);
    CAM_ShakeRandomSet(id, random);
    return Done(ip);
}
uintptr_t CAM_eval_ShakeAxisSet(uint32_t* ip) {
    Vector3 axis;
    int32_t id;
    if (!Pop(axis) || !SCR_PopInt(id)) return Under(ip);
    CAM_ShakeAxisSet(id, &axis);
    return Done(ip);
}
