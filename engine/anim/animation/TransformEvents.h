#pragma once

// Handlers of the events that move a track's target: position, rotation
// and scale values interpolated towards the next event, in a reference
// frame or relative to the target's father.

#include <cstdint>

#include "anim/animation/TrackAdvance.h"
#include "core/math/Matrix4.h"
#include "core/math/Vector3.h"

class MDF;
namespace mth {
struct CtrlPts;
}  // namespace mth

// Event flags of the transform kinds.
constexpr uint16_t ANI_EventHold = 0x0010;
constexpr uint16_t ANI_EventControlPoints = 0x0020;
constexpr uint16_t ANI_EventIncoming = 0x0080;
constexpr uint16_t ANI_EventTimeCurve = 0x0100;
constexpr uint16_t ANI_EventChannelFrame = 0x8000;

// Track flags of the transform kinds.
constexpr uint16_t ANI_TrackTargetInitFrame = 0x0400;
constexpr uint16_t ANI_TrackHierarchical = 0x0800;
constexpr uint16_t ANI_TrackOwnerInitFrame = 0x8000;

void ANI_PositionEventRun(const ANI_EventContext& context);
void ANI_RotationEventRun(const ANI_EventContext& context);
void ANI_ScaleEventRun(const ANI_EventContext& context);
// Float, colour and vector parameters of the entry's second object (or the
// engine's global parameters).
void ANI_ParamEventRun(const ANI_EventContext& context);
// Puts the owner (or its channel object's frame) onto the reference object.
void ANI_SnapEventRun(const ANI_EventContext& context);
// Places the track's table object (or its channel object) by the reference
// object with the event's offset.
void ANI_OffsetEventRun(const ANI_EventContext& context);

// Camera events: camera keys move the viewport's camera (through the
// hooks) or the track's target; matrix-effect events are the effects'.
void ANI_CameraEventRun(const ANI_EventContext& context);
constexpr uint8_t ANI_CameraKeyFromCurrent = 0x01;
constexpr uint8_t ANI_CameraKeyNoPosition = 0x02;
constexpr uint8_t ANI_CameraKeyNoRotation = 0x04;
constexpr uint8_t ANI_CameraKeyNoFocal = 0x08;
constexpr uint8_t ANI_CameraKeyObject = 0x10;
// What the camera keys need of the viewports, the kernel's by default. set
// takes null for a part left as it is, and marks the cameras changed.
struct ANI_CameraHooks {
    bool (*get)(uint8_t viewport, mth::Vector3& position, float q[4], float& focal) = nullptr;
    void (*set)(uint8_t viewport, const mth::Vector3* position, const mth::Matrix4* rotation,
                const float* focal) = nullptr;
};
// Both null: the kernel's viewports again (the hooks camera events start with).
void ANI_SetCameraHooks(const ANI_CameraHooks& hooks);

// Expression events: up to 12 (expression id, weight) pairs blended from
// the current event towards the other, handed to the sink of the second
// object's engine type (visuals, skeletons, actions), which turns them into
// a pose or a mesh; unused pairs have the id -1.
constexpr uint32_t ANI_ExpressionPairs = 12;
struct ANI_ExpressionBlend {
    int32_t ids[ANI_ExpressionPairs];
    float weights[ANI_ExpressionPairs];
    uint32_t count;
    uint32_t currentCount;  // the first pairs, the current event's; the other event's follow
};
using ANI_ExpressionSink = void (*)(MDF* second, uint32_t trackParam, const ANI_ExpressionBlend& blend);
// Null: the type's own delivery again.
void ANI_SetExpressionSink(uint16_t typeKey, ANI_ExpressionSink sink);
void ANI_ExpressionEventRun(const ANI_EventContext& context);
// The pairs of event n at time t of a span of d seconds.
void ANI_ExpressionBlendAt(const ANI_Track& track, uint32_t n, float t, float d, ANI_ExpressionBlend& out);

// Offset flags of kind 20.
constexpr uint32_t ANI_OffsetComposed = 0x01;
constexpr uint32_t ANI_OffsetMovesChannel = 0x02;
constexpr uint32_t ANI_OffsetPosition = 0x04;
constexpr uint32_t ANI_OffsetRotation = 0x08;
constexpr uint32_t ANI_OffsetScale = 0x10;
constexpr uint32_t ANI_OffsetBlend = 0x20;
constexpr uint32_t ANI_OffsetKeep = 0x40;

// The stored position of event n of a position track; zero for an event
// without value or out of range.
mth::Vector3 ANI_PositionEventGet(const ANI_Track* track, uint32_t n);

// The control-point curve of form (1 quadratic, 2 cubic, 4 chain of cubic
// segments) from p0 to p3 at s; the line between them without a form bit,
// with fewer points than the form reads or without the path services.
mth::Vector3 ANI_ControlPointCurve(uint32_t form, const mth::CtrlPts* points, const mth::Vector3& p0,
                                   const mth::Vector3& p3, float s);
