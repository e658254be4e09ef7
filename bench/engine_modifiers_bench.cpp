// The physics components at work against their yardsticks: 100 spheres
// stepped on a map of 50k triangles with the contact search culled by the
// geometry's bounding tree against the same steps over every triangle;
// 500 event zones asked through their sort-and-prune set against pair by
// pair; the generic MDF_Geti called through its evaluation callback against a
// Lua 5.4 C function called from C; and the resource readers (shape,
// control-point path, dynamics, event and global zone, flexible chain,
// joint, effect and look-at) in MB/s against a copy of the same bytes.
#include <benchmark/benchmark.h>


#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "BenchWorld.h"
#include "NativeCallBench.h"
#include "core/Stream.h"
#include "core/StreamReader.h"
#include "kernel/EngineKernel.h"
#include "kernel/Startup.h"
#include "modifiers/effects/EffectModifier.h"
#include "modifiers/effects/LookAt.h"
#include "modifiers/physics/Constraint.h"
#include "modifiers/physics/CtrlPts.h"
#include "modifiers/physics/Dynamics.h"
#include "modifiers/physics/EventZone.h"
#include "modifiers/physics/Flexi.h"
#include "modifiers/physics/GlobalZone.h"
#include "modifiers/physics/MdfLibrary.h"
#include "modifiers/physics/SortPrune.h"
#include "modifiers/readers/AreaShape.h"
#include "navigation/CollisionMap.h"
#include "render/effects/Lightning.h"
#include "render/visuals/Geometry.h"
#include "render/visuals/GeometryTree.h"
#include "script/lib/LibValues.h"
#include "script/vm/Registry.h"
#include "script/vm/Vm.h"
#include "testing/BigFileBuilder.h"
#include "testing/PhysicsBuilders.h"
#include "world/Object.h"
#include "world/ObjectKernel.h"
#include "world/ObjectTransform.h"

using mth::Vector3;
namespace physb = qeltest::physb;

namespace {

// The kernel and object lists up for the length of one benchmark.
struct World : BenchWorld {
    World() { ENG_GetKernel()->frameTime = 1.0f / 30.0f; }
    OBJ* Make(const Vector3& p) {
        OBJ* o = OBJ_Create();
        OBJ_InitEmpty(o, 0);
        o->Current().position = p;
        o->control |= OBJ_C_ApplyActive;
        objects.push_back(o);
        return o;
    }
};

// ---- 100 spheres on a 50k-triangle map ----

constexpr int kGrid = 158;  // 158 x 158 quads: 49,928 triangles

float Height(float x, float y) { return 0.6f * std::sin(0.35f * x) * std::cos(0.27f * y) + 0.02f * x; }

const Z3D_geometric* g_tree = nullptr;
const Z3D_geometric* TreeOf(const COB*) { return g_tree; }

void BodiesOnAMap(benchmark::State& state) {
    const bool withTree = state.range(0) != 0;
    World world;
    SNP_CreateSets();
    DYN_InstallCollisionMapZones();
    OBJ* ground = world.Make({});
    COB mapPrototype;
    auto* map = static_cast<COB*>(mapPrototype.NewInstance(ground, nullptr));
    map->mesh = std::make_unique<COB_Mesh>();
    COB_Mesh& mesh = *map->mesh;
    for (int j = 0; j <= kGrid; ++j)
        for (int i = 0; i <= kGrid; ++i) mesh.vertices.push_back({float(i), float(j), Height(float(i), float(j))});
    COB_Element element;
    auto at = [](int i, int j) { return uint16_t(j * (kGrid + 1) + i); };
    for (int j = 0; j < kGrid; ++j)
        for (int i = 0; i < kGrid; ++i) {
            element.triangles.push_back({{at(i, j), at(i + 1, j), at(i + 1, j + 1)}, 0, 0});
            element.triangles.push_back({{at(i, j), at(i + 1, j + 1), at(i, j + 1)}, 0, 0});
        }
    mesh.elements.push_back(element);
    mesh.ComputeNormals();
    OBJ_AddComponent(ground, map);
    map->UpdateZone();
    // The geometry the mesh stands for, with its run-time tree.
    Z3D_geometric geometry;
    for (const Vector3& v : mesh.vertices) geometry.points.push_back({v.x, v.y, v.z});
    geometry.AddElement(0, Z3D_GeometryElement::NoMaterial, 0);
    for (const COB_Triangle& t : mesh.elements[0].triangles) {
        Z3D_Triangle z;
        for (int k = 0; k < 3; ++k) z.points[k] = t.v[k];
        geometry.AppendTriangle(0, z);
    }
    geometry.BuildSearchTree();
    g_tree = withTree ? &geometry : nullptr;
    DYN_SetMapGeometrySource(&TreeOf);

    std::mt19937 rng(48);
    std::uniform_real_distribution<float> u(5.0f, float(kGrid) - 5.0f), v(-1.0f, 1.0f);
    std::vector<DYN_Dynamics*> bodies;
    DYN_Dynamics bodyPrototype;
    for (int b = 0; b < 100; ++b) {
        const float x = u(rng), y = u(rng);
        OBJ* o = world.Make({x, y, Height(x, y) + 1.5f});
        auto* d = static_cast<DYN_Dynamics*>(bodyPrototype.NewInstance(o, nullptr));
        d->shapes[size_t(d->AddShape(DYN_Sphere))].size[0].x = 0.4f;
        d->motion.speed = {v(rng), v(rng), 0};
        OBJ_AddComponent(o, d);
        OBJ_SaveOldTransform(o, o->Current());
        bodies.push_back(d);
    }
    uint64_t frames = 0, grounded = 0;
    for (auto _ : state) {
        for (DYN_Dynamics* d : bodies) {
            d->Update();
            OBJ* o = d->OwnerObject();
            OBJ_UpdateTransform(o);
            OBJ_SaveOldTransform(o, o->Current());
            grounded += (d->motion.flags & DYN_OnGround) != 0;
        }
        // 300 frames, then the bodies start over from their drops.
        if (++frames % 300 == 0) {
            state.PauseTiming();
            for (DYN_Dynamics* d : bodies) {
                OBJ* o = d->OwnerObject();
                const Vector3 p = o->Current().position;
                OBJ_SetPosition(o, {p.x, p.y, Height(p.x, p.y) + 1.5f}, true, true);
                OBJ_SaveOldTransform(o, o->Current());
            }
            state.ResumeTiming();
        }
    }
    state.counters["us_per_frame"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
                           benchmark::Counter::kIs1000);
    state.counters["grounded_share"] = double(grounded) / double(state.iterations() * bodies.size());
    DYN_SetMapGeometrySource(nullptr);
    g_tree = nullptr;
    geometry.FreeSearchTree();
    for (OBJ* o : world.objects) OBJ_Destroy(o, false, true);
    world.objects.clear();
    COB_SetZoneHooks({});
    SNP_ShutDown();
}

// The same 60 frames for both.
BENCHMARK(BodiesOnAMap)->Arg(1)->Arg(0)->ArgName("tree")->Iterations(60)->Unit(benchmark::kMicrosecond);

// ---- 500 event zones, 50 of them asked a frame ----

// Spheres, turned boxes and axis boxes in a 60 x 60 x 12 block, drifting
// and turning back at its sides;
// each frame the set is brought up to date and 50 zones collect what they
// overlap (precise tests), through the set or against every other zone.
void EventZones(benchmark::State& state) {
    const bool throughTheSet = state.range(0) != 0;
    World world;
    SNP_CreateSets();
    std::mt19937 rng(500);
    std::uniform_real_distribution<float> place(-30, 30), size(0.5f, 4.0f), turn(0, 3.14159f), drift(-0.05f, 0.05f);
    std::vector<ZDE*> zones;
    std::vector<Vector3> speeds;
    ZDE prototype;
    for (int i = 0; i < 500; ++i) {
        OBJ* o = world.Make({place(rng), place(rng), place(rng) * 0.2f});
        if (i % 3 == 2) {
            mth::Matrix4 m = mth::Matrix4::Identity();
            const float a = turn(rng);
            m.SetRow(0, {std::cos(a), std::sin(a), 0});
            m.SetRow(1, {-std::sin(a), std::cos(a), 0});
            mth::Transform t = o->Current();
            t.rotation = t.scaled = m;
            OBJ_SetMatrix(o, t, true, true);
        }
        auto* z = static_cast<ZDE*>(prototype.NewInstance(o, nullptr));
        z->kind = uint8_t(i % 3);
        z->SetSize({size(rng), size(rng), size(rng)});
        OBJ_AddComponent(o, z);
        z->RefreshSnPMembership();
        z->RefreshSnPBox();
        zones.push_back(z);
        speeds.push_back({drift(rng), drift(rng), 0});
    }
    SNP_Set& set = *SNP_GetSet(1);
    SNP_SortAll(set);
    SNP_SortAll(set);
    std::vector<void*> found(600);
    uint64_t hits = 0, frame = 0;
    for (auto _ : state) {
        for (size_t i = 0; i < zones.size(); ++i) {
            OBJ* o = zones[i]->OwnerObject();
            const Vector3 p = o->Current().position + speeds[i];
            for (int k = 0; k < 2; ++k)
                if (std::fabs(p[k]) > 30.0f) speeds[i][k] = -speeds[i][k];
            OBJ_SetPosition(o, p, true, true);
            zones[i]->RefreshSnPBox();
        }
        SNP_SortDirty(set);
        for (size_t k = 0; k < 50; ++k) {
            ZDE* q = zones[(k * 10 + frame) % zones.size()];
            if (throughTheSet) {
                hits += q->CollectOverlapping(found.data(), uint32_t(found.size()), true, true);
                continue;
            }
            for (ZDE* other : zones) hits += other != q && q->Overlaps(*other, true);
        }
        ++frame;
    }
    state.counters["overlaps_per_query"] = double(hits) / double(state.iterations() * 50);
    for (OBJ* o : world.objects) OBJ_Destroy(o, false, true);
    world.objects.clear();
    SNP_ShutDown();
}

// The same 200 frames for both.
BENCHMARK(EventZones)->Arg(1)->Arg(0)->ArgName("set")->Iterations(200)->Unit(benchmark::kMicrosecond);

// ---- MDF_Geti against a Lua C function ----

constexpr uint32_t kGeti = (0x3A9Du << 16) | 0xFFFFu;

class Counter : public MDF {
public:
    int32_t GetInt(uint32_t param) override { return int32_t(param) + 1; }
};

void MdfGeti(benchmark::State& state) {
    World world;
    const bool owns = !SCR_IsSystemUp();
    if (owns) SCR_InitSystem();
    MDF_RegisterLibrary();
    OBJ* o = world.Make({});
    auto* c = new Counter;
    OBJ_AddComponent(o, c);
    benchnative::CallThroughEval(state, c, kGeti, 2);
    if (owns) SCR_ShutdownSystem();
}

int LuaGet(lua_State* L) {
    const lua_Integer low = luaL_checkinteger(L, 1), high = luaL_checkinteger(L, 2);
    lua_pushinteger(L, (low | (high << 16)) + 1);
    return 1;
}

void LuaCFunction(benchmark::State& state) { benchnative::CallLuaFunction(state, &LuaGet, 2); }

BENCHMARK(MdfGeti);
BENCHMARK(LuaCFunction);

// ---- readers in MB/s against a copy ----

// A tagged shape of 20,000 vector pairs and a box tree of two chains of 32
// nodes (about 490 KB).
qeltest::Bytes ShapeBytes() {
    qeltest::ResourceBuilder b;
    b.U32(8).U8(3).U32(4).U8(2).U32(20000);
    for (int i = 0; i < 40000; ++i) b.F32(float(i)).F32(float(-i)).F32(0.5f * float(i));
    b.U8(4).U8(4).F32(1).F32(2).F32(3).F32(4);
    auto box = [&] {
        for (float f : {-1.f, -1.f, -1.f, 1.f, 1.f, 1.f, 0.f, 0.f, 0.f}) b.F32(f);
        b.U32(0);
    };
    b.U8(1);
    box();
    b.U16(0).U16(2);
    for (int half = 0; half < 2; ++half) {
        // A chain of nodes, each with one leaf of ten indices beside it.
        for (int n = 0; n < 32; ++n) {
            box();
            b.U16(10);
            for (int k = 0; k < 10; ++k) b.U16(uint16_t(k));
            b.U16(n == 31 ? 0 : 1);
        }
    }
    b.U8(255);
    return b.Payload();
}

// A control-point path of 60,001 points and 19,999 time keys (800 KB).
qeltest::Bytes PathBytes() {
    qeltest::ResourceBuilder b;
    const uint32_t count = 60001;
    b.U32(count);
    for (uint32_t i = 0; i < count; ++i) b.F32(float(i)).F32(0.5f).F32(-float(i));
    for (uint32_t k = 0; k < (count - 2) / 3; ++k) b.F32(float(k + 1) / float((count - 2) / 3 + 1));
    return b.Payload();
}

// The component resources below are read past their resource and common
// headers, as the loaders hand the bodies on.
qeltest::Bytes BodyOf(const qeltest::Bytes& resource) { return qeltest::Bytes(resource.begin() + 40, resource.end()); }

// A character's dynamics: a sphere, a box and an ellipsoid.
qeltest::Bytes DynBytes() {
    physb::DynLayout d;
    d.shapes.resize(3);
    d.shapes[0].radius = 0.4f;
    d.shapes[1].kind = 1;
    d.shapes[1].size[0][0] = d.shapes[1].size[0][1] = -0.3f, d.shapes[1].size[1][0] = d.shapes[1].size[1][1] = 0.3f;
    d.shapes[1].size[1][2] = 1.8f;
    d.shapes[2].kind = 2;
    d.shapes[2].size[0][0] = d.shapes[2].size[0][1] = 0.35f, d.shapes[2].size[0][2] = 0.9f;
    d.shapes[2].centre[2] = 0.9f;
    return BodyOf(physb::DynFile(d));
}

// A box event zone of version 4 in set 1 on a network node.
qeltest::Bytes ZdeBytes() {
    physb::ZdeLayout z;
    z.networkId = 7;
    return BodyOf(physb::ZdeFile(z));
}

// A spring chain of 24 links with limits on each (version 8).
qeltest::Bytes TsrBytes() {
    physb::TsrLayout t;
    t.kind = 5;
    t.springs.assign(24, physb::TsrSpringRecord{0x31, 0, {-0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f}, 0.9f, {1, 1, 1}});
    t.links.clear();
    for (uint32_t i = 0; i < 24; ++i) t.links.push_back(0x02000100 + i);
    return BodyOf(physb::TsrFile(t));
}

// A six-axis joint, the largest kind (version 14).
qeltest::Bytes ConBytes() {
    physb::ConLayout c;
    c.type = 1;
    return BodyOf(physb::ConFile(c));
}

// A quad global zone of version 6 with its strength drift.
qeltest::Bytes GznBytes() { return BodyOf(physb::GznFile(physb::GznLayout{})); }

// A lightning effect of version 1: list key, kind 3, material index,
// layer, visual flags, effect flags, the bolt (count, colour, flags,
// amplitude, width, A, B, Z) and the box.
qeltest::Bytes GfxBytes() {
    qeltest::ResourceBuilder b;
    b.U32(0xFFFFFFFFu).U16(3).U16(0).U8(2).U32(0).U16(1);
    b.U32(16).U32(0xFFC0E0FFu).U32(1).F32(0.4f).F32(0.1f);
    for (float f : {0.f, 0.f, 0.f, 0.f, 0.f, 6.f, 0.f, 1.f, 0.f}) b.F32(f);
    for (float f : {-1.f, -1.f, -1.f, 1.f, 1.f, 7.f, 0.f, 0.f, 3.f}) b.F32(f);
    b.U32(0);
    return b.Payload();
}

// A look-at: mode, method, axis, a spare byte and the target's key.
qeltest::Bytes LooBytes() {
    qeltest::ResourceBuilder b;
    b.U8(1).U8(0).U8(2).U8(0).U32(0x02000010);
    return b.Payload();
}

struct ReaderRow {
    const char* name;
    qeltest::Bytes (*bytes)();
    bool (*read)(StreamReader&);
};

const ReaderRow kReaders[] = {
    {"shape", &ShapeBytes,
     [](StreamReader& r) {
         snd::AreaShape m;
         return m.Load(nullptr, r) == 1;
     }},
    {"path", &PathBytes,
     [](StreamReader& r) {
         mth::CtrlPts* path = mth::MTH_CtrlPtsRead(r);
         mth::MTH_CtrlPtsDelete(path);
         return path != nullptr;
     }},
    {"dyn", &DynBytes, [](StreamReader& r) {
         DYN_Dynamics m;
         return DYN_ReadBody(m, r, 3, 4, 0x15000001);
     }},
    {"zde", &ZdeBytes, [](StreamReader& r) {
         ZDE m;
         return ZDE_ReadBody(m, r, 4, 0x13000001);
     }},
    {"tsr", &TsrBytes, [](StreamReader& r) {
         FlexiMdf m;
         return FLX_ReadBody(m, r, 8, 0x0B000001);
     }},
    {"con", &ConBytes, [](StreamReader& r) {
         ConstraintMdf m;
         return CON_ReadBody(m, r, 14, 0x1A000001);
     }},
    {"gzn", &GznBytes, [](StreamReader& r) {
         GZ m;
         return GZ_ReadBody(m, r, 6, 0x24000001);
     }},
    {"gfx", &GfxBytes,
     [](StreamReader& r) {
         EFF_EffectModifier m;
         return EFF_ReadBody(m, r, 1, 0x12000001);
     }},
    {"loo", &LooBytes, [](StreamReader& r) {
         LOO_LookAt m;
         return LOO_ReadBody(m, r, 0x10000001);
     }},
};
// Each reader takes its whole fixture, or its figure would measure an early way out.
const ReaderRow& Row(int64_t which) {
    Z3D_RegisterEffectKinds();
    const ReaderRow& row = kReaders[which];
    const qeltest::Bytes bytes = row.bytes();
    MemoryStream stream(bytes.data(), uint32_t(bytes.size()));
    StreamReader reader(&stream, false);
    if (!row.read(reader) || reader.Remaining() != 0) {
        std::fprintf(stderr, "the %s reader does not take its whole fixture\n", row.name);
        std::abort();
    }
    return row;
}

// A fresh component for each read, as a load makes.
void Reader(benchmark::State& state) {
    const ReaderRow& row = Row(state.range(0));
    const qeltest::Bytes bytes = row.bytes();
    for (auto _ : state) {
        MemoryStream stream(bytes.data(), uint32_t(bytes.size()));
        StreamReader reader(&stream, false);
        benchmark::DoNotOptimize(row.read(reader));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
    state.SetLabel(std::string(row.name) + ", " + std::to_string(bytes.size()) + " bytes");
}

void CopyOfTheSameBytes(benchmark::State& state) {
    const qeltest::Bytes bytes = Row(state.range(0)).bytes();
    std::vector<uint8_t> out(bytes.size());
    for (auto _ : state) {
        std::memcpy(out.data(), bytes.data(), bytes.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
    state.SetLabel(std::string(kReaders[state.range(0)].name) + ", " + std::to_string(bytes.size()) + " bytes");
}

constexpr int64_t kReaderCount = int64_t(std::size(kReaders));
BENCHMARK(Reader)->DenseRange(0, kReaderCount - 1)->ArgName("reader");
BENCHMARK(CopyOfTheSameBytes)->DenseRange(0, kReaderCount - 1)->ArgName("reader");


}  // namespace
