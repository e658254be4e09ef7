#pragma once
// A small character animation built byte by byte for the EDGE tests, and
// aligned copies of blocks.

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "testing/EdgeAnimBuilder.h"

namespace {

using edgeb::Bytes;
using edgeb::F32s;
using edgeb::PackedRotation;
using edgeb::RawOf;

const float kH = std::sqrt(0.5f);

// A 16-byte aligned copy, as the track lists keep their blocks.
struct Aligned {
    explicit Aligned(const Bytes& b, size_t shift = 0) : size(uint32_t(b.size())) {
        storage.reset(static_cast<uint8_t*>(std::aligned_alloc(16, (b.size() + shift + 15) / 16 * 16 + 16)));
        data = storage.get() + shift;
        std::memcpy(data, b.data(), b.size());
    }
    struct Free {
        void operator()(uint8_t* p) const { std::free(p); }
    };
    std::unique_ptr<uint8_t, Free> storage;
    uint8_t* data;
    uint32_t size;
};

Bytes Rotation(float x, float y, float z, float w) {
    // The largest component is left out and rebuilt.
    const float q[4] = {x, y, z, w};
    uint8_t big = 0;
    for (uint8_t i = 1; i < 4; ++i)
        if (std::fabs(q[i]) > std::fabs(q[big])) big = i;
    const float s = q[big] < 0 ? -1.0f : 1.0f;
    uint16_t raw[3];
    for (uint8_t i = 0, k = 0; i < 4; ++i)
        if (i != big) raw[k++] = RawOf(q[i] * s);
    return PackedRotation(raw[0], raw[1], raw[2], big);
}
// Joints 0 to 2, user channels 0 and 1; one frame set of 3 inner frames.
[[maybe_unused]] edgeb::Animation Character() {
    edgeb::Animation a;
    a.jointCount = 3;
    a.lists[0] = {2};     // constant rotation
    a.lists[1] = {2};     // constant translation
    a.lists[2] = {1};     // constant scale
    a.lists[3] = {0};     // constant user channel
    a.lists[4] = {0};     // animated rotation
    a.lists[5] = {0, 1};  // animated translations
    a.lists[7] = {1};     // animated user channel
    a.constants[0] = Rotation(0, 0, kH, kH);
    a.constants[1] = F32s({5, 6, 7});
    a.constants[2] = F32s({2, 2, 2});
    a.constants[3] = F32s({7});
    edgeb::FrameSet f;
    f.intraFrames = 3;
    f.initial[0] = Rotation(0, 0, 0, 1);
    f.initial[1] = F32s({0, 0, 0, 0, 0, 0});
    f.initial[3] = F32s({0});
    // Rotation: a key at frame 2; translation 0: none; translation 1: frames
    // 1 and 3; user channel: frame 2.
    f.maskBits = {0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 1, 0};
    f.inner[0] = Rotation(0, 0, kH, kH);
    f.inner[1] = F32s({10, 0, 0, 30, 0, 0});
    f.inner[3] = F32s({2});
    f.finals[0] = Rotation(0, 0, 1, 0);
    f.finals[1] = F32s({4, 0, 0, 40, 0, 0});
    f.finals[3] = F32s({0});
    a.frameSets.push_back(f);
    a.lod.push_back({0, 1, 0, 1, 1, 1, 1, 1});
    a.weights = Bytes(16, 255);
    return a;
}

}  // namespace
