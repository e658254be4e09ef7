/*
 * Builds sound modifier descriptors by type number and fills them from a versioned binary stream.
 * ModifierDesc::Create picks the class, then that object's Read takes the payload in stored order,
 * with the version deciding which fields are present and how older layouts convert to the current
 * members. A Read that answers false may already have changed some members, so its descriptor is
 * only partly filled. Curves arrive as 32-bit keys; CurveKeys lists them and RequestCurves asks
 * for the curves themselves, so both belong after a successful Read.
 */
#include "sound/data/Modifiers.h"

#include "core/StreamReader.h"

namespace snd {

namespace {

bool ReadI32(StreamReader& r, int32_t& v) { return r.ReadS32(v); }

// Stops at the first failed read; the elements before it are already overwritten.
bool ReadF32s(StreamReader& r, float* f, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i)
        if (!r.ReadF32(f[i])) return false;
    return true;
}

// The channel index and centre marker of old payloads into a channel mask.
bool ReadOldChannel(StreamReader& r, uint32_t& mask) {
    uint16_t channel, centre;
    if (!r.ReadU16(channel) || !r.ReadU16(centre)) return false;
    // 0xFFFF means no channel. Bits are added to the mask already there: channel 3 with a centre
    // other than 0xFFFF adds 0x8 and 0x100, so 0x108.
    if (channel != 0xFFFF) mask |= 1u << (channel % 32);
    if (centre != 0xFFFF) mask |= 0x100;
    return true;
}

}  // namespace

// Types that share a class get their number passed in, since the class alone can't tell 3 from 4
// or 7 from 28. Numbers without a class, such as 0, 29 or 31, give null, which callers must check.
std::unique_ptr<ModifierDesc> ModifierDesc::Create(uint32_t t) {
    switch (t) {
        case 1: return std::make_unique<RandomPitchModifier>();
        case 2: return std::make_unique<DopplerModifier>();
        case 3:
        case 4: return std::make_unique<EnvelopeModifier>(uint16_t(t));
        case 5: return std::make_unique<PanModifier>();
        case 6: return std::make_unique<RolloffModifier>();
        case 7:
        case 28: return std::make_unique<WordModifier>(uint16_t(t));
        case 24: return std::make_unique<DistanceFilterModifier>();
        case 25: return std::make_unique<ExtraLevelModifier>();
        case 26: return std::make_unique<ConeModifier>();
        case 27: return std::make_unique<MicDirectivityModifier>();
        case 30: return std::make_unique<SpeakerLevelsModifier>();
        default: break;
    }
    if (t >= 8 && t <= 23) return std::make_unique<ParameterCurveModifier>(uint16_t(t));
    return nullptr;
}

std::vector<uint32_t> ModifierDesc::CurveKeys() const {
    std::vector<uint32_t> keys;
    // The cast only lets a const descriptor call CurveSlots; the loop reads keys and changes
    // nothing. Keys come in slot order, with duplicates and zeros kept.
    for (const CurveSlot& c : const_cast<ModifierDesc*>(this)->CurveSlots()) keys.push_back(c.key);
    return keys;
}

void ModifierDesc::RequestCurves() {
    for (const CurveSlot& c : CurveSlots()) c.curve->Request(c.key);
}

std::unique_ptr<ModifierDesc> SND_CreateModifierDesc(uint32_t typeId) { return ModifierDesc::Create(typeId); }

bool RandomPitchModifier::Read(StreamReader& r, uint32_t) {
    // The maximum is stored ahead of the minimum.
    return r.ReadF32(base) && r.ReadF32(maximum) && r.ReadF32(minimum);
}

bool DopplerModifier::Read(StreamReader& r, uint32_t v) {
    if (!r.ReadF32(scale) || !r.ReadF32(maxFactor)) return false;
    // A version 0 payload ends here, so the remaining members keep the values they had.
    return v < 1 || (r.ReadF32(minFactor) && r.ReadU32(volumeCurve) && r.ReadU32(pitchCurve));
}

bool EnvelopeModifier::Read(StreamReader& r, uint32_t v) {
    if (!r.ReadU32(curve)) return false;
    return v < 1 || r.ReadF32(duration);
}

bool PanModifier::Read(StreamReader& r, uint32_t v) {
    constexpr uint32_t kRebuilt = 0x10000 | 0x20000 | 0x80000;
    if (v > 0x1006) return false;
    if (!r.ReadU32(flags)) return false;
    if (v < 0x1000) {
        flags &= ~kLegacyGains;
        channels = 1;
        for (Axis& a : axes) {
            if (!r.ReadF32(a.pan[0]) || !r.ReadF32(a.spread) || !r.ReadF32(a.maximum) || !r.ReadF32(a.amount))
                return false;
            // The oldest layout stores one limit per axis and mirrors it: a maximum of 0.5 gives a
            // minimum of -0.5.
            a.minimum = -a.maximum;
        }
        return r.ReadF32(nearDistance) && r.ReadF32(farDistance);
    }
    // These summary bits are not taken from the stored word but gathered from the channel flags
    // below: channels holding 0x10000 and 0x20000 give 0x30000. Version 0x1000 has no channel
    // flags, so there they stay clear.
    flags &= ~kRebuilt;
    channels = kChannels;
    // Only versions 0x1000 to 0x1003 store a channel count; later ones carry the full kChannels.
    if (v < 0x1004 && !r.ReadU32(channels)) return false;
    // The tables hold eight channels.
    if (channels > kChannels) return false;
    for (Axis& a : axes) {
        if (!ReadF32s(r, a.pan.data(), channels) || !r.ReadF32(a.spread) || !r.ReadF32(a.minimum) ||
            !r.ReadF32(a.maximum) || !r.ReadF32(a.amount))
            return false;
    }
    if (!r.ReadF32(nearDistance) || !r.ReadF32(farDistance)) return false;
    if (v >= 0x1001) {
        if (v < 0x1004 && !r.Skip(4)) return false;
        for (uint32_t c = 0; c < channels; ++c) {
            if (!r.ReadU32(channelFlags[c])) return false;
            flags |= channelFlags[c] & kRebuilt;
        }
    }
    if (v >= 0x1002 && v <= 0x1005) {
        // Five levels per channel, so channel 2, level 3 is at index 13. Rows for channels that
        // aren't stored stay at -10000, the value that counts as unset and raises no flag.
        legacyLevels.assign(8 * 5, -10000);
        if (v == 0x1002 && !r.Skip(7 * 4)) return false;
        for (uint32_t c = 0; c < channels; ++c)
            for (uint32_t k = 0; k < 5; ++k) {
                int32_t& level = legacyLevels[c * 5 + k];
                if (!ReadI32(r, level)) return false;
                if (level != -10000) {
                    flags |= kLegacyGains;
                    channelFlags[c] |= kLegacyGains;
                }
            }
    }
    if (v >= 0x1005)
        return r.ReadF32(randomXMax) && r.ReadF32(randomYMax) && r.ReadF32(randomXMin) && r.ReadF32(randomYMin);
    return true;
}

// Flags, table and version change together, because 0x1006 is the layout that carries no level
// table.
void PanModifier::DropLegacyGains() {
    flags &= ~kLegacyGains;
    for (uint32_t& f : channelFlags) f &= ~kLegacyGains;
    legacyLevels.clear();
    version = 0x1006;
}

RolloffModifier::RolloffModifier() : ModifierOf(6, 3) {
    for (uint32_t a = 0; a < 3; ++a) {
        distances[a][0] = 20.0f;
        distances[a][1] = 168.0f;
        distances[a][2] = 500.0f;
        exponents[a] = 2.8205557f;
        slopes[a] = 0.00014975155f;
        // Equals the slope times the gap between the last two distances: 0.00014975155 * (500 -
        // 168) is about 0.0497175.
        levels[a] = 0.049717516f;
    }
}

bool RolloffModifier::Read(StreamReader& r, uint32_t v) {
    if (!r.ReadU32(mode) || !ReadF32s(r, &distances[0][0], 9) || !r.ReadF32(sourceLength) ||
        !ReadF32s(r, exponents, 3) || !ReadF32s(r, slopes, 3) || !ReadF32s(r, levels, 3))
        return false;
    if (v == 0) return true;
    if (v == 1) {
        // Must run before the next line clears the bit: mode 0x13 puts 0x100 in the mask and
        // leaves mode 0x03.
        if (mode & 0x10) channelMask |= 0x100;
        mode &= ~0x30u;
        return ReadOldChannel(r, channelMask);
    }
    if (!r.ReadU32(channelMask)) return false;
    return v < 3 || r.ReadU32Array(curves, 3);
}

bool WordModifier::Read(StreamReader& r, uint32_t) { return ReadI32(r, value); }

bool ParameterCurveModifier::Read(StreamReader& r, uint32_t v) {
    if (v > 0x1004) return false;
    if (!r.ReadU32(flags) || !r.ReadU32(curve)) return false;
    if (v >= 0x1000 && (!r.ReadF32(rampRate) || !r.ReadF32(rampTarget))) return false;
    if (v >= 0x1001) {
        if (!r.Skip(4 + 512)) return false;
        flags &= ~((1u << 25) | (1u << 26));
    }
    if (v == 0x1001) {
        // Old per-channel volume targets: the channel moves to the mask.
        const uint32_t code = (flags >> 8) & 0xFF;
        if (code >= 0x09 && code <= 0x10) {
            // Code 0x0B, for example, sets mask bit 2, and the target byte becomes kTargetVolume
            // with the other flag bits kept.
            channelMask |= 1u << (code - 0x09);
            flags = (flags & ~0xFF00u) | kTargetVolume;
        }
    }
    if (v >= 0x1003) {
        if (!r.ReadU32(channelMask)) return false;
        const uint32_t input = flags & 0xFF;
        if (input == 51 || (flags & 0xF00000) == 0) flags |= kClamp;
    }
    if (v == 0x1004 && !r.ReadF32(smoothing)) return false;
    // A channel mask is not combined with a pitch target; such a descriptor is turned to volume.
    if (channelMask != 0 && Target() == kTargetPitch) flags = (flags & ~0xFF00u) | kTargetVolume;
    return true;
}

bool DistanceFilterModifier::Read(StreamReader& r, uint32_t v) {
    if (!r.ReadU32(cutoff) || !r.ReadU32(curve)) return false;
    return v < 2 || (r.ReadU32(channelMask) && r.ReadU32(lowestOcclusionCutoff));
}

bool ExtraLevelModifier::Read(StreamReader& r, uint32_t v) {
    if (!ReadI32(r, level)) return false;
    return v < 1 || (r.ReadU32(flags) && r.ReadU32(curve));
}

bool ConeModifier::Read(StreamReader& r, uint32_t v) {
    if (!r.Skip(8) || !r.ReadF32(innerCos) || !r.ReadF32(outerCos) || !r.ReadU32(volumeCurve) ||
        !r.ReadU32(cutoffCurve) || !ReadF32s(r, orientation, 3))
        return false;
    // Versions 0 and 1 hold the old channel and centre pair instead of a mask.
    return v >= 2 ? r.ReadU32(channelMask) : ReadOldChannel(r, channelMask);
}

bool SpeakerLevelsModifier::Read(StreamReader& r, uint32_t v) {
    if (v != 0) return false;
    if (!r.ReadU32(flags)) return false;
    // The fallback word is in the stream only when its flag is set; reading it regardless would
    // shift every gain by one.
    if ((flags & kHasFallback) && !ReadI32(r, fallback)) return false;
    for (int32_t& g : gains)
        if (!ReadI32(r, g)) return false;
    return true;
}

}  // namespace snd
