/*
 * Gives object-model tests a live kernel, objects that are cleaned up for them, and component
 * doubles that record what they are asked. The fixture starts the services and the kernel, Make
 * creates objects and keeps them in one list, and Attach hangs a recording component on them. The
 * component writes updates into a log shared by the whole process and counts other calls in its
 * own fields, which a test then reads. Teardown must release the listed objects while the kernel
 * still exists, so the kernel and the services go last.
 */
#pragma once
// Shared fixture and a configurable component type for the object-model tests.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/bv/BoundingVolume.h"
#include "kernel/EngineKernel.h"
#include "kernel/Startup.h"
#include "navigation/RayCast.h"
#include "world/Mdf.h"
#include "world/Object.h"
#include "world/ObjectKernel.h"
#include "world/ObjectTransform.h"

namespace objtest {

// What the test components saw, in order ("<name>:<operation>").
inline std::vector<std::string>& Log() {
    // One log serves the whole process and outlives each test, which is why SetUp clears it before
    // anything else.
    static std::vector<std::string> log;
    return log;
}

class TestComp : public MDF {
public:
    explicit TestComp(uint16_t type, std::string nameIn = "c") : name(std::move(nameIn)) { typeKey = type; }
    ~TestComp() override {
        // Gives back the component's own reference. GetBoundingVolume adds none when it returns
        // the pointer, so a volume assigned by a test must bring one reference with it.
        if (volume) volume->Release();
    }

    uint32_t GetRequirements() override { return requirements; }
    void Update() override { Log().push_back(name + ":Update"); }
    void PostUpdate() override { Log().push_back(name + ":PostUpdate"); }
    void Refresh(int32_t f) override {
        (void)f;
        ++refreshes;
    }
    void Reinit() override {
        // Counts the call and then still runs the base reinit, so overriding the method does not
        // drop the base behaviour.
        ++reinits;
        MDF_ReinitBase(this);
    }
    void SyncToOwner() override { ++syncs; }
    void OnSectorsChanged(const uint16_t* ids, uint32_t count) override {
        // Copies the ids, so the record does not depend on the caller's array. A call with count 0
        // still adds an empty entry.
        sectorCalls.emplace_back(ids, ids + count);
    }
    void OnApplyChanged(uint32_t active, uint32_t) override { Log().push_back(name + ":Apply" + std::to_string(active)); }
    void OnFatherChanged(OBJ* a, OBJ* b) override { fatherChanges.push_back({a, b}); }
    uint32_t IsReadyForDestruction() override { return ready ? 1 : 0; }
    BoundingVolume* GetBoundingVolume() override { return volume; }
    bool GetLocalBoundingVolume(BoundingBoxData* d) override {
        if (!hasLocalBox) return false;
        // Assigns just the box part of the caller's data and leaves any other member as it was.
        static_cast<mth::Box&>(*d) = localBox;
        return true;
    }
    bool GetCollisionBounds(mth::Vector3* a, mth::Vector3* b, mth::Vector3* c, mth::Vector3* d) override {
        if (!hasCollision) return false;
        *a = localBox.minimum;
        *b = localBox.maximum;
        OBJ* o = OwnerObject();
        // The comma operator updates the transform before the position is read. Without an owner
        // the offset is zero. Rotation and scale are ignored: with the default box, an owner at
        // (5, 0, 0) gives corners (4, -1, -1) and (6, 1, 1).
        const mth::Vector3 p = o ? (OBJ_UpdateTransform(o), o->Current().position) : mth::Vector3{};
        *c = localBox.minimum + p;
        *d = localBox.maximum + p;
        return true;
    }
    bool MatchesFilter(uint32_t a, uint32_t, uint32_t) override { return a == 1; }
    bool RayCast(const mth::Vector3&, const mth::Vector3&, RAY_Hit* params, ENG_ObjectFilter*) override {
        // Counted before the hit decision, so misses show up in the count too.
        ++rayTests;
        if (!hitsRay) return false;
        params->hitComponent = this;
        params->hitDetail[0] = 7;
        params->hitDetail[1] = 9;
        return true;
    }
    MDF* Clone(void* newOwner, uint32_t, MDF*) override {
        if (!clonable) return nullptr;
        auto* c = new TestComp(typeKey, name + "'");
        // The clone takes the type, the requirements and the ray flag; its other test switches and
        // records start at their defaults. The volume pointer is not copied, because both
        // destructors would then release one reference.
        MDF_CopyBase(this, newOwner, c);
        c->requirements = requirements;
        c->hitsRay = hitsRay;
        return c;
    }

    std::string name;
    uint32_t requirements = 0;
    int refreshes = 0, reinits = 0, syncs = 0, rayTests = 0;
    bool ready = true, clonable = true, hitsRay = false;
    bool hasLocalBox = false, hasCollision = false;
    mth::Box localBox = mth::Box::FromMinMax({-1, -1, -1}, {1, 1, 1});
    BoundingVolume* volume = nullptr;  // one reference held by the component
    std::vector<std::vector<uint16_t>> sectorCalls;
    std::vector<std::pair<OBJ*, OBJ*>> fatherChanges;
};

// A kernel with its object lists and the resource services (loader).
// A component answering a fixed world box: a visual's stands in the world,
// a group's is about its owner.
class WorldBoxComp : public MDF {
public:
    WorldBoxComp(uint16_t type, mth::Vector3 lo, mth::Vector3 hi) : box(mth::Box::FromMinMax(lo, hi)) { typeKey = type; }
    bool GetWorldBoundingVolume(BoundingVolume* destination, uint32_t flag) override {
        // Answers for flag 0 alone; any other flag or a null destination leaves the destination
        // untouched.
        if (!destination || flag != 0) return false;
        destination->SetBox(box);
        return true;
    }
    mth::Box box;
};

class ObjectTest : public ::testing::Test {
protected:
    void SetUp() override {
        Log().clear();
        // A failed ASSERT leaves SetUp at once, so kernel and lists stay null in that case.
        ASSERT_TRUE(ENG_CreateResourceServices());
        ASSERT_TRUE(ENG_SetupKernel());
        WOR_InitObjectLists();
        kernel = ENG_GetKernel();
        lists = WOR_Objects();
    }
    void TearDown() override {
        // Objects killed during the test wait out their countdown here too.
        WOR_ReleaseObjects(made);
        made.clear();
        ENG_DestroyKernel();
        ENG_DestroyResourceServices();
        // The limit is set back here so that a value chosen by one test does not reach the next.
        OBJ_PoolSetBlockLimit(0);
    }

    // A new object at a position, destroyed by the fixture.
    OBJ* Make(mth::Vector3 p = {}, uint32_t key = 0) {
        OBJ* o = OBJ_Create();
        EXPECT_NE(o, nullptr);
        if (!o) return nullptr;
        EXPECT_EQ(OBJ_InitEmpty(o, key), 1u);
        o->Current().position = p;
        // Recorded even when the init expectation above failed, so TearDown releases the object
        // either way.
        made.push_back(o);
        return o;
    }
    // Forgets an object the test destroyed itself.
    void Forget(OBJ* o) { made.erase(std::remove(made.begin(), made.end(), o), made.end()); }

    TestComp* Attach(OBJ* o, uint16_t type, const std::string& name = "c", uint32_t requirements = 0) {
        auto* c = new TestComp(type, name);
        // Set before the component is added, so GetRequirements already gives the right answer
        // during the add.
        c->requirements = requirements;
        EXPECT_TRUE(OBJ_AddComponent(o, c));
        return c;
    }

    static mth::Transform At(mth::Vector3 p) {
        mth::Transform t;
        mth::MTH_TransformSetIdentity(t);
        t.position = p;
        return t;
    }

    EngineKernel* kernel = nullptr;
    OBJ_KernelState* lists = nullptr;
    std::vector<OBJ*> made;
};

}  // namespace objtest
