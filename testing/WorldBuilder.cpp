/*
 * Builds world, preset, sector, object and list resources from layout structs that choose versions
 * and values. WorldFile puts viewports, a preset and a sector block into one payload, then adds
 * the format and the object entries around it. Versioned blocks begin with a version word, and
 * comparisons against it decide which fields follow, so the order of the writes is the format.
 * PayloadSize and CutPayload work on finished bytes and rely on a 32-byte header with the payload
 * size at offset 4.
 */
#include "testing/WorldBuilder.h"

#include <algorithm>

namespace qeltest {

namespace {

void Name64(ResourceBuilder& out, const std::string& name) {
    Bytes b(64, 0);
    // At most 63 characters are copied, so the last byte stays zero and a name of any length is
    // terminated.
    std::copy_n(name.begin(), std::min<size_t>(name.size(), 63), b.begin());
    out.Raw(b);
}

void Floats(ResourceBuilder& out, const float* v, int n) {
    for (int i = 0; i < n; ++i) out.F32(v[i]);
}

void Box(ResourceBuilder& out, const float* box) {
    Floats(out, box, 9);
    out.U32(0);  // skipped
}

// Bounding kind 1: eight corners; 2: box and matrix; anything else: box.
void Bounds(ResourceBuilder& out, const SectorRecord& s, uint8_t kind) {
    if (kind == 1) {
        Floats(out, s.corners, 24);
        return;
    }
    Box(out, s.box);
    if (kind == 2) Floats(out, s.matrix, 16);
}

void Portals(ResourceBuilder& out, const SectorBlock& b) {
    out.U32(b.storedPortalCount >= 0 ? uint32_t(b.storedPortalCount) : uint32_t(b.portals.size()));
    for (const PortalRecord& p : b.portals) {
        Name64(out, p.name);
        out.U32(p.first).U32(p.second).U32(p.third);
        Floats(out, p.vertices, 12);
    }
}

void List(ResourceBuilder& out, const std::vector<uint32_t>& v) {
    out.U32(uint32_t(v.size()));
    for (uint32_t x : v) out.U32(x);
}

}  // namespace

void AppendViewport(ResourceBuilder& out, const ViewportRecord& v) {
    Floats(out, v.camera, 16);
    out.F32(v.viewAngle);
    out.U32(v.flags);
}

namespace {

// Writes the body used for preset version 0 and those above 15. Its fields are mainly zeros, so
// the code adds up their lengths and writes them as runs; just the version and the marker words
// carry values.
void LegacyPresetBody(ResourceBuilder& out, const PresetLayout& p) {
    const uint32_t w = p.legacyVersion;
    out.Raw(Bytes(32, 0));
    out.U32(w);
    size_t n = 0;
    if (w > 1) {
        n += 8;
        for (bool b : {w > 2, w > 5, w > 6, w > 4, w > 11, w > 14}) n += b ? 4 : 0;
    }
    // The 12 bytes for versions below 11 make version 10 longer than 11: the run is 24 + 52 = 76
    // bytes at 10 and 24 + 40 = 64 at 11.
    if (w > 9) n += 28 + (w < 11 ? 12 : 0) + 12;
    out.Raw(Bytes(n, 0));
    if (w > 3) {
        uint32_t word = 0;
        if (p.legacyMarker) {
            word = p.legacyWord;
            out.U32(0xC0DEC0DE).U32(word).Raw(Bytes(word < 2 ? 8 : 4, 0));
        } else {
            out.U32(0x12345678).Raw(Bytes(4, 0));
        }
        // Without the marker, word is still 0 and nothing is added. With it, 1 and 2 add 10 bytes
        // and larger words 18.
        if (word != 0) out.Raw(Bytes(word > 2 ? 18 : 10, 0));
    }
    n = 0;
    if (w > 7) n += (w > 8 ? 4 : 0) + 24 + 36;
    if (w > 12) n += 12;
    if (w >= 14) n += 16;
    out.Raw(Bytes(n, 0));
}

void SunBlock(ResourceBuilder& out, const PresetLayout& p) {
    const uint32_t s = p.sunVersion;
    out.U32(s).U32(1).F32(1.0f).U32(0xFFFFFF).U8(1).F32(200.0f).F32(3.0f);
    for (float f : {-500.0f, -500.0f, -200.0f, 500.0f, 500.0f, 200.0f}) out.F32(f);
    out.U8(128).U8(p.cascadeCount);
    if (s >= 1) out.U8(2);
    out.F32(7.0f);
    for (int i = 0; i < 30; ++i) out.F32(1.0f);
    out.U32(1);
    if (s >= 2) out.F32(p.vsmEpsilon).F32(0.2f);
    out.U32(0);  // read and not used
}

void SkyBlock(ResourceBuilder& out, const PresetLayout& p) {
    const uint32_t k = p.skyVersion;
    out.U32(k);
    if (k == 1) out.U32(p.skyWord);
    // Below version 6 the sub-version counts as 0, whatever the layout holds, so no layers are
    // written at the end.
    const uint32_t sub = k > 5 ? p.skySubVersion : 0;
    if (k > 5) out.U32(sub);
    for (int c = 0; c < 4; ++c)  // four colours, fourth value first
        for (float f : {0.0f, 0.3f, 0.2f, 0.1f}) out.F32(f);
    for (int i = 0; i < 7; ++i) out.F32(1.0f);
    for (float f : {1.0f, 0.9f, 0.8f, 0.7f}) out.F32(f);  // horizon colour
    out.F32(p.skyHorizonValue);
    if (k == 4) out.U32(0x07000020).Raw(Bytes(8, 0));
    const int layers = sub >= 7 ? 4 : sub == 6 ? 2 : 0;
    for (int l = 0; l < layers; ++l) {
        out.F32(p.skyLayerSpeed).F32(0.0f);
        for (int i = 0; i < 6; ++i) out.F32(1.0f);
    }
}

}  // namespace

// Adds the words of each group whose first version is not above e. Version 5, for example, has 11
// words from the groups at 0, then 2, 9, 5, 8 and 1 more, 36 in all. The table is not sorted by
// version, so the loop must look at every group.
uint32_t PresetFxWordCount(uint32_t e) {
    // Groups of the block, in stored order: {first block version, words}.
    const std::pair<uint32_t, uint32_t> groups[] = {
        {5, 1},  {0, 2},  {0, 8},  {0, 1},  {9, 1},  {1, 2},  {4, 8},  {10, 5}, {11, 1}, {12, 2}, {2, 9},
        {3, 5},  {6, 1},  {15, 1}, {26, 1}, {7, 3},  {8, 1},  {13, 4}, {14, 4}, {16, 7}, {18, 8}, {19, 5},
        {20, 5}, {21, 8},
    };
    uint32_t n = 0;
    for (const auto& [from, words] : groups)
        if (e >= from) n += words;
    if (e >= 25 && e != 22) n += 4;
    return n;
}

void AppendPreset(ResourceBuilder& out, const PresetLayout& p) {
    const uint32_t v = p.version;
    out.U32(v);
    if (v == 0 || v > 15) {
        LegacyPresetBody(out, p);
        return;
    }
    out.U8(0).U8(p.priority).U8(p.viewportMask).U8(255);
    out.U32(p.clearColor).U32(p.ambientColor).U32(0xFFFFFF);
    out.U32(1).U32(1).F32(0.55f).U32(0);  // deferred block
    const uint32_t d = p.distanceVersion;
    out.U32(d).F32(p.farClip);
    if (d > 2) out.F32(p.nearClip);
    out.F32(100.0f).F32(100000.0f).U8(0).U8(0).U16(0).U32(0).U32(0);
    // These words begin at version 2 but the near clip at 3, so version 2 has the words without
    // the near clip.
    if (d >= 2) out.U32(0).U32(0);
    // Fog: fields 1, 2, 9, 10, 3, 11 (start), 12, 13, 14, 17-20, 15, 16.
    const uint32_t g = p.fogVersion;
    out.U32(g).U32(p.fogFlags).U32(p.fogColor).F32(0.0f).F32(100.0f).F32(p.fogDensity).F32(p.fogStart);
    out.F32(1.0f).F32(0.0f).F32(0.5f);
    for (uint32_t c : {0xFFFFE0D0u, 0xFFFFB090u, 0xFFFFD0B0u, 0xFFB0FFFFu}) out.U32(c);
    out.F32(3.0f).F32(0.5f);
    if (g >= 2) out.F32(0.0f).F32(10.0f).U32(0x07000030);
    // HDR: 2, 3, 4, 6, 8, 10, [7, 9, 11], 12, three vectors, 21, 19, 24,
    // 23, 18, 5, 13, a vector.
    const uint32_t h = p.hdrVersion;
    out.U32(h).U32(0);
    for (int i = 0; i < (h > 5 ? 9 : 6); ++i) out.F32(1.0f);
    for (int i = 0; i < 12; ++i) out.F32(0.5f);
    out.U32(2).F32(0.5f).F32(0.97f).F32(0.24f).F32(1.57f).F32(0.54f).F32(p.hdrValue13);
    for (int i = 0; i < 4; ++i) out.F32(1.0f);
    const uint32_t sh = p.shadingVersion;
    out.U32(sh).U32(1).U32(0);
    if (sh >= 2)
        for (float f : {0.3f, 0.45f, 0.25f, 0.2f, 3.0f, p.aaSmoothStep}) out.F32(f);
    const uint32_t l = p.lightVersion;
    out.U32(l).U32(1);
    if (l <= 1) out.Raw(Bytes(8, 0));
    if (l > 1) out.F32(p.lightValues[0]);
    if (l >= 3) out.F32(p.lightValues[1]).F32(p.lightValues[2]);
    if (v < 8) {
        // Preset versions below 8 carry this group: 16 bytes, or 20 when oldWord is 2 or more.
        // Version 5 adds the 52 and 8 bytes below, 76 in all with oldWord 0.
        out.U32(p.oldWord).Raw(Bytes(4, 0));
        if (p.oldWord >= 2) out.Raw(Bytes(4, 0));
        out.Raw(Bytes(8, 0));
    }
    if (v > 1 && v < 8) out.Raw(Bytes(52, 0));
    if (v > 2 && v < 8) out.Raw(Bytes(8, 0));
    if (v > 3) {
        out.U32(p.fxVersion).U32(p.fxEnabled);
        const uint32_t words = PresetFxWordCount(p.fxVersion);
        // Numbered words hold their own index, 0xF0000005 for the sixth, so a value read back can
        // be traced to its place.
        for (uint32_t i = 0; i < words; ++i) out.U32(p.numberedFx ? 0xF0000000u + i : 0);
        // PresetFxWordCount does not include this word; a caller that computes offsets for version
        // 22 must add it.
        if (p.fxVersion == 22) out.U32(0);  // read and dropped
    }
    if (v > 5) out.U32(p.categories);
    if (v > 6) out.F32(p.fadeIn).F32(p.fadeOut);
    // These blocks depend on the project as well as the version, so the version alone does not
    // tell the layout. A version 15 preset without gameProject goes from the fades straight to the
    // sky block.
    if (p.gameProject) {
        if (v > 7) {
            const uint32_t o = p.overlayVersion;
            out.U32(o).U32(0x07000040).U32(5);
            if (o >= 1) out.U32(p.overlayColors[0]).U32(p.overlayColors[2]);
            if (o >= 2) out.U32(p.overlayColors[1]);
        }
        if (v > 8) {
            out.U32(1).U32(p.overlayFlags).U32(p.overlayImage);
            for (int i = 0; i < 8; ++i) out.F32(0.25f);
        }
        if (v > 9) {
            out.U32(1);
            for (uint32_t t : p.overlayTextures) out.U32(t);
        }
        if (v > 11) SunBlock(out, p);
        if (v > 12) {
            const size_t n = p.environmentTextures.size();
            out.U32(p.storedEnvironmentCount >= 0 ? uint32_t(p.storedEnvironmentCount) : uint32_t(n));
            const uint32_t c = p.environmentColor;  // four bytes, never swapped
            // All colours come before the first texture. Writing single bytes keeps the low byte
            // first in either byte order: 0x11223344 gives 44 33 22 11.
            for (size_t i = 0; i < n; ++i) out.Raw(Bytes{uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), uint8_t(c >> 24)});
            for (uint32_t t : p.environmentTextures) out.U32(t);
        }
    }
    if (v > 13) SkyBlock(out, p);
    if (v > 14) out.U32(1).U32(p.projObjectsMask);
}

Bytes PresetBytes(const PresetLayout& preset) {
    ResourceBuilder b;
    AppendPreset(b, preset);
    return b.Payload();
}

// From version 12 each sector starts with its number, and the portals follow once after all
// sectors. Versions 6 to 11 write the whole portal list after each sector instead: three sectors
// store it three times, no sectors not at all.
void AppendSectorBlock(ResourceBuilder& out, const SectorBlock& b) {
    const uint32_t v = b.version;
    out.U32(v);
    const uint32_t count = b.storedSectorCount >= 0 ? uint32_t(b.storedSectorCount) : uint32_t(b.sectors.size());
    if (v >= 12) {
        out.U32(count);
        for (const SectorRecord& s : b.sectors) {
            out.U16(s.number);
            Name64(out, s.name);
            out.U32(s.flags).U8(s.bitNumber).U8(s.extraKind).U8(s.boundingKind).F32(s.distance);
            if (s.extraKind == 1) out.U32(s.extraWords[0]).U32(s.extraWords[1]).U32(s.extraWords[2]);
            if (s.extraKind == 2) out.U32(s.extraWord);
            List(out, s.visible);
            List(out, s.linked);
            Bounds(out, s, s.boundingKind);
        }
        Portals(out, b);
        return;
    }
    if (v == 3) out.U32(0);
    out.U32(count);
    for (const SectorRecord& s : b.sectors) {
        Name64(out, s.name);
        out.U32(s.flags);
        if (v >= 7) out.U8(s.bitNumber).U8(s.extraKind);
        if (v >= 8) out.U8(s.boundingKind);
        if (v >= 11) out.F32(s.distance);
        // The kind byte is stored from version 7 but its words later: version 8 with kind 1 has
        // the byte and no words.
        if (v >= 9 && s.extraKind == 1) out.U32(s.extraWords[0]).U32(s.extraWords[1]).U32(s.extraWords[2]);
        if (v >= 10 && s.extraKind == 2) out.U32(s.extraWord);
        List(out, s.visible);
        List(out, s.linked);
        if (v >= 2) out.U32(0);
        out.U32(0);
        // Versions 5 to 7 store no bounding kind, so 0 is passed to get the plain box whatever the
        // record says.
        if (v >= 5) Bounds(out, s, v < 8 ? 0 : s.boundingKind);
        if (v >= 6) Portals(out, b);
    }
}

Bytes WorldFile(const WorldFileLayout& layout) {
    ResourceBuilder p(layout.bigEndian);
    if (layout.format <= 1) {
        if (layout.marker)
            p.U32(0xC0DEC0DE).U32(layout.version).U32(0);
        else
            p.U32(0x12345678);  // a lead word that is skipped: version 0
    }
    for (const ViewportRecord& c : layout.cameras) AppendViewport(p, c);
    AppendPreset(p, layout.preset);
    const uint32_t pv = layout.preset.version;
    if (pv >= 1 && pv <= 15) AppendSectorBlock(p, layout.sectors);
    // A format above 1 fixes the version at 2; lower formats take it from the marker, or use 0
    // without one.
    const uint32_t version = layout.format > 1 ? 2 : (layout.marker ? layout.version : 0);
    if (version == 1) {
        p.U32(layout.v1Records);
        p.Raw(Bytes(size_t(layout.v1Records) * 32, 0));
    } else if (version >= 2) {
        p.U32(0).U32(uint32_t(layout.v2Records.size()));
        for (uint32_t n : layout.v2Records) {
            p.U32(n);
            // A record value of 3 is followed by 3 * 12 + 16 = 52 bytes.
            p.Raw(Bytes(size_t(n) * 12 + 16, 0));
        }
    }
    p.U32(layout.componentListKey);
    p.Raw(layout.trailing);
    Bytes payload = p.Payload();
    // Only the payload is cut; the object entries are still added in full. A negative position or
    // one past the end leaves it whole.
    if (layout.truncatePayloadAt >= 0 && size_t(layout.truncatePayloadAt) < payload.size())
        payload.resize(size_t(layout.truncatePayloadAt));
    ResourceBuilder out(layout.bigEndian);
    out.Format(layout.format).Raw(payload);
    for (const auto& [key, flags] : layout.objects) out.Ref(key, flags, 0);
    return out.Build();
}

Bytes WorldListFile(const std::vector<ListEntry>& entries) {
    ResourceBuilder b;
    for (const ListEntry& e : entries) b.Ref(e.key, 0, e.kind);
    return b.Build();
}

// The components are held in the entry table alone, and nothing is written to the payload.
Bytes ComponentListFile(const std::vector<std::pair<uint32_t, uint16_t>>& components) {
    ResourceBuilder b;
    for (const auto& [key, type] : components) b.Ref(key, 0, type);
    return b.Build();
}

Bytes ObjectFile(const ObjectFileLayout& s) {
    ResourceBuilder p(s.bigEndian);
    uint32_t v = s.headerVersion;
    // A header version below 10 hands the choice to the stored version: header 0 with stored 7
    // gives the version 7 layout. A stored version of 10 or more leaves out the key word.
    if (v < 10) {
        p.U32(s.storedVersion);
        v = s.storedVersion;
        if (v < 10) p.U32(0xDEADBEEF);  // a key that is not used
    }
    p.U32(s.flags).U32(s.customWord);
    p.U32(0).U8(0);
    if (v >= 6) {
        p.U8(s.byteA);
        if (v >= 7) p.U8(s.byteB);
        if (v >= 8) {
            p.U8(uint8_t(s.sectorExceptions.size()));
            for (uint16_t x : s.sectorExceptions) p.U16(x);
        }
        if (v >= 9) p.U16(s.listMask);
    } else {
        p.U32(0);
    }
    p.U32(0).U32(0);
    if (v >= 1) p.U32(0);
    for (uint8_t b : s.fourBytes) p.U8(b);
    if (v > 2) p.U32(0).U32(0);
    if (v > 3) p.U32(0);
    if (v > 1)
        for (uint16_t x : s.sectors) p.U16(x);
    p.Raw(Bytes(64, 0));
    // Transform "M": scaled rotation, rotation, position, flags.
    float rotation[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) rotation[4 * r + c] = s.rotation[r][c];
    // The scaled rotation and the plain one are the same matrix, so the scale is 1.
    Floats(p, rotation, 16);
    Floats(p, rotation, 16);
    Floats(p, s.position, 3);
    p.U32(0);
    if (s.fatherKey) {
        p.U32(1).U32(s.fatherKey).U32(s.hierarchyFlags);
    } else {
        p.U32(0);
    }
    // The count comes from the layout and not from the size of components, so a test that wants
    // the two to agree must set both.
    p.U32(s.storedComponentCount);
    ResourceBuilder out(s.bigEndian);
    out.Format(s.headerVersion).Raw(p.Payload());
    for (const auto& [key, type] : s.components) out.Ref(key, 0, type);
    for (uint32_t key : s.passedOver) out.Ref(key, 0x10000000, 0);
    return out.Build();
}

size_t PayloadSize(const Bytes& resource) { return resource.size() < 32 ? 0 : GetU32(resource, 4); }

// Shortens the payload, updates its stored size and keeps the entries after it. A payload of 100
// bytes cut at 40 loses bytes 40 to 99; a cut past the end changes nothing. The resource must hold
// at least its 32-byte header.
Bytes CutPayload(const Bytes& r, size_t cut) {
    const size_t payload = PayloadSize(r);
    if (cut > payload) cut = payload;
    Bytes out(r.begin(), r.begin() + 32);
    PutU32(out, 4, uint32_t(cut));
    out.insert(out.end(), r.begin() + 32, r.begin() + 32 + long(cut));
    out.insert(out.end(), r.begin() + 32 + long(payload), r.end());
    return out;
}

}  // namespace qeltest
