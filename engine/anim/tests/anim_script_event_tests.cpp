// Script events of track lists go through the machine's own verification
// when the list is resolved: a block with an unknown id never runs. Text
// tracks call their triggers and share the screen strings' font through
// what the machine hands them.

#include "anim/animation/ScriptEvents.h"
#include "anim/animation/TextEvents.h"
#include "anim/animation/TrackAdvance.h"
#include "anim/animation/TrackEvents.h"
#include "anim/animation/TrackList.h"
#include "anim/animation/TrackListPlay.h"
#include "anim/animation/TrackTime.h"
#include "anim/tests/track_test_support.h"
#include "core/Ptr32.h"
#include "core/ResourceHeader.h"
#include "core/Stream.h"
#include "core/StreamReader.h"
#include "render/materials/MultiMaterial.h"
#include "render/strings/StringModule.h"
#include "script/vm/Keywords.h"
#include "script/vm/Trigger.h"
#include "script/vm/TriggerRun.h"
#include "script/tests/ObjectLibTestKit.h"
#include "script/tests/ScriptTestKit.h"
#include "testing/ScriptSamples.h"
#include "testing/TrackListBuilder.h"

namespace scrtest {
namespace {

anib::Bytes CodeEvent(const std::vector<uint32_t>& words) {
    return anib::KindEvent(false, 0, 1, [&words](anib::ResourceBuilder& b) {
        b.U32(uint32_t(words.size() + 1));
        for (uint32_t w : words) b.U32(w);
    });
}

TEST_F(ScriptTest, TrackListCodeIsVerifiedAndAnUnknownIdRefusesItsBlock) {
    Open();
    anib::TrackListLayout l;
    anib::TrackLayout t;
    t.kind = ANI_KindScript;
    const std::vector<uint32_t> good = Code().GlobalVar(0, 4).Op1(kw::Affect44, 1).Build();
    t.events = {CodeEvent(good), CodeEvent({0x7FFF0000u})};
    l.tracks = {t};
    const anib::Bytes file = anib::TrackListFile(l);
    MemoryStream stream(file.data(), uint32_t(file.size()));
    StreamReader reader(&stream, false);
    ResourceHeader header;
    ASSERT_NE(header.Read(reader), 0u);
    ANI_TrackList list;
    list.key = 0x0D00F001;
    ANI_LoadTracks(&list, reader, header);
    ASSERT_EQ(list.version, 29);
    ASSERT_NE(ANI_GetEventServices().linkCode, nullptr) << "the script machine hands its linker over";
    ::testing::internal::CaptureStderr();
    ANI_TrackListResolve(&list);
    const std::string log = ::testing::internal::GetCapturedStderr();
    const ANI_Track& track = list.tracks[0];
    const auto* linked = reinterpret_cast<const ANI_ScriptEvent*>(ANI_TrackGetEvent(&track, 0));
    const auto* refused = reinterpret_cast<const ANI_ScriptEvent*>(ANI_TrackGetEvent(&track, 1));
    ASSERT_NE(linked->code, nullptr) << log;
    const SCR_FunctionEntry* e = SCR_EntryAt(linked->code[1]);
    ASSERT_NE(e, nullptr) << "the first word became a registry position";
    EXPECT_EQ(e->id, SCR_KeywordId(kw::GlobalVar));
    EXPECT_EQ(refused->code, nullptr);
    EXPECT_NE(log.find("$k0D00F001"), std::string::npos) << log;
}

// A list of one script track whose events hold the given code, read and
// resolved (so linked) by the machine.
class EventCode : public ObjectLibTest {
protected:
    void Load(const std::vector<std::vector<uint32_t>>& blocks) {
        anib::TrackListLayout l;
        anib::TrackLayout t;
        t.kind = ANI_KindScript;
        for (const auto& b : blocks) t.events.push_back(CodeEvent(b));
        l.tracks = {t};
        file_ = anib::TrackListFile(l);
        MemoryStream stream(file_.data(), uint32_t(file_.size()));
        StreamReader reader(&stream, false);
        ResourceHeader header;
        ASSERT_NE(header.Read(reader), 0u);
        list_.key = 0x0D00F002;
        ANI_LoadTracks(&list_, reader, header);
        ANI_TrackListResolve(&list_);
        ANI_TrackListInstanceInit(&in_, &list_, nullptr);
        ASSERT_EQ(in_.entries.size(), 1u);
    }
    void RunEvent(uint32_t n, OBJ* target, MDF* second = nullptr) {
        in_.entries[0].event = uint16_t(n);
        in_.entries[0].target = target;
        in_.entries[0].refObject = second;
        const ANI_EventContext c{&list_, &in_, 0, &in_.entries[0], 0.0f, 0, nullptr};
        ANI_GetEventHandler(ANI_KindScript)(c);
    }
    const uint32_t* Block(uint32_t n) {
        return reinterpret_cast<const ANI_ScriptEvent*>(ANI_TrackGetEvent(&list_.tracks[0], n))->code;
    }
    void TearDown() override {
        ANI_TrackListInstanceFree(&in_, &list_);
        ANI_TrackListFree(&list_);
        ObjectLibTest::TearDown();
    }
    anib::Bytes file_;
    ANI_TrackList list_;
    ANI_TrackListInstance in_;
};

constexpr uint32_t kPosSet = 6304;
// An object reference literal of the null object, then the keyword that
// makes the reference the current object.
Code NullObjectThen(uint32_t keyword) {
    return Code().Raw(SCR_ValueTypeId(SCR_TypeObjectRef)).Raw(0).Op(keyword);
}

// The code runs on the entry's target; the prefix that would make the null
// object current is skipped, which only holds while the second word is 0.
TEST_F(EventCode, RunsOnTheTargetPastItsObjectPrefix) {
    Open();
    ASSERT_NE(ANI_GetEventHandler(ANI_KindScript), nullptr) << "the script machine sets the handler";
    struct Row {
        const char* what;
        Code code;
        uint32_t start;
        bool moves;
    };
    std::vector<Row> rows = {
        {"plain code", Call(Code().Vec(1, 2, 3), kPosSet), 1, true},
        {"object prefix", NullObjectThen(kw::UltraObj) + Call(Code().Vec(1, 2, 3), kPosSet), 4, true},
        {"object and component prefix",
         NullObjectThen(kw::UltraObj) + Code().Raw(SCR_ValueTypeId(SCR_TypeComponentRef)).Raw(0).Op(kw::UltraMdf) +
             Call(Code().Vec(1, 2, 3), kPosSet),
         7, true},
        // Not a prefix: the keyword makes the null object current and the
        // call moves nothing.
        {"keyword at the second word", Code().Raw(SCR_ValueTypeId(SCR_TypeObjectRef)).Op(kw::UltraObj).Raw(0) +
                                           Call(Code().Vec(1, 2, 3), kPosSet),
         1, false},
    };
    std::vector<std::vector<uint32_t>> blocks;
    for (const Row& r : rows) blocks.push_back(r.code.Build());
    // The last row is not valid code; only its start is read.
    blocks.pop_back();
    Load(blocks);
    for (uint32_t i = 0; i < blocks.size(); ++i) {
        SCOPED_TRACE(rows[i].what);
        ASSERT_NE(Block(i), nullptr) << "the code links";
        EXPECT_EQ(SCR_EventCodeStart(Block(i)), rows[i].start);
        OBJ* o = Make();
        RunEvent(i, o);
        EXPECT_EQ(o->Current().position, mth::Vector3(1, 2, 3));
    }
}

TEST_F(EventCode, ShortBlocksNeverTakeThePrefixes) {
    Open();
    Load({Call(Code().Vec(1, 2, 3), kPosSet).Build()});
    // Word 1 the null object, word 2 the keyword: positions in the registry.
    const uint32_t obj = Block(0)[1];
    uint32_t ultraObj = 0;
    for (uint32_t p = 0; const SCR_FunctionEntry* e = SCR_EntryAt(p); ++p)
        if (e->id == SCR_KeywordId(kw::UltraObj)) {
            ultraObj = p;
            break;
        }
    ASSERT_NE(ultraObj, 0u);
    struct Row {
        std::vector<uint32_t> block;
        uint32_t start;
    } rows[] = {
        {{3, obj, 0, 0}, 1},                // three words: no room for the prefix
        {{4, obj, 0, ultraObj, 0}, 4},      // the object prefix
        {{4, obj, 1, ultraObj, 0}, 1},      // its operand is not 0
        {{6, obj, 0, ultraObj, obj, 0, ultraObj, 0}, 4},
    };
    for (const Row& r : rows) EXPECT_EQ(SCR_EventCodeStart(r.block.data()), r.start) << r.block[0];
}

// A nested run leaves the machine as it found it, frames kept on the
// handler's stack or, four calls deep and more, in a heap block.
TEST_F(EventCode, TheMachineIsPutBackExactlyAfterTheRun) {
    Open();
    Load({Call(Code().Vec(1, 2, 3), kPosSet).Build()});
    OBJ* o = Make();
    for (uint32_t depth : {0u, 3u, 4u, 9u}) {
        SCOPED_TRACE(depth);
        SCR_VMState* vm = SCR_VM;
        for (uint32_t f = 0; f <= depth; ++f) {
            std::memset(static_cast<void*>(&vm->frames[f]), int(0x40 + f), sizeof(SCR_Frame));
            vm->frames[f].lengthMark = 0;
            vm->frames[f].countMark = 0;
        }
        vm->frameIndex = depth;
        vm->currentObject = 0x111;
        vm->keptObject = 0x222;
        vm->currentComponent = 0x333;
        vm->keptComponent = 0x444;
        vm->savedWord = 0x555;
        SCR_Stack.count = 0;
        SCR_Stack.length = 0;
        static int32_t below = 77;
        ASSERT_TRUE(SCR_PushRef(&below, 4));
        std::vector<SCR_Frame> before(vm->frames, vm->frames + depth + 1);
        o->Current().position = {};
        RunEvent(0, o);
        EXPECT_EQ(o->Current().position, mth::Vector3(1, 2, 3));
        EXPECT_EQ(vm->frameIndex, depth);
        EXPECT_EQ(std::memcmp(before.data(), vm->frames, sizeof(SCR_Frame) * (depth + 1)), 0);
        EXPECT_EQ(vm->currentObject, 0x111u);
        EXPECT_EQ(vm->keptObject, 0x222u);
        EXPECT_EQ(vm->currentComponent, 0x333u);
        EXPECT_EQ(vm->keptComponent, 0x444u);
        EXPECT_EQ(vm->savedWord, 0x555u);
        ASSERT_EQ(SCR_Stack.count, 1u);
        EXPECT_EQ(SCR_Stack.items[0], reinterpret_cast<uint8_t*>(&below));
    }
    std::memset(static_cast<void*>(SCR_VM->frames), 0, sizeof(SCR_Frame) * 10);
    SCR_VM->frameIndex = 0;
    SCR_Stack.count = SCR_Stack.length = 0;
}

using TextTracks = ScriptTest;

// A text track's trigger: the text key, done bit, time, duration and
// object go to ints 1 and 2, floats 1 and 2 and object 1 of its stock,
// the rest as stored; a trigger without a procedure runs nothing.
TEST_F(TextTracks, ATextTracksTriggerHearsTheEventInItsStock) {
    const ProcFile text = StockProcedure(
        "text", Code().GlobalVar(4, 4).Op1(kw::LocalVar, 1).Op(kw::IntPlusAffect).Int(5).Op(kw::Return));
    ProcBlockFile b;
    b.procs = {text};
    Add(BlockKey(1), "b.prc", ProcBlockResource(b));
    AddProgram(1, Code().GlobalVar(0, 4).Op(kw::IntIncAffect), Ints(8), Ints(16), {{BlockKey(1), kProcBlock}});
    Open();
    SCR_Component* s = Load(1);
    ASSERT_NE(s, nullptr);
    const auto call = ANI_GetEventServices().callTextTrigger;
    ASSERT_NE(call, nullptr) << "the script machine hands the call over";
    SCR_Trigger t = NamedTrigger(BlockKey(1), "text");
    SCR_TriggerBind(&t);
    t.head.target = PTR32_Encode(static_cast<MDF*>(s));
    t.stock.ints[0] = 9;
    SCR_ResetVM(s);
    // Engine memory, which script references can name.
    auto* object = new int(0);
    call(&t, 0x77, 1, 0.5f, 2.0f, reinterpret_cast<OBJ*>(object));
    EXPECT_EQ(IntVar(s, 1), 0x77);
    EXPECT_EQ(t.stock.ints[0], 9);
    EXPECT_EQ(t.stock.ints[2], 1);
    EXPECT_EQ(t.stock.floats[1], 0.5f);
    EXPECT_EQ(t.stock.floats[2], 2.0f);
    EXPECT_EQ(t.stock.objects[1], PTR32_Encode(object));
    delete object;
    SCR_Trigger none = NamedTrigger(BlockKey(1), "missing");
    SCR_TriggerBind(&none);
    call(&none, 0x77, 1, 0.5f, 2.0f, nullptr);
    EXPECT_EQ(IntVar(s, 1), 0x77);
}

// A text event of an animation track sets the module's font from its
// track's list while the module has none, and leaves a font already set.
TEST_F(TextTracks, ATextEventGivesItsTracksFontToTheModuleWithoutOne) {
    Open();
    Z3D_MaterialList trackFont, scriptFont;
    List list({Track(ANI_KindText, {0})});
    ANI_TextBlock block;
    block.font.object = &trackFont;
    list.tracks[0].kindData = &block;
    ANI_TrackListInstance instance;
    instance.entries.resize(1);
    const ANI_EventContext c{&list, &instance, 0, &instance.entries[0], 0.0f, 0, nullptr};
    struct Row {
        const char* what;
        const Z3D_MaterialList* before;
        const Z3D_MaterialList* after;
    };
    for (const Row row : {Row{"none set", nullptr, &trackFont}, Row{"the script's set", &scriptFont, &scriptFont}}) {
        SCOPED_TRACE(row.what);
        str::STR_SetFontMaterialList(row.before);
        ANI_TextEventRun(c);
        EXPECT_EQ(str::STR_GetFontMaterialList(), row.after);
    }
    str::STR_SetFontMaterialList(nullptr);
    list.tracks[0].kindData = nullptr;
}

}  // namespace
}  // namespace scrtest
