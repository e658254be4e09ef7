// Texture descriptions come from outside tools, and a procedural one
// carries its generator's parameters: any bytes must be refused or read
// into a texture whose generator (if any) is of a known type. The first
// byte gives the byte order, the second the description's version.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/Stream.h"
#include "core/StreamReader.h"
#include "render/device/RenderLog.h"
#include "render/device/RenderTargetPool.h"
#include "render/materials/ProceduralTextures.h"
#include "render/materials/TextureResources.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > 0xFFFFFF) return 0;
    static const bool quiet = (Z3D_SetLogSink([](const char*) {}), true);
    (void)quiet;
    MemoryStream stream(const_cast<uint8_t*>(data + 2), uint32_t(size - 2));
    StreamReader reader(&stream, (data[0] & 1) != 0);
    Z3D_Texture texture;
    // Noise is generated into the texture: keep it small.
    if (Z3D_ReadTexture(texture, reader, 9 + data[1] % 5, 1) && texture.procedural) {
        if (texture.proceduralType < 2 || texture.proceduralType > 5) std::abort();
    }
    if (!(texture.flags & 0x8) && texture.procedural) std::abort();
    Z3D_DestroyProceduralGenerator(texture);
    return 0;
}
