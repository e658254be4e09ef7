// The dataset functions through the interpreter, over structure sets built
// byte by byte: lookups by name, typed field reads with their error
// variable, the fall-back to parents and the bounds of every read.

#include <cstring>

#include "script/vm/Resources.h"
#include "script/lib/DataSetLib.h"
#include "script/tests/ScriptTestKit.h"

namespace {

using namespace scrtest;

enum : uint32_t { kIdGet = 8700, kFloatGet = 8701, kIntGet = 8702, kVectorGet = 8703, kNameGet = 8704,
                  kCurveGet = 8705, kIsValid = 8706 };

// A program reaches the datasets by listing this key among its references; one that leaves it out
// owns none.
constexpr uint32_t kSetKey = 0x0D000001;

// Copies the bytes because reading a float through an integer pointer breaks the aliasing rules.
// 1.5f becomes 0x3FC00000.
uint32_t Bits(float f) {
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

// Offset and size are in bytes and are not checked against the layout here, which lets "far" be
// declared outside its data.
Var Field(const std::string& name, uint32_t type, uint32_t offset, uint32_t size) {
    Var v;
    v.name = name;
    v.type = type;
    v.offset = offset;
    v.size = size;
    return v;
}

// "child" (parent "base") and "base"; "a" and "b" name each other.
std::vector<StructEntryFile> DataSets() {
    // Sixteen bytes: two floats for "speed", then 7 and 9. "far" starts at byte 100, past the end.
    // "both" is an int here and a float in the parent, which sets up the type mismatch cases.
    Layout child;
    child.vars = {Field("speed", vt::Float, 0, 8), Field("count", vt::Int, 8, 4), Field("both", vt::Int, 12, 4),
                  Field("far", vt::Float, 100, 8)};
    child.byteSize = 16;
    child.init = std::vector<uint32_t>{Bits(1.5f), Bits(2.5f), 7, 9};
    // Nine words make the 36 bytes; "dir" holds six of them, two vectors in a row, from byte 8 on.
    Layout base;
    base.vars = {Field("both", vt::Float, 0, 4), Field("only", vt::Int, 4, 4), Field("dir", vt::Vector, 8, 24),
                 Field("curve", 33, 32, 4)};
    base.byteSize = 36;
    base.init = std::vector<uint32_t>{Bits(3.25f), 11, Bits(1), Bits(2), Bits(3), Bits(4), Bits(5), Bits(6), 0x1234};
    // No fields at all, so a search in "a" or "b" can only move on to the other one.
    Layout empty;
    return {{"child", "base", child}, {"base", "", base}, {"a", "b", empty}, {"b", "a", empty}};
}

class DataSetLib : public ScriptTest {
protected:
    // v0 = dataset "name"; v1 = read(v0, field, index, &v2); v3 = error set
    // beforehand to 5, to see it written.
    static Code Read(uint32_t function, const std::string& set, const std::string& field, int32_t index) {
        // The error variable is v2, at byte 8. It starts at 5 because the functions answer 0 or 1
        // there: a 5 left over means nothing was written.
        Code c = Assign(0, Code().Text(set).Op(kIdGet));
        c = Then(c, Assign(2, Code().Int(5)));
        Code call;
        call.GlobalVar(0, 4).Text(field).Int(index).GlobalVar(8, 4).Op(function);
        return Then(c, Assign(1, call));
    }
    void AddData(uint32_t n, const Code& code) {
        AddProgram(n, code, Ints(8), Ints(16), {{kSetKey, kStructSet}});
    }
    // Runs before each test body, so the structure set is in place when the test calls Open().
    void SetUp() override { Add(kSetKey, "d.str", StructSetResource(true, DataSets())); }
};

// The value is kept as a raw word so that float, int and curve reads fit one table and compare bit
// for bit.
struct ReadCase {
    const char* what;
    uint32_t function;
    const char* set;
    const char* field;
    int32_t index;
    uint32_t value;
    int32_t error;
};

TEST_F(DataSetLib, FieldReadsWithParentsTypesAndBounds) {
    // The index counts 4-byte elements. In "speed", 1 reads bytes 4 to 7, while 2 would end at
    // byte 12 of 8. 0x40000000 times 4 is 2^32, which becomes 0 in 32 bits and would pass for the
    // first element if only the wrapped product were checked. A wrong type in the child ends a
    // float read with an error, although the parent has a float "both" of 3.25; a missing field
    // does go on to the parent.
    const ReadCase cases[] = {
        {"second float of an 8-byte field", kFloatGet, "child", "speed", 1, Bits(2.5f), 0},
        {"index 2 of an 8-byte field", kFloatGet, "child", "speed", 2, 0, 1},
        {"a negative index", kFloatGet, "child", "speed", -1, 0, 1},
        {"an index whose bytes wrap", kFloatGet, "child", "speed", 0x40000000, 0, 1},
        {"an int field", kIntGet, "child", "count", 0, 7, 0},
        {"the wrong type stops the search", kFloatGet, "child", "both", 0, 0, 1},
        {"the child's field of the right type", kIntGet, "child", "both", 0, 9, 0},
        {"a field missing in the child is the parent's", kIntGet, "child", "only", 0, 11, 0},
        {"a curve field", kCurveGet, "child", "curve", 0, 0x1234, 0},
        {"a field whose data lies outside the layout", kFloatGet, "child", "far", 0, 0, 1},
        {"a field nobody has", kIntGet, "child", "none", 0, 0, 1},
        {"parents that name each other end the search", kIntGet, "a", "none", 0, 0, 1},
        {"no dataset of that name", kIntGet, "missing", "count", 0, 0, 1},
    };
    uint32_t n = 0;
    for (const ReadCase& c : cases) AddData(++n, Read(c.function, c.set, c.field, c.index));
    Open();
    n = 0;
    for (const ReadCase& c : cases) {
        // SCR_VMFault() takes no component, so a fault left by an earlier case would be counted
        // against this one.
        SCR_ClearFault();
        SCR_Component* s = Run(++n);
        ASSERT_NE(s, nullptr) << c.what;
        // A refused read is told through the error variable and a zero result; it is not a fault
        // and the script goes on.
        EXPECT_EQ(SCR_VMFault(), nullptr) << c.what;
        EXPECT_EQ(WordVar(s, 1), c.value) << c.what;
        EXPECT_EQ(IntVar(s, 2), c.error) << c.what;
    }
}

TEST_F(DataSetLib, VectorReadsCountWordsAndGoOnToTheParentAfterAMismatch) {
    struct VectorCase {
        const char* field;
        int32_t index;
        float x, y, z;
        int32_t error;
    } cases[] = {
        {"dir", 0, 1, 2, 3, 0},
        {"dir", 3, 4, 5, 6, 0},  // the second vector: index counts words
        {"dir", 4, 0, 0, 0, 1},  // 16 + 12 > 24
        {"both", 0, 0, 0, 0, 1},  // int in the child, float in the parent: neither is a vector
    };
    uint32_t n = 0;
    for (const VectorCase& c : cases) {
        Code code = Assign(0, Code().Text("child").Op(kIdGet));
        // Pushes the target v4 to v6, at byte 16, ahead of the call's own arguments, so that the
        // vector store finds it beneath the result.
        code.GlobalVar(16, 12).GlobalVar(0, 4).Text(c.field).Int(c.index).GlobalVar(8, 4).Op(kVectorGet);
        code.Op(kw::VecAffect);
        AddData(++n, code);
    }
    Open();
    n = 0;
    for (const VectorCase& c : cases) {
        SCR_Component* s = Run(++n);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(FloatOf(WordVar(s, 4)), c.x) << c.field << c.index;
        EXPECT_EQ(FloatOf(WordVar(s, 5)), c.y);
        EXPECT_EQ(FloatOf(WordVar(s, 6)), c.z);
        EXPECT_EQ(IntVar(s, 2), c.error) << c.field << c.index;
    }
}

TEST_F(DataSetLib, ADatasetValueMustBeOneOfTheTargetsOwn) {
    // An int posing as a dataset, and the address of a dataset of another
    // component, read nothing.
    Code forged;
    // Puts a plain number where the dataset word belongs. The call must reject it by comparison
    // with the target's datasets, since following it as an address would read arbitrary memory.
    forged.GlobalVar(4, 4).Int(0x12345678).Text("count").Int(0).GlobalVar(8, 4).Op(kIntGet).Op(kw::Affect4);
    AddData(1, forged);
    AddProgram(2, Assign(0, Code().Int(0)));  // no datasets
    Open();
    SCR_Component* s = Run(1);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(IntVar(s, 1), 0);
    EXPECT_EQ(IntVar(s, 2), 1);
    SCR_Component* other = Run(2);
    ASSERT_NE(other, nullptr);
    const SCR_StructEntry* child = SCR_DataSetIdGet(s, "child");
    ASSERT_NE(child, nullptr);
    // The same address is accepted for one component and refused for the other: what counts is
    // ownership, not whether the address leads to a real dataset.
    EXPECT_TRUE(SCR_DataSetBelongsTo(s, child));
    EXPECT_FALSE(SCR_DataSetBelongsTo(other, child));
    int32_t error = 0;
    EXPECT_EQ(SCR_DataSetIntGet(s, child, "count", 0, &error), 7);
    EXPECT_EQ(error, 0);
}

TEST_F(DataSetLib, NamesOfDatasetReferences) {
    // A 64-byte reference: its name's address and whether it names one.
    Layout vars = Ints(4);
    // Lies behind the four ints, from byte 16 to 80, which is why byteSize is 80 and the initial
    // data has 20 words.
    Var ref;
    ref.name = "r";
    ref.type = 85;
    ref.offset = 16;
    ref.size = 64;
    vars.vars.push_back(ref);
    vars.byteSize = 80;
    std::vector<uint32_t> init(20, 0);
    // Word 4 is byte 16, the start of the reference; six bytes take the name with its terminator.
    std::memcpy(&init[4], "child", 6);
    vars.init = init;
    Code code = Assign(0, Code().GlobalVar(16, 64).Op(kIsValid));
    // The name's address that kNameGet leaves on the stack is just what kIdGet expects, so the two
    // calls chain without a variable.
    code = Then(code, Assign(1, Code().GlobalVar(16, 64).Op(kNameGet).Op(kIdGet)));
    AddProgram(1, code, Ints(8), vars, {{kSetKey, kStructSet}});
    Open();
    SCR_Component* s = Run(1);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(SCR_VMFault(), nullptr);
    EXPECT_EQ(IntVar(s, 0), 1);
    EXPECT_EQ(WordVar(s, 1), PTR32_Encode(SCR_DataSetIdGet(s, "child")));
}

}  // namespace
