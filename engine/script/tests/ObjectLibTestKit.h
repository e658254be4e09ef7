#pragma once
// Object-library tests: world objects made for a test, and programs that
// address them. A program's int variables v0..v3 hold the objects a test
// names (set after the load, before the run); results go to v4 onwards.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "core/Ptr32.h"
#include "core/math/Matrix4.h"
#include "script/lib/Libraries.h"
#include "script/tests/ScriptTestKit.h"
#include "world/Object.h"
#include "world/ObjectKernel.h"

namespace scrtest {

inline uint32_t Fn(uint32_t index) { return SCR_EngineWideId(index); }

// The object of variable v becomes the current object.
inline Code On(uint32_t v) { return Code().GlobalVar(4 * v, 4).Op(kw::UltraObj); }
inline Code Call(Code c, uint32_t index) { return c.Raw(Fn(index)); }
// Appends b to a.
inline Code operator+(Code a, const Code& b) { return Then(std::move(a), b); }
// v<var> (12 bytes) = expression.
inline Code AssignVec(uint32_t var, const Code& expression) {
    return Code().GlobalVar(4 * var, 12) + expression + Code().Op(kw::VecAffect);
}
// v<var> (64 bytes) = expression.
inline Code AssignM44(uint32_t var, const Code& expression) {
    return Code().GlobalVar(4 * var, 64) + expression + Code().Op1(kw::AffectX, 64);
}

inline void ExpectNear(const mth::Vector3& a, const mth::Vector3& b, float eps = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

inline mth::Matrix4 RotZ(float angle) {
    mth::Matrix4 m = mth::Matrix4::Identity();
    mth::MTH_Matrix4FromAxisAngle(m, {0, 0, 1}, angle);
    return m;
}
inline mth::Matrix4 ScaleMatrix(float x, float y, float z) {
    mth::Matrix4 s = mth::Matrix4::Identity();
    s.m[0][0] = x;
    s.m[1][1] = y;
    s.m[2][2] = z;
    return s;
}
constexpr float kQuarter = 1.5707964f;

class ObjectLibTest : public ScriptTest {
protected:
    static constexpr uint32_t kVars = 64;

    // A new object at p, destroyed after the test.
    OBJ* Make(mth::Vector3 p = {}, uint32_t key = 0) {
        OBJ* o = OBJ_Create();
        EXPECT_NE(o, nullptr);
        if (!o) return nullptr;
        EXPECT_EQ(OBJ_InitEmpty(o, key), 1u);
        o->Current().position = p;
        made_.push_back(o);
        return o;
    }
    void Forget(OBJ* o) { std::erase(made_, o); }

    // Program n with kVars int variables.
    void Program(uint32_t n, const Code& code) { AddProgram(n, code, Ints(8), Ints(kVars)); }

    // Loads program n, stores the objects in v0.., runs one frame.
    SCR_Component* RunOn(uint32_t n, const std::vector<OBJ*>& objects, OBJ* own = nullptr) {
        SCR_Component* c = Load(n);
        EXPECT_NE(c, nullptr);
        if (!c) return nullptr;
        for (size_t i = 0; i < objects.size(); ++i) SetWord(c, uint32_t(i), PTR32_Encode(objects[i]));
        if (own) c->owner = own;
        SCR_UpdateInstance(c);
        if (own) c->owner = nullptr;
        return c;
    }

    static void SetWord(SCR_Component* c, uint32_t index, uint32_t value) {
        ASSERT_LE(4 * index + 4, c->areaSize);
        std::memcpy(c->currentArea + 4 * index, &value, 4);
    }
    static float FloatVar(const SCR_Component* c, uint32_t index) { return FloatOf(WordVar(c, index)); }
    static mth::Vector3 VecVar(const SCR_Component* c, uint32_t index) {
        return {FloatVar(c, index), FloatVar(c, index + 1), FloatVar(c, index + 2)};
    }
    static mth::Matrix4 M44Var(const SCR_Component* c, uint32_t index) {
        mth::Matrix4 m;
        for (int i = 0; i < 16; ++i) m.m[i / 4][i % 4] = FloatVar(c, index + uint32_t(i));
        return m;
    }

    void TearDown() override {
        for (SCR_Component* c : components_) c->Unregister(true);
        components_.clear();
        for (OBJ* o : made_) OBJ_Destroy(o, false, true);
        made_.clear();
        for (int pass = 0; pass < 10; ++pass) WOR_RunDelayedDestruction();
        WOR_FreeEmptyShells(true);
        ScriptTest::TearDown();
    }

    std::vector<OBJ*> made_;
};

// A table of scripts, each run on two fresh objects a (v0) and b (v1).
struct Objects {
    OBJ* a = nullptr;
    OBJ* b = nullptr;
};

struct Case {
    const char* what;
    Code code;  // a in v0, b in v1
    std::function<void(Objects&)> arrange;
    std::function<void(const Objects&, const SCR_Component*)> check;
};

class ObjectCases : public ObjectLibTest {
protected:
    void RunCases(std::vector<Case>& cases) {
        for (size_t i = 0; i < cases.size(); ++i) Program(uint32_t(i + 1), cases[i].code);
        Open();
        for (size_t i = 0; i < cases.size(); ++i) {
            SCOPED_TRACE(cases[i].what);
            Objects o{Make(), Make()};
            if (cases[i].arrange) cases[i].arrange(o);
            SCR_Component* s = RunOn(uint32_t(i + 1), {o.a, o.b});
            ASSERT_NE(s, nullptr);
            EXPECT_FALSE(s->faulted) << (SCR_VMFault() ? SCR_VMFault() : "");
            cases[i].check(o, s);
        }
    }
};

}  // namespace scrtest
