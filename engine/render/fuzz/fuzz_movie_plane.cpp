// Movie planes are read from UI movie data made by outside tools: any bytes
// must be refused or leave a plane whose own plate is a whole one of 8
// corners and 12 triangles naming them. The first byte gives the byte
// order.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/Stream.h"
#include "core/StreamReader.h"
#include "render/visuals/GeometricObject.h"
#include "render/visuals/MoviePlane.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 0xFFFF) return 0;
    MemoryStream stream(const_cast<uint8_t*>(data + 1), uint32_t(size - 1));
    StreamReader reader(&stream, (data[0] & 1) != 0);
    Z3D_MoviePlane plane;
    plane.Read(reader, nullptr);
    float w = 0, h = 0;
    if (plane.GetSize(w, h)) {
        auto* g = static_cast<Z3D_geometric*>(plane.GetGeometry());
        if (!g || g->NumPoints() != 8 || g->elements.size() != 1 || g->elements[0].TriangleCount() != 12) std::abort();
        for (const Z3D_Triangle& t : g->elements[0].triangles)
            for (uint16_t p : t.points)
                if (p >= 8) std::abort();
        if (!(w > 0.0f) || !(h > 0.0f)) std::abort();
    }
    return 0;
}
