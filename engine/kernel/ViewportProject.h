#pragma once
// Projection of an object's box into one of the kernel's viewports.

#include "core/math/Box.h"
#include "core/math/Transform.h"

struct ENG_Viewport;

// The eight corners of the box, placed by the transform, seen from the
// viewport's camera: x and y from 0 to 1 across the view (x to the right,
// y downwards; the view angle spans both), z the depth along the sight.
// min and max receive the smallest and largest coordinates; true when a
// corner lies inside the view (x and y from 0 to 1) in front of the camera.
bool ENG_ProjectBounds(const ENG_Viewport& viewport, const mth::Box& box, const mth::Transform& placement,
                       mth::Vector3* min, mth::Vector3* max);
