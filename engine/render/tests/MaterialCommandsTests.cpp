/*
 * Sends hand-built command records to the material command handler and compares what reaches the
 * layers with an expected text log. A record names its target by handle; the handler resolves it,
 * checks the record's length and operation, then calls setters and refreshes on the chosen layers,
 * returning 1 when it accepts the record and 0 when it refuses it. Other operations remake a
 * multi-material's working copy, copy its values back, or hand an instance copy over to a visual
 * object. The logging layers hold a reference to their log, so the log must outlive them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/CommandBuffer.h"
#include "render/materials/MaterialHandles.h"
#include "render/materials/MultiMaterial.h"
#include "render/tests/MaterialKit.h"
#include "render/visuals/GeometricObject.h"
#include "render/visuals/MaterialCommands.h"

namespace {

using materialkit::KitTemplate;

// Shared by the logging materials below, whose GetTemplate must return a reference.
KitTemplate g_template("Z3D_material_CommandTest");

// Logs every setter call as text and counts refreshes.
class LoggingMaterial final : public Z3D_Material {
public:
    explicit LoggingMaterial(std::vector<std::string>& log, int tag) : log_(log), tag_(tag) {}
    void RegisterTextures() override {}
    void CollectResources(GrowArray&) const override {}
    uint32_t GetSize() const override { return sizeof(*this); }
    Z3D_MaterialTemplate& GetTemplate() const override { return g_template; }
    bool Load(StreamReader&, const ResourceHeader*) override { return true; }
    void InvalidatePasses() override { Log("refresh"); }
    int SetFloatParam(uint32_t id, float v) override { return Log("f", id, {v}); }
    int SetFloat2Param(uint32_t id, float a, float b) override { return Log("f2", id, {a, b}); }
    int SetFloat4Param(uint32_t id, float a, float b, float c, float d) override {
        return Log("f4", id, {a, b, c, d});
    }
    int SetIntParam(uint32_t id, int v) override { return Log("i", id, {float(v)}); }
    int SetPointerParam(uint32_t id, const void* data, uint32_t size) override {
        // The block is logged word by word, each read as an unsigned integer; memcpy is used
        // because the data need not be aligned, and trailing bytes short of a word are dropped.
        std::vector<float> words(size / 4);
        for (uint32_t i = 0; i < size / 4; ++i) {
            uint32_t w;
            std::memcpy(&w, static_cast<const uint8_t*>(data) + 4 * i, 4);
            words[i] = float(w);
        }
        return Log("b", id, words);
    }
    Z3D_Material* Clone(bool) const override {
        // The clone writes to the same log, and its tag is 10 higher so its lines can be told
        // apart: a copy of layer 1 logs as 11.
        auto* c = new LoggingMaterial(log_, tag_ + 10);
        c->value = value;
        return c;
    }
    float value = 0.0f;

protected:
    void CopyParameters(const Z3D_Material& same) override {
        // The cast relies on the source being of the same class.
        value = static_cast<const LoggingMaterial&>(same).value;
        Log("copy");
    }

private:
    // Writes a line such as "0:f 10005 15": tag, call, id in hex, then the values times ten as
    // integers, so 1.5 shows as 15 without float formatting. An id of 0 is left out.
    int Log(const char* what, uint32_t id = 0, std::vector<float> v = {}) {
        std::string s = std::to_string(tag_) + ":" + what;
        if (id) {
            char hex[16];
            std::snprintf(hex, sizeof hex, " %X", id);
            s += hex;
        }
        for (float f : v) s += " " + std::to_string(int(f * 10));
        log_.push_back(s);
        return 1;
    }
    std::vector<std::string>& log_;
    int tag_;
};

// A multi-material with n logging layers tagged by index. The log is declared ahead of m and is
// therefore destroyed after it.
struct Multi {
    explicit Multi(uint16_t n) {
        EXPECT_TRUE(m.SetLayerCount(n));
        for (uint16_t i = 0; i < n; ++i) m.Layer(i) = new LoggingMaterial(log, i);
    }
    std::vector<std::string> log;
    Z3D_MultiMaterial m;
};

// A record built field by field: the head (the handler's address, the
// operation, a count of 1, the byte size), then the target's handle word,
// the layer, the parameter id and the value words.
class Record {
public:
    // The head takes 16 bytes: the handler's address at 0, the id at 8, the operation at 12 and
    // the size at 14, which Data fills in. Going through an EngineObject pointer stores the
    // address of that base, and eight bytes match a 64-bit pointer.
    Record(uint32_t id, uint16_t operation = 1) : bytes_(16) {
        const EngineObject* target = g_Z3DMaterialCommands;
        std::memcpy(bytes_.data(), &target, 8);
        std::memcpy(bytes_.data() + 8, &id, 4);
        std::memcpy(bytes_.data() + 12, &operation, 2);
    }
    // The static type of the argument decides which kind of handle is made, which is why callers
    // cast an object to Z3D_Visual first.
    template <typename T>
    Record& Handle(T* object) {
        return U32(Z3D_MaterialHandle(object));
    }
    Record& U32(uint32_t v) { return Raw(&v, 4); }
    Record& I32(int32_t v) { return Raw(&v, 4); }
    Record& F32(float v) { return Raw(&v, 4); }
    uint32_t Size() const { return uint32_t(bytes_.size()); }
    // Writes the size last, once the fields are in: a record with one float value has 16 + 4 * 4 =
    // 32 bytes. Appending afterwards can move the buffer and leaves the size out of date, so call
    // this again after any further field.
    const void* Data() {
        const uint16_t size = uint16_t(bytes_.size());
        std::memcpy(bytes_.data() + 14, &size, 2);
        return bytes_.data();
    }

private:
    Record& Raw(const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        bytes_.insert(bytes_.end(), b, b + n);
        return *this;
    }
    std::vector<uint8_t> bytes_;
};

uint32_t Send(Record& r) { return g_Z3DMaterialCommands->ExecuteCommand(r.Data()); }

TEST(MaterialCommands, SettersReachTheSelectedLayersAndRefreshOnlyExistingOnes) {
    struct Case {
        const char* name;
        uint32_t id;
        int32_t layer;
        std::vector<uint32_t> values;  // raw words after the parameter
        std::vector<std::string> log;
    };
    const float one = 1.5f, two = 2.0f;
    uint32_t a, b;
    // The floats travel as raw bits, so one list of words can describe float, integer and block
    // cases alike.
    std::memcpy(&a, &one, 4);
    std::memcpy(&b, &two, 4);
    const Case cases[] = {
        {"float on layer 0", 4, 0, {a}, {"0:f 10005 15", "0:refresh"}},
        {"float past the count: last layer, no refresh", 4, 5, {a}, {"1:f 10005 15"}},
        {"float on every layer", 4, -1, {a}, {"0:f 10005 15", "1:f 10005 15", "0:refresh", "1:refresh"}},
        {"two floats", 5, 1, {a, b}, {"1:f2 10005 15 20", "1:refresh"}},
        {"four floats", 6, 0, {a, b, a, b}, {"0:f4 10005 15 20 15 20", "0:refresh"}},
        {"int", 7, 1, {7}, {"1:i 10005 70", "1:refresh"}},
        {"block", 10, 0, {3, 4, 5}, {"0:b 10005 30 40 50", "0:refresh"}},
    };
    // A layer past the count is held to the last one for the setter, but the refresh uses the
    // index as given: layer 5 of 2 sets layer 1 and refreshes nothing. With -1, the setters run on
    // both layers before the first refresh. A block has no length field; its three words are what
    // the record's size leaves after the parameter id.
    for (const Case& c : cases) {
        Multi mm(2);
        Record r(c.id);
        r.Handle(&mm.m).I32(c.layer).U32(0x10005);
        for (uint32_t v : c.values) r.U32(v);
        EXPECT_EQ(Send(r), 1u) << c.name;
        EXPECT_EQ(mm.log, c.log) << c.name;
    }
}

TEST(MaterialCommands, TheEnabledSwitchFlipsTheLayerFlag) {
    Multi mm(1);
    Record off(7);
    off.Handle(&mm.m).I32(0).U32(Z3D_MultiMaterial::LayerEnabledId).I32(0);
    EXPECT_EQ(Send(off), 1u);
    // The parameter says enabled while the flag says disabled, so the value 0 sets the bit and 1
    // clears it.
    EXPECT_EQ(mm.m.Layer(0)->flags & Z3D_Material::LayerDisabled, Z3D_Material::LayerDisabled);
    Record on(7);
    on.Handle(&mm.m).I32(0).U32(Z3D_MultiMaterial::LayerEnabledId).I32(1);
    EXPECT_EQ(Send(on), 1u);
    EXPECT_EQ(mm.m.Layer(0)->flags & Z3D_Material::LayerDisabled, 0u);
}

TEST(MaterialCommands, RefreshNeedsAnExistingLayerOrMinusOne) {
    const struct {
        int32_t layer;
        std::vector<std::string> log;
    } cases[] = {{1, {"1:refresh"}}, {2, {}}, {-1, {"0:refresh", "1:refresh"}}};
    // Here a layer past the count isn't held to the last one: layer 2 of 2 refreshes nothing, yet
    // the record still counts as handled and returns 1.
    for (const auto& c : cases) {
        Multi mm(2);
        Record r(3);
        r.Handle(&mm.m).I32(c.layer).U32(0).U32(0);
        EXPECT_EQ(Send(r), 1u);
        EXPECT_EQ(mm.log, c.log) << c.layer;
    }
}

TEST(MaterialCommands, AHoleSetsModeSecondExtraAndMatrixThenRefreshes) {
    struct Case {
        uint32_t mode;
        int32_t layer;
        std::vector<std::string> log;
    };
    // 0xB0101 & ~0x100 | 0xB0000 = 0xB0001 (decimal 720897 -> x10 below);
    // the matrix's words 1 and 2 are logged as integers x10.
    const std::string matrix = "0:b B0010 10 20 0 0 0 0 0 0 0 0 0 0 0 0 0 0";
    std::string matrix1 = matrix;
    matrix1[0] = '1';
    const Case cases[] = {
        {0xB0101, 0, {"0:i B0001 7208970", "0:i B0002 420", "0:i B0100 90", matrix, "0:refresh"}},
        {0x00001, 1, {"1:i B0001 7208970", "1:i B0002 420", matrix1, "1:refresh"}},
        {0xB0101, 2, {}},  // no such layer: nothing
    };
    // The record carries the extra value (9) ahead of the second integer (42), but the second
    // integer is set first. The extra value is set only when the mode has bit 0x100, so the second
    // case has no B0100 line.
    for (const Case& c : cases) {
        Multi mm(2);
        Record r(11);
        // Parameter id 0, then mode, extra value, second integer, matrix.
        r.Handle(&mm.m).I32(c.layer).U32(0).U32(c.mode).U32(9).U32(42).U32(1).U32(2);
        for (int i = 2; i < 16; ++i) r.U32(0);
        EXPECT_EQ(Send(r), 1u);
        EXPECT_EQ(mm.log, c.log) << std::hex << c.mode << " layer " << c.layer;
    }
    Multi mm(1);
    Record cut(11);  // the matrix cut short
    cut.Handle(&mm.m).I32(0).U32(0).U32(0xB0101).U32(9).U32(42).U32(1);
    // The length is checked before the first setter runs; otherwise the mode would already be in
    // the log when the missing words were noticed.
    EXPECT_EQ(Send(cut), 0u);
    EXPECT_TRUE(mm.log.empty());
}

TEST(MaterialCommands, OtherOperationsUnknownIdsAndShortRecordsAreRefused) {
    Multi mm(2);
    Record get(4, 0);
    get.Handle(&mm.m).I32(0).U32(0x10005).F32(1.0f);
    // Id 4 with the same fields is accepted elsewhere, so the operation 0 alone causes this
    // refusal.
    EXPECT_EQ(Send(get), 0u);
    for (uint32_t id : {8u, 9u, 12u}) {
        Record r(id);
        r.Handle(&mm.m).I32(0).U32(0x10005).F32(1.0f);
        EXPECT_EQ(Send(r), 0u) << id;
    }
    Record cut(6);  // four floats announced, one given
    cut.Handle(&mm.m).I32(0).U32(0x10005).F32(1.0f);
    EXPECT_EQ(Send(cut), 0u);
    EXPECT_TRUE(mm.log.empty());
}

TEST(MaterialCommands, TheWorkingCopyIsRemadeAndItsValuesCopiedBack) {
    Multi mm(2);
    static_cast<LoggingMaterial*>(mm.m.Layer(1))->value = 3.0f;
    // Id 0 makes the working copy in linked, and id 2 further down copies its values back to the
    // original.
    Record reset(0);
    reset.Handle(&mm.m).I32(0).U32(0).U32(0);
    EXPECT_EQ(Send(reset), 1u);
    ASSERT_NE(mm.m.linked, nullptr);
    Z3D_MultiMaterial* first = mm.m.linked;
    ASSERT_EQ(first->LayerCount(), 2);
    EXPECT_EQ(static_cast<LoggingMaterial*>(first->Layer(1))->value, 3.0f);
    static_cast<LoggingMaterial*>(first->Layer(1))->value = 8.0f;
    // Drops what making the copy may have logged, so the comparison sees the copying back alone.
    mm.log.clear();
    Record back(2);
    back.Handle(&mm.m).I32(0).U32(0).U32(0);
    EXPECT_EQ(Send(back), 1u);
    EXPECT_EQ(static_cast<LoggingMaterial*>(mm.m.Layer(1))->value, 8.0f);
    // The tags are 0 and 1, not 10 and 11: the original layers took the values and were not
    // replaced by the copies.
    EXPECT_EQ(mm.log, (std::vector<std::string>{"0:copy", "1:copy"}));
    static_cast<LoggingMaterial*>(mm.m.Layer(1))->value = 5.0f;
    EXPECT_EQ(Send(reset), 1u);  // the old copy freed (the sanitizer sees a leak otherwise)
    // linked is read again because first points to the copy that was just replaced.
    EXPECT_EQ(static_cast<LoggingMaterial*>(mm.m.linked->Layer(1))->value, 5.0f) << "a fresh copy of M";
}

TEST(MaterialCommands, AnInstanceGoesToTheObjectOrBackWhenTheRecordIsDiscarded) {
    Z3D_GeometricObject object;
    auto* copy = new Z3D_MultiMaterial;
    Record add(1);  // the copy, the sub-mesh as the layer, the visual as the parameter
    add.Handle(copy).U32(3).Handle(static_cast<Z3D_Visual*>(&object)).U32(0);
    EXPECT_EQ(Send(add), 1u);
    // The object holds the very copy named in the record, not a clone of it.
    EXPECT_EQ(object.FindMaterialInstance(3), copy);

    CommandBuffer buffer;
    Record dropped(1);
    dropped.Handle(new Z3D_MultiMaterial).U32(0).Handle(static_cast<Z3D_Visual*>(&object)).U32(0);
    ASSERT_TRUE(buffer.Append(static_cast<const Z3D_CommandRecord*>(dropped.Data())));
    // The record is never executed, so dropping it has to dispose of the copy it carries.
    buffer.Clear(true);  // freed there, or the sanitizer reports the copy
    EXPECT_EQ(object.FindMaterialInstance(0), nullptr);
}

// Records keep handles, not addresses: one whose multi-material or visual
// went before the list ran is skipped, and an instance copy it carried is
// freed (the sanitizer reports it otherwise).
TEST(MaterialCommands, RecordsWhoseTargetWentAreSkipped) {
    std::vector<uint8_t> stale;
    {
        Multi mm(1);
        Record r(4);
        r.Handle(&mm.m).I32(0).U32(0x10005).F32(1.0f);
        const auto* bytes = static_cast<const uint8_t*>(r.Data());
        // The bytes are taken out of the scope because the record's buffer dies with it; the
        // handle inside then names a multi-material that no longer exists.
        stale.assign(bytes, bytes + r.Size());
    }
    EXPECT_EQ(g_Z3DMaterialCommands->ExecuteCommand(stale.data()), 0u);

    auto object = std::make_unique<Z3D_GeometricObject>();
    Record add(1);
    add.Handle(new Z3D_MultiMaterial).U32(0).Handle(static_cast<Z3D_Visual*>(object.get())).U32(0);
    const void* record = add.Data();
    // Taken while the object is alive; the same number must resolve to null once the object is
    // gone.
    const uint32_t visual = Z3D_MaterialHandle(static_cast<Z3D_Visual*>(object.get()));
    object.reset();
    EXPECT_EQ(Z3D_ResolveMaterialVisual(visual), nullptr);
    EXPECT_EQ(g_Z3DMaterialCommands->ExecuteCommand(record), 0u);

    Multi other(1);
    Record past(1);  // a sub-mesh index no override can carry
    Z3D_GeometricObject kept;
    // 0x10000 is one past what 16 bits hold. Cut to 16 bits it would become 0 and land on the
    // wrong sub-mesh, so the check after it looks at sub-mesh 0.
    past.Handle(new Z3D_MultiMaterial).U32(0x10000).Handle(static_cast<Z3D_Visual*>(&kept)).U32(0);
    EXPECT_EQ(Send(past), 0u);
    EXPECT_EQ(kept.FindMaterialInstance(0), nullptr);
}

// The drawing asks the list with the object: its instance copy stands in
// for the list's entry of that sub-mesh only, and taking it leaves the
// object's other flags alone.
TEST(MaterialCommands, AnInstanceCopyIsWhatTheObjectDrawsForItsSubMesh) {
    std::vector<std::string> sink;
    Z3D_MaterialList list;
    ASSERT_TRUE(list.SetCount(2));
    for (uint16_t i = 0; i < 2; ++i) {
        ASSERT_TRUE(list.Slot(i)->SetLayerCount(1));
        list.Slot(i)->Layer(0) = new LoggingMaterial(sink, i);
    }
    Z3D_GeometricObject object, other;
    const uint32_t before = object.flags;
    Multi copy(1);
    auto* instance = new Z3D_MultiMaterial;
    ASSERT_TRUE(instance->SetLayerCount(1));
    // The instance needs a layer of its own, as copy keeps the one it has.
    instance->Layer(0) = copy.m.Layer(0)->Clone(false);
    Record add(1);
    add.Handle(instance).U32(1).Handle(static_cast<Z3D_Visual*>(&object)).U32(0);
    ASSERT_EQ(Send(add), 1u);
    EXPECT_EQ(object.flags, before | Z3D_Visual::OwnMaterials);
    EXPECT_EQ(list.GetMaterial(1, &object), instance);
    // The index is held to the last entry before the instance is looked up: 5 becomes 1, where the
    // instance is.
    EXPECT_EQ(list.GetMaterial(5, &object), instance) << "past the count: the last entry's sub-mesh";
    EXPECT_EQ(list.GetMaterial(0, &object), list.GetItem(0));
    EXPECT_EQ(list.GetMaterial(1, &other), list.GetItem(1));
    // Without the instance, the same question is answered by the shared list again. The clone's
    // layer refers to copy's log, which is destroyed before the object, so the release comes while
    // that log still exists.
    object.ReleaseMaterialInstances();
    EXPECT_EQ(list.GetMaterial(1, &object), list.GetItem(1));
}

}  // namespace
