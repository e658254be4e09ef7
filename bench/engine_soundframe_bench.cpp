// One sound frame of the game: 200 looping instances moving about four
// microphones, with their placement, the pan law and speaker levels of
// every microphone, and two sound areas (a local cross-fade and an
// occluding region) that answer each instance's occlusion; against a plain
// loop over the same 800 instance-microphone pairs (distance, a level and
// a pan). Each instance runs the pan, rolloff, cone and Doppler
// modifiers' frame, all four microphones listening.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "audio/Mixer.h"
#include "sound/data/ModifierRuntime.h"
#include "sound/data/Modifiers.h"
#include "sound/data/SoundArea.h"
#include "sound/data/SoundDataKinds.h"
#include "sound/system/GroupMixer.h"
#include "sound/system/Instance.h"
#include "sound/system/Levels.h"
#include "sound/system/System.h"
#include "testing/SoundDataBuilder.h"
#include "testing/WaveFileBuilder.h"

namespace {

namespace wav = qeltest::wav;
namespace sd = qeltest::sounddata;
using mth::Vector3;

// Builds the whole sound scene once, outside the timed loop, and then runs frames in a fixed
// order: move the instances, begin the frame, update the areas, run the modifiers, ask for
// occlusion, age its cache, update the system. Place gives the instance positions to both
// benchmarks, and both put the microphones at x = 0, 10, 20 and 30 and step the clock by 0.01, so
// they work on the same geometry. The sound side changes process-wide switches and mixer state,
// which it resets before returning.
constexpr int kInstances = 200, kMicros = 4;

// Flat ground in two regions either side of x = 0.
struct Area : snd::SoundArea {
    // Reports the point that the frame loop writes into this area just before LocalUpdate, so the
    // listener moves without any camera or scene behind it.
    bool ListenerPosition(Vector3* out) const override {
        *out = at;
        return true;
    }
    bool ListenerMatrix(mth::Matrix4*) const override { return false; }
    // Every ray hits, whatever its direction or length, and only the sign of from.x picks the
    // region: x = -0.5 gives 1, while x = 0 and above gives 2. These are the two numbers the slot
    // targets list.
    bool RayTest(const Vector3& from, const Vector3&, float, snd::SoundAreaHit* hit) const override {
        hit->height = 0;
        hit->region[0] = from.x < 0 ? 1 : 2;
        return true;
    }
    Vector3 at{};
};

// Neighbouring instances are 0.031 radians apart, so 200 of them span about 6.2, just under one
// full turn. Instance 0 at time 0 is at (40, 0, 0). Since x and y stay within 40 and z within 2,
// no instance leaves the transition's box of 60, 60 and 10.
Vector3 Place(int i, float t) {
    const float a = float(i) * 0.031f + t;
    return {40.0f * std::cos(a), 40.0f * std::sin(a * 1.3f), 2.0f * std::sin(a * 0.7f)};
}

void BM_SoundFrame(benchmark::State& state) {
    audio::Switches sw;
    sw.sink = audio::Sink::Manual;
    audio::SetSwitches(sw);
    audio::Mixer::Reset();
    snd::SoundSystem* system = snd::SND_CreateSoundSystem(1);
    system->OpenDevice(nullptr);
    snd::SND_InitSoundAreas();
    std::vector<sd::MicroRecord> mics;
    for (uint32_t m = 0; m < kMicros; ++m) mics.push_back({m, m, 0, 0});
    const auto micBytes = sd::MicroSetFile(mics, kMicros);
    const auto groupBytes = sd::GroupSetFile({{0, 0, int32_t(0x8000000Fu), 0, {}, 0}}, 1);
    snd::MicroSet micro;
    snd::GroupSet groups;
    micro.LoadFromBytes(0x0E0012F1, micBytes.data(), uint32_t(micBytes.size()));
    groups.LoadFromBytes(0x0E0012F2, groupBytes.data(), uint32_t(groupBytes.size()));
    system->GetMixer()->Use(&groups, &micro);
    for (int m = 0; m < kMicros; ++m) system->GetMixer()->SetMicroPosition(m, {float(m) * 10.0f, 0, 0});

    // Both waves are loaded from this one shared buffer under different keys.
    auto bytes = std::make_shared<const std::vector<uint8_t>>(wav::PcmFile(wav::Tone(440, 48000, 48000, 0.1), 1, 48000));
    snd::WaveData one(1), two(1);
    one.LoadFromMemory(0x0E0012F3, bytes);
    two.LoadFromMemory(0x0E0012F4, bytes);
    std::vector<snd::SoundInstance*> instances;
    // An instance the system does not create is left out, so the list can be shorter than
    // kInstances. The "instances" counter reports the real number; the plain loop runs over 200
    // regardless.
    for (int i = 0; i < kInstances; ++i)
        if (snd::SoundInstance* s = system->CreatePlayingInstance(one, 1)) instances.push_back(s);
    // The modifiers a descriptor would give each instance.
    snd::PanModifier pan;
    pan.flags = 0x10000;
    for (snd::PanModifier::Axis& a : pan.axes) {
        a.spread = a.maximum = a.amount = 1;
        a.minimum = -1;
    }
    snd::RolloffModifier rolloff;
    snd::ConeModifier cone;
    snd::DopplerModifier doppler;
    // The table points at locals of this function. They outlive the runtimes made from them, which
    // are cleared before it returns.
    const snd::ModifierDesc* descs[] = {&pan, &rolloff, &cone, &doppler};
    std::vector<std::unique_ptr<snd::ModifierRuntime>> runtimes;
    std::vector<snd::SoundInstance*> runOn;
    // runtimes and runOn grow in step, so index k in one belongs to index k in the other: instance
    // i owns entries 4i to 4i + 3. Each runtime gets its bound run here, before the first frame
    // run.
    for (snd::SoundInstance* s : instances)
        for (const snd::ModifierDesc* d : descs) {
            runtimes.push_back(snd::SND_CreateModifierRuntime(d->type, *d, system));
            runtimes.back()->Run(snd::kModBound, *s, true);
            runOn.push_back(s);
        }

    snd::SoundAreaData fade, regions;
    fade.hasGround = regions.hasGround = true;
    fade.slots[0].targets = {{1}, {2}};
    fade.slots[0].areas.push_back({9, {}});
    snd::SoundAreaTransition t;
    t.type = snd::SoundAreaTransition::kPortal;
    // The points outline a strip from x = -2 to x = 2. The listener swings between -5 and 5, so it
    // crosses the whole strip; it first passes x = 2 when sin(clock) reaches 0.4, about 42 frames
    // in.
    t.points = {{-2, -50, 0}, {-2, 50, 0}, {2, -50, 0}, {2, 50, 0}};
    t.widths = {5, 5, 5, 5};
    t.boxMin = {-60, -60, -10};
    t.boxMax = {60, 60, 10};
    fade.slots[0].areas[0].transitions.push_back(std::move(t));
    regions.slots[0].targets = {{1}, {2}};
    Area areas[2];
    areas[0].data = &fade;
    areas[1].data = &regions;
    areas[1].flags = snd::SoundArea::kOccludeSlot0;
    // The null first entry puts the two waves at indices 1 and 2.
    for (Area& a : areas) a.slots[0].soundList = {nullptr, &one, &two};
    areas[1].Activate();

    float clock = 0;
    for (auto _ : state) {
        clock += 0.01f;
        for (size_t i = 0; i < instances.size(); ++i) instances[i]->fixedPosition = instances[i]->position = Place(int(i), clock);
        // Must equal the step added to clock above, or the speed seen through the positions would
        // disagree with the frame's length.
        system->frameTime = 0.01f;
        system->BeginFrame(1);
        for (Area& a : areas) {
            a.at = {5.0f * std::sin(clock), 0, 0};
            a.LocalUpdate(*system);
        }
        for (size_t k = 0; k < runtimes.size(); ++k) runtimes[k]->Run(snd::kModFrame, *runOn[k], true);
        // The sum exists only to keep the calls from being optimised away, so it does no harm if
        // it wraps. The queries come after LocalUpdate so that they see this frame's areas.
        uint32_t cut = 0;
        for (snd::SoundInstance* s : instances) cut += snd::SND_OcclusionFrequencyFor(s);
        snd::SND_AgeOcclusionCache();
        system->Update(1);
        benchmark::DoNotOptimize(cut);
    }
    state.counters["instances"] = double(instances.size());
    // Source offset functions are taken off while the runtimes still exist, so none stays on an
    // instance once its runtime is gone. The areas are then stopped before their shared state and
    // the system are torn down.
    for (snd::SoundInstance* s : instances) s->SetSourceOffsetFunction(nullptr, nullptr);
    runtimes.clear();
    for (Area& a : areas) a.StopAll();
    snd::SND_ShutdownSoundAreas();
    snd::SND_DestroySoundSystem();
    audio::SetSwitches({});
    audio::Mixer::Reset();
}
BENCHMARK(BM_SoundFrame)->Unit(benchmark::kMicrosecond);

// The plain loop: per pair the distance, a 1/d level in hundredths of a
// decibel and a pan from the direction.
void BM_PlainLoopOverThePairs(benchmark::State& state) {
    Vector3 micros[kMicros];
    for (int m = 0; m < kMicros; ++m) micros[m] = {float(m) * 10.0f, 0, 0};
    std::vector<int32_t> levels(size_t(kInstances) * kMicros);
    std::vector<float> pans(levels.size());
    float clock = 0;
    for (auto _ : state) {
        clock += 0.01f;
        for (int i = 0; i < kInstances; ++i) {
            const Vector3 p = Place(i, clock);
            for (int m = 0; m < kMicros; ++m) {
                const Vector3 d = p - micros[m];
                const float r = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
                // The clamp makes everything nearer than 1 count as full level and avoids a
                // division by zero. At r = 10 the ratio is 0.1, which is -20 dB or -2000.
                levels[size_t(i) * kMicros + m] = SND_LinearToMillibels(1.0f / std::max(r, 1.0f));
                // This is the x part of the unit direction, from -1 to 1: an offset of (3, 4, 0)
                // has r = 5 and pan 0.6. An instance exactly on the microphone gets 0.
                pans[size_t(i) * kMicros + m] = r > 0 ? d.x / r : 0.0f;
            }
        }
        benchmark::DoNotOptimize(levels.data());
        benchmark::DoNotOptimize(pans.data());
    }
}
BENCHMARK(BM_PlainLoopOverThePairs)->Unit(benchmark::kMicrosecond);

}  // namespace
