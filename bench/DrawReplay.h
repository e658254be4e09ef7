#pragma once
// The plain side of the frame benchmarks: every indexed draw of a frame
// recorded from the device as it stood (shader pair, declaration, streams
// and their instancing frequencies,
// index buffer, textures, cull mode, constant registers), then replayed
// straight through the translation layer, sending for each draw only what
// differs from the draw before it.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <initializer_list>
#include <thread>
#include <utility>
#include <vector>

#include "d3d9.h"
#include "render/device/Device.h"
#include "render/device/PacketDrawer.h"

namespace drawreplay {

constexpr uint32_t kVertexRegisters = 256, kPixelRegisters = 224, kPixelStages = 16, kVertexStages = 4;

// One indexed draw as the device saw it: the draw and the inputs bound for
// it (references held), with the constant registers as they stood.
struct RecordedDraw {
    Z3D_Device::IndexedDraw draw;
    IDirect3DVertexShader9* vs = nullptr;
    IDirect3DPixelShader9* ps = nullptr;
    IDirect3DVertexDeclaration9* decl = nullptr;
    IDirect3DVertexBuffer9* streams[2] = {};
    UINT offsets[2] = {}, strides[2] = {}, frequencies[2] = {1, 1};
    IDirect3DIndexBuffer9* ib = nullptr;
    IDirect3DBaseTexture9* textures[kPixelStages + kVertexStages] = {};
    DWORD cull = D3DCULL_NONE;
    std::vector<float> vsConstants, psConstants;
    void Release() {
        for (IUnknown* u : std::initializer_list<IUnknown*>{vs, ps, decl, streams[0], streams[1], ib})
            if (u) u->Release();
        for (IDirect3DBaseTexture9* t : textures)
            if (t) t->Release();
    }
};

inline DWORD SamplerOf(uint32_t i) { return i < kPixelStages ? i : D3DVERTEXTEXTURESAMPLER0 + (i - kPixelStages); }

struct Recorder {
    IDirect3DDevice9* d = nullptr;
    std::vector<RecordedDraw> draws;
};

inline void Record(void* user, const Z3D_Device::IndexedDraw& x) {
    Recorder& rec = *static_cast<Recorder*>(user);
    IDirect3DDevice9* d = rec.d;
    RecordedDraw r;
    r.draw = x;
    d->GetVertexShader(&r.vs);
    d->GetPixelShader(&r.ps);
    d->GetVertexDeclaration(&r.decl);
    for (UINT s = 0; s < 2; ++s) {
        d->GetStreamSource(s, &r.streams[s], &r.offsets[s], &r.strides[s]);
        d->GetStreamSourceFreq(s, &r.frequencies[s]);
    }
    d->GetIndices(&r.ib);
    for (uint32_t i = 0; i < kPixelStages + kVertexStages; ++i) d->GetTexture(SamplerOf(i), &r.textures[i]);
    d->GetRenderState(D3DRS_CULLMODE, &r.cull);
    r.vsConstants.resize(kVertexRegisters * 4);
    r.psConstants.resize(kPixelRegisters * 4);
    d->GetVertexShaderConstantF(0, r.vsConstants.data(), kVertexRegisters);
    d->GetPixelShaderConstantF(0, r.psConstants.data(), kPixelRegisters);
    rec.draws.push_back(std::move(r));
}

// A run of constant registers to send before a draw.
struct ConstantRun {
    bool pixel;
    uint32_t start, count;
    std::vector<float> values;
};

// The registers of `now` that differ from `before`, as runs.
inline void ChangedRuns(const std::vector<float>& before, const std::vector<float>& now, bool pixel,
                 std::vector<ConstantRun>& out) {
    const uint32_t registers = uint32_t(now.size() / 4);
    for (uint32_t i = 0; i < registers;) {
        const auto differs = [&](uint32_t r) {
            return before.empty() || std::memcmp(&before[r * 4], &now[r * 4], 16) != 0;
        };
        if (!differs(i)) {
            ++i;
            continue;
        }
        uint32_t j = i;
        while (j < registers && differs(j)) ++j;
        out.push_back({pixel, i, j - i, std::vector<float>(now.begin() + i * 4, now.begin() + j * 4)});
        i = j;
    }
}

// What the plain loop sends for one draw: only the inputs that changed.
struct ReplayStep {
    Z3D_Device::IndexedDraw draw;
    IDirect3DVertexShader9* vs = nullptr;
    IDirect3DPixelShader9* ps = nullptr;
    IDirect3DVertexDeclaration9* decl = nullptr;
    bool streams = false;
    IDirect3DVertexBuffer9* buffers[2] = {};
    UINT offsets[2] = {}, strides[2] = {}, frequencies[2] = {1, 1};
    IDirect3DIndexBuffer9* ib = nullptr;
    bool setIb = false, setVs = false, setPs = false, setDecl = false, setCull = false;
    DWORD cull = 0;
    std::vector<std::pair<DWORD, IDirect3DBaseTexture9*>> textures;
    std::vector<ConstantRun> constants;
};

// Records the draws of whatever runs while it lives.
struct Recording {
    Recording(Z3D_Device* device, Recorder& recorder) : device(device) {
        recorder.d = device->D3D();
        device->indexedDrawObserver = &Record;
        device->indexedDrawObserverUser = &recorder;
    }
    ~Recording() { device->indexedDrawObserver = nullptr; }
    Z3D_Device* device;
};

// The steps of the plain loop, each sending what differs from the draw
// before it (the first everything).
inline std::vector<ReplayStep> PlainSteps(const std::vector<RecordedDraw>& draws) {
    std::vector<ReplayStep> steps;
    const RecordedDraw* before = nullptr;
    for (const RecordedDraw& r : draws) {
        ReplayStep st;
        st.draw = r.draw;
        st.vs = r.vs, st.setVs = !before || before->vs != r.vs;
        st.ps = r.ps, st.setPs = !before || before->ps != r.ps;
        st.decl = r.decl, st.setDecl = !before || before->decl != r.decl;
        st.ib = r.ib, st.setIb = !before || before->ib != r.ib;
        st.cull = r.cull, st.setCull = !before || before->cull != r.cull;
        for (int k = 0; k < 2; ++k) {
            st.buffers[k] = r.streams[k], st.offsets[k] = r.offsets[k], st.strides[k] = r.strides[k];
            st.frequencies[k] = r.frequencies[k];
            st.streams |= !before || before->streams[k] != r.streams[k] || before->offsets[k] != r.offsets[k] ||
                          before->strides[k] != r.strides[k] || before->frequencies[k] != r.frequencies[k];
        }
        for (uint32_t i = 0; i < kPixelStages + kVertexStages; ++i)
            if (!before || before->textures[i] != r.textures[i]) st.textures.push_back({SamplerOf(i), r.textures[i]});
        static const std::vector<float> kNone;
        ChangedRuns(before ? before->vsConstants : kNone, r.vsConstants, false, st.constants);
        ChangedRuns(before ? before->psConstants : kNone, r.psConstants, true, st.constants);
        steps.push_back(std::move(st));
        before = &r;
    }
    return steps;
}

inline void Replay(IDirect3DDevice9* d, const std::vector<ReplayStep>& steps) {
    for (const ReplayStep& st : steps) {
        if (st.setVs) d->SetVertexShader(st.vs);
        if (st.setPs) d->SetPixelShader(st.ps);
        if (st.setDecl) d->SetVertexDeclaration(st.decl);
        if (st.streams)
            for (UINT k = 0; k < 2; ++k) {
                d->SetStreamSource(k, st.buffers[k], st.offsets[k], st.strides[k]);
                d->SetStreamSourceFreq(k, st.frequencies[k]);
            }
        if (st.setIb) d->SetIndices(st.ib);
        if (st.setCull) d->SetRenderState(D3DRS_CULLMODE, st.cull);
        for (const auto& [sampler, texture] : st.textures) d->SetTexture(sampler, texture);
        for (const ConstantRun& c : st.constants) {
            if (c.pixel) d->SetPixelShaderConstantF(c.start, c.values.data(), c.count);
            else d->SetVertexShaderConstantF(c.start, c.values.data(), c.count);
        }
        const auto& x = st.draw;
        d->DrawIndexedPrimitive(D3DPRIMITIVETYPE(Z3D_PrimitiveType(x.primitive)), x.baseVertex, x.minIndex,
                                x.vertexCount, x.firstIndex, x.primitiveCount);
    }
}

// Waits for the device's work of the frame, asleep: the CPU time is the
// calling thread's, and the software device rasterises on threads of its
// own, so a busy wait would count their work as ours.
inline void Finish(Z3D_Device* d) {
    IDirect3DQuery9* q = nullptr;
    if (d->D3D()->CreateQuery(D3DQUERYTYPE_EVENT, &q) != D3D_OK || !q) return;
    q->Issue(D3DISSUE_END);
    while (q->GetData(nullptr, 0, D3DGETDATA_FLUSH) == S_FALSE)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    q->Release();
}

// A frame benchmark's loop over its fixture (error, device, steps): a set-up
// error skips it; each turn ends once the device has drawn it.
template <typename Fixture, typename Turn>
void RunFrames(benchmark::State& state, Fixture& f, Turn turn) {
    if (!f.error.empty()) {
        state.SkipWithError(f.error.c_str());
        return;
    }
    for (auto _ : state) {
        turn();
        Finish(f.device);
    }
    state.counters["draws"] = double(f.steps.size());
}

}  // namespace drawreplay
