/*
 * Checks that vertex declarations built from equal element lists share one object through the
 * cache, and that element codes, format flags and fixed layouts give the expected elements. Tests
 * on the Declarations fixture create the cache with Make, whose fake declarations show sharing,
 * release and leaks through refs, live and made. Two other tests use the display's own cache. A
 * cache entry goes when a builder holding it is destroyed, although remaining holders keep the
 * declaration itself alive.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DeviceKit.h"
#include "render/device/DebugText.h"
#include "render/device/VertexDecl.h"
#include "render/device/VertexFormat.h"

namespace {

// A declaration object that counts its references and keeps its elements.
struct FakeDeclaration : IDirect3DVertexDeclaration9 {
    ULONG refs = 1;
    std::vector<D3DVERTEXELEMENT9> elements;
    static int live;
    FakeDeclaration() { ++live; }
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return ++refs; }
    // The last release deletes the object, so nothing may touch it afterwards. Lowering live here
    // is what lets TearDown notice a leak.
    ULONG Release() override {
        if (--refs) return refs;
        --live;
        delete this;
        return 0;
    }
    HRESULT GetDevice(IDirect3DDevice9**) override { return E_NOINTERFACE; }
    HRESULT GetDeclaration(D3DVERTEXELEMENT9*, UINT*) override { return E_NOINTERFACE; }
};
int FakeDeclaration::live = 0;

// Creates declarations for the cache: it counts the call in the fixture's made, reached through
// context, and returns an object carrying one reference. The list must end with stream 0xFF or the
// loop runs past it; the marker itself is not stored.
IDirect3DVertexDeclaration9* Make(void* context, const D3DVERTEXELEMENT9* e) {
    ++*static_cast<int*>(context);
    auto* d = new FakeDeclaration;
    for (; e->Stream != 0xFF; ++e) d->elements.push_back(*e);
    return d;
}

class Declarations : public ::testing::Test {
protected:
    void SetUp() override { Z3D_CreateDeclarationCache(&Make, &made); }
    // Builders and format caches local to a test body are already gone here. Once the cache is
    // destroyed too, a declaration that is still alive has missed a release.
    void TearDown() override {
        Z3D_DestroyDeclarationCache();
        EXPECT_EQ(FakeDeclaration::live, 0);
    }
    int made = 0;
};

// The color starts at 12, after three 4-byte floats. The colorIndex argument lets two lists differ
// in nothing but a usage index.
void AddPositionColor(Z3D_VertexDeclBuilder* b, uint32_t colorIndex) {
    Z3D_VertexElement e;
    e.Set(0, 0, Z3D_DeclFloat3, Z3D_UsagePosition, 0);
    b->AddElement(e);
    e.Set(0, 12, Z3D_DeclUByte4N, Z3D_UsageColor, colorIndex);
    b->AddElement(e);
}

TEST_F(Declarations, IdenticalElementsShareUntilAHolderGoes) {
    // On the heap, so that it can be destroyed while second still holds the shared declaration.
    auto* first = new Z3D_VertexDeclBuilder;
    Z3D_VertexDeclBuilder second, other;
    AddPositionColor(first, 0);
    AddPositionColor(&second, 0);
    AddPositionColor(&other, 1);  // only the usage index differs
    IDirect3DVertexDeclaration9* shared = first->Finalize();
    EXPECT_EQ(second.Finalize(), shared);
    // One reference for each of the two builders. The cache counts none of its own, which is why
    // deleting first leaves 1.
    EXPECT_EQ(static_cast<FakeDeclaration*>(shared)->refs, 2u);
    EXPECT_NE(other.Finalize(), shared);
    EXPECT_NE(other.key, first->key);
    EXPECT_EQ(made, 2);
    EXPECT_EQ(first->elements.Count(), 3u);  // with the end marker
    EXPECT_EQ(first->elements[2].stream, 0xFF);
    EXPECT_EQ(first->elements[2].type, D3DDECLTYPE_UNUSED);
    // The first holder's end drops the entry; a later identical list gets a new declaration.
    delete first;
    EXPECT_EQ(static_cast<FakeDeclaration*>(shared)->refs, 1u);
    Z3D_VertexDeclBuilder third;
    AddPositionColor(&third, 0);
    // An identical declaration is still alive in second, but its entry is gone, so made rises from
    // 2 to 3.
    EXPECT_NE(third.Finalize(), nullptr);
    EXPECT_EQ(made, 3);
}

class DeclarationsOnTheDisplay : public devicekit::DisplayTest {};

TEST_F(DeclarationsOnTheDisplay, TheCacheLivesFromTheDisplaySetUpToItsDestruction) {
    // The builder dies when the lambda returns, so a call leaves no holder behind. False means
    // that Finalize gave null, as expected once the display is destroyed.
    auto declared = [] {
        Z3D_VertexDeclBuilder b;
        AddPositionColor(&b, 0);
        return b.Finalize() != nullptr;
    };
    EXPECT_TRUE(declared());  // before any renderer
    qeltest::ScopedRenderer r;
    ASSERT_TRUE(r->InitDevice(device->D3D()));
    r->ReleaseDevice();
    EXPECT_TRUE(declared());  // the renderer leaves the display's cache alone
    Z3D_DestroyDisplay();
    EXPECT_EQ(Z3D_DeclarationCache::Count(), 0u);
    EXPECT_FALSE(declared());
}

// The device's screen layouts and the debug text take their declarations
// from the cache: a builder of the same elements gets the very object and
// the cache keeps one entry per layout.
TEST_F(DeclarationsOnTheDisplay, TheScreenLayoutsAndTheDebugTextShareTheCachesDeclarations) {
    // The table below calls a method on the debug text, so a null pointer has to end the test
    // here.
    ASSERT_NE(g_Z3DDebugText, nullptr);
    struct Element {
        uint32_t offset, type, usage, index;
    };
    struct Case {
        const char* name;
        std::vector<Element> elements;
        IDirect3DVertexDeclaration9* held;
    };
    const Case cases[] = {
        {"full screen",
         {{0, Z3D_DeclFloat2, Z3D_UsagePosition, 0}, {8, Z3D_DeclFloat2, Z3D_UsageTexCoord, 0}},
         device->fullScreenDeclaration},
        {"screen quad",
         {{0, Z3D_DeclFloat3, Z3D_UsagePosition, 0}, {12, Z3D_DeclFloat2, Z3D_UsageTexCoord, 0}},
         device->screenQuadDeclaration},
        {"debug text",
         {{0, Z3D_DeclFloat2, Z3D_UsagePosition, 0},
          {8, Z3D_DeclUByte4N, Z3D_UsageColor, 0},
          {12, Z3D_DeclUByte4N, Z3D_UsageColor, 1},
          {16, Z3D_DeclShort2N, Z3D_UsageTexCoord, 0}},
         g_Z3DDebugText->Declaration()},
    };
    ASSERT_NE(device->fullScreenLayout, nullptr);
    ASSERT_NE(device->screenQuadLayout, nullptr);
    EXPECT_EQ(device->fullScreenLayout->vertexSize, 16u);
    EXPECT_EQ(device->screenQuadLayout->vertexSize, 20u);
    // Taken before this test has any builder. The later counts are relative to it, so further
    // entries in the cache do not matter.
    const uint32_t entries = Z3D_DeclarationCache::Count();
    EXPECT_GE(entries, 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.held, nullptr);
        for (uint32_t j = 0; j < i; ++j) EXPECT_NE(c.held, cases[j].held);
        Z3D_VertexDeclBuilder b;
        for (const Element& d : c.elements) {
            Z3D_VertexElement e;
            e.Set(0, d.offset, d.type, d.usage, d.index);
            b.AddElement(e);
        }
        EXPECT_EQ(b.Finalize(), c.held);
        // Each earlier round's builder took its layout's entry along: starting from 3 entries, the
        // rounds see 3, 2 and 1, and 0 remain after the loop.
        EXPECT_EQ(Z3D_DeclarationCache::Count(), entries - i);  // the layout's entry, no new one
        // Going, the builder takes the entry with it: the holders keep theirs.
    }
    EXPECT_EQ(Z3D_DeclarationCache::Count(), entries - 3);
}

TEST(VertexElement, EngineCodesTranslate) {
    struct Case {
        uint32_t type, usage;
        uint8_t d3dType, d3dUsage;
    };
    // The type codes are not Direct3D's numbers: 1 gives FLOAT1, which is 0, but 6 gives UBYTE4N,
    // which is 8. An unknown code such as 99 falls back to UNUSED as a type and to TESSFACTOR as a
    // usage.
    const Case cases[] = {{1, 1, D3DDECLTYPE_FLOAT1, D3DDECLUSAGE_POSITION},
                          {13, 14, D3DDECLTYPE_FLOAT16_4, D3DDECLUSAGE_SAMPLE},
                          {6, 11, D3DDECLTYPE_UBYTE4N, D3DDECLUSAGE_COLOR},
                          {0, 9, D3DDECLTYPE_UNUSED, D3DDECLUSAGE_TESSFACTOR},
                          {99, 99, D3DDECLTYPE_UNUSED, D3DDECLUSAGE_TESSFACTOR}};
    for (const Case& c : cases) {
        Z3D_VertexElement e;
        e.Set(3, 20, c.type, c.usage, 2);
        EXPECT_EQ(e.type, c.d3dType) << c.type;
        EXPECT_EQ(e.usage, c.d3dUsage) << c.usage;
        EXPECT_EQ(e.stream, 3);
        EXPECT_EQ(e.offset, 20);
        EXPECT_EQ(e.usageIndex, 2);
        EXPECT_EQ(e.method, D3DDECLMETHOD_DEFAULT);
    }
}

// Writes stream:offset:type:usage:index and a space for each element, so that layouts compare as
// strings. The end marker does not appear, because Make drops it.
std::string Describe(const FakeDeclaration* d) {
    std::string out;
    for (const auto& e : d->elements)
        out += std::to_string(e.Stream) + ":" + std::to_string(e.Offset) + ":" + std::to_string(e.Type) + ":" +
               std::to_string(e.Usage) + ":" + std::to_string(e.UsageIndex) + " ";
    return out;
}

TEST_F(Declarations, VertexFormatsLayOutStreamsAsTheirFlagsSay) {
    using E = std::string;
    auto el = [](int s, int o, int t, int u, int i) {
        return std::to_string(s) + ":" + std::to_string(o) + ":" + std::to_string(t) + ":" + std::to_string(u) + ":" +
               std::to_string(i) + " ";
    };
    struct Case {
        uint32_t flags;
        uint32_t size, stride0, stride1;
        E variant0;
    };
    // In the last row 12 + 16 + 4 bytes make 32. In the color row stream 0 keeps a stride of 16,
    // with room for the color, although the color is declared in stream 1 with stride 4. With
    // 0x20000 the position moves to stream 1, and vertexSize is that stream's 12, not 12 + 4.
    const Case cases[] = {
        {0x1, 12, 12, 0, el(0, 0, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0)},
        {0x1 | 0x800 | 0x4000, 8, 8, 0, el(0, 0, D3DDECLTYPE_SHORT4, D3DDECLUSAGE_POSITION, 0)},
        {0x1 | 0x2 | 0x800, 16, 16, 0,
         el(0, 0, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0) + el(0, 12, D3DDECLTYPE_FLOAT16_2, D3DDECLUSAGE_TEXCOORD, 0)},
        {0x1 | 0x20000, 12, 4, 12,
         el(0, 0, D3DDECLTYPE_SHORT2, D3DDECLUSAGE_TEXCOORD, 4) + el(1, 0, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0)},
        {0x1 | 0x8 | 0x800000, 16, 16, 4,
         el(0, 0, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0) + el(1, 0, D3DDECLTYPE_UBYTE4N, D3DDECLUSAGE_COLOR, 0)},
        {0x1 | 0x40, 32, 32, 0,
         el(0, 0, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0) + el(0, 12, D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_BLENDWEIGHT, 0) +
             el(0, 28, D3DDECLTYPE_UBYTE4, D3DDECLUSAGE_BLENDWEIGHT, 1)},
    };
    // Local to the test body, so its declarations are released before TearDown counts them.
    Z3D_VertexFormatCache cache;
    for (const Case& c : cases) {
        Z3D_VertexFormat* f = cache.Find(c.flags);
        EXPECT_EQ(cache.Find(c.flags), f);
        EXPECT_EQ(f->vertexSize, c.size) << std::hex << c.flags;
        EXPECT_EQ(f->strides[0], c.stride0) << std::hex << c.flags;
        EXPECT_EQ(f->strides[1], c.stride1) << std::hex << c.flags;
        // The cast holds because the fixture's cache gets its declarations from Make.
        EXPECT_EQ(Describe(static_cast<FakeDeclaration*>(f->builders[0].Declaration())), c.variant0) << std::hex << c.flags;
    }
    Z3D_VertexFormat* colored = cache.Find(0x1 | 0x8 | 0x800000);
    EXPECT_EQ(colored->color0, 12);  // the offset is kept though the element is declared in stream 1
}

TEST_F(Declarations, VariantsDeclareOnlyTheirComponentsButKeepStrides) {
    Z3D_VertexFormatCache cache;
    // Tangent (0x20) is outside variant 1's mask; the second weight set is declared in every variant.
    Z3D_VertexFormat* f = cache.Find(0x1 | 0x20 | 0x20000000 | 0x400000);
    const std::string v0 = Describe(static_cast<FakeDeclaration*>(f->builders[0].Declaration()));
    const std::string v1 = Describe(static_cast<FakeDeclaration*>(f->builders[1].Declaration()));
    EXPECT_NE(v0.find(":" + std::to_string(D3DDECLUSAGE_TANGENT) + ":"), std::string::npos);
    EXPECT_EQ(v1.find(":" + std::to_string(D3DDECLUSAGE_TANGENT) + ":"), std::string::npos);
    EXPECT_NE(v1.find(":" + std::to_string(D3DDECLUSAGE_BLENDWEIGHT) + ":1"), std::string::npos);
    EXPECT_EQ(f->strides[1], 16u);  // the own tangent stream, whatever the variant
    EXPECT_EQ(f->vertexSize, 12 + 4 + 8);
    // The variant's builder keeps the format's full flags, including the tangent bit whose element
    // it leaves out.
    EXPECT_EQ(f->builders[1].flags, f->flags);
}

TEST_F(Declarations, FixedScreenDeclarations) {
    // Sized by the count: a fixed declaration added without a stride here is compared with 0, and
    // a stride too many does not compile.
    const uint32_t strides[Z3D_FixedDeclarationCount] = {24, 16, 12, 20, 24};
    for (uint32_t i = 0; i < Z3D_FixedDeclarationCount; ++i) {
        // A new builder for each round, since elements add up within one.
        Z3D_VertexDeclBuilder b;
        Z3D_BuildFixedDeclaration(i, &b);
        EXPECT_EQ(b.vertexSize, strides[i]);
        EXPECT_NE(b.Declaration(), nullptr);
    }
}

}  // namespace
