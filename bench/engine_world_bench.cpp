// The apply and post-update passes over 10,000 registered objects in chains
// of four (root, child, grandchild, great-grandchild), 10% of them moved per
// frame (and none), against flat loops doing the same matrix products on
// plain arrays (and the same component calls).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "kernel/EngineKernel.h"
#include "kernel/Startup.h"
#include "world/Mdf.h"
#include "world/Object.h"
#include "world/ObjectKernel.h"
#include "world/ObjectPass.h"
#include "world/ObjectTransform.h"
#include "world/WorldPasses.h"

namespace {

constexpr int kObjects = 10000;
constexpr int kDepth = 4;
constexpr int kMovedPerFrame = kObjects / 10;

// A component whose update reads its owner's placement, as most types do.
class Reader : public MDF {
public:
    Reader() { typeKey = 60; }
    uint32_t GetRequirements() override { return MDF_NeedApplyList | MDF_NeedRenderList; }
    void Update() override {
        OBJ* o = static_cast<OBJ*>(owner);
        OBJ_UpdateTransform(o);
        sum += o->Current().position.x;
    }
    void PostUpdate() override { sum += static_cast<OBJ*>(owner)->Current().position.y; }
    static inline float sum = 0.0f;
};

// The moves of every frame, the same for both sides: object index and offset.
std::vector<std::vector<int>> MovePlan(int frames) {
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> pick(0, kObjects - 1);
    std::vector<std::vector<int>> plan(frames);
    for (auto& f : plan)
        for (int i = 0; i < kMovedPerFrame; ++i) f.push_back(pick(rng));
    return plan;
}

mth::Transform Rotated(float angle, mth::Vector3 p) {
    mth::Transform t;
    mth::MTH_TransformSetIdentity(t);
    mth::MTH_Matrix4FromAxisAngle(t.rotation, {0, 0, 1}, angle);
    t.scaled = t.rotation;
    t.position = p;
    return t;
}

struct Scene {
    std::vector<OBJ*> objects;
    bool ok = false;

    explicit Scene(bool shuffled, int count = kObjects) {
        if (!ENG_CreateResourceServices() || !ENG_SetupKernel()) return;
        objects.reserve(size_t(count));
        for (int i = 0; i < count; ++i) {
            OBJ* o = OBJ_Create();
            if (!o || !OBJ_InitEmpty(o, 0)) return;
            o->control |= OBJ_C_ApplyRequested | OBJ_C_ApplyActive;
            const int level = i % kDepth;
            OBJ_SetMatrix(o, Rotated(0.1f * level, {float(i), float(level), 0}), false, true);
            if (level > 0) OBJ_CreateHierarchy(o, objects[size_t(i - 1)], objects[size_t(i - 1)]);
            auto* c = new Reader;
            c->flags |= MDF_RenderListMirror;
            OBJ_AddComponent(o, c);
            objects.push_back(o);
        }
        // Every object in the default rank, registered in load order (fathers
        // first) or shuffled, so that a child is often listed before its father.
        std::vector<OBJ*> order = objects;
        if (shuffled) std::shuffle(order.begin(), order.end(), std::mt19937(5));
        for (OBJ* o : order) WOR_RegisterObject(o);
        ok = true;
    }
    ~Scene() {
        for (OBJ* o : objects) OBJ_Destroy(o, false, false);
        WOR_FreeObjectLists(false);
        ENG_DestroyKernel();
        ENG_DestroyResourceServices();
    }

    void Move(const std::vector<int>& moves, float t) {
        for (int i : moves) {
            OBJ* o = objects[size_t(i)];
            if (o->hierarchy)
                OBJ_SetLocalPosition(o, {1.0f + t, 0.5f, 0});
            else
                OBJ_SetPosition(o, {float(i), t, 0}, false, true);
        }
    }
    // The world update runs the refresh list each frame; here it is only emptied.
    void DropRefreshRequests() {
        OBJ_KernelState* s = WOR_Objects();
        for (OBJ* o : s->refresh.items) o->refreshFlags = 0;
        s->refresh.Clear();
    }
};

// Argument: 0 objects listed in load order, 1 shuffled.
void BM_ObjectPasses(benchmark::State& state) {
    Scene scene(state.range(0) != 0);
    if (!scene.ok) {
        state.SkipWithError("scene set-up failed");
        return;
    }
    const auto plan = MovePlan(64);
    size_t frame = 0;
    for (auto _ : state) {
        scene.Move(plan[frame % plan.size()], float(frame));
        WOR_ApplyPass();
        WOR_PostUpdateRenderLists();
        scene.DropRefreshRequests();
        ++frame;
    }
    benchmark::DoNotOptimize(Reader::sum);
    state.SetItemsProcessed(int64_t(state.iterations()) * kObjects);
}
BENCHMARK(BM_ObjectPasses)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The same passes in frames where nothing moves: what the walks and the
// component calls cost without the moves and the products they cause.
void RunStill(benchmark::State& state, bool shuffled, int count) {
    Scene scene(shuffled, count);
    if (!scene.ok) {
        state.SkipWithError("scene set-up failed");
        return;
    }
    WOR_ApplyPass();
    WOR_PostUpdateRenderLists();
    scene.DropRefreshRequests();
    for (auto _ : state) {
        WOR_ApplyPass();
        WOR_PostUpdateRenderLists();
    }
    benchmark::DoNotOptimize(Reader::sum);
    state.SetItemsProcessed(int64_t(state.iterations()) * count);
}

void BM_ObjectPassesStill(benchmark::State& state) { RunStill(state, state.range(0) != 0, kObjects); }
BENCHMARK(BM_ObjectPassesStill)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The same with fewer objects (arguments: order as above, object count).
// A thousand objects' records and components stay in a core's L2, so the
// time per object is what the walk costs in instructions and, shuffled, in
// mispredicted branches; the growth up to 10,000 is what the lines from
// farther away cost. Small scenes also vary far less between runs here.
void BM_ObjectPassesStillSized(benchmark::State& state) {
    RunStill(state, state.range(0) != 0, int(state.range(1)));
}
BENCHMARK(BM_ObjectPassesStillSized)->ArgsProduct({{0, 1}, {1000, 2500}})->Unit(benchmark::kMicrosecond);

// Plain arrays: local and global transforms, fathers before children.
struct Flat {
    std::vector<mth::Transform> local, global;
    std::vector<int> father;
    std::vector<std::vector<int>> children;
    std::vector<char> dirty;
    Flat() : local(kObjects), global(kObjects), father(kObjects, -1), children(kObjects), dirty(kObjects, 0) {
        for (int i = 0; i < kObjects; ++i) {
            const int level = i % kDepth;
            local[i] = Rotated(0.1f * level, {level ? 1.0f : float(i), float(level), 0});
            if (level > 0) {
                father[i] = i - 1;
                children[i - 1].push_back(i);
            }
        }
        for (int i = 0; i < kObjects; ++i) Recompute(i);
    }
    void Recompute(int i) {
        if (father[i] < 0)
            global[i] = local[i];
        else
            OBJ_TransformMultiply(global[i], local[i], global[father[i]]);
    }
    // The same moves as Scene::Move.
    void Move(int i, float t) {
        local[i].position = father[i] < 0 ? mth::Vector3{float(i), t, 0} : mth::Vector3{1.0f + t, 0.5f, 0};
    }
    void Mark(int i) {
        if (dirty[i]) return;
        dirty[i] = 1;
        for (int c : children[i]) Mark(c);
    }
};

// The products the object model pays: each moved object and its subtree, once.
void BM_FlatSameProducts(benchmark::State& state) {
    Flat flat;
    const auto plan = MovePlan(64);
    size_t frame = 0;
    float sum = 0;
    for (auto _ : state) {
        for (int i : plan[frame % plan.size()]) {
            flat.Move(i, float(frame));
            flat.Mark(i);
        }
        for (int i = 0; i < kObjects; ++i) {
            if (flat.dirty[i]) {
                flat.Recompute(i);
                flat.dirty[i] = 0;
            }
            sum += flat.global[i].position.x + flat.global[i].position.y;
        }
        ++frame;
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(int64_t(state.iterations()) * kObjects);
}
BENCHMARK(BM_FlatSameProducts)->Unit(benchmark::kMicrosecond);

// The same products, and each object's two component calls through a table
// (argument 1: called in shuffled order): what the calls cost by themselves.
struct FlatComponent {
    virtual ~FlatComponent() = default;
    virtual void Update(const Flat& f) = 0;
    virtual void PostUpdate(const Flat& f) = 0;
    size_t owner = 0;
    float seen = 0;
};
struct FlatReader final : FlatComponent {
    void Update(const Flat& f) override { seen = f.global[owner].position.x; }
    void PostUpdate(const Flat& f) override { seen += f.global[owner].position.y; }
};

void BM_FlatSameProductsAndCalls(benchmark::State& state) {
    Flat flat;
    std::vector<std::unique_ptr<FlatComponent>> components;
    std::vector<FlatComponent*> order;
    for (size_t i = 0; i < size_t(kObjects); ++i) {
        components.emplace_back(new FlatReader);
        components.back()->owner = i;
        order.push_back(components.back().get());
    }
    if (state.range(0) != 0) std::shuffle(order.begin(), order.end(), std::mt19937(5));
    const auto plan = MovePlan(64);
    size_t frame = 0;
    for (auto _ : state) {
        for (int i : plan[frame % plan.size()]) {
            flat.Move(i, float(frame));
            flat.Mark(i);
        }
        for (int i = 0; i < kObjects; ++i)
            if (flat.dirty[i]) {
                flat.Recompute(i);
                flat.dirty[i] = 0;
            }
        for (FlatComponent* c : order) c->Update(flat);
        for (FlatComponent* c : order) c->PostUpdate(flat);
        ++frame;
    }
    benchmark::DoNotOptimize(components.front()->seen);
    state.SetItemsProcessed(int64_t(state.iterations()) * kObjects);
}
BENCHMARK(BM_FlatSameProductsAndCalls)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Every global recomputed every frame, the eager alternative.
void BM_FlatAllProducts(benchmark::State& state) {
    Flat flat;
    const auto plan = MovePlan(64);
    size_t frame = 0;
    float sum = 0;
    for (auto _ : state) {
        for (int i : plan[frame % plan.size()]) flat.Move(i, float(frame));
        for (int i = 0; i < kObjects; ++i) {
            flat.Recompute(i);
            sum += flat.global[i].position.x + flat.global[i].position.y;
        }
        ++frame;
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(int64_t(state.iterations()) * kObjects);
}
BENCHMARK(BM_FlatAllProducts)->Unit(benchmark::kMicrosecond);

// The engine's most used query on an object of eight components: answered
// by the type-to-slot cache, against the plain walk it saves.
void BM_GetNthComponent(benchmark::State& state) {
    if (!ENG_CreateResourceServices() || !ENG_SetupKernel()) {
        state.SkipWithError("set-up failed");
        return;
    }
    OBJ* o = OBJ_Create();
    OBJ_InitEmpty(o, 0);
    for (uint16_t t = 0; t < 8; ++t) {
        auto* c = new Reader;
        c->typeKey = uint16_t(t + 1);
        OBJ_AddComponent(o, c);
    }
    const bool cached = state.range(0) != 0;
    int32_t slot = 0;
    for (auto _ : state) {
        for (uint16_t t = 5; t < 9; ++t) {
            if (cached)
                benchmark::DoNotOptimize(OBJ_GetNthComponent(o, t, 0));
            else
                benchmark::DoNotOptimize(OBJ_GetNthComponentAndIndex(o, t, 0, &slot));
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 4);
    OBJ_Destroy(o, false, false);
    ENG_DestroyKernel();
    ENG_DestroyResourceServices();
}
BENCHMARK(BM_GetNthComponent)->Arg(1)->Arg(0);

}  // namespace
