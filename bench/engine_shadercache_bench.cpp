// The shader cache's lookup (recently-used table, then the technique's
// variant tables) over 10,000 variants against std::unordered_map from the
// whole 16-byte key to the pair: a frame that binds a few keys again and
// again, and lookups scattered over all variants.
#include <benchmark/benchmark.h>

#include <array>
#include <unordered_map>
#include <vector>

#include "render/device/ShaderCache.h"
#include "render/device/StateCache.h"

namespace {

// Fills a shader cache and a hash map with the same vertex and pixel pairs, then times the same
// sequence of keys against each. The cache is loaded from a file image built in memory, and the
// map is filled from the cache's own answers, so both sides return the same pointers. Shader
// objects are small reference-counted heap blocks, so no device is needed. Fixture and key order
// are ready before timing starts.
constexpr uint32_t kVariants = 10000;
constexpr uint32_t kLookups = 100000;

struct Object {
    int refs = 1;
};

// Objects start with one reference and are deleted when the count reaches 0. The code bytes passed
// to create are ignored.
Z3D_ShaderObjectOps Ops() {
    Z3D_ShaderObjectOps ops;
    ops.create = [](bool, const uint8_t*, uint32_t) { return reinterpret_cast<Z3D_GpuShader*>(new Object); };
    ops.createEmpty = [](bool) { return reinterpret_cast<Z3D_GpuShader*>(new Object); };
    ops.addReference = [](Z3D_GpuShader* s) { ++reinterpret_cast<Object*>(s)->refs; };
    ops.releaseReference = [](Z3D_GpuShader* s) {
        auto* o = reinterpret_cast<Object*>(s);
        if (--o->refs == 0) delete o;
    };
    ops.hasShader = [](const Z3D_GpuShader*) { return true; };
    return ops;
}

Z3D_ShaderKey Variant(uint32_t i) { return Z3D_MakeShaderKey(3, 5, i * 2654435761u, i, i * 40503u, i >> 3); }

// A cache file holding the vertex and pixel variant of every key.
std::vector<uint8_t> CacheFile() {
    // Two leading bytes, then one record per shader: four key words, three more words and one code
    // byte, 29 bytes in all. With 20,000 records the image is 580,002 bytes.
    std::vector<uint8_t> b = {16, 0};
    auto word = [&](uint32_t w) {
        // Writes the low byte first, whatever the host's byte order.
        for (int i = 0; i < 4; ++i) b.push_back(uint8_t(w >> (8 * i)));
    };
    for (uint32_t i = 0; i < kVariants; ++i) {
        Z3D_ShaderKey k = Variant(i);
        for (uint32_t pixel : {0u, kZ3D_KeyPixelBit}) {
            word(k.words[0] | pixel);
            for (int w = 1; w < 4; ++w) word(k.words[w]);
            word(0);
            word(1);  // one byte of code
            word(0);
            b.push_back(0);
        }
    }
    return b;
}

struct Fixture {
    Fixture() {
        Z3D_SetShaderObjectOps(Ops());
        auto d = std::make_unique<Z3D_FxDescription>();
        // Sized so that effects[3].techniques[5] exists, matching the 3 and 5 in each key from
        // Variant.
        d->effects.resize(4);
        d->effects[3].techniques.resize(6);
        cache.BuildTechniques(std::move(d));
        const auto file = CacheFile();
        cache.LoadBytes(file.data(), file.size(), 0);
        for (uint32_t i = 0; i < kVariants; ++i) {
            Z3D_ShaderKey k = Variant(i);
            map[{k.words[0], k.words[1], k.words[2], k.words[3]}] = cache.FindShaders(k);
            // Empties the recently-used table after each find, so set-up lookups don't pile up in
            // it.
            cache.ResetRecent();
        }
    }
    Z3D_ShaderCache cache;
    struct KeyHash {
        size_t operator()(const std::array<uint32_t, 4>& k) const { return Z3D_HashFourWords(k.data()); }
    };
    std::unordered_map<std::array<uint32_t, 4>, Z3D_ShaderPair, KeyHash> map;
};

Fixture& Shared() {
    static Fixture f;
    return f;
}

// working: keys bound in a frame, cycled; 0 = scattered over all variants.
std::vector<Z3D_ShaderKey> Order(uint32_t working) {
    std::vector<Z3D_ShaderKey> keys(kLookups);
    uint32_t x = 12345;
    for (uint32_t i = 0; i < kLookups; ++i) {
        // The fixed seed gives both benchmarks the same keys. The low bits of such a generator
        // repeat quickly, so they are shifted out.
        x = x * 1664525u + 1013904223u;
        // With working = 6 the keys are variants 0, 97, 194, 291, 388 and 485. Above 104 the
        // products would pass kVariants and name keys the map doesn't hold.
        keys[i] = Variant(working ? (x >> 8) % working * 97 : (x >> 8) % kVariants);
    }
    return keys;
}

void BM_ShaderCacheFind(benchmark::State& state) {
    Fixture& f = Shared();
    const auto keys = Order(uint32_t(state.range(0)));
    for (auto _ : state) {
        uintptr_t sum = 0;
        for (const Z3D_ShaderKey& k : keys) {
            Z3D_ShaderPair p = f.cache.FindShaders(k);
            // Folding both pointers into a sum that is then kept stops the compiler from dropping
            // the lookups.
            sum += reinterpret_cast<uintptr_t>(p.vertex) ^ reinterpret_cast<uintptr_t>(p.pixel);
        }
        // Each pass counts as one frame and starts with an empty recently-used table.
        f.cache.ResetRecent();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kLookups);
}
BENCHMARK(BM_ShaderCacheFind)->Arg(6)->Arg(0)->Unit(benchmark::kMicrosecond);

void BM_UnorderedMapFind(benchmark::State& state) {
    Fixture& f = Shared();
    const auto keys = Order(uint32_t(state.range(0)));
    for (auto _ : state) {
        uintptr_t sum = 0;
        for (const Z3D_ShaderKey& k : keys) {
            // Used without a test for end(), which relies on Order yielding only keys the fixture
            // stored.
            auto it = f.map.find({k.words[0], k.words[1], k.words[2], k.words[3]});
            sum += reinterpret_cast<uintptr_t>(it->second.vertex) ^ reinterpret_cast<uintptr_t>(it->second.pixel);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kLookups);
}
BENCHMARK(BM_UnorderedMapFind)->Arg(6)->Arg(0)->Unit(benchmark::kMicrosecond);

}  // namespace
