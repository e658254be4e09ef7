// The readers of the stored formats, the linker's verification and the
// registry, on resources assembled byte by byte.

#include "bigfile/Loader.h"
#include "kernel/EngineKernel.h"
#include "kernel/KeyRef.h"
#include "script/vm/Keywords.h"
#include "script/tests/ScriptTestKit.h"
#include "world/Object.h"

namespace scrtest {
namespace {

// ---- code the linker refuses ----

struct BadCode {
    const char* what;
    // Placed behind a valid statement by the test, so positions in the block are shifted by that
    // statement's length.
    std::vector<uint32_t> words;
};
void PrintTo(const BadCode& c, std::ostream* os) { *os << c.what; }
class Refused : public ScriptTest, public ::testing::WithParamInterface<BadCode> {};

TEST_P(Refused, BlocksNeverRun) {
    // The block's first statement would set v0: a refused block runs nothing.
    std::vector<uint32_t> words = Code().GlobalVar(0, 4).Op1(kw::Affect44, 1).Build();
    words.insert(words.end(), GetParam().words.begin(), GetParam().words.end());
    Code c;
    // AddProgram takes a Code, so the joined words go back in one at a time.
    for (uint32_t w : words) c.Raw(w);
    AddProgram(1, c);
    Open();
    // Two frames, so that a refused block is not started on a later frame either.
    SCR_Component* s = Run(1, 2);
    ASSERT_NE(s, nullptr);
    // Refusal marks the code but keeps the function in its model, so code that walks the functions
    // has to look at the flag and not at the pointer alone.
    ASSERT_NE(s->model->functions[0], nullptr);
    EXPECT_TRUE(s->model->functions[0]->code.refused) << GetParam().what;
    EXPECT_EQ(IntVar(s, 0), 0) << GetParam().what;
}

// Moves an id number into the high half of an instruction word: kw::Call * K equals kw::Call <<
// 16.
const uint32_t K = 1u << 16;
// A jump counts from its operand word, since operand 1 continues with the next instruction. In the
// row that jumps into an operand the words are the literal's id, 5, the jump's id and -2, so the
// target is the 5. In the last row 0x10000 multiplied three times is 2^48, which wraps to 0 in 32
// bits; the product has to be checked for overflow before it is compared with the size.
INSTANTIATE_TEST_SUITE_P(
    Verification, Refused,
    ::testing::Values(
        BadCode{"a jump past the block", Code().Op1(kw::Jump, 100).Build()},
        BadCode{"a jump before the block", Code().Op1(kw::Jump, uint32_t(-40)).Build()},
        BadCode{"a jump into an operand", Code().Int(5).Op1(kw::Jump, uint32_t(-2)).Build()},
        BadCode{"a switch entry past the block", Code().Int(1).Op1(kw::Switch, 2).Raw(0).Raw(0).Raw(1).Raw(99).Build()},
        BadCode{"an unknown id", {0x7FFF0000u}},
        BadCode{"an operand size beyond any value", Code().Op1(kw::AffectX, 0x100000).Build()},
        BadCode{"an operand size of 0", Code().Op1(kw::DynAdd, 0).Build()},
        BadCode{"an instruction cut by the block's end", {kw::GlobalVar * K}},
        BadCode{"a text literal without its end", {vt::String * K, 1, 0x41414141u}},
        BadCode{"a text length past the block", {vt::String * K, 0x40000000u}},
        BadCode{"a literal of a type code cannot hold", {10 * K, 5}},
        BadCode{"a local not in the locals", Code().Op1(kw::LocalVar, 99).Build()},
        BadCode{"a call name without its end", {kw::Call * K, 0xFFFFFFFFu, 1, 0x41414141u}},
        BadCode{"array dimensions that do not divide the size", Code().Raw(kw::GlobalVarA1 * K).Raw(0).Raw(12).Raw(5).Build()},
        BadCode{"array dimensions whose product overflows",
                Code().Raw(3105 * K).Raw(0).Raw(16).Raw(0x10000).Raw(0x10000).Raw(0x10000).Build()}));

// The stamp word's high half is a run-time cache: stored bits there are not
// part of the name's length.
TEST_F(ScriptTest, AStampWithHighBitsSetStillNamesItsWords) {
    Code c;
    // The low half of 0xFFFF0001 gives a name of one word, 0x00006261, the bytes "ab" and two
    // zeros. Taken whole, the word would claim a name far longer than the block, and the block
    // would be refused.
    c.Op(kw::InProcStack).Raw(kw::Call * K).Raw(0xFFFFFFFFu).Raw(0xFFFF0001u).Raw(0x00006261u).Op(kw::OutProcStack);
    c.GlobalVar(0, 4).Op1(kw::Affect44, 1).Op(kw::ReturnTrack);
    AddProgram(1, c);
    Open();
    SCR_Component* s = Run(1);
    EXPECT_FALSE(s->model->functions[0]->code.refused);
    EXPECT_EQ(IntVar(s, 0), 1);
}

TEST_F(ScriptTest, AValidBlockLinksToRegistryPositions) {
    AddProgram(1, Code().GlobalVar(0, 4).Op1(kw::Affect44, 1));
    Open();
    SCR_Component* s = Run(1);
    const SCR_Code& code = s->model->functions[0]->code;
    EXPECT_FALSE(code.refused);
    const SCR_FunctionEntry* e = SCR_EntryAt(code.words[0]);
    // Linking has replaced the stored id in words[0] with a registry position, so the entry is
    // fetched by position and its id compared afterwards.
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->id, SCR_KeywordId(kw::GlobalVar));
    EXPECT_EQ(IntVar(s, 0), 1);
}

TEST_F(ScriptTest, ASharedModelIsLinkedOnce) {
    AddProgram(1, Code().GlobalVar(0, 4).Op(kw::IntIncAffect));
    // A second component with no variables of its own, built on the model that AddProgram stored
    // for the first.
    Add(ScriptKey(2), "second.ins", ComponentResource(ModelKey(1), Layout{}));
    Open();
    SCR_Component* a = Run(1);
    SCR_Component* b = LoadKey(ScriptKey(2));
    ASSERT_NE(b, nullptr);
    // Both components must hold the same model object. Linking overwrites ids with positions, so a
    // second pass over the same words would look up positions as if they were ids.
    ASSERT_EQ(a->model, b->model);
    SCR_UpdateInstance(b);
    SCR_UpdateInstance(a);
    // The first component has run twice and the second once. The code is shared, but each keeps
    // its own variable area.
    EXPECT_EQ(IntVar(a, 0), 2);
    EXPECT_EQ(IntVar(b, 0), 1);
}

TEST_F(ScriptTest, KeyOperandsResolveExceptEncodedReferences) {
    // Type 25 with operand 3 and type 26 with an odd operand stay; a
    // component key becomes the component.
    Code c;
    c.GlobalVar(0, 4).Op1(vt::ObjectRef, 3).Op(kw::Affect4);
    c.GlobalVar(4, 4).Op1(vt::ComponentRef, 0x20001).Op(kw::Affect4);
    // The program belongs to component 2, so this key refers to the very component that runs it.
    c.GlobalVar(8, 4).Op1(vt::ComponentRef, ScriptKey(2)).Op(kw::Affect4).Op(kw::ReturnTrack);
    AddProgram(2, c);
    Open();
    SCR_Component* s = Run(2);
    EXPECT_EQ(WordVar(s, 0), 3u);
    EXPECT_EQ(WordVar(s, 1), 0x20001u);
    // The stored word is the encoded address of the component's MDF base, hence the cast before
    // encoding.
    EXPECT_EQ(WordVar(s, 2), PTR32_Encode(static_cast<MDF*>(s)));
}

// ---- models and parts ----

// A part read by its loader straight from the data folder: the caller frees it.
template <typename T>
T* ReadPart(uint32_t key, loa::LoadCallback loader) {
    // The loader is called directly, past the request queue, so the result is freed with the
    // matching SCR_Free function and not through wor::Release.
    loa::LoadRequest request{key, 0, nullptr, nullptr, 0};
    return static_cast<T*>(loader(&request));
}

// A part loaded through the loader service: the caller releases it.
template <typename T>
T* LoadPart(uint32_t key, loa::LoadCallback loader) {
    T* part = nullptr;
    wor::QueueLoad(key, nullptr, reinterpret_cast<void**>(&part), loader, "part");
    // The queue holds the address of the local above, so the request has to be processed before
    // this function returns.
    wor::ProcessRequests();
    return part;
}

TEST_F(ScriptTest, TheNativeNamesBlockIsReadOnlyWhenExactly512BytesRemain) {
    // With one byte behind the names, 513 bytes remain and the names must stay unread; the block
    // is recognised by the remaining size alone.
    for (uint32_t trailing : {0u, 1u}) {
        ModelFile m;
        m.vars = Ints(1);
        m.libraryName = "lib";
        m.className = "Klass";
        m.trailingBytes = trailing;
        Add(ModelKey(10 + trailing), "m.mdl", ModelResource(m));
    }
    ModelFile shortOne;
    shortOne.vars = Ints(1);
    // No names are set here, just 511 loose bytes, one short of a names block.
    shortOne.trailingBytes = 511;
    Add(ModelKey(20), "s.mdl", ModelResource(shortOne));
    Open();
    SCR_Model* models[3] = {};
    const uint32_t keys[3] = {ModelKey(10), ModelKey(11), ModelKey(20)};
    for (int i = 0; i < 3; ++i) models[i] = LoadPart<SCR_Model>(keys[i], &SCR_LoadModel);
    for (SCR_Model* m : models) ASSERT_NE(m, nullptr);
    EXPECT_STREQ(models[0]->libraryName, "lib");
    EXPECT_STREQ(models[0]->className, "Klass");
    EXPECT_STREQ(models[1]->libraryName, "") << "513 bytes left";
    EXPECT_STREQ(models[2]->libraryName, "") << "511 bytes left";
    for (SCR_Model* m : models) SCR_ReleaseModel(m);
}

TEST_F(ScriptTest, MoreThanFiveInitFunctionsAreCut) {
    ModelFile m;
    m.vars = Ints(1);
    m.initFunctions = {1, 2, 3, 4, 5, 6, 7};
    Add(ModelKey(1), "m.mdl", ModelResource(m));
    ModelFile lying;
    lying.vars = Ints(1);
    lying.initFunctions = {1};
    // One key is stored but 0x40000000 are claimed. At four bytes each that is 2^32 bytes, which
    // wraps to 0 in 32 bits, so a check of the wrapped size would let the count through.
    lying.storedInitCount = 0x40000000;
    Add(ModelKey(2), "l.mdl", ModelResource(lying));
    Open();
    SCR_Model* a = LoadPart<SCR_Model>(ModelKey(1), &SCR_LoadModel);
    SCR_Model* b = LoadPart<SCR_Model>(ModelKey(2), &SCR_LoadModel);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // The first five keys survive in their stored order, and the sixth and seventh are dropped.
    for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(a->initKeys[i], i + 1);
    EXPECT_EQ(b->initKeys[0], 1u);
    SCR_ReleaseModel(a);
    SCR_ReleaseModel(b);
}

TEST_F(ScriptTest, LongFunctionNamesAreCutToTheField) {
    FunctionFile f;
    f.name = std::string(100, 'x');
    f.locals = Ints(1);
    f.code = {0};
    Add(FunctionKey(1), "f.fct", FunctionResource(f));
    Open();
    SCR_Function* fn = LoadPart<SCR_Function>(FunctionKey(1), &SCR_LoadFunction);
    ASSERT_NE(fn, nullptr);
    // 63 characters and the terminating zero make 64 bytes, so the cut name is still a proper C
    // string.
    EXPECT_EQ(std::strlen(fn->name), 63u);
    EXPECT_EQ(fn->localsSize, 4);
    // Release returns true when the part is no longer held; freeing it without that answer could
    // pull it from under another holder.
    if (wor::Release(fn)) SCR_FreeFunction(fn);
}

TEST_F(ScriptTest, CodeCountsPastTheEntryAreRefused) {
    FunctionFile f;
    f.locals = Ints(1);
    f.code = {0};
    // 0x10000000 words would be 1 GiB of code in an entry that holds a single word.
    f.storedCodeCount = 0x10000000;
    Add(FunctionKey(1), "f.fct", FunctionResource(f));
    Open();
    SCR_Function* fn = LoadPart<SCR_Function>(FunctionKey(1), &SCR_LoadFunction);
    ASSERT_NE(fn, nullptr);
    // The function itself still loads, with its code marked refused and no words behind it, so the
    // flag has to be checked before words is used.
    EXPECT_TRUE(fn->code.refused);
    EXPECT_EQ(fn->code.words, nullptr);
    if (wor::Release(fn)) SCR_FreeFunction(fn);
}

struct LayoutCase {
    const char* what;
    Layout layout;
    uint32_t count, subVersion, byteSize;
    // Whether reading must raise LOA_DamagedFlag. A layout can be damaged and still come back: the
    // row without a marker expects both the flag and seven elements.
    bool damaged;
};
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.what; }
class Layouts : public ScriptTest, public ::testing::WithParamInterface<LayoutCase> {};

// A function's locals are a top-level layout.
TEST_P(Layouts, ReadAsStored) {
    const LayoutCase& c = GetParam();
    FunctionFile f;
    f.locals = c.layout;
    f.code = {0};
    Add(FunctionKey(1), "f.fct", FunctionResource(f));
    Open();
    // The flag is shared by all readers, so it is cleared right before the read it is meant to
    // judge.
    LOA_DamagedFlag = 0;
    SCR_Function* fn = ReadPart<SCR_Function>(FunctionKey(1), &SCR_LoadFunction);
    ASSERT_NE(fn, nullptr);
    // Reads and clears in one step, so that a damaged row leaves nothing behind for the next test.
    EXPECT_EQ(LOA_DamagedFlag.exchange(0) != 0, c.damaged) << c.what;
    ASSERT_NE(fn->locals, nullptr) << c.what;
    EXPECT_EQ(fn->locals->count, c.count) << c.what;
    EXPECT_EQ(fn->locals->subVersion, c.subVersion) << c.what;
    EXPECT_EQ(fn->locals->byteSize, c.byteSize) << c.what;
    SCR_FreeFunction(fn);
}

Layout Plain7() {
    Layout l = Ints(7);
    // Without a marker the head word is itself the count. Seven ints of four bytes give the
    // expected size of 28.
    l.head = Layout::kPlain;
    return l;
}
Layout SubVersion2WithNested() {
    Layout inner = Ints(2);
    // The variable keeps a pointer to its nested layout, and the row is used long after this
    // function has returned, so the nested layout needs static storage.
    static Layout kept;
    kept = inner;
    Layout l;
    l.head = Layout::kMarkerSub;
    l.subVersion = 2;
    Var a;
    a.name = "arr";
    a.type = vt::DynArray;
    a.size = 20;
    a.nested = &kept;
    Var b;
    b.name = "plainArr";
    b.type = vt::DynArray;
    b.offset = 20;
    b.size = 20;  // no nested layout: 0xABCD6666
    l.vars = {a, b};
    // The two arrays take 20 bytes each. The ints of the nested layout add neither to this size
    // nor to the expected count of 2.
    l.byteSize = 40;
    return l;
}
Layout Lying() {
    Layout l = Ints(1);
    // Claims over 134 million elements where one is stored.
    l.storedCount = 0x7FFFFFF;
    return l;
}

INSTANTIATE_TEST_SUITE_P(
    Heads, Layouts,
    ::testing::Values(LayoutCase{"head word 7: seven elements, no marker", Plain7(), 7, 0, 28, true},
                      LayoutCase{"marked", Ints(3), 3, 0, 12, false},
                      LayoutCase{"sub-version 2 with nested layouts", SubVersion2WithNested(), 2, 2, 40, false}));

TEST_F(ScriptTest, AnElementCountPastTheEntryIsRefused) {
    FunctionFile f;
    f.locals = Lying();
    f.code = {0};
    Add(FunctionKey(1), "f.fct", FunctionResource(f));
    Open();
    LOA_DamagedFlag = 0;
    auto* fn = ReadPart<SCR_Function>(FunctionKey(1), &SCR_LoadFunction);
    ASSERT_NE(fn, nullptr);
    // A layout with an impossible count is dropped whole, while the function around it still
    // loads, so locals can be null on a function that exists.
    EXPECT_EQ(fn->locals, nullptr);
    EXPECT_NE(LOA_DamagedFlag.exchange(0), 0u);
    SCR_FreeFunction(fn);
}

TEST_F(ScriptTest, RuleSetsReadEveryVersion) {
    // All versions are stored in a first loop and read in a second, because resources are added
    // before Open.
    for (uint16_t version : {0, 1, 3}) {
        RuleSetFile s;
        s.version = version;
        RuleFile r;
        r.locals = Ints(1);
        r.name = "r";
        r.group = 0;
        r.number = 4;
        r.exec = {0};
        r.in = {0};
        r.out = {0};
        // Two equal rules: the second reads correctly just when the reader has consumed exactly
        // the bytes of the first.
        s.rules = {r, r};
        // The group list exists from version 1 on.
        if (version >= 1) s.groupModes = {2};
        Add(RuleSetKey(version), "r.rul", RuleSetResource(s));
    }
    Open();
    for (uint16_t version : {0, 1, 3}) {
        auto* set = ReadPart<SCR_RuleSet>(RuleSetKey(version), &SCR_LoadRuleSet);
        ASSERT_NE(set, nullptr);
        ASSERT_EQ(set->ruleCount, 2) << version;
        EXPECT_STREQ(set->rules[1].name, "r");
        if (version == 0) {
            EXPECT_EQ(set->groupCount, 0u);
            // In version 0 the group reads as 0xFFFF, for no group, although the rule above was
            // given group 0.
            EXPECT_EQ(set->rules[0].group, 0xFFFF);
        } else {
            ASSERT_EQ(set->groupCount, 1u);
            EXPECT_EQ(set->groups[0].mode, 2u);
            // The set stores a mode per group but no rule count; the 2 comes from both rules
            // naming group 0.
            EXPECT_EQ(set->groups[0].ruleCount, 2u);
            EXPECT_EQ(set->rules[0].number, 4);
        }
        SCR_FreeRuleSet(set);
    }
}

// ---- procedure blocks and rule sets written byte by byte ----

// A top-level layout of int variables at 4-byte offsets: the marker, base
// offset 0 and the count; per element its position, type id, offset, size,
// three kept words, name length, three skip lengths, flags, two bytes, a
// kept word and the name; then the byte size and no initial data.
void StoredInts(qeltest::ResourceBuilder& out, std::initializer_list<std::string_view> names) {
    out.U32(0xC0DEC0DEu).U32(0).U32(uint32_t(names.size()));
    uint32_t i = 0;
    for (std::string_view name : names) {
        out.U32(i).U32(vt::Int << 16).U32(4 * i).U32(4).U32(0).U32(0).U32(0);
        out.U32(uint32_t(name.size())).U32(0).U32(0).U32(0).U16(0).U8(0).U8(0).U32(0);
        // The name is written without a terminating zero, because its length stands earlier in the
        // record.
        for (char c : name) out.U8(uint8_t(c));
        ++i;
    }
    // The byte size follows from the count: one name gives 4, an empty list gives 0.
    out.U32(4 * i).U32(0);
}

// A code block as procedures and rules store it: the count, the words and
// the skipped copy, with no debug-only word.
void StoredCode(qeltest::ResourceBuilder& out, const std::vector<uint32_t>& words) {
    out.U32(uint32_t(words.size()));
    // The words go out twice. A reader that did not step over the second copy would take it for
    // the next field and misread everything behind it.
    for (int copy = 0; copy < 2; ++copy)
        for (uint32_t w : words) out.U32(w);
}

std::vector<uint32_t> Ended(const Code& c) {
    std::vector<uint32_t> w = c.Build();
    // Build leaves the end marker out, so it is added here. Even an empty Code becomes a block of
    // one word.
    w.push_back(0);
    return w;
}

// fact(n) = n < 2 ? one() : n * fact(n - 1), the second procedure of its
// block, after "one".
qeltest::Bytes FactorialBlock() {
    Code one;
    one.Int(1).Op1(kw::ReturnPP, 4);
    Code fact;
    // Moves the 4-byte argument from the stack into the local at offset 0, which has to happen
    // before n is first read.
    fact.Op2(kw::PopProc, 4, 0);
    // JumpFalseSp also removes the tested value, so both branches start with nothing left over
    // from the comparison.
    fact.Op1(kw::LocalVar, 0).Int(2).Op(kw::IntLess).Jump(kw::JumpFalseSp, "rec");
    fact.Op(kw::InProcStack).Named(kw::Call, "one").Op1(kw::ReturnPP, 4);
    // This n is pushed before the nested call and waits on the stack until IntMul multiplies it
    // with the call's result.
    fact.Label("rec").Op1(kw::LocalVar, 0);
    fact.Op(kw::InProcStack).Op1(kw::LocalVar, 0).Op1(kw::IntMinusCst, 1).Named(kw::Call, "fact");
    fact.Op(kw::IntMul).Op1(kw::ReturnPP, 4);
    qeltest::ResourceBuilder out;
    StoredInts(out, {});  // no block variables
    out.U16(2);
    const std::pair<const char*, const Code*> procs[] = {{"one", &one}, {"fact", &fact}};
    for (const auto& [name, code] : procs) {
        // Both records declare the local "n", though just "fact" uses it, so the two differ in
        // name and code alone.
        StoredInts(out, {"n"});
        out.String(name).U16(0).U32(0);  // flags, skip 4
        StoredCode(out, Ended(*code));
    }
    out.U32(1);  // block key
    return out.Build();
}

TEST_F(ScriptTest, EveryProcedureOfAStoredBlockIsRead) {
    Add(BlockKey(1), "fact.prc", FactorialBlock());
    Code c;
    c.GlobalVar(0, 4).Op(kw::InProcStack).Int(6).Named(kw::Call, "fact").Op(kw::Affect4).Op(kw::ReturnTrack);
    AddProgram(1, c, Ints(8), Ints(16), {{BlockKey(1), kProcBlock}});
    Open();
    LOA_DamagedFlag = 0;
    SCR_Component* s = Run(1);
    ASSERT_NE(s, nullptr);
    // A record read at the wrong length would throw the reader off for the rest of the entry, so
    // the flag is checked before the result.
    EXPECT_EQ(LOA_DamagedFlag.exchange(0), 0u);
    EXPECT_EQ(SCR_VMFault(), nullptr) << SCR_VMFault();
    // 6 * 5 * 4 * 3 * 2 * 1. The recursion ends in a call to "one", so the value depends on both
    // procedures having been read and found by name.
    EXPECT_EQ(IntVar(s, 0), 720);
}

TEST_F(ScriptTest, EveryRuleOfAStoredSetIsRead) {
    // Version 3: flags, group and number first; sector ids; one group.
    qeltest::ResourceBuilder out;
    // The marker, version 3 and the count of two rules, each 16 bits wide.
    out.U16(0xC0DE).U16(3).U16(2);
    const char* names[] = {"first", "second"};
    for (uint16_t i = 0; i < 2; ++i) {
        out.U16(0).U16(0).U16(uint16_t(10 + i));
        StoredInts(out, {"a"});
        out.String(names[i]);
        // The blocks are stored in the order in, out, exec. With the end marker they are 1, 3 and
        // 4 words long, so a mixed-up order shows in the counts checked below.
        StoredCode(out, Ended(Code()));
        StoredCode(out, Ended(Code().Int(i)));
        StoredCode(out, Ended(Code().Float(1).Op(kw::Wait)));
        out.U16(uint16_t(7 + i)).U16(0);
    }
    out.U32(1).U32(2).U32(0x1234);  // one group of mode 2, the kept word
    Add(RuleSetKey(1), "r.rul", out.Build());
    Open();
    LOA_DamagedFlag = 0;
    auto* set = ReadPart<SCR_RuleSet>(RuleSetKey(1), &SCR_LoadRuleSet);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(LOA_DamagedFlag.exchange(0), 0u);
    ASSERT_EQ(set->ruleCount, 2);
    for (uint16_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(names[i]);
        const SCR_Rule& r = set->rules[i];
        EXPECT_STREQ(r.name, names[i]);
        EXPECT_EQ(r.number, 10 + i);
        EXPECT_EQ(r.in.count, 1u);
        EXPECT_EQ(r.out.count, 3u);
        ASSERT_EQ(r.exec.count, 4u);
        // Reading alone does not link, so the word still holds the stored id and not a registry
        // position. It is word 2 because the float literal before it takes two.
        EXPECT_EQ(r.exec.words[2], kw::Wait << 16);
        EXPECT_EQ(r.sectorId, 7 + i);
    }
    ASSERT_EQ(set->groupCount, 1u);
    EXPECT_EQ(set->groups[0].mode, 2u);
    // Counted from the rules that name group 0, since the entry stores just the group's mode.
    EXPECT_EQ(set->groups[0].ruleCount, 2u);
    EXPECT_EQ(set->keptWord, 0x1234u);
    SCR_FreeRuleSet(set);
}

TEST_F(ScriptTest, StructureSetsKeepBothNames) {
    Add(0x0D000001, "s.str", StructSetResource(true, {{"pos", "position", Ints(3)}}));
    Open();
    auto* set = ReadPart<SCR_StructSet>(0x0D000001, &SCR_LoadStructSet);
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->count, 1u);
    EXPECT_STREQ(set->entries[0].name, "pos");
    EXPECT_STREQ(set->entries[0].secondName, "position");
    ASSERT_NE(set->entries[0].layout, nullptr);
    EXPECT_EQ(set->entries[0].layout->count, 3u);
    SCR_FreeStructSet(set);
}

// The count a reader kept of a part read straight; ~0 for no part.
template <typename T, auto Count, auto Load, auto Free>
uint32_t CountRead(uint32_t key) {
    T* part = ReadPart<T>(key, Load);
    // No row expects ~0, so a part that failed to load cannot pass for a count of 0.
    const uint32_t n = part ? uint32_t(part->*Count) : ~0u;
    Free(part);
    return n;
}

// A count that claims more items than the entry's remaining bytes hold is
// cut to what fits (and marks the entry damaged), not allocated.
TEST_F(ScriptTest, StoredCountsPastTheEntryAreCut) {
    struct Case {
        const char* what;
        qeltest::Bytes bytes;
        // Each template instance is a plain function with this signature, which lets one table
        // hold readers of different part types.
        uint32_t (*read)(uint32_t key);
        uint32_t count;
    };
    qeltest::ResourceBuilder block;
    AppendLayout(block, Layout{});
    // Claims 65535 procedures with four bytes left, too few for even one.
    block.U16(0xFFFF).U32(0);
    // The second row has no 0xC0DE marker, so its first half-word is already the rule count. In
    // the group row 0x40000000 groups of four bytes come to 2^32 bytes, which wraps to 0 in 32
    // bits; the count has to be held against the remaining bytes without that overflow.
    const Case cases[] = {
        {"procedures", block.Build(),
         &CountRead<SCR_ProcBlock, &SCR_ProcBlock::procCount, &SCR_LoadProcBlock, &SCR_FreeProcBlock>, 0},
        {"rules", qeltest::ResourceBuilder().U16(0x7000).U32(0).Build(),
         &CountRead<SCR_RuleSet, &SCR_RuleSet::ruleCount, &SCR_LoadRuleSet, &SCR_FreeRuleSet>, 0},
        // The kept word behind the group count is all that is left: one group.
        {"rule groups", qeltest::ResourceBuilder().U16(0xC0DE).U16(1).U16(0).U32(0x40000000).U32(0).Build(),
         &CountRead<SCR_RuleSet, &SCR_RuleSet::groupCount, &SCR_LoadRuleSet, &SCR_FreeRuleSet>, 1},
        {"structures", qeltest::ResourceBuilder().U32(0).U32(0x10000000).Build(),
         &CountRead<SCR_StructSet, &SCR_StructSet::count, &SCR_LoadStructSet, &SCR_FreeStructSet>, 0},
    };
    for (uint32_t i = 0; i < std::size(cases); ++i) Add(0x0D000010 + i, "lying.bin", cases[i].bytes);
    Open();
    for (uint32_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        // Cleared for each row, so one damaged entry cannot vouch for the next.
        LOA_DamagedFlag = 0;
        EXPECT_EQ(cases[i].read(0x0D000010 + i), cases[i].count);
        EXPECT_NE(LOA_DamagedFlag.exchange(0), 0u);
    }
}

TEST_F(ScriptTest, AChainOfModelsPlacesTheDeepestBaseFirst) {
    // Base model 2 (two ints, stored at base offset 0), head model 1 (one
    // int stored at offset 100: shifted to 8).
    FunctionFile f;
    f.locals = Ints(1);
    // GlobalVarEX finds its variable by name instead of offset. Both layouts contain a "v0", so
    // the program shows which of them wins.
    f.code = Code().Named(kw::GlobalVarEX, "v0").Op1(kw::Affect44, 9).Op(kw::ReturnTrack).Build();
    f.code.push_back(0);
    Add(FunctionKey(1), "f.fct", FunctionResource(f));
    ModelFile base;
    base.vars = Ints(2);
    Add(ModelKey(2), "b.mdl", ModelResource(base));
    ModelFile head;
    head.baseKey = ModelKey(2);
    head.vars = Ints(1, 100);
    head.initFunctions = {FunctionKey(1)};
    // The function's key appears twice, as the one to start and as a part of the model.
    head.parts = {{FunctionKey(1), kFunction}};
    Add(ModelKey(1), "h.mdl", ModelResource(head));
    Add(ScriptKey(1), "c.ins", ComponentResource(ModelKey(1), Layout{}));
    Open();
    SCR_Component* s = Run(1);
    ASSERT_NE(s, nullptr);
    // Two base ints and one head int, 8 + 4 bytes. The stored offset of 100 does not enlarge the
    // area.
    EXPECT_EQ(s->areaSize, 12u);
    ASSERT_NE(s->model->vars, nullptr);
    // The loaded layout itself is rewritten to the final place, right behind the base's 8 bytes.
    EXPECT_EQ(s->model->vars->elements[0].offset, 8u);
    EXPECT_EQ(IntVar(s, 2), 9) << "the head's v0 is found first";
}

TEST_F(ScriptTest, OwnVariablesOverrideTheModelsByNameIgnoringCase) {
    AddProgram(1, Code().Op(kw::ReturnTrack));
    Layout own;
    Var v;
    // Capital V, to match the "v2" of the model's variables.
    v.name = "V2";
    own.vars.push_back(v);
    own.byteSize = 4;
    own.init = std::vector<uint32_t>{42};
    Add(ScriptKey(2), "own.ins", ComponentResource(ModelKey(1), own));
    Open();
    SCR_Component* c = LoadKey(ScriptKey(2));
    ASSERT_NE(c, nullptr);
    // The value lands in the model's slot for v2, word 2, although the component's own layout is
    // just one word long.
    EXPECT_EQ(IntVar(c, 2), 42);
}

TEST_F(ScriptTest, ACyclicModelChainIsCut) {
    ModelFile a;
    a.baseKey = ModelKey(2);
    a.vars = Ints(1);
    Add(ModelKey(1), "a.mdl", ModelResource(a));
    ModelFile b;
    b.baseKey = ModelKey(1);
    b.vars = Ints(1);
    Add(ModelKey(2), "b.mdl", ModelResource(b));
    Add(ScriptKey(1), "c.ins", ComponentResource(ModelKey(1), Layout{}));
    Open();
    SCR_Component* s = Run(1);
    ASSERT_NE(s, nullptr);
    ASSERT_NE(s->model, nullptr);
    ASSERT_NE(s->model->base, nullptr);
    // Model 1 leads to 2, which names 1 again. The link that would close the ring is left null, so
    // walks along base come to an end.
    EXPECT_EQ(s->model->base->base, nullptr);
    // Each model counts once, 4 + 4 bytes.
    EXPECT_EQ(s->areaSize, 8u);
}

TEST_F(ScriptTest, WritingVariableBytesNeedsTheComponentsOwnKey) {
    AddProgram(1, Code().Op(kw::ReturnTrack));
    Open();
    SCR_Component* s = Run(1);
    static const int32_t value = 77;
    // Key 9 is not this component's key, so the write must leave the variable at 0.
    s->ScriptCommand(ScriptKey(9), 0, PTR32_Encode(&value), 4);
    EXPECT_EQ(IntVar(s, 0), 0);
    // The second argument is a byte offset: 4 puts the value into word 1.
    s->ScriptCommand(ScriptKey(1), 4, PTR32_Encode(&value), 4);
    EXPECT_EQ(IntVar(s, 1), 77);
    s->ScriptCommand(ScriptKey(1), 62, PTR32_Encode(&value), 4);  // past the area: ignored
    s->SetInt(4, 5);
    s->SetInt(3, 6);
    EXPECT_EQ(s->intParams[3], 6);
}

// ---- key references ----

TEST_F(ScriptTest, KeyReferencesGetOnePlaceholderPerObjectKey) {
    Open();
    EngineKernel* k = ENG_GetKernel();
    uint32_t zero = 0;
    // A zero reference stays zero and must not create a placeholder.
    ENG_ResolveKeyRef(k, &zero, -1, nullptr);
    EXPECT_EQ(zero, 0u);
    EXPECT_TRUE(k->placeholders.empty());
    uint32_t a = 0x00200042, b = 0x00200042, other = 0x0E000001;
    ENG_ResolveKeyRef(k, &a, -1, nullptr);
    ENG_ResolveKeyRef(k, &b, -1, nullptr);
    ENG_ResolveKeyRef(k, &other, -1, nullptr);
    // The second reference to the same key finds the placeholder made for the first, and the key
    // of another class adds none.
    ASSERT_EQ(k->placeholders.size(), 1u);
    // The key is replaced in place by the encoded pointer, so afterwards the word can no longer be
    // read as a key.
    EXPECT_EQ(a, PTR32_Encode(k->placeholders[0]));
    EXPECT_EQ(b, a);
    EXPECT_EQ(other, 0u) << "a key of another class that is not loaded";
}

// ---- the registry ----

TEST_F(ScriptTest, RegistryAnswersPositionsById) {
    Open();
    EXPECT_EQ(SCR_FunctionRegistry().GetKey(0), SCR_ValueTypeId(1)) << "value type 1 comes first";
    // An unknown id gives position 0, and dispatch slot 0 ends the instance, so a word that could
    // not be resolved stops the script.
    EXPECT_EQ(SCR_FindFunctionIndex(0x7FFF1234u), 0u);
    EXPECT_EQ(SCR_Dispatch[0](nullptr), SCR_StatusEndInstance);
    const SCR_FunctionEntry* a = SCR_EntryAt(SCR_FindFunctionIndex(SCR_KeywordId(2061)));
    const SCR_FunctionEntry* b = SCR_EntryAt(SCR_FindFunctionIndex(SCR_KeywordId(2062)));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Two ids may share one evaluation function, so eval does not identify an entry; its id does.
    EXPECT_EQ(a->eval, b->eval);
    const SCR_FunctionEntry* sw = SCR_EntryAt(SCR_FindFunctionIndex(SCR_KeywordId(2003)));
    EXPECT_EQ(sw->kind, uint32_t(SCR_KindKeyword));
    // This keyword has no native function, so code has to look at the kind before it uses native.
    EXPECT_EQ(sw->native, nullptr);
}

TEST_F(ScriptTest, CodeStartingWithTheEndMarkerReturnsItsAddress) {
    Open();
    static uint32_t code[1] = {0};
    // The interpreter returns the address at which it stopped. The first word is already the end
    // marker, so that is the start of the code.
    EXPECT_EQ(SCR_Interpret(code), reinterpret_cast<uintptr_t>(code));
}

}  // namespace
}  // namespace scrtest
