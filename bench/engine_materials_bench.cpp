// Reading stored materials and image sets against a plain read of the same
// fields: the material resource reader (header, layers by class name, each
// class's fields) and the image-set reader (levels into aligned blocks).

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "bigfile/LoaRead.h"
#include "core/GrowArray.h"
#include "core/Stream.h"
#include "core/StreamReader.h"
#include "render/device/RenderLog.h"
#include "render/materials/Material.h"
#include "render/materials/MaterialResource.h"
#include "render/materials/MultiMaterial.h"
#include "render/materials/TextureResources.h"
#include "testing/BigFileBuilder.h"

namespace {

// A class of 48 stored words, about what an opaque material stores.
constexpr uint32_t kWords = 48;

// Stands for a real material in the layer reader: g_words creates it and Load fills its words from
// the stream.
class WordsMaterial final : public Z3D_Material {
public:
    void RegisterTextures() override {}
    void CollectResources(GrowArray&) const override {}
    uint32_t GetSize() const override { return sizeof(*this); }
    Z3D_MaterialTemplate& GetTemplate() const override;
    // Reads word by word through the loader's named read, and gives up at the first one that does
    // not report its 4 bytes. Words read before that keep their new values.
    bool Load(StreamReader& reader, const ResourceHeader*) override {
        for (uint32_t& w : words)
            if (LOA_ReadU32(reader, w, "u32_Word") != 4) return false;
        return true;
    }
    uint32_t words[kWords] = {};
};

class WordsTemplate final : public Z3D_MaterialTemplate {
public:
    WordsTemplate() : Z3D_MaterialTemplate(nullptr, 0, nullptr, 0) {}
    const char* GetClassName() const override { return "Z3D_material_BenchWords"; }
    const char* GetDisplayName() const override { return "Bench words"; }
    // Gives null when memory runs out instead of throwing, so the caller has to test the result.
    Z3D_Material* CreateMaterial() const override { return new (std::nothrow) WordsMaterial; }
} g_words;

// Defined down here because it needs g_words, which can only exist once WordsTemplate is complete.
Z3D_MaterialTemplate& WordsMaterial::GetTemplate() const { return g_words; }

qeltest::Bytes MaterialFile(uint32_t layers) {
    qeltest::ResourceBuilder b;
    b.U32(3).U16(0x60).F32(1.0f).U32(2).U32(0).U32(0).U16(uint16_t(layers));
    qeltest::Bytes name(64, 0);
    // The file holds the name without the Z3D_material_ prefix that GetClassName returns. The
    // field is a fixed 64 bytes, and the 54 after the name stay zero.
    std::memcpy(name.data(), "BenchWords", 10);
    // Each layer takes 64 bytes of name, 4 for one word and 192 for the 48 words, 260 in all. The
    // plain read below steps through the same 260 bytes, so a change to the layout must be made in
    // both.
    for (uint32_t l = 0; l < layers; ++l) {
        b.Raw(name).U32(0);
        for (uint32_t i = 0; i < kWords; ++i) b.U32(i);
    }
    return b.Build();
}

void BM_MaterialResource(benchmark::State& state) {
    Z3D_SetLogSink([](const char*) {});
    // The library may call this function several times, so each call publishes the template
    // manager before its first read and releases it after the last.
    Z3D_PublishMatTemplateManager();
    const qeltest::Bytes file = MaterialFile(uint32_t(state.range(0)));
    for (auto _ : state) {
        // A new stream on each pass starts again at the first byte. It is given only a pointer and
        // a size, so file has to outlive the loop.
        MemoryStream stream(file.data(), uint32_t(file.size()));
        StreamReader reader(&stream);
        // Construction and destruction of the material fall inside the timed loop.
        Z3D_MultiMaterial m;
        benchmark::DoNotOptimize(Z3D_ReadMaterialResource(m, reader, 1));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
    Z3D_ReleaseMatTemplateManager();
}
BENCHMARK(BM_MaterialResource)->Arg(1)->Arg(4);

// The same bytes read field by field into plain memory.
void BM_MaterialResourcePlainRead(benchmark::State& state) {
    const qeltest::Bytes file = MaterialFile(uint32_t(state.range(0)));
    const uint32_t layers = uint32_t(state.range(0));
    // Allocated once outside the loop, so the plain read measures no allocation.
    std::vector<uint32_t> words(size_t(layers) * kWords);
    for (auto _ : state) {
        MemoryStream stream(file.data(), uint32_t(file.size()));
        StreamReader reader(&stream);
        uint32_t w = 0;
        uint16_t h = 0;
        char name[64];
        reader.Skip(32);
        reader.ReadU32(w);
        reader.ReadU16(h);
        for (int i = 0; i < 5; ++i) reader.ReadU32(w);
        reader.ReadU16(h);
        for (uint32_t l = 0; l < layers; ++l) {
            reader.ReadExact(name, 64);
            reader.ReadU32(w);
            // Layers lie one after another in words: word 5 of layer 2 goes to index 2 * 48 + 5 =
            // 101.
            for (uint32_t i = 0; i < kWords; ++i) reader.ReadU32(words[l * kWords + i]);
        }
        benchmark::DoNotOptimize(words.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}
BENCHMARK(BM_MaterialResourcePlainRead)->Arg(1)->Arg(4);

// A 1024 x 1024 32-bit image set with its whole mip chain.
qeltest::Bytes ImageSet() {
    qeltest::ResourceBuilder b;
    // These fields come to 10 bytes, which the plain read skips in one go. The 11 is the level
    // count: 1024 halves ten times before it reaches 1.
    b.U32(2).U8(0).U8(11).U8(0).U8(0).U8(0).U8(1);
    for (uint32_t l = 0; l < 11; ++l) {
        const uint16_t side = uint16_t(1024 >> l);
        // A level is its two sides and then its pixels, from 4,194,304 bytes at level 0 down to 4
        // at level 10. The whole set comes to 5,592,458 bytes.
        b.U16(side).U16(side).Raw(qeltest::Bytes(size_t(side) * side * 4, uint8_t(l)));
    }
    return b.Payload();
}

void BM_ImageSet(benchmark::State& state) {
    const qeltest::Bytes data = ImageSet();
    for (auto _ : state) {
        MemoryStream stream(data.data(), uint32_t(data.size()));
        StreamReader reader(&stream);
        Z3D_TextureImages* set = Z3D_ReadTextureImages(reader, 0, 1);
        benchmark::DoNotOptimize(set);
        // Freed inside the loop, so each pass pays for allocating and releasing a set. The plain
        // read's blocks also go at the end of each pass.
        delete set;
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
BENCHMARK(BM_ImageSet);

// The same levels read into blocks of their own.
void BM_ImageSetPlainRead(benchmark::State& state) {
    const qeltest::Bytes data = ImageSet();
    for (auto _ : state) {
        MemoryStream stream(data.data(), uint32_t(data.size()));
        StreamReader reader(&stream);
        reader.Skip(10);
        std::unique_ptr<uint8_t[]> levels[11];
        for (uint32_t l = 0; l < 11; ++l) {
            uint16_t w = 0, h = 0;
            reader.ReadU16(w);
            reader.ReadU16(h);
            // Widening the first side keeps the product unsigned; two 16-bit sides would otherwise
            // multiply as int, which large sides could overflow.
            const uint32_t size = uint32_t(w) * h * 4;
            levels[l].reset(new uint8_t[size]);  // not cleared, as the reader's blocks are not
            reader.ReadExact(levels[l].get(), size);
        }
        benchmark::DoNotOptimize(levels[0].get());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
BENCHMARK(BM_ImageSetPlainRead);

}  // namespace

BENCHMARK_MAIN();
