// The shader data files are outside input: the description reader, the
// shader cache file reader (both byte orders) and the define-file parser
// must take any bytes without reading past them, and every shader object
// the cache makes must be released with it.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "render/device/ShaderCache.h"
#include "render/device/ShaderData.h"



namespace {

long g_live = 0;

struct Object {
    int refs = 1;
    bool shader = false;
};

Object* Of(Z3D_GpuShader* s) { return reinterpret_cast<Object*>(s); }

Z3D_ShaderObjectOps Ops() {
    Z3D_ShaderObjectOps ops;
    ops.create = [](bool, const uint8_t* code, uint32_t size) -> Z3D_GpuShader* {
        if (size && code[0] == 0xEE) return nullptr;
        ++g_live;
        auto* o = new Object;
        o->shader = true;
        return reinterpret_cast<Z3D_GpuShader*>(o);
    };
    ops.createEmpty = [](bool) -> Z3D_GpuShader* {
        ++g_live;
        return reinterpret_cast<Z3D_GpuShader*>(new Object);
    };
    ops.addReference = [](Z3D_GpuShader* s) { ++Of(s)->refs; };
    ops.releaseReference = [](Z3D_GpuShader* s) {
        if (Of(s)->refs <= 0) std::abort();
        if (--Of(s)->refs == 0) {
            --g_live;
            delete Of(s);
        }
    };
    ops.hasShader = [](const Z3D_GpuShader* s) { return reinterpret_cast<const Object*>(s)->shader; };
    return ops;
}

uint32_t Word(const uint8_t* data, size_t size, size_t at) {
    uint32_t v = 0;
    if (at + 4 <= size) std::memcpy(&v, data + at, 4);
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Z3D_SetShaderObjectOps(Ops());
    {
        // The CRCs the file carries, so that damaged effects are reached.
        auto description = std::make_unique<Z3D_FxDescription>();
        description->Parse(data, size, Word(data, size, 8), Word(data, size, 12));
        // A stored name already in the compared form (and without a zero
        // byte) is found at its own index or an earlier equal one.
        for (size_t e = 0; e < description->effects.size() && e < kZ3D_MaxEffects; ++e) {
            const std::string& name = description->effects[e].name;
            if (name.size() >= 260 || name.find_first_of(std::string("ABCDEFGHIJKLMNOPQRSTUVWXYZ/\0", 28)) != std::string::npos)
                continue;
            if (description->FindEffect(name.c_str()) > e) std::abort();
        }
        for (uint32_t platform : {0u, 2u}) {
            Z3D_ShaderCache cache;
            cache.BuildTechniques(std::make_unique<Z3D_FxDescription>(*description));
            cache.LoadBytes(data, size, platform);
            Z3D_ShaderKey key;
            for (int w = 0; w < 4; ++w) key.words[w] = Word(data, size, 2 + 4 * w);
            key.words[0] &= ~kZ3D_KeyPixelBit;
            cache.FindShaders(key);
            cache.FindShaders(key);
        }
        std::vector<Z3D_DefineEntry> table;
        Z3D_ParseDefines(std::string(reinterpret_cast<const char*>(data), size), table);
        for (const Z3D_DefineEntry& d : table)
            if (std::strlen(d.name) > 63 || (d.mask >> 48)) std::abort();
    }
    if (g_live != 0) std::abort();
    return 0;
}
