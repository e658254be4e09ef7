/*
 * Tracks the effect state of one DirectSound output and passes it to the driver as property
 * writes. Probe has to succeed before anything is queued. From then on LoadEffect, SetParameter
 * and SetSlotVolume change a slot's mirror and queue the same value, and Drain later hands the
 * queue to the probe's property set. LoadEffect comes before SetParameter, because the GUID it
 * leaves in the slot selects the ranges that apply. The SND_ functions at the end keep one backend
 * per sound system in a locked map.
 */
#include "sound/data/EaxEffects.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

#include "sound/data/SoundLinks.h"

namespace snd {

const EaxGuid kEaxContextSet = {0x57E13437, 0xB932, 0x4AB2, {0xB8, 0xBD, 0x52, 0x66, 0xC1, 0xA8, 0x87, 0xEE}};
const EaxGuid kEaxSourceSet = {0x5EDF82F0, 0x24A7, 0x4F38, {0x8E, 0x64, 0x2F, 0x09, 0xCA, 0x05, 0xDE, 0xE1}};
// The index is the slot number: Probe copies entry i into slots_[i].set, and every queued write of
// that slot carries it.
const EaxGuid kEaxSlotSets[4] = {{0x91F9590F, 0xC388, 0x407A, {0x84, 0xB0, 0x1B, 0xAE, 0x0E, 0xF7, 0x1A, 0xBC}},
                                    {0x8F5F7ACA, 0x9608, 0x4965, {0x81, 0x37, 0x82, 0x13, 0xC7, 0xB9, 0xD9, 0xDE}},
                                    {0x3C0F5252, 0x9834, 0x46F0, {0xA1, 0xD8, 0x5B, 0x95, 0xC4, 0xA0, 0x0A, 0x30}},
                                    {0xE2EB0EAA, 0xE806, 0x45E7, {0x9F, 0x86, 0x06, 0xC1, 0x57, 0x1A, 0x6F, 0xA3}}};

namespace {

// Indexed by effect type. The empty entry at 3 is the null GUID, which LoadEffect and SetParameter
// take to mean that the slot holds no effect. The length is repeated as the bound in
// SND_EaxEffectGuid, so both have to change together.
const EaxGuid kEffectGuids[13] = {
    {0x0E9F1BC0, 0xAC82, 0x11D2, {0x88, 0xDD, 0x00, 0xA0, 0x24, 0xD1, 0x3C, 0xE1}},
    {0x0CF95C8F, 0xA3CC, 0x4849, {0xB0, 0xB6, 0x83, 0x2E, 0xCC, 0x18, 0x22, 0xDF}},
    {0x65F94CE0, 0x9793, 0x11D3, {0x93, 0x9D, 0x00, 0xC0, 0xF0, 0x2D, 0xD6, 0xF0}},
    {},
    {0xBFB7A01E, 0x7825, 0x4039, {0x92, 0x7F, 0x03, 0xAA, 0xBD, 0xA0, 0xC5, 0x60}},
    {0xEC3130C0, 0xAC7A, 0x11D2, {0x88, 0xDD, 0x00, 0xA0, 0x24, 0xD1, 0x3C, 0xE1}},
    {0xDE6D6FE0, 0xAC79, 0x11D2, {0x88, 0xDD, 0x00, 0xA0, 0x24, 0xD1, 0x3C, 0xE1}},
    {0x975A4CE0, 0xAC7E, 0x11D2, {0x88, 0xDD, 0x00, 0xA0, 0x24, 0xD1, 0x3C, 0xE1}},
    {0xA70007C0, 0x07D2, 0x11D3, {0x9B, 0x1E, 0x00, 0xA0, 0x24, 0xD1, 0x3C, 0xE1}},
    {0xDC3E1880, 0x9212, 0x11D3, {0x93, 0x9D, 0x00, 0xC0, 0xF0, 0x2D, 0xD6, 0xF0}},
    {0xE41CF10C, 0x3383, 0x11D2, {0x88, 0xDD, 0x00, 0xA0, 0x24, 0xD1, 0x3C, 0xE1}},
    {0xE7905100, 0xAFB2, 0x11D2, {0x88, 0xDD, 0x00, 0xA0, 0x24, 0xD1, 0x3C, 0xE1}},
    {0x0B89FE60, 0xAFB5, 0x11D2, {0x88, 0xDD, 0x00, 0xA0, 0x24, 0xD1, 0x3C, 0xE1}},
};
// A plain byte comparison works because the struct is 16 bytes of fields with no padding between
// them.
bool Same(const EaxGuid& a, const EaxGuid& b) { return std::memcmp(&a, &b, sizeof a) == 0; }
bool IsNull(const EaxGuid& g) { return Same(g, EaxGuid{}); }

// One accepted parameter: its id, whether it is an integer, its range.
enum Kind : uint8_t { kFloat, kInt, kVector, kRaw };
// Limits are floats for integer parameters too; the values used here are small enough to be exact.
// kVector and kRaw entries leave lo and hi at 0, and SetParameter does not read them for those
// kinds.
struct Param {
    uint32_t id;
    Kind kind;
    float lo = 0, hi = 0;
};

// The accepted parameters of one effect type. An id that is not listed is ignored by SetParameter,
// so a new parameter needs an entry here before it can reach the driver.
struct EffectParams {
    uint32_t type;
    std::vector<Param> params;
};

// In the order a slot's effect is looked up.
const std::vector<EffectParams>& Table() {
    // Built once on the first call and never changed, so SetParameter can keep a pointer to a row.
    // Type 3 has no row, having no effect GUID. The reverb row starts at id 3, so its word for id
    // 2 changes only through Defaults.
    static const std::vector<EffectParams> t = {
        {4, {{2, kInt, 0, 1}}},
        {5, {{2, kFloat, 0.0001f, 1}, {3, kFloat, 0.0001f, 1}, {4, kInt, 600, 6000}, {5, kInt, -9000, 9000}}},
        {6, {{2, kInt, 0, 1}, {3, kInt, -180, 180}, {4, kFloat, 0, 10}, {5, kFloat, 0, 1}, {6, kFloat, -1, 1},
             {7, kFloat, 0.0002f, 0.016f}}},
        {7, {{2, kFloat, 0, 1}, {3, kInt, -6000, 0}, {4, kFloat, 80, 24000}, {5, kFloat, 80, 24000},
             {6, kFloat, 80, 24000}}},
        {8, {{2, kInt, 0, 1}, {3, kInt, -180, 180}, {4, kFloat, 0, 10}, {5, kFloat, 0, 1}, {6, kFloat, -1, 1},
             {7, kFloat, 0.0002f, 0.004f}}},
        {9, {{2, kFloat, 0, 24000}, {3, kInt, 0, 2}, {4, kInt, 0, 2}}},
        {11, {{2, kInt, -12, 12}, {3, kInt, -50, 50}}},
        {12, {{2, kFloat, 0, 8000}, {3, kFloat, 0, 24000}, {4, kInt, 0, 2}}},
        {10, {{2, kInt, 0, 29}, {3, kInt, -24, 24}, {4, kInt, 0, 29}, {5, kInt, -24, 24}, {6, kInt, 0, 2},
              {7, kFloat, 0, 10}}},
        {0, {{2, kFloat, 0.002f, 0.207f}, {3, kFloat, 0, 0.404f}, {4, kFloat, 0, 0.99f}, {5, kFloat, 0, 1},
             {6, kFloat, -1, 1}}},
        {2, {{2, kInt, -1800, 1800}, {3, kFloat, 50, 800}, {4, kInt, -1800, 1800}, {5, kFloat, 200, 3000},
             {6, kFloat, 0.01f, 1}, {7, kInt, -1800, 1800}, {8, kFloat, 1000, 8000}, {9, kFloat, 0.01f, 1},
             {10, kInt, -1800, 1800}, {11, kFloat, 4000, 16000}}},
        {1, {{3, kFloat, 1, 100}, {4, kFloat, 0, 1}, {5, kInt, -10000, 0}, {6, kInt, -10000, 0},
             {7, kInt, -10000, 0}, {8, kFloat, 0.1f, 20}, {9, kFloat, 0.1f, 2}, {10, kFloat, 0.1f, 2},
             {11, kInt, -10000, 1000}, {12, kFloat, 0, 0.3f}, {13, kVector},
             {14, kInt, -10000, 2000}, {15, kFloat, 0, 0.1f}, {16, kVector},
             {17, kFloat, 0.075f, 0.25f}, {18, kFloat, 0, 1}, {19, kFloat, 0.04f, 4}, {20, kFloat, 0, 1},
             {21, kFloat, -100, 0}, {22, kFloat, 1000, 20000}, {23, kFloat, 20, 1000}, {24, kFloat, 0, 10},
             {25, kRaw}}},
    };
    return t;
}


// The mirror word of a parameter: from id 2 on, a reverb pan taking three.
uint32_t WordOf(uint32_t type, uint32_t id) {
    // For the reverb, id 13 takes words 11 to 13, so id 14 lands on 14 - 2 + 2 = 14. Id 16 takes
    // words 16 to 18, id 17 lands on 19, and id 25 on 27, the last of the 28 words. The id must be
    // at least 2 or the subtraction wraps; the table lookup ahead of the call ensures that.
    uint32_t w = id - 2;
    if (type == 1) w += (id > 13 ? 2 : 0) + (id > 16 ? 2 : 0);
    return w;
}

// The mirror stores floats by their bits, so F(1.0f) is 0x3F800000 and not 1. ParamFloat turns the
// word back.
uint32_t F(float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    return v;
}
uint32_t I(int32_t i) { return uint32_t(i); }

void Defaults(uint32_t type, std::array<uint32_t, 28>& p) {
    if (type == 0) {
        const uint32_t d[5] = {F(0.1f), F(0.1f), F(0.5f), F(0.5f), F(-1.0f)};
        std::copy(d, d + 5, p.begin());
    } else if (type == 1) {
        const uint32_t d[28] = {I(26),      F(7.5f),   F(1.0f),  I(-1000),  I(-100),  I(0),     F(1.49f),
                                F(0.83f),   F(1.0f),   I(-2602), F(0.007f), F(0),     F(0),     F(0),
                                I(200),     F(0.011f), F(0),     F(0),      F(0),     F(0.25f), F(0),
                                F(0.25f),   F(0),      F(-5.0f), F(5000),   F(250),   F(0),     I(0x3F)};
        std::copy(d, d + 28, p.begin());
    } else if (type == 2) {
        const uint32_t d[10] = {I(0), F(200), I(0), F(500), F(1.0f), I(0), F(3000), F(1.0f), I(0), F(6000)};
        std::copy(d, d + 10, p.begin());
    }
}

}  // namespace

// A type past the table, such as 13, gives the null GUID just as type 3 does.
EaxGuid SND_EaxEffectGuid(uint32_t type) { return type < 13 ? kEffectGuids[type] : EaxGuid{}; }

// The word is not checked against the 28 entries, so the caller must pass one that WordOf could
// give.
float EaxSlot::ParamFloat(uint32_t word) const {
    float f;
    std::memcpy(&f, &params[word], 4);
    return f;
}

// Release writes through deviceFlags_, so the flags word handed to Probe has to outlive this
// object, even when Release was already called by hand.
EaxEffects::~EaxEffects() { Release(); }

// The property must be both readable and writable: both low bits are required, and support stays 0
// if the query leaves it alone.
bool EaxEffects::IsSupported(const EaxGuid& set, uint32_t id) {
    uint32_t support = 0;
    return probe_ && probe_->QuerySupported(set, id, &support) == 0 && (support & 3) == 3;
}

// Writes to the driver at once, ahead of anything still queued. Probe and Release use it, since
// neither can wait for a drain.
bool EaxEffects::SetNow(const EaxGuid& set, uint32_t id, const void* data, uint32_t size) {
    return available_ && probe_ && probe_->Set(set, id, data, size) == 0;
}

// Returns whether the effects can be used. Success raises kDsEaxOn in the caller's flags and gives
// each slot its property set; any failure goes through Release, which hands the probe back and
// lowers the flag again.
bool EaxEffects::Probe(uint32_t& deviceFlags, uint32_t maxSends, EaxDevice* device) {
    deviceFlags_ = &deviceFlags;
    queueMade_ = true;
    device_ = device;
    if ((deviceFlags & (kDsHardware3D | kDsHardwarePropertySets)) == (kDsHardware3D | kDsHardwarePropertySets) &&
        device)
        probe_ = device->CreateProbe();
    if (probe_) {
        // Raised before the checks because SetNow refuses to write while it is false; a failed
        // check takes it back below.
        available_ = true;
        // Every check runs, whatever the ones before gave.
        bool all = IsSupported(kEaxContextSet, 1);
        for (const EaxGuid& s : kEaxSlotSets) all = IsSupported(s, 0x10001) && all;
        all = IsSupported(kEaxSourceSet, 1) && all;
        const uint32_t record[2] = {6, maxSends};
        if (!all || !SetNow(kEaxContextSet, 8, record, sizeof record)) {
            available_ = false;
        } else {
            deviceFlags |= kDsEaxOn;
            version_ = 6;
            slotCount_ = kSlotCount;
            // The driver is told maxSends as given, while the count kept here stops at the four
            // slots.
            activeSends_ = std::min(maxSends, 4u);
            for (uint32_t i = 0; i < kSlotCount; ++i) slots_[i].set = kEaxSlotSets[i];
            sourceSet_ = kEaxSourceSet;
        }
    }
    if (!available_) Release();
    return available_;
}

int32_t EaxEffects::Release() {
    if (deviceFlags_) *deviceFlags_ &= ~kDsEaxOn;
    if (available_) {
        const uint32_t unlocked = 0;
        // These go straight to the driver and need both available_ and probe_, so they must come
        // before the probe is handed back and the flag is cleared.
        for (const EaxSlot& s : slots_) SetNow(s.set, 0x10004, &unlocked, 4);
    }
    // Clearing probe_ afterwards keeps a second Release, such as the destructor's, from returning
    // the same probe twice.
    if (probe_ && device_) device_->ReleaseProbe(probe_);
    probe_ = nullptr;
    {
        // Writes still waiting are dropped, not sent. The lock is needed because Drain may be
        // taking entries on another thread.
        std::lock_guard<std::mutex> g(queueLock_);
        queue_.clear();
    }
    queueMade_ = false;
    version_ = 0;
    available_ = false;
    return 1;
}

// Returns 1 when the write was queued and 0 when there is no usable driver. The bytes are copied,
// so the caller may pass a local variable.
int32_t EaxEffects::QueueProperty(const EaxGuid& set, uint32_t id, const void* data, uint32_t size) {
    if (!available_ || !queueMade_) return 0;
    EaxQueuedProperty p;
    p.sequence = sequence_++;
    p.set = set;
    p.id = id;
    const auto* bytes = static_cast<const uint8_t*>(data);
    p.data.assign(bytes, bytes + size);
    std::lock_guard<std::mutex> g(queueLock_);
    queue_.push_back(std::move(p));
    return 1;
}

size_t EaxEffects::QueuedCount() {
    std::lock_guard<std::mutex> g(queueLock_);
    return queue_.size();
}

// Runs until the queue is empty, so writes added meanwhile are sent as well. Each entry is moved
// out under the lock and sent after it is let go, so a slow driver call does not block a thread
// that is queueing.
void EaxEffects::Drain() {
    if (!available_) return;
    for (;;) {
        EaxQueuedProperty p;
        {
            std::lock_guard<std::mutex> g(queueLock_);
            if (queue_.empty()) return;
            p = std::move(queue_.front());
            queue_.pop_front();
        }
        // A refused write is dropped all the same.
        if (probe_) probe_->Set(p.set, p.id, p.data.data(), uint32_t(p.data.size()));
    }
}

// The slot number wraps, so 5 addresses slot 1. The effect is queued ahead of the record, and
// Drain keeps that order, so the record reaches a slot that already has its new effect.
void EaxEffects::LoadEffect(uint32_t slot, uint32_t type) {
    EaxSlot& s = slots_[slot & 3];
    Defaults(type, s.params);
    s.record.loadEffect = SND_EaxEffectGuid(type);
    // A slot without an effect is put at the lowest volume; a real effect keeps the volume the
    // slot had.
    if (IsNull(s.record.loadEffect)) s.record.volume = -10000;
    s.record.lock = 0;
    s.record.flags = 0;
    s.record.occlusion = 0;
    s.record.occlusionLfRatio = 0.25f;
    // The mirror above is filled even without a driver; only the queueing needs one. SetParameter,
    // by contrast, changes nothing without a driver.
    if (!available_) return;
    QueueProperty(s.set, 0x10002, &s.record.loadEffect, sizeof s.record.loadEffect);
    QueueProperty(s.set, 0x10001, &s.record, sizeof s.record);
}

void EaxEffects::SetParameter(uint32_t slot, uint32_t id, const void* value, uint32_t size) {
    EaxSlot& s = slots_[slot & 3];
    if (!available_ || IsNull(s.record.loadEffect) || !value) return;
    const EffectParams* effect = nullptr;
    // The slot stores the effect's GUID and not its type number, so the row is found by comparing
    // GUIDs.
    for (const EffectParams& e : Table())
        if (Same(SND_EaxEffectGuid(e.type), s.record.loadEffect)) {
            effect = &e;
            break;
        }
    if (!effect) return;
    const auto p = std::find_if(effect->params.begin(), effect->params.end(), [id](const Param& q) { return q.id == id; });
    if (p == effect->params.end()) return;
    const uint32_t word = WordOf(effect->type, id);
    if (p->kind == kVector) {
        if (size < 12) return;
        float v[3];
        std::memcpy(v, value, 12);
        for (float& c : v) c = std::clamp(c, 0.0f, 1.0f);
        std::memcpy(&s.params[word], v, 12);
        QueueProperty(s.set, id, &s.params[word], size < 12 ? size : 12);
        return;
    }
    if (size < 4) return;
    uint32_t out;
    // A raw word is a set of bits, where clamping to a range would have no meaning.
    if (p->kind == kRaw) {
        std::memcpy(&out, value, 4);
    } else if (p->kind == kInt) {
        int32_t i;
        std::memcpy(&i, value, 4);
        // A value outside the range is moved to the nearest limit, not refused: for type 5, id 4,
        // a value of 200 becomes 600.
        i = std::clamp(i, int32_t(p->lo), int32_t(p->hi));
        out = uint32_t(i);
    } else {
        float f;
        std::memcpy(&f, value, 4);
        f = std::clamp(f, p->lo, p->hi);
        std::memcpy(&out, &f, 4);
    }
    // The mirror and the queue get the same clamped word. Unlike SetSlotVolume, this queues a
    // write even when the value has not changed.
    s.params[word] = out;
    QueueProperty(s.set, id, &out, 4);
}

// The slot can only be lowered: 300 becomes 0, -7998 stays, and -7999 or less becomes -10000. An
// unchanged result queues nothing, so this can be called every frame.
void EaxEffects::SetSlotVolume(uint32_t slot, int32_t volume) {
    EaxSlot& s = slots_[slot & 3];
    int32_t v = std::min(volume, 0);
    if (v <= -7999) v = -10000;
    if (v == s.record.volume) return;
    s.record.volume = v;
    if (available_) QueueProperty(s.set, 0x10003, &v, 4);
}

// Goes directly to the voice's own property set and not through the queue. sourceSet_ is the null
// GUID until a probe has succeeded.
bool EaxEffects::SetSourceProperty(EaxPropertySet* voiceSet, uint32_t id, const void* data, uint32_t size) {
    return voiceSet && voiceSet->Set(sourceSet_, id, data, size) == 0;
}

namespace {
std::mutex g_outputsLock;
std::map<const SoundSystem*, std::unique_ptr<EaxEffects>> g_outputs;
}  // namespace

// The pointer is used after the lock is gone, so it is good only until the system is released or
// probed again.
EaxEffects* SND_EaxOf(const SoundSystem& system) {
    std::lock_guard<std::mutex> g(g_outputsLock);
    auto it = g_outputs.find(&system);
    return it == g_outputs.end() ? nullptr : it->second.get();
}

void SND_ProbeEaxDS(SoundSystem& system, uint32_t& deviceFlags, EaxDevice* device) {
    auto eax = std::make_unique<EaxEffects>();
    // The mixer's device offers no hardware 3-D buffers: detection stops
    // at the device flags before any probe buffer is asked for.
    eax->Probe(deviceFlags, 4, device);
    // The backend is stored even when the probe failed, so SND_EaxOf can return an object whose
    // Available is false. Callers have to test both.
    std::lock_guard<std::mutex> g(g_outputsLock);
    g_outputs[&system] = std::move(eax);
}

void SND_DrainEaxDS(SoundSystem& system) {
    // Held through the whole drain, so SND_ReleaseEaxDS cannot destroy the backend while its queue
    // is being sent.
    std::lock_guard<std::mutex> g(g_outputsLock);
    auto it = g_outputs.find(&system);
    if (it != g_outputs.end()) it->second->Drain();
}

void SND_ReleaseEaxDS(SoundSystem& system) {
    std::unique_ptr<EaxEffects> gone;
    {
        std::lock_guard<std::mutex> g(g_outputsLock);
        auto it = g_outputs.find(&system);
        if (it == g_outputs.end()) return;
        // Taken out of the map first, so the driver calls of Release run without the map lock. A
        // drain already running finishes before this point, and a later one no longer finds the
        // system.
        gone = std::move(it->second);
        g_outputs.erase(it);
    }
    gone->Release();
}

}  // namespace snd
