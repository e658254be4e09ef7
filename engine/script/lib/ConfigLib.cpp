// PXWConfig_: no configuration file is read; getters answer their default.

#include "script/lib/CoreParts.h"

float PXWConfig_NativeFloatDefault(int32_t, int32_t, float fallback) { return fallback; }

void PXWConfig_NativeVector(int32_t, int32_t, const mth::Vector3*, mth::Vector3* out) {
    if (out != nullptr) *out = mth::Vector3();
}
