// Material resources and embedded multi-materials, from files built byte by
// byte: header fields by version, layers by class name, where the layers end.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "KeyedDataKit.h"
#include "MaterialKit.h"
#include "OpaqueBlocksKit.h"
#include "bigfile/BigFile.h"
#include "bigfile/Loader.h"
#include "core/Stream.h"
#include "core/StreamReader.h"
#include "render/device/RenderLog.h"
#include "render/device/RenderTargetPool.h"
#include "render/materials/MaterialBlocks.h"
#include "render/materials/MaterialResource.h"
#include "render/materials/MultiMaterial.h"
#include "render/materials/TextureResources.h"
#include "render/visuals/MaterialListLoad.h"
#include "testing/BigFileBuilder.h"
#include "testing/TempDir.h"

namespace {

using materialkit::KitMaterial;
using materialkit::KitTemplate;
using qeltest::Bytes;
using qeltest::ResourceBuilder;

// File-scope objects, so that a test can tell which class a layer was made from by comparing the
// address of its template.
KitTemplate g_opaque("Z3D_material_KitOpaque");
KitTemplate g_pixelLit("Z3D_material_PixelLitTransparency");

// A layer class that asks for a texture before the rest of its parameters:
// a bare texture key, then a word whose value 0xFFFFFFFF it cannot read.
class TexturedLayer final : public Z3D_Material {
public:
    void RegisterTextures() override {}
    void CollectResources(GrowArray&) const override {}
    uint32_t GetSize() const override { return sizeof(*this); }
    Z3D_MaterialTemplate& GetTemplate() const override;
    // The texture is requested before the word is checked, so a refused layer has already handed
    // its texture field to the loader. The tests of dropped layers need this order.
    bool Load(StreamReader& reader, const ResourceHeader* context) override {
        Z3D_BlockReader r(reader, context);
        uint32_t word = 0;
        r.PlainTexture(texture);
        r.U32(word, "u32_Word");
        return r.Ok() && word != 0xFFFFFFFFu;
    }
    // Gives the texture up before the base class takes its turn; the base call comes last because
    // the layer's own members are not touched after it.
    void Destroy(bool releaseTextures) override {
        if (releaseTextures) Z3D_DestroyTexture(texture);
        texture = nullptr;
        Z3D_Material::Destroy(releaseTextures);
    }
    Z3D_Texture* texture = nullptr;
};

class TexturedTemplate final : public Z3D_MaterialTemplate {
public:
    TexturedTemplate() : Z3D_MaterialTemplate(nullptr, 0, nullptr, 0) {}
    const char* GetClassName() const override { return "Z3D_material_KitTextured"; }
    const char* GetDisplayName() const override { return "Textured test material"; }
    // Returns null when memory runs out, as new with nothrow does not throw.
    Z3D_Material* CreateMaterial() const override { return new (std::nothrow) TexturedLayer; }
} g_textured;

// Defined only here because the two classes need each other: the template creates a TexturedLayer,
// and the layer returns the template object, which must be declared first.
Z3D_MaterialTemplate& TexturedLayer::GetTemplate() const { return g_textured; }

// The bit pattern of a float, for layer values are written as plain words: Bits(2.5f) is
// 0x40200000. Copying the bytes avoids reading a float through a pointer of another type.
uint32_t Bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// The 64-byte class-name field.
Bytes NameField(const std::string& name) {
    // Filled with zeros first, so a shorter name ends in zeros: "KitOpaque" takes 9 bytes and
    // leaves 55. A name of 64 characters or more fills the field and has no terminator.
    Bytes b(Z3D_MaterialClassNameField, 0);
    std::memcpy(b.data(), name.data(), std::min<size_t>(name.size(), b.size()));
    return b;
}

struct Layer {
    std::string className;
    uint32_t flags;
    uint32_t value;  // the kit class's one stored word
};

struct Head {
    uint32_t version;
    uint16_t flags;
    float alpha;
    uint32_t baseFlags;
    uint32_t words[2];
};

// The material resource: header, version, flags, (4 skipped bytes below
// version 3), alpha, base flags, (two words above version 1), layer count,
// then per layer the class name, its flags word and its parameters.
Bytes MaterialFile(const Head& h, const std::vector<Layer>& layers, bool bigEndian = false,
                   int32_t storedCount = -1) {
    // Up to and including the layer count, version 1 takes 20 bytes, version 2 takes 28 and
    // version 3 takes 24; each layer adds 72 (64 for the name, 4 for the flags, 4 for the value).
    // Reading a file by another version's layout would therefore misplace all that follows.
    ResourceBuilder b(bigEndian);
    b.U32(h.version).U16(h.flags);
    if (h.version < 3) b.U32(0xDDDDDDDD);
    b.F32(h.alpha).U32(h.baseFlags);
    if (h.version > 1) b.U32(h.words[0]).U32(h.words[1]);
    b.U16(uint16_t(storedCount < 0 ? layers.size() : size_t(storedCount)));
    for (const Layer& l : layers) b.Raw(NameField(l.className)).U32(l.flags).U32(l.value);
    b.Ref(0x77);
    return b.Build();
}

class MaterialResourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The lambda captures nothing and cannot reach the fixture, so the lines go into a static
        // vector. That vector outlives each test and has to be emptied before the next one.
        previous_ = Z3D_SetLogSink([](const char* line) { Lines().emplace_back(line); });
        Lines().clear();
        // Published before anything is read, since layers are found by their class names.
        ASSERT_TRUE(Z3D_PublishMatTemplateManager());
    }
    void TearDown() override {
        Z3D_ReleaseMatTemplateManager();
        Z3D_SetLogSink(previous_);
    }
    static std::vector<std::string>& Lines() {
        static std::vector<std::string> lines;
        return lines;
    }
    // The key 0x1234 is given only so that it can be looked for in the log; swap must match the
    // byte order the file was built in.
    bool Read(const Bytes& file, Z3D_MultiMaterial& m, bool swap = false) {
        MemoryStream stream(file.data(), uint32_t(file.size()));
        StreamReader reader(&stream, swap);
        return Z3D_ReadMaterialResource(m, reader, 0x1234);
    }
    // The cast is unchecked: use it only for layers of the kit's own classes, not for a
    // TexturedLayer.
    static float LayerValue(const Z3D_MultiMaterial& m, uint32_t i) {
        return static_cast<const KitMaterial*>(m.Layer(i))->value;
    }

    Z3D_LogSink previous_ = nullptr;
};

// Each row stores the same values and differs only in version and byte order. Version 7 shows that
// numbers above 3 are read with the layout of version 3.
TEST_F(MaterialResourceTest, HeaderFieldsFollowTheVersionInEitherByteOrder) {
    struct Row {
        uint32_t version;
        bool bigEndian;
    };
    const Row rows[] = {{1, false}, {2, false}, {3, false}, {7, false}, {1, true}, {2, true}, {3, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "version " << row.version << (row.bigEndian ? " big-endian" : ""));
        const Head h{row.version, 0xE1, 0.75f, 0x12, {0xA1, 0xB2}};
        // One layer has the short class name and the other the full one; both must lead to the
        // kit's opaque class. Their flags and values differ, so swapped or shifted layers would
        // show.
        const Bytes file = MaterialFile(h, {{"KitOpaque", 0x21, Bits(2.5f)}, {"Z3D_material_KitOpaque", 1, Bits(4.0f)}},
                                        row.bigEndian);
        Z3D_MultiMaterial m;
        ASSERT_TRUE(Read(file, m, row.bigEndian));
        EXPECT_EQ(m.flags, 0xE1);
        EXPECT_EQ(m.alpha, 0.75f);
        EXPECT_EQ(m.baseFlags, 0x12u);
        // Version 1 stores no words, so the fields must still be 0 there, although the head passed
        // in holds 0xA1 and 0xB2.
        EXPECT_EQ(m.words[0], row.version > 1 ? 0xA1u : 0u);
        EXPECT_EQ(m.words[1], row.version > 1 ? 0xB2u : 0u);
        ASSERT_EQ(m.LayerCount(), 2);
        EXPECT_EQ(m.Layer(0)->flags, 0x21u);
        EXPECT_EQ(m.Layer(1)->flags, 1u);
        EXPECT_EQ(LayerValue(m, 0), 2.5f);
        EXPECT_EQ(LayerValue(m, 1), 4.0f);
        // The first line is only evaluated when the check fails, and then there is one; an empty
        // log is not read from.
        EXPECT_TRUE(Lines().empty()) << Lines().front();
    }
}

// The full old name is matched whatever its case. The template's address proves which class was
// made, as both kit classes create the same type of layer.
TEST_F(MaterialResourceTest, TheOldTransparencyClassIsReadAsItsNewName) {
    for (const char* stored : {"Z3D_material_BasicTransparent", "z3d_material_basictransparent"}) {
        Z3D_MultiMaterial m;
        ASSERT_TRUE(Read(MaterialFile({3, 0, 1.0f, 2, {}}, {{stored, 0, Bits(1.0f)}}), m)) << stored;
        ASSERT_EQ(m.LayerCount(), 1) << stored;
        EXPECT_EQ(&m.Layer(0)->GetTemplate(), &g_pixelLit) << stored;
    }
    Z3D_MultiMaterial m;
    // The short form is treated as an unknown class: the read still succeeds, with no layers.
    ASSERT_TRUE(Read(MaterialFile({3, 0, 1.0f, 2, {}}, {{"BasicTransparent", 0, 0}}), m));
    EXPECT_EQ(m.LayerCount(), 0) << "only the full old name is renamed";
}

// A layer that cannot be made does not fail the resource: the read returns true, keeps the layers
// before it and logs one line. In the first row a good third layer follows the unknown class and
// is still not read, so 1 is kept and not 2.
TEST_F(MaterialResourceTest, LayersEndAtAnUnknownClassOrUnreadableParametersAndKeepTheEarlierOnes) {
    struct Row {
        const char* what;
        std::vector<Layer> layers;
        uint16_t kept;
    };
    // Exactly as long as the name field, so no zero byte is left to end the name.
    const std::string unterminated(64, 'K');
    const Row rows[] = {
        {"an unknown class", {{"KitOpaque", 0, 0}, {"NoSuchClass", 0, 0}, {"KitOpaque", 0, 0}}, 1},
        {"parameters out of their limits", {{"KitOpaque", 0, 0}, {"KitOpaque", 0, 0xFFFFFFFF}}, 1},
        {"a name filling its field", {{"KitOpaque", 0, 0}, {unterminated, 0, 0}}, 1},
        {"the first class unknown", {{"", 0, 0}}, 0},
    };
    for (const Row& row : rows) {
        Z3D_MultiMaterial m;
        // Emptied for each row, because the check below expects exactly one line from this read
        // alone.
        Lines().clear();
        EXPECT_TRUE(Read(MaterialFile({3, 0, 1.0f, 2, {}}, row.layers), m)) << row.what;
        EXPECT_EQ(m.LayerCount(), row.kept) << row.what;
        for (uint16_t i = 0; i < m.LayerCount(); ++i) EXPECT_NE(m.Layer(i), nullptr) << row.what;
        ASSERT_EQ(Lines().size(), 1u) << row.what;
        // The key passed by Read, written as eight hexadecimal digits, tells which resource the
        // line is about.
        EXPECT_NE(Lines()[0].find("00001234"), std::string::npos) << Lines()[0];
    }
}

// Unlike a bad layer, damage to the header, the fields or the layer count refuses the whole
// resource: the read returns false, leaves no layers and logs one line.
TEST_F(MaterialResourceTest, DamagedFilesAreRefusedWithNoLayers) {
    const Bytes good = MaterialFile({2, 0, 1.0f, 2, {}}, {{"KitOpaque", 0, 0}});
    struct Row {
        const char* what;
        Bytes file;
    };
    Bytes headerOnly(good.begin(), good.begin() + 32);
    ResourceBuilder countOnly;
    // Announces 65535 layers and stores one readable layer. Not even that one may be kept: the
    // count is refused against the size of the data.
    countOnly.U32(3).U16(0).F32(1).U32(2).U32(0).U32(0).U16(0xFFFF).Raw(NameField("KitOpaque")).U32(0).U32(0);
    ResourceBuilder shortHead;
    // Ends after the four bytes that version 1 skips: 10 bytes of the 20 its fields need, with
    // alpha the first one missing.
    shortHead.U32(1).U16(0).U32(0);
    const Row rows[] = {
        {"no header", Bytes(good.begin(), good.begin() + 20)},
        {"a header announcing more than there is", headerOnly},
        {"the header fields cut", shortHead.Build()},
        {"a layer count past the data", countOnly.Build()},
    };
    for (const Row& row : rows) {
        Z3D_MultiMaterial m;
        Lines().clear();
        EXPECT_FALSE(Read(row.file, m)) << row.what;
        EXPECT_EQ(m.LayerCount(), 0) << row.what;
        EXPECT_EQ(Lines().size(), 1u) << row.what;
    }
}

// The embedded record: version, flags, alpha, base flags, layer count, per
// layer the class name and its parameters (no flags word), then 64 bytes.
Bytes EmbeddedRecord(const std::vector<Layer>& layers, bool bigEndian = false) {
    // The fields take 16 bytes, each layer 68 and the trailer 64, so a record of two layers is 216
    // bytes long before the word that follows it.
    ResourceBuilder b(bigEndian);
    b.U32(9).U16(0xA0).F32(0.5f).U32(6).U16(uint16_t(layers.size()));
    for (const Layer& l : layers) b.Raw(NameField(l.className)).U32(l.value);
    b.Raw(Bytes(64, 0xEE)).U32(0x5E17);  // the trailer, then what follows the record
    return b.Payload();
}

// The second layer's lower-case short name must find the same class as the first. A record with no
// layers counts as complete, so its trailer is skipped too.
TEST_F(MaterialResourceTest, AnEmbeddedRecordReadsItsLayersAndSkipsItsTrailerOnlyWhenComplete) {
    struct Row {
        std::vector<Layer> layers;
        bool bigEndian;
        uint16_t kept;
        bool trailerSkipped;
    };
    const Row rows[] = {
        {{{"KitOpaque", 0, Bits(3.0f)}, {"kitopaque", 0, Bits(5.0f)}}, false, 2, true},
        {{{"KitOpaque", 0, Bits(3.0f)}, {"kitopaque", 0, Bits(5.0f)}}, true, 2, true},
        {{}, false, 0, true},
        {{{"KitOpaque", 0, Bits(3.0f)}, {"Unknown", 0, 0}}, false, 1, false},
        // Not renamed inside a list.
        {{{"Z3D_material_BasicTransparent", 0, 0}}, false, 0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.layers.size() << " layers" << (row.bigEndian ? " big-endian" : ""));
        const Bytes record = EmbeddedRecord(row.layers, row.bigEndian);
        MemoryStream stream(record.data(), uint32_t(record.size()));
        StreamReader reader(&stream, row.bigEndian);
        Z3D_MultiMaterial m;
        // True in each row, even where a layer's class is unknown; only the number of layers kept
        // tells them apart.
        ASSERT_TRUE(Z3D_ReadEmbeddedMultiMaterial(m, reader, nullptr, 0x55));
        EXPECT_EQ(m.flags, 0xA0);
        EXPECT_EQ(m.alpha, 0.5f);
        EXPECT_EQ(m.baseFlags, 6u);
        ASSERT_EQ(m.LayerCount(), row.kept);
        for (uint16_t i = 0; i < row.kept; ++i) {
            // An embedded layer stores no flags word, so its flags must be 0.
            EXPECT_EQ(m.Layer(i)->flags, 0u);
            EXPECT_EQ(LayerValue(m, i), i == 0 ? 3.0f : 5.0f);
        }
        if (row.trailerSkipped) {
            uint32_t next = 0;
            ASSERT_TRUE(reader.ReadU32(next));
            // Reading the marker proves that exactly 64 bytes were skipped; a reader still inside
            // the trailer would give 0xEEEEEEEE.
            EXPECT_EQ(next, 0x5E17u);
        }
    }
    ResourceBuilder cut;
    // Stops after alpha, so the base flags and the layer count are missing and the read must fail.
    cut.U32(1).U16(0).F32(1.0f);
    const Bytes shortRecord = cut.Payload();
    MemoryStream stream(shortRecord.data(), uint32_t(shortRecord.size()));
    StreamReader reader(&stream);
    Z3D_MultiMaterial m;
    EXPECT_FALSE(Z3D_ReadEmbeddedMultiMaterial(m, reader, nullptr, 0x55));
}

// A material list's keys load their material resources through the
// material loader the materials give by default.
class MaterialResourceLoad : public MaterialResourceTest {
protected:
    void SetUp() override {
        // The base goes first: it publishes the template manager that the layers' class names
        // need.
        MaterialResourceTest::SetUp();
        qeltest::ContainerBuilder container;
        container.Add(0x40, "a.mat", MaterialFile({3, 0x60, 1.0f, 2, {}}, {{"KitOpaque", 0, Bits(6.0f)}}));
        // Three bytes are too few for a resource, which makes this the damaged material of the
        // list below.
        container.Add(0x41, "b.mat", Bytes{1, 2, 3});
        ResourceBuilder list;
        // Version 4 with three entries given as keys. Key 0x40 stands twice, to show that both
        // slots share one object, with the damaged 0x41 between them.
        list.U16(0).U16(0xFFFF).U16(4).U16(3).U32(0x40).U32(0x41).U32(0x40);
        container.Add(0x42, "l.mtl", list.Build());
        ResourceBuilder inlineList;
        // Version 3 with two entries, whose records are stored in the list itself, one directly
        // behind the other.
        inlineList.U16(0).U16(0xFFFF).U16(3).U16(2);
        for (const auto& layers : {std::vector<Layer>{{"KitOpaque", 0, Bits(1.0f)}},
                                   std::vector<Layer>{{"KitOpaque", 0, Bits(2.0f)}, {"KitOpaque", 0, Bits(3.0f)}}}) {
            Bytes record = EmbeddedRecord(layers);
            // Cut so that the second record starts right after the first one's trailer, at byte
            // 148 (16 + 68 + 64); the marker word would shift it by four.
            record.resize(record.size() - 4);  // no word behind the record
            inlineList.Raw(record);
        }
        container.Add(0x43, "i.mtl", inlineList.Build());
        // A plain 4 x 4 texture of version 12: flags, size, format, budget
        // class, a skipped byte, addressing, letter-table key, user word,
        // mip limit, 8 skipped bytes, image key.
        ResourceBuilder texture;
        texture.Format(12).U32(0x4).U16(4).U16(4).U8(0).U8(2).U8(0).U8(1).U8(1).U32(0).U32(0).U16(0).U32(0).U32(0).U32(0);
        container.Add(0x60, "t.tex", texture.Build());
        container.Add(opaquekit::kDiffuse, "d.tex", texture.Build());
        // Two layers asking for that texture; the second cannot be read.
        ResourceBuilder textured;
        textured.U32(3).U16(0).F32(1.0f).U32(2).U32(0).U32(0).U16(2);
        // Both layers ask for texture 0x60. The word 7 is accepted, while 0xFFFFFFFF makes
        // TexturedLayer::Load fail after its request is made.
        textured.Raw(NameField("KitTextured")).U32(0).U32(0x60).U32(7);
        textured.Raw(NameField("KitTextured")).U32(0).U32(0x60).U32(0xFFFFFFFF);
        container.Add(0x44, "t.mat", textured.Build());
        // An opaque layer of version 16 whose first UV block stores one
        // modifier and no modifier behind it.
        ResourceBuilder opaque;
        opaque.U32(16);
        opaquekit::Blocks(opaque, 16, 2, 2);
        opaque.U32(1);
        Bytes params = opaque.Payload();
        const uint8_t firstUv[] = {6, 0, 0, 0, 0, 0x11, 0, 0};
        // The block is found by its bytes, so the test does not depend on its offset; the first
        // match is the first UV block.
        const auto at = std::search(params.begin(), params.end(), std::begin(firstUv), std::end(firstUv));
        ASSERT_NE(at, params.end());
        // Raises the modifier count from 0 to 1 without adding a byte, so what follows in the data
        // is not the modifier now announced.
        at[7] = 1;
        ResourceBuilder post;
        post.U32(3).U16(0).F32(1.0f).U32(2).U32(0).U32(0).U16(1);
        post.Raw(NameField("Z3D_material_BasicOpaque")).U32(0).Raw(params);
        container.Add(0x45, "post.mat", post.Build());
        // Started last, when the container has all its entries. The macro is needed because a
        // fatal failure inside Start would only leave Start and let SetUp go on.
        ASSERT_NO_FATAL_FAILURE(data_.Start(container));
    }
    void TearDown() override {
        // The reverse of SetUp: the loader stops while the template manager is still published.
        data_.Stop();
        MaterialResourceTest::TearDown();
    }
    keyeddata::KeyedData data_;
    // Refers into data_, so it must stay declared after it.
    loa::Implementation& loader_ = data_.loader;
};

TEST_F(MaterialResourceLoad, AListsKeysLoadTheirMaterialsOnceEachAndADamagedOneLoadsNothing) {
    // The list's keys are loaded through this function, so the rest of the test depends on it
    // being the default.
    ASSERT_EQ(Z3D_GetMaterialLoader(), &Z3D_LoadMaterialResource);
    auto* list = static_cast<Z3D_MaterialList*>(data_.Load(0x42, &Z3D_LoadMaterialList));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->Count(), 3);
    ASSERT_NE(list->Slot(0), nullptr);
    EXPECT_EQ(list->Slot(2), list->Slot(0)) << "one multi-material for one key";
    // The damaged material leaves its slot empty and does not fail the list, so users of a slot
    // must expect null.
    EXPECT_EQ(list->Slot(1), nullptr);
    ASSERT_EQ(list->Slot(0)->LayerCount(), 1);
    EXPECT_EQ(LayerValue(*list->Slot(0), 0), 6.0f);
    // One reference for each slot that holds the material, 0 and 2.
    EXPECT_EQ(loader_.GetRefCount(list->Slot(0)), 2);
    Z3D_MaterialList::Release(list);
    EXPECT_EQ(loader_.Find(0x40), nullptr) << "the list's two references were its last";
}

// The layer that fails is dropped at once, its texture request still
// waiting in the queue: answered, it would write into the freed layer.
TEST_F(MaterialResourceLoad, ALayerDroppedWhileItsTextureIsRequestedTakesTheRequestWithIt) {
    auto* m = static_cast<Z3D_MultiMaterial*>(data_.Load(0x44, &Z3D_LoadMaterialResource));
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->LayerCount(), 1);
    Z3D_Texture* texture = static_cast<TexturedLayer*>(m->Layer(0))->texture;
    ASSERT_NE(texture, nullptr) << "the kept layer's request is answered";
    EXPECT_EQ(texture->width, 4u);
    // Two layers asked for the texture; a count of 2 would mean that the dropped layer's request
    // had still been counted.
    EXPECT_EQ(loader_.GetRefCount(texture), 1) << "only the kept layer holds the texture";
    Z3D_MultiMaterial::Release(m);
    EXPECT_EQ(loader_.Find(0x60), nullptr) << "the kept layer's reference was the last";
}

// The opaque layer has asked for its diffuse and detail textures when its
// first UV block fails.
TEST_F(MaterialResourceLoad, AnOpaqueLayerWhoseUvBlockCannotBeReadLeavesNoTextureRequestBehind) {
    auto* m = static_cast<Z3D_MultiMaterial*>(data_.Load(0x45, &Z3D_LoadMaterialResource));
    ASSERT_NE(m, nullptr);
    // The resource itself loads, and its only layer is dropped, so it is a valid multi-material
    // with no layers.
    EXPECT_EQ(m->LayerCount(), 0);
    EXPECT_EQ(loader_.Find(opaquekit::kDiffuse), nullptr) << "the texture was asked for by no layer that is kept";
    Z3D_MultiMaterial::Release(m);
}

TEST_F(MaterialResourceLoad, AListOfVersion3ReadsItsEmbeddedMaterialsInTurn) {
    auto* list = static_cast<Z3D_MaterialList*>(data_.Load(0x43, &Z3D_LoadMaterialList));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->Count(), 2);
    ASSERT_EQ(list->Slot(0)->LayerCount(), 1);
    ASSERT_EQ(list->Slot(1)->LayerCount(), 2);
    EXPECT_EQ(LayerValue(*list->Slot(0), 0), 1.0f);
    EXPECT_EQ(LayerValue(*list->Slot(1), 0), 2.0f);
    EXPECT_EQ(LayerValue(*list->Slot(1), 1), 3.0f);
    // The alpha stored in the second record: its fields, and not only its layers, were read from
    // the right place.
    EXPECT_EQ(list->Slot(1)->alpha, 0.5f);
    Z3D_MaterialList::Release(list);
}

}  // namespace
