/*
 * Holds the parameters of one effect as two raw byte sets, index 0 for EAX and 1 for XAudio2, each
 * described by a table of fields. Defaults, blending, comparing and loading all walk those tables,
 * so a new field is mostly a change to Layouts. Most run-time calls work on the active set, chosen
 * anew on each call from the type and the running output. Read fills the sets and bindings from a
 * tagged stream. EffectBindingState then moves a binding through its states and writes its value
 * into the active set at a byte offset.
 */
#include "sound/data/EffectParams.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/StreamReader.h"
#include "sound/system/Levels.h"
#include "sound/system/System.h"

namespace snd {

namespace {

// A negative value leaves the choice to the running system; 0 forces EAX and anything above forces
// XAudio2.
std::atomic<int32_t> g_forcedOutput{-1};

// Builds a layout of 4-byte fields from kinds and defaults.
EffectSetLayout Words(std::initializer_list<std::pair<char, float>> fields) {
    // Offsets simply add up, so field n sits at byte 4 * n. They are stored in one byte, which
    // limits a set to offsets below 256; the longest here, the EAX reverb with 29 fields, ends at
    // 116.
    EffectSetLayout l;
    for (const auto& [kind, def] : fields) {
        l.fields.push_back({uint8_t(l.size), kind, def});
        l.size += 4;
    }
    return l;
}

// Two words, then twelve single bytes at offsets 8 to 19, then eight floats from 20 on: 22 fields
// in 52 bytes. The twelve bytes keep the floats aligned to four, which binding offsets depend on.
EffectSetLayout ReverbXAudio2() {
    EffectSetLayout l = Words({{'i', 0}, {'u', 5}});
    const float bytes[12] = {5, 5, 6, 6, 27, 27, 8, 8, 8, 4, 8, 4};
    for (float b : bytes) l.fields.push_back({uint8_t(l.size++), 'b', b});
    for (float f : {5000.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 100.0f, 100.0f}) {
        l.fields.push_back({uint8_t(l.size), 'f', f});
        l.size += 4;
    }
    return l;
}

// The flags, not the layouts, tell whether a type has a set; an empty layout with its flag down
// gives no layout pointer at all.
struct TypeLayouts {
    EffectSetLayout eax, xa2;
    bool hasEax = false, hasXa2 = false;
};

// Indexed by effect type. Kinds are i for signed, u for unsigned, k for an unsigned word that
// Blend leaves alone, b for a byte and f for float. Field 0 of every filled layout is the volume,
// which GetVolume, SetVolume and the stream readers rely on. The table is static, so the blocks
// can keep pointers into it.
const TypeLayouts* Layouts() {
    static const TypeLayouts t[kEffectTypeCount] = {
        // 0 echo
        {Words({{'i', 0}, {'f', 0.1f}, {'f', 0.1f}, {'f', 0.5f}, {'f', 0.5f}, {'f', -1.0f}}),
         Words({{'i', 0}, {'f', 0.1f}, {'f', 0.5f}}), true, true},
        // 1 reverb
        {Words({{'i', 0},   {'k', 26},     {'f', 7.5f},  {'f', 1.0f},  {'i', 0},     {'i', -100},  {'i', 0},
                {'f', 1.49f}, {'f', 0.83f}, {'f', 1.0f},  {'i', -2602}, {'f', 0.007f}, {'f', 0},     {'f', 0},
                {'f', 0},   {'i', 200},    {'f', 0.011f}, {'f', 0},     {'f', 0},     {'f', 0},     {'f', 0.25f},
                {'f', 0},   {'f', 0.25f},  {'f', 0},     {'f', -5.0f}, {'f', 5000},  {'f', 250},   {'f', 0},
                {'k', 0}}),
         ReverbXAudio2(), true, true},
        // 2 equaliser
        {Words({{'i', 0}, {'i', 0}, {'f', 200}, {'i', 0}, {'f', 500}, {'f', 1}, {'i', 0}, {'f', 3000}, {'f', 1},
                {'i', 0}, {'f', 6000}}),
         Words({{'i', 0}, {'f', 100}, {'i', 0}, {'f', 1}, {'f', 800}, {'i', 0}, {'f', 1}, {'f', 2000}, {'i', 0},
                {'f', 1}, {'f', 10000}, {'i', 0}, {'f', 1}}),
         true, true},
        // 3 mute
        {{}, {}, false, false},
        // 4 limiter
        {Words({{'i', 0}, {'u', 1}}), Words({{'i', 0}, {'u', 1}}), true, true},
        // 5 auto-wah
        {Words({{'i', 0}, {'f', 0.06f}, {'f', 0.06f}, {'i', 6000}, {'i', 2100}}), {}, true, false},
        // 6 chorus
        {Words({{'i', 0}, {'u', 1}, {'i', 90}, {'f', 1.1f}, {'f', 0.1f}, {'f', 0.25f}, {'f', 0.016f}}),
         Words({{'i', 0}, {'u', 1}, {'i', 90}, {'f', 1.1f}, {'f', 0.4f}, {'f', 0.25f}, {'f', 0.05f}}), true, true},
        // 7 distortion
        {Words({{'i', 0}, {'f', 0.2f}, {'i', -2600}, {'f', 8000}, {'f', 3600}, {'f', 3600}}),
         Words({{'i', 0}, {'f', 7.39f}, {'f', 8.0f}, {'f', 0.55f}, {'f', 0.03f}, {'f', 1.0f}, {'f', 0.575f}}), true,
         true},
        // 8 flanger (one set for both outputs)
        {Words({{'i', 0}, {'u', 1}, {'i', 0}, {'f', 0.27f}, {'f', 1.0f}, {'f', -0.5f}, {'f', 0.002f}}), {}, true,
         false},
        // 9 frequency shifter
        {Words({{'i', 0}, {'f', 0}, {'u', 0}, {'u', 0}}), {}, true, false},
        // 10 vocal morpher
        {Words({{'i', 0}, {'u', 0}, {'i', 0}, {'u', 10}, {'i', 0}, {'u', 0}, {'f', 1.41f}}), {}, true, false},
        // 11 pitch shifter
        {Words({{'i', 0}, {'i', 12}, {'i', 0}}), {}, true, false},
        // 12 ring modulator
        {Words({{'i', 0}, {'f', 440}, {'f', 800}, {'u', 0}}), {}, true, false},
        // 13 compressor (XAudio2 only)
        {{}, Words({{'i', 0}, {'f', -10}, {'f', 10}, {'f', 0.26f}, {'f', 0.32f}, {'f', 0.1f}, {'f', 5.4f}}), false,
         true},
    };
    return t;
}

bool TwoSets(int32_t type) { return Layouts()[type].hasEax && Layouts()[type].hasXa2; }

// Every kind is widened to float so Blend and Equals can treat fields alike; whole numbers beyond
// 16777216 lose their lowest digits on the way.
float ReadFieldOf(const uint8_t* set, const EffectField& f) {
    switch (f.kind) {
        case 'i': {
            int32_t v;
            std::memcpy(&v, set + f.offset, 4);
            return float(v);
        }
        case 'u':
        case 'k': {
            uint32_t v;
            std::memcpy(&v, set + f.offset, 4);
            return float(v);
        }
        case 'b': return float(set[f.offset]);
        default: {
            float v;
            std::memcpy(&v, set + f.offset, 4);
            return v;
        }
    }
}

// Whole-number kinds are rounded, not cut: 2.6 is stored as 3 in an unsigned field, and a negative
// value as 0. A byte stops at 255, so blending bytes 5 and 8 by halves gives 6.5, which is stored
// as 7.
void WriteFieldOf(uint8_t* set, const EffectField& f, float value) {
    switch (f.kind) {
        case 'i': {
            const int32_t v = SND_Nearest(value);
            std::memcpy(set + f.offset, &v, 4);
            break;
        }
        case 'u':
        case 'k': {
            const uint32_t v = value <= 0.0f ? 0u : uint32_t(value + 0.5f);
            std::memcpy(set + f.offset, &v, 4);
            break;
        }
        case 'b': set[f.offset] = uint8_t(value <= 0.0f ? 0 : std::min(255.0f, value + 0.5f)); break;
        default: std::memcpy(set + f.offset, &value, 4); break;
    }
}

}  // namespace

// Without a sound system the answer is no, so a block with two sets then works on its EAX set.
bool EffectParams::XAudio2Active() {
    const int32_t forced = g_forcedOutput.load();
    if (forced >= 0) return forced != 0;
    auto* s = dynamic_cast<SoundSystem*>(SND_GetSystem());
    return s && (s->stateFlags & 0x100000u) != 0;
}

void EffectParams::ForceOutputForTests(int32_t xaudio2) { g_forcedOutput.store(xaudio2); }

// The type indexes the table unchecked; Create does the range check, so blocks should be made
// through it.
EffectParams::EffectParams(int32_t type) : type_(type) {
    const TypeLayouts& t = Layouts()[type];
    if (t.hasEax) layout_[0] = &t.eax;
    if (t.hasXa2) layout_[1] = &t.xa2;
}

std::unique_ptr<EffectParams> EffectParams::Create(int32_t type) {
    if (type < 0 || type >= kEffectTypeCount) return nullptr;
    std::unique_ptr<EffectParams> p(new EffectParams(type));
    p->SetDefaults();
    return p;
}

// A type with two sets follows the output. One with only an EAX set, such as 5, gives 0 on either
// output. Type 13 gives 1 on XAudio2 and 2 elsewhere, and type 3 always gives 2. Callers must
// treat 2 as having no set.
uint32_t EffectParams::ActiveIndex() const {
    if (!TwoSets(type_)) return layout_[0] ? 0 : layout_[1] && XAudio2Active() ? 1 : 2;
    return XAudio2Active() ? 1 : 0;
}

// The pointer belongs to the output running at the time of the call, so it should be fetched again
// and not stored.
uint8_t* EffectParams::ActiveSet() {
    const uint32_t i = ActiveIndex();
    return i < 2 && layout_[i] ? sets_[i] : nullptr;
}

const EffectSetLayout* EffectParams::ActiveLayout() const {
    const uint32_t i = ActiveIndex();
    return i < 2 ? layout_[i] : nullptr;
}

// A missing set or an index past the end reads as 0, which cannot be told from a stored 0.
float EffectParams::Field(uint32_t which, uint32_t index) const {
    const EffectSetLayout* l = Layout(which);
    return l && index < l->fields.size() ? ReadFieldOf(sets_[which], l->fields[index]) : 0.0f;
}

void EffectParams::SetField(uint32_t which, uint32_t index, float value) {
    const EffectSetLayout* l = Layout(which);
    if (l && index < l->fields.size()) WriteFieldOf(sets_[which], l->fields[index], value);
}

// Both sets are filled, whichever output is running, so the inactive one holds usable values as
// well.
void EffectParams::SetDefaults() {
    for (uint32_t w = 0; w < 2; ++w)
        if (const EffectSetLayout* l = layout_[w])
            for (const EffectField& f : l->fields) WriteFieldOf(sets_[w], f, f.def);
}

// Zeroes the values and does not bring back the defaults; SetDefaults does that. The bindings
// stay.
void EffectParams::Reset() {
    if (type_ == 4) {
        // The limiter keeps its volumes; only the on/off words go.
        for (uint32_t w = 0; w < 2; ++w)
            if (layout_[w]) std::memset(sets_[w] + 4, 0, 4);
        return;
    }
    std::memset(sets_, 0, sizeof sets_);
}

// Does nothing when the types differ, since the same bytes would mean other fields. Both sets are
// copied along with the bindings, so the result does not depend on the output.
void EffectParams::CopyFrom(const EffectParams& other) {
    if (other.type_ != type_ || type_ == 3) return;
    bindings_ = other.bindings_;
    std::memcpy(sets_, other.sets_, sizeof sets_);
    std::memcpy(flangerExtra_, other.flangerExtra_, sizeof flangerExtra_);
}

std::unique_ptr<EffectParams> EffectParams::Clone() const {
    auto p = Create(type_);
    if (p) p->CopyFrom(*this);
    return p;
}

// The weights are used as given and need not add up to 1: 0.25 of -1000 and 0.75 of -200 give -250
// - 150 = -400. Only the active set changes, and k fields keep this block's own value. The target
// may be a or b itself, because both inputs of a field are read before it is written.
void EffectParams::Blend(float wA, const EffectParams& a, float wB, const EffectParams& b) {
    if (a.type_ != type_ || b.type_ != type_) return;
    const uint32_t i = ActiveIndex();
    if (i >= 2 || !layout_[i]) return;
    for (const EffectField& f : layout_[i]->fields) {
        if (f.kind == 'k') continue;
        WriteFieldOf(sets_[i], f, wA * ReadFieldOf(a.sets_[i], f) + wB * ReadFieldOf(b.sets_[i], f));
    }
}

// Only the active sets are compared, not the bindings; two blocks of a type without an active set
// count as equal.
bool EffectParams::Equals(const EffectParams& other) const {
    if (other.type_ != type_) return false;
    const uint32_t i = ActiveIndex();
    if (i >= 2 || !layout_[i]) return true;
    for (const EffectField& f : layout_[i]->fields) {
        const float x = ReadFieldOf(sets_[i], f), y = ReadFieldOf(other.sets_[i], f);
        // Written as a negated less-than so that a NaN on either side counts as a difference.
        if (f.kind == 'f' ? !(std::fabs(x - y) < 1e-7f) : x != y) return false;
    }
    return true;
}

int32_t EffectParams::GetVolume() const {
    const uint8_t* s = ActiveSet();
    if (!s) return 0;
    int32_t v;
    std::memcpy(&v, s, 4);
    // The ring modulator's volume reads back as stored (doubling it made
    // every read louder than what was set).
    return v;
}

// Stored as an integer directly, with no trip through float, so it reads back exactly.
void EffectParams::SetVolume(int32_t volume) {
    if (uint8_t* s = ActiveSet()) std::memcpy(s, &volume, 4);
}

// ---- the stored form ----

bool EffectParams::ReadFields(StreamReader& r, uint32_t which, uint32_t first, uint32_t count) {
    const EffectSetLayout* l = Layout(which);
    if (!l) return false;
    // Stops at the end of the layout even if count asks for more. Words are copied bit for bit, so
    // integers and floats need no distinction, while b fields take one byte each from the stream.
    // Fields read before a failure keep their new values.
    for (uint32_t n = first; n < first + count && n < l->fields.size(); ++n) {
        const EffectField& f = l->fields[n];
        if (f.kind == 'b') {
            if (!r.ReadU8(sets_[which][f.offset])) return false;
            continue;
        }
        uint32_t w;
        if (!r.ReadU32(w)) return false;
        std::memcpy(sets_[which] + f.offset, &w, 4);
    }
    return true;
}

// The volume comes last in the stream although it is field 0 of the set, and only when the leading
// flag is not zero. For the EAX equaliser that is a flag, ten words and perhaps the volume;
// without it the volume stays as it was.
bool EffectParams::ReadFlagged(StreamReader& r, uint32_t which) {
    uint32_t flag;
    const EffectSetLayout* l = Layout(which);
    if (!l || !r.ReadU32(flag) || !ReadFields(r, which, 1, uint32_t(l->fields.size()) - 1)) return false;
    return flag == 0 || ReadFields(r, which, 0, 1);
}

// Like ReadFlagged, but the leading word decides nothing and the volume is always present at the
// end.
bool EffectParams::ReadPlain(StreamReader& r, uint32_t which) {
    uint32_t ignored;
    const EffectSetLayout* l = Layout(which);
    return l && r.ReadU32(ignored) && ReadFields(r, which, 1, uint32_t(l->fields.size()) - 1) &&
           ReadFields(r, which, 0, 1);
}

// The volume goes to the active set, so the set that receives it depends on the running output.
// With no active set the word is still consumed, which keeps the stream in step.
bool EffectParams::ReadVolumeWord(StreamReader& r) {
    uint32_t v;
    if (!r.ReadU32(v)) return false;
    SetVolume(int32_t(v));
    return true;
}

bool EffectParams::ReadBindings(StreamReader& r, uint32_t key) {
    uint32_t count;
    if (!r.ReadU32(count)) return false;
    // Each stored binding takes at least 284 bytes: a count beyond what the
    // stream holds is not believed.
    if (count > r.Remaining() / 284) {
        std::fprintf(stderr, "[Sound] %08X: %u effect bindings do not fit the data\n", key, count);
        return false;
    }
    // A count of zero leaves the present bindings in place and does not empty them.
    if (count == 0) return true;
    // Collected apart and moved over at the end, so a failure halfway leaves bindings_ as it was.
    std::vector<EffectBinding> list;
    for (uint32_t i = 0; i < count; ++i) {
        EffectBinding b;
        const int32_t ok = b.Load(r);
        if (ok < 0) return false;
        if (ok == 0) continue;  // a later version: the list reads on
        // Safe form: the written field lies inside the type's set, aligned
        // to its width.
        const uint32_t width = b.ValueWidth();
        // The larger of the two sets is the limit here, because a binding does not say which set
        // it means; Evaluate checks again against the active one.
        uint32_t setSize = 0;
        for (const EffectSetLayout* l : layout_)
            if (l) setSize = std::max(setSize, l->size);
        // The sum is made in 64 bits so that a huge offset cannot wrap round to a small one. In a
        // 116-byte set a four-byte value may start at 112 at the latest. A width of 0 passes, as
        // such a binding never writes.
        if (width != 0 && (uint64_t(b.structOffset) + width > setSize || b.structOffset % width != 0)) {
            std::fprintf(stderr, "[Sound] %08X: an effect binding writes outside its set (offset %u)\n", key,
                         b.structOffset);
            return false;
        }
        list.push_back(b);
    }
    bindings_ = std::move(list);
    return true;
}

// Reads tagged blocks until the end tag and returns true only when that tag is reached. What a
// tag's body holds depends on the effect type, and no length is stored, so each case must consume
// exactly its own bytes; otherwise the next parameter word would be taken for a tag.
bool EffectParams::Read(StreamReader& r, uint32_t key) {
    if (type_ == 3) return true;  // a mute block has no stored body
    const uint32_t eax = 0, xa2 = 1;
    for (;;) {
        uint32_t tag;
        // A stream that ends inside a block ends the block with what was read.
        if (!r.ReadU32(tag)) return false;
        if (tag == 0xFFFFFFFFu) return true;
        bool ok = true;
        uint32_t w = 0, flag = 0;
        auto skip = [&](uint32_t n) { return r.Skip(n); };
        // Passes over a body whose values are not kept. With skipped(40, 1), a flag of 0 consumes
        // 4 + 40 = 44 bytes, and any other flag 48.
        auto skipped = [&](uint32_t n, uint32_t extraWhen) {
            // extraWhen: 0 never, 1 flag set, 2 flag above 1
            return r.ReadU32(flag) && skip(n) &&
                   (extraWhen == 0 || (extraWhen == 1 ? flag == 0 : flag <= 1) || skip(4));
        };
        // The compressor has tags of its own; any other tag is taken to have no body.
        if (type_ == 13) {
            if (tag == 0xAAAA)
                ok = ReadPlain(r, xa2);
            else if (tag == 0xAAAB)
                ok = ReadBindings(r, key);
            if (!ok) return false;
            continue;
        }
        const uint32_t one = layout_[0] ? uint32_t(layout_[0]->fields.size()) : 0;
        switch (tag) {
            case 0xEA50:
                // The volume and the other fields are kept, with bytes between them passed over.
                // For the echo that is 4 + 8 bytes dropped, the volume, 12 bytes dropped, then the
                // five floats: 48 bytes in all.
                if (type_ == 0)
                    ok = r.ReadU32(w) && skip(8) && ReadFields(r, eax, 0, 1) && skip(12) && ReadFields(r, eax, 1, 5);
                else if (type_ == 1)
                    ok = ReadFields(r, eax, 0, 1) && skip(8) && ReadFields(r, eax, 1, 28);
                else if (type_ == 6)
                    ok = ReadFields(r, eax, 0, 1) && skip(12) && ReadFields(r, eax, 1, 6);
                break;
            case 0xEA51: ok = ReadFields(r, eax, 0, one); break;
            case 0xEA52: ok = ReadBindings(r, key); break;
            case 0xEA53: ok = ReadFlagged(r, eax); break;
            case 0xEA54:
                // The tag is shared: these types store a body here that is passed over, while the
                // remaining types store a lone volume word.
                if (type_ == 0 || type_ == 6)
                    ok = skipped(16, 1);
                else if (type_ == 1)
                    ok = skipped(40, 1);
                else
                    ok = ReadVolumeWord(r);
                break;
            case 0xEA55:
                switch (type_) {
                    case 0:
                    case 6: ok = ReadVolumeWord(r); break;
                    // The leading word selects the form. From 3 up the whole 52-byte set follows
                    // in order. For 0 and 1 the 21 fields after the volume come first, and the
                    // volume follows only for 1.
                    case 1: {
                        uint32_t v;
                        ok = r.ReadU32(v);
                        if (ok && v >= 3)
                            ok = ReadFields(r, xa2, 0, 22);
                        else if (ok && v <= 1)
                            ok = ReadFields(r, xa2, 1, 21) && (v == 0 || ReadFields(r, xa2, 0, 1));
                        else if (ok)
                            ok = skip(59);  // the older layout: kept as the defaults
                        break;
                    }
                    case 2: ok = skipped(64, 2); break;
                    case 4: ok = ReadPlain(r, xa2); break;
                    // The body is read past and not kept, yet its length still has to be right to
                    // reach the next tag.
                    case 7: ok = skipped(28, 0); break;
                    case 8:
                        // Once a read fails, ok keeps the remaining words from being read.
                        for (uint32_t& x : flangerExtra_) ok = ok && r.ReadU32(x);
                        break;
                    case 10: ok = skipped(272, 0); break;
                    case 11: ok = skipped(8, 0); break;
                    case 12: ok = skipped(12, 0); break;
                    default: break;
                }
                break;
            case 0xEA56:
                switch (type_) {
                    case 0: ok = r.ReadU32(w) && skip(156); break;
                    // The whole body is passed over, its length set by the first word: 80 bytes
                    // from 2 up, 52 for 1 and 48 for 0, counting that word.
                    case 1: {
                        uint32_t v;
                        ok = r.ReadU32(v) && skip(4) && (v >= 2 ? skip(72) : skip(40) && (v != 1 || skip(4)));
                        break;
                    }
                    case 2:
                        // The bands as gain, centre, bandwidth.
                        ok = r.ReadU32(w) && ReadFields(r, xa2, 0, 1);
                        // The set holds centre, gain, bandwidth, so the first two indexes are
                        // swapped against the stream. Band 1 reads fields 5, 4 and 6 in that
                        // order.
                        for (uint32_t band = 0; ok && band < 4; ++band)
                            ok = ReadFields(r, xa2, 2 + 3 * band, 1) && ReadFields(r, xa2, 1 + 3 * band, 1) &&
                                 ReadFields(r, xa2, 3 + 3 * band, 1);
                        break;
                    case 6:
                    case 7: ok = ReadPlain(r, xa2); break;
                    default: break;
                }
                break;
            case 0xEA57:
                // The echo has a word that is dropped and then its three fields; the reverb has
                // only a volume word.
                if (type_ == 0)
                    ok = r.ReadU32(w) && ReadFields(r, xa2, 0, 3);
                else if (type_ == 1)
                    ok = ReadVolumeWord(r);
                break;
            default: break;  // an unknown tag has no body
        }
        if (!ok) return false;
    }
}

// ---- bindings ----

int32_t EffectBinding::Load(StreamReader& r) {
    // Returns 1 for a binding that was read, 0 for one passed over and -1 when the stream ran out.
    // ReadBindings depends on 0 having consumed the whole binding.
    uint32_t version, words[5];
    if (!r.ReadU32(version)) return -1;
    if (version > 2) {
        // Its length is that of version 2.
        return r.Skip(5 * 4 + 4 + 256 + 4) ? 0 : -1;
    }
    if (!r.ReadU32Array(words, 5) || !r.ReadU32(curveKey) || !r.Skip(256)) return -1;
    flags = words[0];
    // The words were read as integers but hold the bits of floats, so they are copied and not
    // converted.
    std::memcpy(&rampDuration, &words[1], 4);
    std::memcpy(&rampTarget, &words[2], 4);
    std::memcpy(&divisor, &words[3], 4);
    trigger = words[4];
    // Only version 2 stores the byte offset. Below that it has to be derived from the flags, which
    // must already be set at this point.
    if (version == 2) return r.ReadU32(structOffset) ? 1 : -1;
    ApplyLegacyOffset();
    return 1;
}

// Tests bits 8 to 11 of the flags. Most numbers mapped by ApplyLegacyOffset get 1 there and 0x45
// gets 5, so they pass; 0x28 gets 9 and does not.
bool EffectBinding::IsEvaluated() const {
    const uint32_t c = (flags >> 8) & 0xF;
    return c == 1 || c == 3 || c == 5;
}

// Bits 12 to 15 give the value type, and this is the number of bytes Evaluate writes for it. 0
// means that nothing is written.
uint32_t EffectBinding::ValueWidth() const {
    switch ((flags >> 12) & 0xF) {
        case 1:
        case 2:
        case 3:
        case 4: return 4;
        case 5:
        case 6: return 2;
        case 7:
        case 8: return 1;
        default: return 0;
    }
}

// Below version 2, bits 8 to 19 hold a field number in place of a value type. This replaces the
// number by the offset and the bits that version 2 would carry. Flags of 0x4331 give number 0x43,
// so the offset becomes 4 and the flags 0x2131. A number that is not covered leaves both
// untouched.
void EffectBinding::ApplyLegacyOffset() {
    // {number >> 8, offset, value type (4 hundredths, 3 float, 2 int)}.
    struct Row {
        uint16_t number;
        uint8_t offset;
        uint8_t type;
    };
    static constexpr Row kRows[] = {
        {0x01, 0, 4},  {0x02, 24, 3}, {0x03, 16, 3}, {0x04, 20, 3}, {0x05, 12, 3}, {0x06, 4, 2},  {0x09, 20, 2},
        {0x0A, 24, 2}, {0x0B, 44, 3}, {0x0C, 64, 3}, {0x0D, 28, 3}, {0x0E, 32, 3}, {0x0F, 36, 3}, {0x10, 40, 2},
        {0x11, 60, 2}, {0x12, 48, 3}, {0x13, 52, 3}, {0x14, 56, 3}, {0x1F, 0, 4},  {0x20, 16, 2}, {0x21, 0, 4},
        {0x22, 4, 3},  {0x23, 12, 3}, {0x24, 16, 3}, {0x25, 8, 3},  {0x26, 20, 3}, {0x27, 0, 4},  {0x29, 0, 4},
        {0x2A, 4, 3},  {0x2B, 8, 3},  {0x2C, 16, 2}, {0x2D, 12, 2}, {0x2E, 0, 4},  {0x2F, 4, 3},  {0x30, 20, 3},
        {0x31, 16, 3}, {0x32, 12, 3}, {0x33, 8, 2},  {0x34, 0, 4},  {0x35, 24, 3}, {0x36, 16, 3}, {0x37, 20, 3},
        {0x38, 12, 3}, {0x3A, 4, 2},  {0x3B, 0, 4},  {0x3C, 4, 3},  {0x3D, 8, 2},  {0x3E, 12, 2}, {0x3F, 0, 4},
        {0x40, 24, 3}, {0x41, 8, 2},  {0x42, 16, 2}, {0x43, 4, 2},  {0x44, 12, 2}, {0x46, 0, 4},  {0x47, 4, 2},
        {0x48, 8, 2},  {0x49, 0, 4},  {0x4A, 4, 3},  {0x4B, 8, 3},  {0x4C, 12, 2}, {0x4D, 0, 4},  {0x4E, 4, 2},
        {0x4F, 8, 3},  {0x50, 12, 2}, {0x51, 16, 3}, {0x52, 20, 3}, {0x53, 24, 2}, {0x54, 28, 3}, {0x55, 32, 3},
        {0x56, 36, 2}, {0x57, 40, 3}, {0x58, 8, 2},
    };
    const uint32_t number = (flags & 0xFFF00u) >> 8;
    auto set = [this](uint32_t offset, uint32_t bits8to19) {
        structOffset = offset;
        // The source in the low eight bits and the mode bits from 20 up are kept; Command and
        // Evaluate still need them.
        flags = (flags & ~0xFFF00u) | bits8to19;
    };
    // Ten consecutive floats, so the offset is computed: 0x17 gives 68 + 4 * 2 = 76, and 0x1E the
    // last, 104.
    if (number >= 0x15 && number <= 0x1E) return set(68 + 4 * (number - 0x15), 0x100 | 0x3000);
    // This number and 0x45 stand apart from the table because their bits 8 to 11 are not 1, which
    // is what every table row gets.
    if (number == 0x28) return set(4, 0x2900);
    if (number == 0x45) return set(20, 0x6500);
    for (const Row& row : kRows)
        if (row.number == number) return set(row.offset, 0x100 | (uint32_t(row.type) << 12));
}

// ---- the evaluator ----

namespace {
// The source whose input is the running sum of elapsed time and not a value passed in.
constexpr uint32_t kElapsedSource = 49;
}

// Commands act only if the binding's flags allow them. Command 1 needs bit 24 and does not restart
// a binding that is already following. Command 2 holds it if bit 25 is set, otherwise bit 20 makes
// it follow, from the start even when it was following before. An elapsed-time binding starts
// again from 0.
void EffectBindingState::Command(uint32_t command) {
    const uint32_t f = binding->flags;
    const bool elapsed = (f & 0xFF) == kElapsedSource;
    switch (command) {
        case 0: state = kStopped; break;
        case 1:
            if ((f & (1u << 24)) && state != kFollowing) {
                if (elapsed) input = 0.0f;
                state = kFollowing;
            }
            break;
        case 2:
            if (f & (1u << 25)) {
                state = kHeld;
            } else if (f & (1u << 20)) {
                if (elapsed) input = 0.0f;
                state = kFollowing;
            }
            break;
        default: break;
    }
}

// Returns the state from before the call. A nonzero argument sets a stopped, ramping or finished
// binding following again but leaves a held one held. Neither way resets input, so elapsed time
// goes on from where it was.
uint32_t EffectBindingState::Resume(int32_t resume) {
    const uint32_t was = state;
    if (resume != 0) {
        if (state == kStopped || state == kRamping || state == kFinished) state = kFollowing;
    } else {
        state = (binding->flags & (1u << 25)) ? kHeld : kStopped;
    }
    return was;
}

// One step: work out the new value from the state, then write it to the block. Without a curve the
// state does not advance and the last value is written again.
void EffectBindingState::Evaluate(float source, float elapsed, EffectParams& block, const BindingCurve* curve) {
    const EffectBinding& b = *binding;
    if (curve) {
        // Leaves before the write, so a stopped or held binding does not overwrite the field. A
        // finished one goes on and writes its final value on every call.
        if (state == kStopped || state == kHeld) return;
        if (state == kFollowing) {
            const uint32_t src = b.flags & 0xFF;
            // A stored divisor of 0 counts as 1, which avoids a division by zero.
            const float div = b.divisor != 0.0f ? b.divisor : 1.0f;
            if (src >= 1 && src <= 48)
                input = source / div;
            else if (src == kElapsedSource)
                input += elapsed / div;
            const float lo = curve->xMin, hi = curve->xMax, span = hi - lo;
            const bool above = input > hi, below = input < lo;
            // An input exactly on a limit is still inside the range and takes the curve's value
            // there.
            if (above || below) {
                const float end = above ? hi : lo;
                // The end modes are tested in the order bit 31, 29, 30, 28, and the first one set
                // wins. With none set the value stays where it was. Bit 31 keeps following, so the
                // input may come back into range, while bit 29 finishes for good.
                if (b.flags & (1u << 31)) {
                    input = end;
                    value = (*curve)(end);
                } else if (b.flags & (1u << 29)) {
                    input = end;
                    value = (*curve)(end);
                    state = kFinished;
                } else if (b.flags & (1u << 30)) {
                    // A ramp of no duration is at its target at once.
                    if (!(b.rampDuration > 0.0f)) {
                        value = b.rampTarget;
                        state = kFinished;
                    } else {
                        // From here on input holds the change per second and no longer a curve
                        // position. Going from 2 to 10 in 4 seconds gives 2, so a step of 0.5
                        // seconds adds 1.
                        input = (b.rampTarget - value) / b.rampDuration;
                        state = kRamping;
                    }
                } else if (b.flags & (1u << 28)) {
                    if (!(span > 0.0f) || !std::isfinite(input)) {
                        input = lo;  // a range of no width loops at its start
                    } else {
                        // Wraps the input into the range: with limits 0 and 2, an input of 5
                        // becomes 1. fmod keeps the sign of its argument, so -0.5 stays negative
                        // and the next line lifts it to 1.5.
                        input = lo + std::fmod(input - lo, span);
                        if (input < lo) input += span;
                    }
                    value = (*curve)(input);
                }
            } else {
                value = (*curve)(input);
            }
        } else if (state == kRamping) {
            value += input * elapsed;
            // The sign of the rate tells which side the target is approached from; passing it ends
            // the ramp exactly on the target. A rate of 0 means the value was there from the
            // start.
            if ((input > 0 && value >= b.rampTarget) || (input < 0 && value <= b.rampTarget) || input == 0) {
                value = b.rampTarget;
                state = kFinished;
            }
        }
    }
    // The write, inside the active set only.
    uint8_t* set = block.ActiveSet();
    const EffectSetLayout* layout = block.ActiveLayout();
    const uint32_t width = b.ValueWidth();
    // ReadBindings let the offset reach the end of the larger set, so it is tested again against
    // the set in use; one that does not fit there is passed by without a write.
    if (!set || !layout || width == 0 || uint64_t(b.structOffset) + width > layout->size) return;
    uint8_t* at = set + b.structOffset;
    // Rounds halves away from zero, 2.5 to 3 and -2.5 to -3. The limits come first because
    // converting a double outside the int range is undefined.
    auto nearest = [](double v) { return v > 2147483647.0 ? INT32_MAX : v < -2147483648.0 ? INT32_MIN : int32_t(v > 0 ? v + 0.5 : v - 0.5); };
    switch ((b.flags >> 12) & 0xF) {
        case 1:
        case 2: {
            const int32_t v = nearest(value);
            std::memcpy(at, &v, 4);
            break;
        }
        case 3: std::memcpy(at, &value, 4); break;
        case 4: {
            // The curve's value is stored in hundredths, so -6.5 becomes -650.
            const int32_t v = nearest(double(value) * 100.0);
            std::memcpy(at, &v, 4);
            break;
        }
        case 5:
        case 6: {
            // Keeps the low 16 bits without clamping: -1 is stored as 0xFFFF, and 70000 as 4464.
            const uint16_t v = uint16_t(uint32_t(nearest(value)));
            std::memcpy(at, &v, 2);
            break;
        }
        // Only types 7 and 8 get here, since width 0 has already returned. The low byte is kept,
        // so 300 is stored as 44.
        default: *at = uint8_t(uint32_t(nearest(value))); break;
    }
}

// ---- conversions for the effects ----

EchoRecord SND_ConvertEcho(const EffectParams& block) {
    // Reads the XAudio2 set whether or not that output is active. The delay is kept in seconds and
    // passed on in milliseconds, held to 1 to 2000; the default of 0.1 gives 100.
    const float delay = block.Field(1, 1), feedback = block.Field(1, 2);
    return {1.0f, std::clamp(feedback, 0.0f, 1.0f), std::clamp(delay * 1000.0f, 1.0f, 2000.0f)};
}

float SND_EqualizerGain(int32_t g) {
    // From 600 up the gain is computed here as 10 to the power g / 2000: 600 gives about 2.0, and
    // 1800 about 7.943, which the clamp lowers to 7.94. Values below 600 go through the shared
    // conversion.
    const float lin = g >= 600 ? std::pow(10.0f, float(g) * 0.0005f) : SND_MillibelsToLinear(g);
    return std::clamp(lin, 0.126f, 7.94f);
}

}  // namespace snd
