// Every function of the mathematics, colour, TGA, script-flag and photo
// libraries: its id, kind, name and native, and the stack effect of its
// adapter (what it pops and pushes) when called on zero arguments.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "render/device/Capture.h"
#include "script/vm/CoreLibrary.h"
#include "script/vm/Keywords.h"
#include "script/vm/Registry.h"
#include "script/vm/Vm.h"
#include "kernel/Startup.h"
#include "kernel/EngineKernel.h"
#include "script/tests/LibraryTestKit.h"

namespace {

// One expected registry entry. The letters of args stand in push order and decide how many bytes
// the test pushes for an argument, not its type: i, f and o all push a four-byte zero.
struct Row {
    // The registry id is this number shifted up 16 bits with a zero low half, so 6100 becomes
    // 399769600.
    uint32_t index;
    const char* name;
    const char* args;  // i, f, o: 4 bytes; v: vector; m: matrix; a: an array
    char result;       // '-' nothing, or one of i, f, v, m
};

// The test walks these rows and not the registry, so a function added to a library is covered once
// it gets a row here. Letters follow the bytes passed and not the meaning: the scalar average
// record of three floats is a v, as in MTH_AvgInit, while the vector average record travels as an
// m. Functions that change a vector or matrix in place, such as MTH_VecSetNull, use the same
// letters as those that read one, with '-' as the result.
const Row kRows[] = {
    {6100, "SF_Set", "i", '-'}, {6101, "SF_Reset", "i", '-'}, {6102, "SF_Swap", "i", '-'},
    {6103, "SF_Test", "i", 'i'}, {6104, "SF_IsNull", "i", 'i'},
    {7200, "COLOR_SetRGBA", "iiii", 'i'}, {7201, "COLOR_GetRed", "i", 'i'}, {7202, "COLOR_GetGreen", "i", 'i'},
    {7203, "COLOR_GetBlue", "i", 'i'}, {7204, "COLOR_GetAlpha", "i", 'i'}, {7205, "COLOR_Blend", "iif", 'i'},
    {7206, "COLOR_White", "", 'i'}, {7207, "COLOR_Black", "", 'i'},
    {8150, "MTH_VecDotProduct", "vv", 'f'}, {8151, "MTH_VecCrossProduct", "vv", 'v'}, {8152, "MTH_VecNorm", "v", 'f'},
    {8153, "MTH_VecNormalize", "v", 'v'}, {8154, "MTH_VecSetNormalize", "v", '-'},
    {8155, "MTH_VecSetHorzNormalize", "v", '-'}, {8156, "MTH_VecNull", "v", 'i'}, {8157, "MTH_VecSetNorm", "vf", '-'},
    {8158, "MTH_VecSetNull", "v", '-'}, {8159, "MTH_VecBlend", "vvf", 'v'}, {8160, "MTH_VecBlendRotate", "vvf", 'v'},
    {8163, "MTH_VecSqrNorm", "v", 'f'}, {8164, "MTH_VecAngle", "vvv", 'f'}, {8165, "MTH_VecAbsAngle", "vv", 'f'},
    {8166, "MTH_VecRotate", "vfv", 'v'}, {8167, "MTH_VecSetRound", "vf", '-'}, {8168, "MTH_VecInCone", "vvf", 'v'},
    {8169, "MTH_VecDistance", "vv", 'f'}, {8170, "MTH_VecProjSegmentOnPlan", "vv", 'v'},
    {8171, "MTH_VecProjSegmentOnSegment", "vv", 'v'}, {8172, "MTH_VecNullEpsilon", "v", 'i'},
    {8173, "MTH_VecNullToler", "vf", 'i'}, {8174, "MTH_VecIsValid", "v", 'i'},
    {8175, "MTH_VecHorzSet_SqrNormGet", "v", 'f'}, {8176, "MTH_VecDtBlendSet", "vvf", '-'},
    {8177, "MTH_VecDtBlendRotateSet", "vvf", '-'}, {8178, "MTH_FloatRatioGet", "fff", 'f'},
    {8179, "MTH_INT_TriangleAABBox", "vvvvv", 'i'}, {8180, "MTH_INT_PointInTriangle", "vvvvv", 'i'},
    {8181, "MTH_AvgInit", "vf", '-'}, {8182, "MTH_AvgUpdate", "vfff", 'f'}, {8183, "MTH_VecSqrDistance", "vv", 'f'},
    {8184, "MTH_AvgValueGet", "v", 'f'}, {8185, "MTH_AvgVecInit", "mv", '-'}, {8186, "MTH_AvgVecUpdate", "mfvf", 'v'},
    {8187, "MTH_AvgVecValueGet", "m", 'v'}, {8188, "MTH_AvgAngleInit", "vf", '-'},
    {8189, "MTH_AvgAngleUpdate", "vfff", 'f'}, {8190, "MTH_AvgAngleValueGet", "v", 'f'},
    {8199, "MTH_FloatTan", "f", 'f'}, {8200, "MTH_FloatSin", "f", 'f'}, {8201, "MTH_FloatCos", "f", 'f'},
    {8202, "MTH_FloatAbs", "f", 'f'}, {8203, "MTH_FloatSign", "f", 'f'}, {8204, "MTH_FloatSqrt", "f", 'f'},
    {8205, "MTH_FloatBlend", "fff", 'f'}, {8206, "MTH_FloatRand", "ff", 'f'}, {8207, "MTH_FloatMin", "ff", 'f'},
    {8208, "MTH_FloatMax", "ff", 'f'}, {8209, "MTH_FloatMid", "fff", 'f'}, {8219, "MTH_FloatLimit", "fff", 'f'},
    {8220, "MTH_FloatRound", "ff", 'f'}, {8221, "MTH_FloatASin", "f", 'f'}, {8222, "MTH_FloatACos", "f", 'f'},
    {8223, "MTH_FloatATan", "f", 'f'}, {8224, "MTH_FloatExp", "f", 'f'}, {8225, "MTH_FloatLn", "f", 'f'},
    {8226, "MTH_FloatTanH", "f", 'f'}, {8227, "MTH_FloatPow", "ff", 'f'}, {8228, "MTH_FloatCurve", "if", 'f'},
    {8229, "MTH_FloatNullToler", "ff", 'i'}, {8230, "MTH_FloatTrunc", "ff", 'f'},
    {8231, "MTH_FloatCurveMinXGet", "i", 'f'}, {8232, "MTH_FloatCurveMinYGet", "i", 'f'},
    {8233, "MTH_FloatCurveMaxXGet", "i", 'f'}, {8234, "MTH_FloatCurveMaxYGet", "i", 'f'},
    {8235, "MTH_FloatNullEpsilon", "f", 'i'}, {8236, "MTH_FloatIsValid", "f", 'i'},
    {8237, "MTH_FloatCurvePointGet", "ii", 'v'}, {8238, "MTH_FloatCurveMarkerSet", "if", '-'},
    {8239, "MTH_ColorCurve", "if", 'i'}, {8240, "MTH_FloatModulo", "ff", 'f'}, {8241, "MTH_FloatATan2", "ff", 'f'},
    {8242, "MTH_FloatRandSeed", "ff", 'f'}, {8243, "MTH_RandSeedSet", "i", '-'}, {8250, "MTH_IntRand", "ii", 'i'},
    {8251, "MTH_IntAbs", "i", 'i'}, {8252, "MTH_IntMin", "ii", 'i'}, {8253, "MTH_IntMax", "ii", 'i'},
    {8254, "MTH_IntSign", "i", 'i'}, {8255, "MTH_IntModulo", "ii", 'i'}, {8256, "MTH_UIntShiftL", "ii", 'i'},
    {8257, "MTH_UIntShiftR", "ii", 'i'}, {8258, "MTH_IntRandSeed", "ii", 'i'},
    {8300, "MTH_ArrayIntBitChange", "ai", '-'}, {8301, "MTH_ArrayIntBitSet", "ai", '-'},
    {8302, "MTH_ArrayIntBitClear", "ai", '-'}, {8303, "MTH_ArrayIntBitTest", "ai", 'i'},
    {8304, "MTH_ArrayIntBitSetRange", "aii", '-'}, {8305, "MTH_ArrayIntBitClearRange", "aii", '-'},
    {8306, "MTH_ArrayIntBitAnd", "aaaii", 'i'}, {8307, "MTH_ArrayIntBitOr", "aaaii", 'i'},
    {8308, "MTH_ArrayReset", "ai", '-'}, {8309, "MTH_ArrayIntReset", "ai", '-'},
    {8310, "MTH_ArrayFloatReset", "ai", '-'}, {8311, "MTH_ArrayVectorReset", "ai", '-'},
    {8312, "MTH_ArrayObjectReset", "ai", '-'}, {8313, "MTH_ArrayModifierReset", "ai", '-'},
    {8350, "MTH_M44InvertOrtho", "m", 'm'}, {8351, "MTH_M44Mul", "mm", 'm'}, {8352, "MTH_M44SetIdentity", "m", '-'},
    {8353, "MTH_M44PositionGet", "m", 'v'}, {8354, "MTH_M44PositionSet", "mv", '-'},
    {8355, "MTH_M44RotationGet", "m", 'm'}, {8356, "MTH_M44RotationSet", "mm", '-'},
    {8357, "MTH_M44FromRotation", "vf", 'm'}, {8358, "MTH_M44FromEulerAngles", "v", 'm'},
    {8359, "MTH_M44EulerAnglesGet", "m", 'v'}, {8360, "MTH_M44TargetGeneral", "vv", 'm'},
    {8361, "MTH_M44HorizonGet", "m", 'v'}, {8362, "MTH_M44SightGet", "m", 'v'}, {8363, "MTH_M44BankingGet", "m", 'v'},
    {8364, "MTH_M44HorizonSet", "mv", '-'}, {8365, "MTH_M44SightSet", "mv", '-'},
    {8366, "MTH_M44BankingSet", "mv", '-'}, {8367, "MTH_M44Blend", "mmf", 'm'},
    {8368, "MTH_M44TransformVector", "mv", 'v'}, {8369, "MTH_M44TransformVertex", "mv", 'v'},
    {8370, "MTH_M44Invert", "m", 'm'}, {8371, "MTH_M44TranslationGet", "m", 'v'},
    {8372, "MTH_M44TranslationSet", "mv", '-'},
    {8400, "PHOTO_Take", "i", '-'}, {8401, "PHOTO_SetRect", "iiii", '-'}, {8402, "PHOTO_SetResolution", "ii", '-'},
    {8403, "PHOTO_SetMax", "i", '-'}, {8404, "PHOTO_Exist", "i", 'i'}, {8405, "PHOTO_Delete", "i", '-'},
    {8406, "PHOTO_Copy", "ii", '-'}, {8407, "PHOTO_Move", "ii", '-'}, {8408, "PHOTO_Dump", "i", '-'},
    {8409, "PHOTO_NewPhoto", "", 'i'}, {8410, "PHOTO_GetData", "i", 'i'}, {8411, "PHOTO_GetNextId", "i", 'i'},
    {8412, "PHOTO_ViewpointSet", "o", '-'}, {8413, "PHOTO_ViewpointReset", "o", '-'},
    {8430, "PHOTO_TextureGet", "iiii", 'i'}, {8431, "PHOTO_TextureSetData", "ii", '-'},
    {8432, "PHOTO_TextureRefresh", "i", '-'}, {8433, "PHOTO_TextureSetPhotoId", "ii", '-'},
    {8434, "PHOTO_TextureGetPhotoId", "i", 'i'}, {8435, "PHOTO_TextureBorderSet", "iii", '-'},
    {8436, "PHOTO_TextureMosaicSet", "iiii", '-'}, {8437, "PHOTO_TextureMosaicCellSet", "iiii", '-'},
    {8500, "TGA_WidthGet", "i", 'i'}, {8501, "TGA_HeightGet", "i", 'i'}, {8502, "TGA_ColorGet", "iii", 'i'},
    {8503, "TGA_ColorSet", "iiii", '-'},
    {8801, "MTH_Triangulate", "iaiaiaaa", 'i'},
};

// Gives the stack bytes of a value. Letters without a case of their own fall through to 4, so 'a'
// must not come here for an argument: arrays are pushed as references by the test itself.
uint32_t SizeOf(char c) { return c == 'v' ? 12 : c == 'm' ? 64 : c == '-' ? 0 : 4; }

// Takes the plain function number and does the shift, so callers can use the numbers of the table
// as they stand.
const SCR_FunctionEntry* Entry(uint32_t index) { return scrtest::EntryOf(index << 16); }

class MathTableTest : public scrtest::KernelOnlyTest {
protected:
    void TearDown() override {
        // The table test really calls the PHOTO functions. Any capture they leave pending sits in
        // shared state, so it is dropped before the kernel goes down.
        Z3D_GetCaptureState().pending = nullptr;
        KernelOnlyTest::TearDown();
    }
};

TEST_F(MathTableTest, IdsNamesKindsNativesAndStackEffects) {
    for (const Row& r : kRows) {
        SCOPED_TRACE(r.name);
        const SCR_FunctionEntry* e = Entry(r.index);
        // Stops the whole test at the first missing entry, since the lines below read through the
        // pointer. The SCOPED_TRACE above puts the function's name into the failure.
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->id, r.index << 16);
        EXPECT_STREQ(e->name, r.name);
        EXPECT_EQ(e->kind, SCR_KindFunction);
        EXPECT_EQ(e->extra, 0u);
        EXPECT_NE(e->native, nullptr);
        ASSERT_NE(e->eval, nullptr);

        // Zero arguments, arrays as variables of 64 bytes; then the call.
        SCR_Stack.count = 0;
        // Count is the number of values on the stack and length their total in bytes. Both restart
        // for each row, so that the checks after the call see this function's effect alone, even
        // if an earlier row left something behind.
        SCR_Stack.length = 0;
        // The pushed references point into the inner vectors. When the outer vector grows it moves
        // them, which keeps their heap buffers, so data() pointers pushed earlier in the row stay
        // valid. The vector must also outlive the call to eval.
        std::vector<std::vector<uint8_t>> arrays;
        for (const char* a = r.args; *a != '\0'; ++a) {
            if (*a == 'a') {
                arrays.emplace_back(64, 0);
                ASSERT_TRUE(SCR_PushRef(arrays.back().data(), 64));
            } else {
                // This reserves room on the stack and hands back its address. The zeroes are
                // written by the memset below and not assumed.
                uint8_t* p = SCR_PushResult(SizeOf(*a));
                ASSERT_NE(p, nullptr);
                std::memset(p, 0, SizeOf(*a));
            }
        }
        uint32_t code[2] = {r.index << 16, 0};
        // Clears any fault an earlier row recorded, so the null check after the call speaks for
        // this function.
        SCR_ClearFault();
        const uintptr_t next = e->eval(code);
        // The call takes one code word, its id, and returns the address of the next one to run.
        EXPECT_EQ(next, reinterpret_cast<uintptr_t>(code + 1));
        EXPECT_EQ(SCR_VMFault(), nullptr);
        const uint32_t pushed = SizeOf(r.result);
        // A result is one stack entry whatever its size. MTH_M44Mul, for example, starts with two
        // entries and 128 bytes and must end with one entry of 64. A function marked '-' must
        // leave the stack empty.
        EXPECT_EQ(SCR_Stack.count, pushed != 0 ? 1u : 0u);
        EXPECT_EQ(SCR_Stack.length, pushed);
        if (pushed != 0) {
            EXPECT_EQ(SCR_Stack.sizes[0], pushed);
        }
    }
    // The stack is global, so the last row's result is dropped here and does not reach the next
    // test.
    SCR_Stack.count = 0;
    SCR_Stack.length = 0;
}

TEST_F(MathTableTest, FunctionsThatShareTheirEntryPoints) {
    // The first number of a pair is the alias, the second the function it must equal. Object and
    // modifier arrays share the integer reset, but the vector reset 8311 is not listed, as it
    // clears 12 bytes an element. The angle average shares its init and getter with the plain
    // average, while its update 8189 is absent because it has to wrap around a full turn. 8187 can
    // share with 8361 because both return the first three floats of their argument.
    const uint32_t pairs[][2] = {{8188, 8181}, {8190, 8184}, {8310, 8309}, {8312, 8309}, {8313, 8309},
                                 {8371, 8353}, {8372, 8354}, {8187, 8361}};
    // Comparing eval as well as native matters: the adapter fixes what is popped and pushed, so an
    // alias must agree with its partner in both.
    for (const auto& p : pairs) {
        EXPECT_EQ(Entry(p[0])->eval, Entry(p[1])->eval) << p[0];
        EXPECT_EQ(Entry(p[0])->native, Entry(p[1])->native) << p[0];
    }
    // The modulo operator and MTH_IntModulo are one body.
    EXPECT_EQ(Entry(8255)->eval, Entry(2514)->eval);
}

}  // namespace
