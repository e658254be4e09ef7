/*
 * Builds a lens projection, perspective or orthographic, and fits it to a viewport's rectangle
 * inside a larger target. Vectors are rows, so translations sit in the last row and the fitting
 * matrix is multiplied on the right.
 */
#include "render/Viewport.h"

#include "render/RenderContext.h"

void Z3D_Camera::SetPerspective(bool on) {
    const uint32_t next = on ? (flags | Perspective) : (flags & ~Perspective);
    if (next == flags) return;
    flags = next;
    ComputeProjection();
}

void Z3D_Camera::ComputeProjection() {
    if (flags & Perspective) {
        mth::Matrix4 fitted;
        Z3D_ComputeProjectionPair(viewAngle, aspect, nearDistance, farDistance, projection, fitted);
        return;
    }
    // A size or aspect of zero or less falls back to 1, and a far plane not beyond the near one is
    // moved to near + 1, so no division below is by zero.
    const float w = size > 0.0f ? size : 1.0f;
    const float h = w / (aspect > 0.0f ? aspect : 1.0f);
    const float n = nearDistance, f = farDistance > nearDistance ? farDistance : nearDistance + 1.0f;
    projection = mth::Matrix4{{{2.0f / w, 0, 0, 0}, {0, 2.0f / h, 0, 0}, {0, 0, 1.0f / (f - n), 0}, {0, 0, -n / (f - n), 1}}};
}

void Z3D_Viewport::ComputeProjection(mth::Matrix4& fitted, mth::Matrix4& projection, bool pixels) {
    const float w = float(rect[2] > 0 ? rect[2] : 1), h = float(rect[3] > 0 ? rect[3] : 1);
    if (pixels) {
        // Left 0, right w, top 0, bottom h, depth -1 to 1 onto 0 to 1.
        projection = mth::Matrix4{{{2.0f / w, 0, 0, 0}, {0, -2.0f / h, 0, 0}, {0, 0, 0.5f, 0}, {-1, 1, 0.5f, 1}}};
    } else {
        // The lens keeps this aspect and projection after the call.
        lens.aspect = w / h;
        lens.ComputeProjection();
        projection = lens.projection;
    }
    // The viewport's clip space onto its target's: scaled by the size
    // ratios, moved to the viewport's place (offsets carried by w).
    const float tw = float(targetWidth ? targetWidth : uint32_t(w)), th = float(targetHeight ? targetHeight : uint32_t(h));
    const float sx = w / tw, sy = h / th;
    // With x 320, width 640 and target width 1280, sx is 0.5 and ox is 0, so clip -1 to 1 lands on
    // -0.5 to 0.5. The y term is mirrored because rectangles count down from the top.
    const float ox = (2.0f * float(rect[0]) + w) / tw - 1.0f, oy = 1.0f - (2.0f * float(rect[1]) + h) / th;
    const mth::Matrix4 place{{{sx, 0, 0, 0}, {0, sy, 0, 0}, {0, 0, 1, 0}, {ox, oy, 0, 1}}};
    mth::MTH_Matrix4Mul(fitted, projection, place);
}
