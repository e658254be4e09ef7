// The sound bank's stops against plain loops doing the same work: 512
// playing instances of a bank's eight entries on eight source objects,
// 100 stops a frame by entry and source, against a linear scan of a vector
// of {key, source, priority, request}, and 100 stops under a priority,
// against a scan of a vector of {flags, priority, instance}.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "audio/Mixer.h"
#include "audio/XAudio2Compat.h"
#include "kernel/Startup.h"
#include "modifiers/sound/SoundBank.h"
#include "sound/system/Instance.h"
#include "sound/system/SoundData.h"
#include "sound/system/System.h"
#include "testing/BigFileBuilder.h"
#include "testing/SoundBankBuilder.h"
#include "testing/TempDir.h"
#include "testing/WaveFileBuilder.h"
#include "world/WorldServices.h"

namespace {

namespace wav = qeltest::wav;

constexpr uint32_t kFirstTone = 0x0E001830, kList = 0x0E001840, kBank = 0x0E001841;
constexpr uint32_t kEntries = 8, kSources = 8, kInstances = 512, kCallsPerFrame = 100;

struct BankData {
    qeltest::TempDir dir;
    bool ok = false;
    BankData() {
        qeltest::ContainerBuilder c;
        std::vector<uint32_t> keys;
        for (uint32_t e = 0; e < kEntries; ++e) {
            c.Add(kFirstTone + e, "tone.wav", wav::PcmFile(wav::Tone(400 + 50 * e, 48000, 4800, 0.1), 1, 48000));
            keys.push_back(kFirstTone + e);
        }
        c.Add(kList, "bank.skl", qeltest::soundbank::ListFile(keys));
        c.Add(kBank, "bank.skm", qeltest::soundbank::BankFile(9, 9, kList, 0, 4, qeltest::soundbank::Plain(0)));
        qeltest::DataFolderBuilder folder(dir / "Data");
        folder.DataInf("Bench").File(qeltest::ContainerFileName(qeltest::kKindGeneric, 0), c.Build());
        ok = folder.Ok() && ENG_CreateResourceServices() && ENG_OpenDataFolder(dir / "Data") && ENG_SetupKernel();
    }
    ~BankData() {
        snd::SND_DestroySoundSystem();
        ENG_DestroyKernel();
        ENG_CloseDataFolder();
        ENG_DestroyResourceServices();
    }
};

// The objects the instances are bound to: only their addresses are compared.
int g_sources[kSources];

struct Playing {
    BankData data;
    snd::SoundSystem* system = nullptr;
    SNK_SoundBank* bank = nullptr;
    bool Start(benchmark::State& state) {
        audio::Switches sw;
        sw.sink = audio::Sink::Manual;
        audio::SetSwitches(sw);
        audio::Mixer::Reset();
        if (!data.ok) return state.SkipWithError("data folder not ready"), false;
        system = snd::SND_CreateSoundSystem(1);
        if (system->OpenDevice(nullptr) != 1) return state.SkipWithError("no output"), false;
        MDF* m = nullptr;
        wor::QueueLoad(kBank, nullptr, reinterpret_cast<void**>(&m), SNK_Load, "bench");
        wor::ProcessRequests();
        bank = static_cast<SNK_SoundBank*>(m);
        if (!bank) return state.SkipWithError("no bank"), false;
        bank->OnLoaded();
        bank->flags |= MDF_ApplyActive;
        for (uint32_t i = 0; i < kInstances; ++i) {
            // The handle table holds 511: the last instance plays without one.
            bank->PlayFromBank(i % kEntries, reinterpret_cast<OBJ*>(&g_sources[(i / kEntries) % kSources]), 0);
            if (system->MainCount() != i + 1) return state.SkipWithError("an instance was not made"), false;
            snd::SND_GetSoundSystem()->MainAt(i)->priority = int16_t(i % 256);
        }
        return true;
    }
    ~Playing() {
        for (uint32_t i = 0; system && i < system->MainCount(); ++i)
            system->MainAt(i)->Attach(nullptr, nullptr, SND_ChannelNone);
        if (bank) bank->Unregister(true);
        snd::SND_DestroySoundSystem();
        audio::SetSwitches({});
        audio::Mixer::Reset();
    }
};

void BM_StopFromBank(benchmark::State& state) {
    Playing p;
    if (!p.Start(state)) return;
    uint32_t call = 0;
    for (auto _ : state) {
        for (uint32_t k = 0; k < kCallsPerFrame; ++k, ++call)
            p.bank->StopFromBank(call % kEntries, reinterpret_cast<const OBJ*>(&g_sources[(call / kEntries) % kSources]));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCallsPerFrame);
}
BENCHMARK(BM_StopFromBank);

// Entry e's key and the source compared over every listed instance.
void BM_StopPlainScan(benchmark::State& state) {
    struct Row {
        uint32_t key;
        const void* source;
        int32_t priority, request;
    };
    std::vector<Row> rows;
    for (uint32_t i = 0; i < kInstances; ++i)
        rows.push_back({kFirstTone + i % kEntries, &g_sources[(i / kEntries) % kSources], int32_t(i % 256), 0});
    uint32_t call = 0;
    for (auto _ : state) {
        for (uint32_t k = 0; k < kCallsPerFrame; ++k, ++call) {
            const uint32_t key = kFirstTone + call % kEntries;
            const void* source = &g_sources[(call / kEntries) % kSources];
            for (Row& r : rows)
                if (r.key == key && r.source == source) r.request = 2;
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCallsPerFrame);
}
BENCHMARK(BM_StopPlainScan);

// Limits 0 to 255 in turn over the 512 instances of priorities 0 to 255:
// half of them stop at the mean.
void BM_StopUnderPriority(benchmark::State& state) {
    Playing p;
    if (!p.Start(state)) return;
    uint32_t call = 0;
    for (auto _ : state) {
        for (uint32_t k = 0; k < kCallsPerFrame; ++k, ++call) p.system->StopUnderPriority(int32_t(call % 256));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCallsPerFrame);
}
BENCHMARK(BM_StopUnderPriority);

// The same stops of the same instances, picked from a vector of {flags,
// priority, instance}.
void BM_StopUnderPriorityPlainScan(benchmark::State& state) {
    Playing p;
    if (!p.Start(state)) return;
    struct Row {
        uint32_t flags;
        int32_t priority;
        snd::SoundInstance* instance;
    };
    std::vector<Row> rows;
    for (uint32_t i = 0; i < p.system->MainCount(); ++i) {
        snd::SoundInstance* inst = p.system->MainAt(i);
        rows.push_back({inst->flags, inst->priority, inst});
    }
    uint32_t call = 0;
    for (auto _ : state) {
        for (uint32_t k = 0; k < kCallsPerFrame; ++k, ++call) {
            const int32_t limit = int32_t(call % 256);
            for (const Row& r : rows)
                if (!(r.flags & (snd::kContainerChild | snd::kChild)) && r.priority < limit) r.instance->Stop();
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCallsPerFrame);
}
BENCHMARK(BM_StopUnderPriorityPlainScan);

}  // namespace
