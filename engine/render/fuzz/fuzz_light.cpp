// Light blocks come with the light modifier's resources from outside
// tools: any bytes load or fail without reading past them, and the light
// then takes parameter records built from the rest of the bytes, copies,
// restores and bounds itself without reaching past its blocks. The first
// byte gives the byte order and the project id.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/Stream.h"
#include "core/StreamReader.h"
#include "render/scene/Light.h"
#include "render/scene/LightLoad.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 0xFFFFFF) return 0;
    MemoryStream stream(const_cast<uint8_t*>(data + 1), uint32_t(size - 1));
    StreamReader reader(&stream, (data[0] & 1) != 0);
    Z3D_Light light;
    const bool loaded = Z3D_LoadLight(light, reader, nullptr, (data[0] & 2) ? 1 : 5);
    if (stream.GetPosition() > size - 1) std::abort();
    if (light.record.params && light.record.paramsSize != Z3D_Light::ParamsSize(light.lightKind)) std::abort();
    // The rest: records of an id word, an operation byte and 12 value bytes.
    size_t at = 1 + stream.GetPosition();
    struct {
        ParamCommand header;
        uint8_t payload[16];
    } c;
    while (at + 17 <= size) {
        std::memset(&c, 0, sizeof c);
        uint32_t id;
        std::memcpy(&id, data + at, 4);
        c.header.target = &light;
        c.header.parameter = id;
        c.header.operation = data[at + 4] & 3;
        c.header.size = sizeof c;
        std::memcpy(c.payload, data + at + 5, 12);
        // Pointer ids hold handles of the render side only: the queue refuses them.
        light.ExecuteCommand(&c);
        at += 17;
    }
    if (light.record.params && light.record.paramsSize != Z3D_Light::ParamsSize(light.lightKind)) std::abort();
    light.UpdateBounds();
    light.UpdateFlags();
    light.UpdateShadowSizeClass({1, 2, 3});
    mth::Matrix4 m;
    light.GetOmniVolumeMatrix(&m);
    light.GetSpotVolumeMatrix(&m);
    light.GetBoxDirVolumeMatrix(&m);
    light.GetBoxEnvVolumeMatrix(&m);
    light.GetSphericEnvVolumeMatrix(&m);
    Z3D_Light copy;
    copy.CopyFrom(light);
    copy.RestoreFromCopy();
    copy.UpdateSavedCopy();
    (void)loaded;
    return 0;
}
