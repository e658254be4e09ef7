// The material framework: class lookup by name, pass preparation by
// material generation, pass collection within the caller's room, copies,
// resource references; multi-materials and material lists.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MaterialKit.h"
#include "bigfile/Loader.h"
#include "render/device/PassPacket.h"
#include "render/device/RenderTargetPool.h"
#include "render/device/Renderer.h"
#include "render/materials/Material.h"
#include "render/materials/MultiMaterial.h"
#include "render/materials/Visual.h"

namespace {

using materialkit::KitMaterial;
using materialkit::KitTemplate;

// 13 + 50 characters: the longest class name a short name can still find.
const std::string kLongest = "Z3D_material_" + std::string(50, 'L');
// At 13 + 51 = 64 characters this is one past the longest findable name. It repeats a different
// letter from kLongest, so a lookup that cut it to 63 characters could not match that class by
// accident.
const std::string kTooLong = "Z3D_material_" + std::string(51, 'M');

// Objects of one source file are constructed in the order written, so the two name strings must
// stay above the templates that read them. Constructing a template also enters it in the static
// list that a manager adopts.
KitTemplate g_first("Z3D_material_KitFirst");
KitTemplate g_second("Z3D_material_KitSecond");
KitTemplate g_longest(kLongest.c_str());
KitTemplate g_tooLong(kTooLong.c_str());
// A class whose full name is another's short name: the prefixed form wins.
KitTemplate g_bare("KitFirst");

// Makes a material through its template, as the engine does, and returns the derived type so that
// tests can reach its switches. The caller owns the result: it ends with Destroy(true), or goes
// into a layer slot whose multi-material then destroys it.
KitMaterial* New(KitTemplate& t = g_first) { return static_cast<KitMaterial*>(t.CreateMaterial()); }

// The generation stamp is a global that Prepare compares with each packet. It is saved before and
// put back after each test, so a test that advances it does not make passes stale for the next
// one.
class MaterialTest : public ::testing::Test {
protected:
    void SetUp() override { stamp_ = Z3D_MaterialStamp; }
    void TearDown() override { Z3D_MaterialStamp = stamp_; }
    // Built anew for each test. Its constructor alone fills it from the static list, so no test
    // has to register the templates first.
    Z3D_MatTemplateManager manager_;
    uint32_t stamp_ = 0;
};

// A name without the prefix gets "Z3D_material_" put in front before the comparison, and case is
// ignored. "KitFirst" therefore becomes "Z3D_material_KitFirst" and finds g_first, although g_bare
// carries exactly the name asked for.
TEST_F(MaterialTest, ClassesAreFoundByShortOrFullNameInAnyCaseWithinTheNameField) {
    struct Row {
        std::string name;
        const Z3D_MaterialTemplate* found;
    };
    // The prefix alone, part of a name and an empty name find nothing. Fifty small l's make 13 +
    // 50 = 63 characters and match kLongest despite the case. kTooLong has a template of its own
    // and still cannot be found, as its full name has 64.
    const Row rows[] = {
        {"KitFirst", &g_first},
        {"kitfirst", &g_first},
        {"Z3D_material_KitFirst", &g_first},
        {"z3d_material_kitsecond", &g_second},  // no second prefix
        {"Z3D_MATERIAL_", nullptr},
        {"Kit", nullptr},
        {"", nullptr},
        {std::string(50, 'l'), &g_longest},
        {std::string(51, 'M'), nullptr},  // prefixed it passes 63 characters
        {kTooLong, nullptr},
        {std::string(300, 'x'), nullptr},
    };
    for (const Row& row : rows) EXPECT_EQ(manager_.FindTemplate(row.name.c_str()), row.found) << row.name;
    // A null name is answered with null like an unknown one, so callers need no check of their
    // own.
    EXPECT_EQ(manager_.FindTemplate(nullptr), nullptr);
    // An unknown class gives null, with no default class in its place, so each caller has to test
    // the result.
    EXPECT_EQ(manager_.CreateMaterial("NoSuchClass"), nullptr);
    Z3D_Material* m = manager_.CreateMaterial("kitsecond");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(&m->GetTemplate(), &g_second);
    m->Destroy(true);
}

// The manager's index order must equal the order of the static list, which is walked with First
// and Next. An index equal to the count is answered with null.
TEST_F(MaterialTest, TheManagerAdoptsTheStaticTemplatesInOrderAndInitialisesThem) {
    std::vector<const Z3D_MaterialTemplate*> adopted;
    for (uint32_t i = 0; i < manager_.GetCount(); ++i) adopted.push_back(manager_.GetAt(i));
    std::vector<const Z3D_MaterialTemplate*> listed;
    for (const Z3D_MaterialTemplate* t = Z3D_MaterialTemplate::First(); t; t = t->Next()) listed.push_back(t);
    EXPECT_EQ(adopted, listed);
    EXPECT_EQ(manager_.GetAt(manager_.GetCount()), nullptr);
    // A made-up value is planted so that the reset shows. Registering a template that was already
    // adopted succeeds and puts its effect back to Unresolved, so an id resolved earlier does not
    // survive a new registration.
    g_first.effectId = 3;
    ASSERT_TRUE(manager_.Register(&g_first));
    EXPECT_EQ(g_first.effectId, Z3D_MaterialTemplate::Unresolved);
}

// Prepare answers true just when it built something. Each cause of a rebuild is therefore followed
// by a second call that must answer false, which proves that the build stored the current stamp.
TEST_F(MaterialTest, PassesAreRebuiltWhenMissingStaleOrInvalidated) {
    KitMaterial* m = New();
    EXPECT_TRUE(m->Prepare(nullptr)) << "no pass yet";
    EXPECT_FALSE(m->Prepare(nullptr));
    ASSERT_NE(m->passes[0], nullptr);
    EXPECT_EQ(m->passes[0]->stamp, Z3D_MaterialStamp);
    Z3D_PassPacket* const first = m->passes[0];

    // Moving the global stamp on makes the packet stale without touching the material itself.
    Z3D_AdvanceStamp(&Z3D_MaterialStamp);
    EXPECT_TRUE(m->Prepare(nullptr)) << "a new generation";
    EXPECT_FALSE(m->Prepare(nullptr));
    EXPECT_EQ(m->passes[0], first) << "the unshared packet is re-used";

    // Invalidating writes stamp 0 into the packet and keeps it allocated. As 0 differs from the
    // current stamp, the next Prepare builds again.
    m->InvalidatePasses();
    EXPECT_EQ(m->passes[0]->stamp, 0u);
    EXPECT_TRUE(m->Prepare(nullptr));
    EXPECT_FALSE(m->Prepare(nullptr));
    // One build each for the missing, the stale and the invalidated pass. The three calls that
    // answered false built nothing.
    EXPECT_EQ(m->builds, 3u);
    m->Destroy(true);
}

// Prepare is not called here, so GetPasses has to build the passes itself before it hands them
// out.
TEST_F(MaterialTest, GetPassesWritesBuiltPassesWithTheEffectiveFlagsWithinTheRoomGiven) {
    struct Row {
        uint32_t built, capacity, written;
    };
    // The number written is the smaller of passes built and room given: four built with room for
    // two gives 2, and three built with no room gives 0.
    const Row rows[] = {{0, 4, 0}, {1, 4, 1}, {4, 4, 4}, {4, 2, 2}, {3, 0, 0}};
    for (const Row& row : rows) {
        KitMaterial* m = New();
        m->passesToBuild = row.built;
        m->effectiveFlags = 0x1234;
        // Five slots against a capacity of at most four: the last one must stay null in every row
        // and would show a write past the room.
        Z3D_PassPacket* out[5] = {};
        uint32_t masks[5] = {};
        EXPECT_EQ(m->GetPasses(out, masks, row.capacity), row.written) << row.built << " " << row.capacity;
        for (uint32_t i = 0; i < 5; ++i) {
            // The caller receives the material's own packets, not copies, so the pointers are good
            // only as long as the material keeps them. Slots past the number written keep what the
            // caller had there.
            EXPECT_EQ(out[i], i < row.written ? m->passes[i] : nullptr) << i;
            EXPECT_EQ(masks[i], i < row.written ? 0x1234u : 0u) << i;
        }
        // The count only tells whether there is a pass 0: it is 1 for four built passes, and also
        // 1 in the last row, where nothing was written for lack of room.
        EXPECT_EQ(m->GetPassCount(), row.built ? 1u : 0u);
        m->Destroy(true);
    }
}

// Bit 0 of the material's flags switches the pass off, so Enabled is its inverse: flags 0 enables,
// while 1 and 3 disable. Bit 1 set beside it makes no difference.
TEST_F(MaterialTest, FinishPassTakesTheAlphaTestTextureAndTheEnabledBit) {
    Z3D_Texture texture;
    texture.gpuTexture = &texture;  // any address stands for the GPU texture
    for (const bool withTexture : {false, true})
        for (const uint32_t layerFlags : {0u, 1u, 3u}) {
            KitMaterial* m = New();
            m->flags = layerFlags;
            m->alphaTexture = withTexture ? &texture : nullptr;
            ASSERT_TRUE(m->Prepare(nullptr));
            const Z3D_PassPacket& p = *m->passes[0];
            EXPECT_EQ((p.flags & Z3D_PassPacket::Enabled) != 0, (layerFlags & 1) == 0) << layerFlags;
            // The packet takes the GPU texture out of the wrapper, not the wrapper's own address.
            // Without a texture it is null, and the alpha reference and atlas scale stay at 0.5
            // and 1.
            EXPECT_EQ(p.depthMask, withTexture ? static_cast<Z3D_GpuTexture*>(texture.gpuTexture) : nullptr);
            EXPECT_EQ(p.alphaReference, withTexture ? 0.25f : 0.5f);
            EXPECT_EQ(p.atlasScale, withTexture ? 2.0f : 1.0f);
            m->Destroy(true);
        }
}

TEST_F(MaterialTest, CopiesAreOfTheSameClassAndNeverShareAPass) {
    KitMaterial* source = New();
    // Four passes are built in the source so that a pointer wrongly copied in any of those slots
    // would show up in the copy.
    source->passesToBuild = 4;
    source->value = 7.5f;
    source->flags = 0x21;
    ASSERT_TRUE(source->Prepare(nullptr));
    KitMaterial* copy = New();
    ASSERT_TRUE(copy->CopyFrom(*source, false));
    EXPECT_EQ(copy->value, 7.5f);
    EXPECT_EQ(copy->flags, 0x21u);
    // The values come over but every pass slot is empty, so the copy builds its own on its first
    // Prepare. A shared packet would be rewritten by either material's next build.
    for (Z3D_PassPacket* p : copy->passes) EXPECT_EQ(p, nullptr);

    // A material of another class refuses the copy. The check has to come before anything is
    // released, as the target must still be usable with its own value and pass after the refusal.
    KitMaterial* other = New(g_second);
    other->value = 1.0f;
    ASSERT_TRUE(other->Prepare(nullptr));
    Z3D_PassPacket* const kept = other->passes[0];
    EXPECT_FALSE(other->CopyFrom(*source, false));
    EXPECT_EQ(other->value, 1.0f);
    EXPECT_EQ(other->passes[0], kept) << "nothing freed before the class check";

    // Clone makes the new object through the source's own template, so it has the same class even
    // when called through a base pointer. That is what makes the cast to KitMaterial below valid.
    Z3D_Material* clone = source->Clone(false);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(&clone->GetTemplate(), &g_first);
    EXPECT_EQ(static_cast<KitMaterial*>(clone)->value, 7.5f);
    EXPECT_EQ(clone->passes[0], nullptr);
    // The clone is known only by its base type, and a braced list needs one element type, hence
    // the casts. All four objects belong to the test.
    for (Z3D_Material* m : {static_cast<Z3D_Material*>(source), static_cast<Z3D_Material*>(copy),
                            static_cast<Z3D_Material*>(other), clone})
        m->Destroy(true);
}

// A getter answers -1, or 255 for bytes, when nobody handles the id, and a setter answers 0.
// Z3D_MultiMaterial gives the same answers when no layer takes a parameter, so these values are
// part of the interface.
TEST_F(MaterialTest, UnhandledParametersAnswerTheBaseValues) {
    KitMaterial* m = New();
    EXPECT_EQ(m->GetFloatParam(0x90001), -1.0f);
    // The kit material takes 0x10005 as a float parameter, as the layer tests show. Asked for as
    // an integer, the same id is unhandled.
    EXPECT_EQ(m->GetIntParam(0x10005), -1);
    EXPECT_EQ(m->GetByteParam(1), 255);
    EXPECT_EQ(m->SetIntParam(1, 2), 0);
    EXPECT_EQ(m->SetFloat4Param(1, 1, 2, 3, 4), 0);
    EXPECT_EQ(m->SetPointerParam(1, "abc", 3), 0);
    // The array starts at zero, so each 255 must have been written by the call. The base class
    // fills all six stages.
    uint8_t stages[6] = {};
    m->GetTextureStages(stages);
    for (uint8_t s : stages) EXPECT_EQ(s, 255);
    m->Destroy(true);
}

// Adds a published loader to the base fixture, since the material code finds it by its interface
// name. Tear-down runs in the reverse order: unpublish first, so that nothing can look the loader
// up while it is shut down.
class MaterialReferences : public MaterialTest {
protected:
    void SetUp() override {
        // An override replaces the base version, so it has to be called by hand, or the stamp
        // would not be saved.
        MaterialTest::SetUp();
        ASSERT_TRUE(LOA_Init());
        ASSERT_TRUE(com::ClassManager::Get().Publish(&loader_, "loa::Interface"));
    }
    void TearDown() override {
        com::ClassManager::Get().Unpublish("loa::Interface");
        LOA_Shutdown();
        MaterialTest::TearDown();
    }
    loa::Implementation loader_;
};

// Registering a texture counts as its first reference. That is why b stands at 1 while no material
// holds it, and a goes from 1 to 2.
TEST_F(MaterialReferences, EachHeldTextureGetsOneReferenceAndEmptySlotsNone) {
    Z3D_Texture a, b;
    loader_.Register(0x100, &a);
    loader_.Register(0x101, &b);
    KitMaterial* m = New();
    m->textures[0] = &a;  // the second slot stays empty
    m->AddResourceRefs();
    EXPECT_EQ(loader_.GetRefCount(&a), 2);
    EXPECT_EQ(loader_.GetRefCount(&b), 1);
    // The texture b enters the slot after the references were taken, so only the clone's copy is
    // counted: a goes from 2 to 3, b from 1 to 2.
    m->textures[1] = &b;
    // Cloning with true takes references for the clone's textures at once, with no separate
    // AddResourceRefs call.
    Z3D_Material* clone = m->Clone(true);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(loader_.GetRefCount(&a), 3);
    EXPECT_EQ(loader_.GetRefCount(&b), 2);
    clone->Destroy(true);
    m->Destroy(true);
}

// ---- multi-materials ----

struct Layers {
    // Fills each layer with a new kit material. The multi-material owns them; tracked only keeps
    // the derived pointers so that tests can reach the kit's fields. Once a layer is destroyed,
    // its tracked entry must not be used.
    explicit Layers(uint16_t n) {
        EXPECT_TRUE(multi.SetLayerCount(n));
        for (uint16_t i = 0; i < n; ++i) multi.Layer(i) = tracked.emplace_back(Tracked{New()}).material;
    }
    struct Tracked {
        KitMaterial* material;
    };
    Z3D_MultiMaterial multi;
    std::vector<Tracked> tracked;
};

// Records its destruction.
class CountingMaterial final : public Z3D_Material {
public:
    // The log is held by reference and written in the destructor, so it has to outlive the
    // material. The test below declares its vector before the multi-material for that reason.
    CountingMaterial(std::vector<int>& log, int id) : log_(log), id_(id) {}
    ~CountingMaterial() override { log_.push_back(id_); }
    void RegisterTextures() override {}
    void CollectResources(GrowArray&) const override {}
    uint32_t GetSize() const override { return sizeof(*this); }
    // The base class demands a template, so g_first is lent, although these objects are made with
    // plain new and not by it.
    Z3D_MaterialTemplate& GetTemplate() const override { return g_first; }
    bool Load(StreamReader&, const ResourceHeader*) override { return true; }

private:
    std::vector<int>& log_;
    int id_;
};

// From three layers to one, layer 2 goes first and then layer 1, while layer 0 keeps its object.
// Growing again must give a null slot, not the address of the material destroyed before.
TEST(MultiMaterial, ShrinkingDestroysTheTrailingLayersFromTheLastDown) {
    std::vector<int> destroyed;
    Z3D_MultiMaterial m;
    ASSERT_TRUE(m.SetLayerCount(3));
    for (int i = 0; i < 3; ++i) m.Layer(i) = new CountingMaterial(destroyed, i);
    Z3D_Material* const first = m.Layer(0);
    ASSERT_TRUE(m.SetLayerCount(1));
    EXPECT_EQ(destroyed, (std::vector<int>{2, 1}));
    EXPECT_EQ(m.Layer(0), first);
    ASSERT_TRUE(m.SetLayerCount(2));
    EXPECT_EQ(m.Layer(1), nullptr);
    // Slot 1 is null at this point and is passed over, so only layer 0 is added to the log. The
    // layer count drops to 0 as well.
    m.DestroyContents();
    EXPECT_EQ(destroyed, (std::vector<int>{2, 1, 0}));
    EXPECT_EQ(m.LayerCount(), 0);
}

TEST(MultiMaterial, FlagsGatherTheLayersProvidedFlagsWithBaseBitOneLessTheExcluded) {
    Z3D_MultiMaterial empty;
    // Before the first update every bit is set; the real mask exists only after UpdateFlags.
    EXPECT_EQ(empty.flagMask, 0xFFFFFFFFu);
    EXPECT_EQ(empty.UpdateFlags(), 0x8000062u);
    // Without layers the whole base is merged in: 0x8000062 | 0x10 = 0x8000072. With layers, as
    // the rows show, only its bit 1 gets through.
    empty.baseFlags = 0x10;
    EXPECT_EQ(empty.UpdateFlags(), 0x8000072u);

    struct Row {
        uint32_t base, provided[2], excluded[2], effective[2], mask;
    };
    // Each layer gets (provided | (base & 2)) & ~excluded, and the mask is the union of the
    // results. In the last row layer 0 gives 0x42 without 0x2 = 0x40, layer 1 gives 0x102 without
    // 0x100 = 0x2, and together they make 0x42.
    const Row rows[] = {
        {2, {0x40, 0x100}, {0, 0}, {0x42, 0x102}, 0x142},
        {0, {0x40, 0x100}, {0, 0}, {0x40, 0x100}, 0x140},
        {0xFF, {0x40, 0x1}, {0, 0}, {0x42, 0x3}, 0x43},  // only bit 1 of the base
        {2, {0x42, 0x100}, {0x2, 0x100}, {0x40, 0x2}, 0x42},  // exclusion takes base bit 1 too
    };
    for (const Row& row : rows) {
        Layers l(2);
        l.multi.baseFlags = row.base;
        for (int i = 0; i < 2; ++i) {
            l.tracked[i].material->provided = row.provided[i];
            l.tracked[i].material->excluded = row.excluded[i];
        }
        // One call does both jobs: it returns the gathered mask and stores each layer's own result
        // in effectiveFlags, which GetPasses later hands out.
        EXPECT_EQ(l.multi.UpdateFlags(), row.mask) << row.base;
        for (int i = 0; i < 2; ++i) EXPECT_EQ(l.tracked[i].material->effectiveFlags, row.effective[i]) << i;
    }
}

TEST(MultiMaterial, PlainOpaqueNeedsBit0x40NoneOf0x10000001NoFlagBit7AndAlphaExactlyOne) {
    struct Row {
        uint32_t mask;
        uint16_t flags;
        float alpha;
        bool plain;
    };
    // One condition is broken at a time: 0x41 has bit 0, 0x10000040 has bit 28, and 0xE0 is 0x60
    // with bit 7 added. The last row passes since its other bits do not count. Alpha is compared
    // exactly, so 0.999 already fails.
    const Row rows[] = {
        {0x40, 0x60, 1.0f, true},         {0x40, 0x60, 0.999f, false},     {0x00, 0x60, 1.0f, false},
        {0x41, 0x60, 1.0f, false},        {0x10000040, 0x60, 1.0f, false}, {0x40, 0xE0, 1.0f, false},
        {0x8000042, 0x60, 1.0f, true},
    };
    for (const Row& row : rows) {
        Z3D_MultiMaterial m;
        // The fields are set directly, as IsPlainOpaque reads the stored mask and does not gather
        // the layers again.
        m.flagMask = row.mask;
        m.flags = row.flags;
        m.alpha = row.alpha;
        EXPECT_EQ(m.IsPlainOpaque(), row.plain) << std::hex << row.mask << " " << row.flags << " " << row.alpha;
    }
}

// The passes of all layers go into one array in layer order, and a layer without passes leaves no
// gap. Two, none and three passes give five in a row.
TEST(MultiMaterial, PassesOfEveryLayerFollowEachOtherWithinTheRoomGiven) {
    const uint32_t stamp = Z3D_MaterialStamp;
    Layers l(3);
    const uint32_t built[] = {2, 0, 3};
    for (int i = 0; i < 3; ++i) {
        l.tracked[i].material->passesToBuild = built[i];
        // The flags become 0x10, 0x20 and 0x40, so each mask written tells which layer its pass
        // came from.
        l.tracked[i].material->effectiveFlags = 0x10u << i;
    }
    // The answer is 1 if at least one layer built. Layer 0 is up to date at the second call and
    // keeps its single build, while layer 1 has no pass 0 to compare and is built anew.
    EXPECT_EQ(l.multi.Prepare(nullptr), 1);
    EXPECT_EQ(l.multi.Prepare(nullptr), 1) << "a layer that never has pass 0 builds again";
    EXPECT_EQ(l.tracked[0].material->builds, 1u);
    EXPECT_EQ(l.tracked[1].material->builds, 2u);
    EXPECT_EQ(l.multi.CountPasses(), 2u) << "one for each layer with pass 0";
    struct Row {
        uint32_t capacity, written;
    };
    // Room for 4 cuts off the last pass of layer 2, and room for 1 stops inside layer 0. A room of
    // 100 is larger than the arrays but does no harm here, as only five passes exist.
    for (const Row row : {Row{100, 5}, Row{4, 4}, Row{2, 2}, Row{1, 1}, Row{0, 0}}) {
        Z3D_PassPacket* out[6] = {};
        uint32_t masks[6] = {};
        EXPECT_EQ(l.multi.GetPasses(out, masks, row.capacity), row.written) << row.capacity;
        Z3D_PassPacket* const expected[] = {l.tracked[0].material->passes[0], l.tracked[0].material->passes[1],
                                            l.tracked[2].material->passes[0], l.tracked[2].material->passes[1],
                                            l.tracked[2].material->passes[2], nullptr};
        const uint32_t expectedMasks[] = {0x10, 0x10, 0x40, 0x40, 0x40, 0};
        for (uint32_t i = 0; i < 6; ++i) {
            EXPECT_EQ(out[i], i < row.written ? expected[i] : nullptr) << row.capacity << " " << i;
            EXPECT_EQ(masks[i], i < row.written ? expectedMasks[i] : 0u) << row.capacity << " " << i;
        }
    }
    Z3D_MaterialStamp = stamp;
}

// An index past the end means the last layer and -1 means all of them. With no layers there is
// nothing to clamp to, so even the layer count is answered with -1 instead of 0.
TEST(MultiMaterial, LayerParametersByIndexClampToTheLastLayerOrReachEveryLayer) {
    Z3D_MultiMaterial none;
    EXPECT_EQ(none.GetIntParam(0, Z3D_MultiMaterial::LayerCountId), -1);
    EXPECT_EQ(none.GetFloatParam(0, 0x10005), -1.0f);
    EXPECT_EQ(none.SetFloatParam(-1, 0x10005, 1.0f), 0);

    Layers l(3);
    EXPECT_EQ(l.multi.SetIntParam(0, Z3D_MultiMaterial::LayerEnabledId, 0), 1);
    EXPECT_EQ(l.multi.GetIntParam(0, Z3D_MultiMaterial::LayerEnabledId), 0);
    EXPECT_EQ(l.multi.GetIntParam(1, Z3D_MultiMaterial::LayerEnabledId), 1);
    EXPECT_EQ(l.multi.GetIntParam(0, Z3D_MultiMaterial::LayerCountId), 3);
    // Enabled is stored as the inverse of bit 0 in the layer's flags, so switching a layer off
    // sets the bit. This is the bit that keeps Enabled out of the finished pass.
    EXPECT_EQ(l.tracked[0].material->flags, 1u);
    // Any value but 0 switches the layer on, and it reads back as 1, not as the 5 given.
    EXPECT_EQ(l.multi.SetIntParam(0, Z3D_MultiMaterial::LayerEnabledId, 5), 1);
    EXPECT_EQ(l.multi.GetIntParam(0, Z3D_MultiMaterial::LayerEnabledId), 1);

    EXPECT_EQ(l.multi.SetFloatParam(9, 0x10005, 2.0f), 1) << "past the count: the last layer";
    EXPECT_EQ(l.tracked[2].material->value, 2.0f);
    EXPECT_EQ(l.tracked[1].material->value, 0.0f);
    EXPECT_EQ(l.multi.GetFloatParam(7, 0x10005), 2.0f);
    EXPECT_EQ(l.multi.SetFloatParam(-1, 0x10005, 3.0f), 1);
    for (const auto& t : l.tracked) EXPECT_EQ(t.material->value, 3.0f);
    EXPECT_EQ(l.multi.SetFloatParam(-1, 0x99999, 3.0f), 0) << "no layer took it";
    // A layer destroyed by hand must have its slot cleared, or the multi-material would destroy it
    // a second time. The pointer in tracked[1] is dead from here on.
    l.multi.Layer(1)->Destroy(true);
    l.multi.Layer(1) = nullptr;
    EXPECT_EQ(l.multi.GetIntParam(1, Z3D_MultiMaterial::LayerCountId), -1) << "a null layer";
    EXPECT_EQ(l.multi.SetFloatParam(-1, 0x10005, 4.0f), 1) << "the null layer skipped";
}

// Flags and masks are copied as stored, not gathered again from the cloned layers. The link stays
// behind, since a copied pointer would be released by both objects.
TEST(MultiMaterial, ACloneCopiesTheStoredFieldsAndClonesEachLayerWithoutTheLink) {
    Layers l(2);
    l.multi.flags = 0xE0;
    l.multi.alpha = 0.5f;
    l.multi.flagMask = 0x42;
    l.multi.baseFlags = 6;
    l.multi.words[0] = 11;
    l.multi.words[1] = 12;
    l.tracked[1].material->value = 9.0f;
    Z3D_MultiMaterial* linked = new Z3D_MultiMaterial;
    l.multi.linked = linked;  // released with the original (no loader: destroyed)
    Z3D_MultiMaterial* c = l.multi.Clone();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->flags, 0xE0);
    EXPECT_EQ(c->alpha, 0.5f);
    EXPECT_EQ(c->flagMask, 0x42u);
    EXPECT_EQ(c->baseFlags, 6u);
    EXPECT_EQ(c->words[0], 11u);
    EXPECT_EQ(c->words[1], 12u);
    EXPECT_EQ(c->linked, nullptr);
    ASSERT_EQ(c->LayerCount(), 2);
    // The layers are clones of their own, so changing or destroying one side leaves the other
    // alone. The clone is deleted by the test, together with its layers.
    EXPECT_NE(c->Layer(1), l.multi.Layer(1));
    EXPECT_EQ(static_cast<KitMaterial*>(c->Layer(1))->value, 9.0f);
    delete c;
}

// ---- material lists ----

class MaterialListTest : public ::testing::Test {
protected:
    // A list finds the default material through the global renderer pointer, so that pointer must
    // be set before a list is asked. Tear-down puts it back before the release, so that it never
    // points to a released renderer.
    void SetUp() override {
        ASSERT_TRUE(renderer_.CreateFrameResources());
        previous_ = g_Z3DRendererBase;
        g_Z3DRendererBase = &renderer_;
    }
    void TearDown() override {
        g_Z3DRendererBase = previous_;
        renderer_.ReleaseBase();
    }
    Z3D_Renderer renderer_;
    Z3D_RendererBase* previous_ = nullptr;
};

// The index is clamped to the last entry first, then an override of the owning visual is looked up
// for it, then the entry is tried. An entry without layers falls back to the default.
TEST_F(MaterialListTest, ASubMeshIsDrawnWithItsOverrideItsEntryOrTheDefault) {
    Z3D_MultiMaterial* const fallback = renderer_.defaultMaterial;
    Z3D_MaterialList list;
    ASSERT_TRUE(list.SetCount(3));
    for (uint16_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(list.Slot(i)->SetLayerCount(1));
        list.Slot(i)->Layer(0) = New();
    }
    Z3D_MultiMaterial* emptyEntry = list.Slot(1);
    // The entry itself stays in the list. It has no layers and so cannot be drawn, which is a
    // different case from a null entry.
    emptyEntry->SetLayerCount(0);

    Z3D_MultiMaterial override;
    ASSERT_TRUE(override.SetLayerCount(1));
    override.Layer(0) = New();
    // The override is for index 2. Index 9 is clamped to 2 before the lookup and so finds it too.
    const Z3D_MaterialOverride overrides[] = {{&override, 2}};
    Z3D_Visual owner(Z3D_Visual::OwnMaterials), plain;
    owner.materialOverrides = plain.materialOverrides = overrides;
    owner.materialOverrideCount = plain.materialOverrideCount = 1;

    struct Row {
        uint16_t index;
        const Z3D_Visual* visual;
        Z3D_MultiMaterial* drawn;
    };
    Z3D_MaterialList none;
    // Index 0xFFFF is not clamped like 7 but means no entry, and draws the default.
    const Row rows[] = {
        {0, nullptr, list.Slot(0)},  {2, nullptr, list.Slot(2)}, {7, nullptr, list.Slot(2)},
        {1, nullptr, fallback},      {0xFFFF, nullptr, fallback}, {0, &plain, list.Slot(0)},
        {2, &owner, &override},      {9, &owner, &override},      {0, &owner, list.Slot(0)},
        {1, &owner, fallback},
    };
    for (const Row& row : rows)
        EXPECT_EQ(list.GetMaterial(row.index, row.visual), row.drawn) << row.index << " " << (row.visual != nullptr);
    EXPECT_EQ(none.GetMaterial(0, nullptr), fallback) << "an empty list";
    // GetItem clamps in the same way but never substitutes: 0xFFFF and an empty list give null
    // where GetMaterial gives the default.
    EXPECT_EQ(list.GetItem(7), list.Slot(2));
    EXPECT_EQ(list.GetItem(0xFFFF), nullptr);
    EXPECT_EQ(none.GetItem(0), nullptr);
}

// SetCountEmpty leaves new slots null, while SetCount fills the slots it adds with multi-materials
// without layers. Entries already there are left alone, so slot 1 is still null after growing from
// 2 to 4.
TEST_F(MaterialListTest, ResizingFillsOrLeavesNewEntriesAndMarksTheListDirty) {
    Z3D_MaterialList list;
    EXPECT_EQ(list.dirty, 1u);
    ASSERT_TRUE(list.SetCountEmpty(2));
    EXPECT_EQ(list.Slot(0), nullptr);
    list.Slot(0) = new Z3D_MultiMaterial;
    // The value is that of a multi-material without layers. Gathering the flags also clears the
    // dirty mark, which the next change of the count sets again.
    EXPECT_EQ(list.UpdateFlags(), 0x8000062u) << "the null entry skipped";
    EXPECT_EQ(list.dirty, 0u);
    Z3D_MultiMaterial* const kept = list.Slot(0);
    ASSERT_TRUE(list.SetCount(4));
    EXPECT_EQ(list.dirty, 1u);
    EXPECT_EQ(list.Slot(0), kept);
    EXPECT_EQ(list.Slot(1), nullptr) << "kept as it was";
    ASSERT_NE(list.Slot(2), nullptr);
    ASSERT_NE(list.Slot(3), nullptr);
    EXPECT_EQ(list.Slot(3)->LayerCount(), 0);
    ASSERT_TRUE(list.SetCount(1));  // the dropped entries are released
    EXPECT_EQ(list.Count(), 1);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.GetItem(0), nullptr);
}

// Only operation 0 with id 1 is answered. Every layer is prepared beforehand, so a later Prepare
// that answers true can only come from the command.
TEST_F(MaterialListTest, AnInvalidateCommandRebuildsEveryLayerOfEveryEntry) {
    const uint32_t stamp = Z3D_MaterialStamp;
    Z3D_MaterialList list;
    ASSERT_TRUE(list.SetCount(2));
    std::vector<KitMaterial*> layers;
    for (uint16_t i = 0; i < 2; ++i) {
        ASSERT_TRUE(list.Slot(i)->SetLayerCount(2));
        for (uint16_t l = 0; l < 2; ++l) {
            layers.push_back(New());
            list.Slot(i)->Layer(l) = layers.back();
            ASSERT_TRUE(layers.back()->Prepare(nullptr));
        }
    }
    struct Row {
        uint16_t operation;
        uint32_t id;
        int answer;
    };
    // The matching command comes last, as the two refused ones must find all passes still valid.
    for (const Row row : {Row{1, 1, 0}, Row{0, 2, 0}, Row{0, 1, 1}}) {
        Z3D_CommandRecord command;
        command.operation = row.operation;
        command.parameter = row.id;
        EXPECT_EQ(list.HandleParam(command), row.answer) << row.operation << " " << row.id;
        for (KitMaterial* m : layers) EXPECT_EQ(m->Prepare(nullptr), row.answer == 1) << row.id;
    }
    Z3D_MaterialStamp = stamp;
}

}  // namespace
