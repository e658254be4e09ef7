#include "testing/WorldBuilder.h"

#include <algorithm>

namespace qeltest {

namespace {

void Name64(ResourceBuilder& out, const std::string& name) {
    Bytes b(64, 0);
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

void AppendLegacyPreset(ResourceBuilder& out, bool sectorsFollow) {
    out.U32(0);                    // preset version 0: legacy body
    out.Raw(Bytes(32, 0));         // skipped
    out.U32(0);                    // old version word: nothing more
    out.U32(sectorsFollow ? 1 : 0);
}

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
        if (v >= 9 && s.extraKind == 1) out.U32(s.extraWords[0]).U32(s.extraWords[1]).U32(s.extraWords[2]);
        if (v >= 10 && s.extraKind == 2) out.U32(s.extraWord);
        List(out, s.visible);
        List(out, s.linked);
        if (v >= 2) out.U32(0);
        out.U32(0);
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
    AppendLegacyPreset(p, layout.withSectors);
    if (layout.withSectors) AppendSectorBlock(p, layout.sectors);
    const uint32_t version = layout.format > 1 ? 2 : (layout.marker ? layout.version : 0);
    if (version == 1) {
        p.U32(layout.v1Records);
        p.Raw(Bytes(size_t(layout.v1Records) * 32, 0));
    } else if (version >= 2) {
        p.U32(0).U32(uint32_t(layout.v2Records.size()));
        for (uint32_t n : layout.v2Records) {
            p.U32(n);
            p.Raw(Bytes(size_t(n) * 12 + 16, 0));
        }
    }
    p.U32(layout.componentListKey);
    p.Raw(layout.trailing);
    Bytes payload = p.Payload();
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

Bytes ComponentListFile(const std::vector<std::pair<uint32_t, uint16_t>>& components) {
    ResourceBuilder b;
    for (const auto& [key, type] : components) b.Ref(key, 0, type);
    return b.Build();
}

Bytes ObjectFile(const ObjectFileLayout& s) {
    ResourceBuilder p(s.bigEndian);
    uint32_t v = s.headerVersion;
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
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    Floats(p, identity, 16);
    Floats(p, identity, 16);
    Floats(p, s.position, 3);
    p.U32(0);
    if (s.fatherKey) {
        p.U32(1).U32(s.fatherKey).U32(s.hierarchyFlags);
    } else {
        p.U32(0);
    }
    p.U32(s.storedComponentCount);
    ResourceBuilder out(s.bigEndian);
    out.Format(s.headerVersion).Raw(p.Payload());
    for (const auto& [key, type] : s.components) out.Ref(key, 0, type);
    for (uint32_t key : s.passedOver) out.Ref(key, 0x10000000, 0);
    return out.Build();
}

size_t PayloadSize(const Bytes& resource) { return resource.size() < 32 ? 0 : GetU32(resource, 4); }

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
