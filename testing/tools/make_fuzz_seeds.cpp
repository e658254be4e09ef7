// qel_make_fuzz_seeds <source folder>: rewrites the seed corpora of the
// world-model fuzzers from the format builders (engine/world/fuzz/corpus_*)
// and of the shader translator, shader data and navigation readers.

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "testing/BigFileBuilder.h"
#include "testing/ShaderDataBuilder.h"
#include "testing/Sm3Assembler.h"
#include "testing/EdgeAnimBuilder.h"
#include "testing/EngineTypeBuilders.h"
#include "testing/GeometryFileBuilder.h"
#include "testing/NavigationSeeds.h"
#include "testing/OceanBuilder.h"
#include "testing/ParticleGeneratorBuilder.h"
#include "testing/ScriptSamples.h"
#include "testing/TrackListBuilder.h"
#include "testing/TypeBuilder.h"
#include "testing/WorldBuilder.h"

namespace {

// Written out by hand: GCC 12 warns falsely on literal + std::to_string.
std::string Numbered(const char* prefix, uint32_t n) {
    std::string name(prefix);
    // The number is plain decimal without padding: Numbered("v", 12) gives "v12". Two results can
    // be joined, as the event seeds do for names like "kind12-v29".
    name += std::to_string(n);
    return name;
}

using namespace qeltest;

// Serves both as the world's component list key and as a key in its object list, so the two
// mentions in WorldSeeds must stay equal.
constexpr uint32_t kComponents = 0x05000001;
// ObjectKey(2) is 0x02000002 and ObjectKey(3) is 0x02000003. The world, object, skeleton and type
// seeds share these keys, so a change here moves all of them at once.
constexpr uint32_t ObjectKey(uint32_t n) { return 0x02000000u + n; }

// Reports a failed write with its path and returns false. Callers that put the call to the left of
// "&& ok" go on to their next seed after a failure and still return false at the end.
bool Write(const std::string& folder, const std::string& name, const Bytes& bytes) {
    if (WriteFile(folder + "/" + name, bytes)) return true;
    std::fprintf(stderr, "cannot write %s/%s\n", folder.c_str(), name.c_str());
    return false;
}

// The version goes into the block's own field alone; the sector and the default portal are the
// same for any version. The world seeds and the sector seeds all pass 12.
SectorBlock OneSectorAndPortal(uint32_t version) {
    SectorBlock b;
    b.version = version;
    SectorRecord s;
    s.number = 2;
    s.extraKind = 1;
    s.boundingKind = 2;
    s.visible = {1};
    s.linked = {2};
    b.sectors = {s};
    b.portals = {PortalRecord{}};
    return b;
}

// Each row of the table changes the format, the world version and the preset version, while the
// rest of the layout stays the same. Two seeds can thus be compared for what a version changes in
// the bytes.
bool WorldSeeds(const std::string& folder) {
    struct Seed {
        const char* name;
        uint32_t format, version, preset;
    };
    const Seed seeds[] = {
        {"v0-legacy-preset", 0, 0, 0}, {"v1-preset5", 1, 1, 5},   {"v2-preset12", 0, 2, 12},
        {"v2-preset15", 0, 2, 15},     {"format2-preset15", 2, 2, 15},
    };
    bool ok = true;
    for (const Seed& s : seeds) {
        WorldFileLayout w;
        w.format = s.format;
        // The marker is tied to the version: row "v0-legacy-preset" is built without one, and the
        // rows with version 1 or 2 are built with it.
        w.marker = s.version != 0;
        w.version = s.version;
        // The legacy fields below are filled for all rows, although just the first row has preset
        // version 0.
        w.preset.version = s.preset;
        w.preset.legacyVersion = 14;
        w.preset.legacyMarker = true;
        w.preset.legacyWord = 3;
        w.sectors = OneSectorAndPortal(12);
        w.v1Records = 1;
        w.v2Records = {1, 0};
        w.componentListKey = kComponents;
        // Two different objects come first, then the component list key twice with different
        // second words, 0 and 0x10000000, so the seeds also hold a repeated key.
        w.objects = {{ObjectKey(2), 0}, {ObjectKey(3), 0}, {kComponents, 0}, {kComponents, 0x10000000}};
        // Write stands first on purpose. With "ok && Write(...)" one failed seed would keep the
        // later ones from being written.
        ok = Write(folder, s.name, WorldFile(w)) && ok;
    }
    return ok;
}

// The header version and the stored version are separate inputs. They agree in four rows and
// differ in "v9-stored12", where the header says 9 and the stored data 12.
bool ObjectSeeds(const std::string& folder) {
    struct Seed {
        const char* name;
        uint32_t header, stored;
    };
    const Seed seeds[] = {{"v10", 10, 10}, {"v9", 9, 9}, {"v9-stored12", 9, 12}, {"v7", 7, 7}, {"v5", 5, 5}};
    bool ok = true;
    for (const Seed& s : seeds) {
        ObjectFileLayout o;
        o.headerVersion = s.header;
        o.storedVersion = s.stored;
        // Or-ing keeps the flags the layout starts with and adds two bits; a plain assignment
        // would drop those defaults.
        o.flags |= 0x80 | 0x100;
        o.sectorExceptions = {1, 0xFFFE};
        o.listMask = 0x8005;
        o.fatherKey = ObjectKey(2);
        o.hierarchyFlags = 0x10000;
        // The count is set by hand and must be kept in step with the list below it: two
        // components, without the key in passedOver.
        o.storedComponentCount = 2;
        o.components = {{0x06000002, 99}, {0x06000003, 17}};
        o.passedOver = {0x06000004};
        ok = Write(folder, s.name, ObjectFile(o)) && ok;
    }
    return ok;
}

// The sector fuzzer's input: a flags byte (bit 0 big-endian, bit 1 sector
// data without a preset, bit 2 a preset first, bit 3 another project),
// then the data. Its seeds of the sector block alone are kept as they are.
bool SectorSeeds(const std::string& folder) {
    bool ok = true;
    // Builds one seed from the same flags that become its first byte, so the preset is present
    // exactly when bit 2 says so. The other bits are written but do not change what is built here:
    // a caller setting bit 0 would still get the builder's default byte order. A null sectors
    // pointer leaves the sector block out.
    auto seed = [&](const char* name, uint8_t flags, uint32_t presetVersion, const SectorBlock* sectors) {
        ResourceBuilder b;
        if (flags & 4) {
            PresetLayout p;
            p.version = presetVersion;
            AppendPreset(b, p);
        }
        if (sectors) AppendSectorBlock(b, *sectors);
        // The braces matter: they make one byte holding the flags, so flags 4 gives the single
        // byte 4. Parentheses would give four zero bytes.
        Bytes bytes{flags};
        const Bytes payload = b.Payload();
        bytes.insert(bytes.end(), payload.begin(), payload.end());
        ok = Write(folder, name, bytes) && ok;
    };
    const SectorBlock v12 = OneSectorAndPortal(12);
    seed("preset", 4, 15, &v12);
    // Here the data ends right after the preset, since no sector block is passed.
    seed("preset-legacy", 4, 0, nullptr);
    return ok;
}

// A seed is the selector byte and the resource.
bool WriteSeed(const std::string& folder, const std::string& name, uint8_t selector, const Bytes& resource) {
    // One byte more than the resource, so that the copy to begin() + 1 fits exactly. An empty
    // resource gives a seed of the selector alone.
    Bytes bytes(resource.size() + 1);
    bytes[0] = selector;
    std::copy(resource.begin(), resource.end(), bytes.begin() + 1);
    return Write(folder, name, bytes);
}

// The selectors are 0 for an entry, 1 for a list and 2 for a component. They must agree with what
// the text fuzzer reads from the first byte, or a seed reaches another reader than its name says.
bool TextSeeds(const std::string& folder) {
    TextEntryLayout entry;
    entry.pairs = {{u"who", u"me"}, {u"", u"only"}};
    entry.languages = {{u"Hello", 0x0C000001, 0, 0}, {u"NOT LOCALIZED", 0, 0, 0}};
    TextEntryLayout many;
    for (int i = 0; i < 33; ++i) many.languages.push_back({u"x", 0, 0, 0});
    bool ok = WriteSeed(folder, "entry", 0, TextEntryFile(entry));
    ok = WriteSeed(folder, "entry-33-languages", 0, TextEntryFile(many)) && ok;
    // The entry in the middle has a zero key between two real ones, and the last entry has a
    // nonzero second word.
    ok = WriteSeed(folder, "list", 1, TextListFile({{0x0A000001, 0}, {0, 0}, {0x0A000002, 0x10000000}})) && ok;
    ok = WriteSeed(folder, "component", 2, TextComponentFile({0x0B000001}, {0x0B000002})) && ok;
    ok = WriteSeed(folder, "component-v0", 2, TextComponentFile({0x0B000001}, {}, 0)) && ok;
    return ok;
}

// Selector 0 marks skeleton data and 1 a skeleton component. The data seeds fill the same fields
// for each version and leave it to the builder what a given version stores of them.
bool SkeletonSeeds(const std::string& folder) {
    bool ok = true;
    for (uint32_t version : {1u, 3u, 8u, 9u, 11u, 12u, 13u}) {
        SkeletonLayout l = TwoBoneSkeleton(ObjectKey(2), ObjectKey(3));
        l.version = version;
        l.obsoleteCount = 1;
        l.extra = {1, 2, 3};
        l.skipLength = 4;
        ok = WriteSeed(folder, Numbered("data-v", version), 0, SkeletonDataFile(l)) && ok;
    }
    ok = WriteSeed(folder, "component", 1, SkeletonComponentFile(0x0E000001, 7)) && ok;
    return ok;
}

// Seeds of the engine-type fuzzers: each stored version of each type,
// naming the fuzzers' fixed objects 2 and 3.
bool TypeSeeds(const std::string& fuzz) {
    using namespace typesb;
    bool ok = true;
    // Unlike the other groups, this one spreads over several corpora, so the folder is put
    // together here: "corpus_type_group" and "v0" end up as corpus_type_group/v0 below the fuzz
    // folder. A failure is kept in ok and the later seeds are still tried.
    auto put = [&](const char* corpus, const char* name, const Bytes& bytes) {
        ok = Write(fuzz + "/" + corpus, name, bytes) && ok;
    };
    for (uint16_t v : {0, 1, 2}) {
        GroupLayout g;
        g.version = v;
        // Version 0 names a list by key; versions 1 and 2 get key 0. The members are filled in
        // either way.
        g.listKey = v == 0 ? 0x03000010 : 0;
        g.members = {ObjectKey(2), ObjectKey(3)};
        // The string that Numbered returns lives until the end of the whole call statement, so the
        // pointer from c_str() stays valid inside put. Storing that pointer in a variable first
        // would leave it dangling.
        put("corpus_type_group", Numbered("v", v).c_str(), GroupFile(g));
    }
    put("corpus_type_table", "v0", TableComponentFile(0x03000010, 0x06000011, 1, 0));
    // One entry is reused for all shape tables below: once in shape "one" and twice in shape
    // "two", which gives shapes of different lengths.
    ShapeEntry d;
    d.bone = 1, d.second = 2, d.object = 1;
    d.rotation[2] = 0.5f, d.position[0] = 1.0f;
    for (uint32_t v : {0u, 2u, 4u, 5u, 6u, 7u, 8u}) {
        ShapeTableLayout t;
        t.headerVersion = v;
        t.shapes = {{"one", {d}}, {"two", {d, d}}};
        put("corpus_type_table_shapes", Numbered("v", v).c_str(), ShapeTableFile(t));
    }
    // Header version 1 is absent from the loop above because it is built here in its escaped form,
    // with a separate inline version of 7.
    ShapeTableLayout escaped;
    escaped.headerVersion = 1;
    escaped.escape = true;
    escaped.inlineVersion = 7;
    escaped.shapes = {{"one", {d}}};
    put("corpus_type_table_shapes", "v1-escape-v7", ShapeTableFile(escaped));
    for (uint16_t v : {1, 2, 3}) {
        EventsLayout e;
        e.version = v;
        e.trackListKey = 0x06000012;
        e.labels = {{0.5f, 2}};
        e.objects = {ObjectKey(2), 0};
        e.resources = {ObjectKey(3)};
        put("corpus_type_events", Numbered("v", v).c_str(), EventsFile(e));
    }
    for (uint32_t w : {0u, 1u, 2u}) {
        SavePosLayout sp;
        sp.dataVersion = w;
        sp.objects = {ObjectKey(2)};
        sp.lists = {{"a", {{ObjectKey(3), 1.0f}}, -1}};
        put("corpus_type_savepos", Numbered("data-v", w).c_str(), SavePosFile(sp));
    }
    // The loop above varies the data version and keeps the default header version; this seed does
    // the reverse and holds one list without entries.
    SavePosLayout header1;
    header1.headerVersion = 1;
    header1.lists = {{"h", {}, -1}};
    put("corpus_type_savepos", "header-v1", SavePosFile(header1));
    for (uint16_t v : {0, 1, 2, 3}) {
        LocalGizmoLayout g;
        g.headerVersion = v;
        g.referenceKey = ObjectKey(3);
        // The second number differs in size on purpose of coverage: 4 fits into one byte, 300 does
        // not.
        g.entries = {{ObjectKey(2), 4}, {ObjectKey(3), 300}};
        put("corpus_type_local_gizmo", Numbered("v", v).c_str(), LocalGizmoFile(g));
    }
    LocalGizmoLayout marked;
    marked.oldMarker = true;
    marked.markedVersion = 2;
    marked.entries = {{ObjectKey(2), 1}};
    put("corpus_type_local_gizmo", "v0-marked-v2", LocalGizmoFile(marked));
    put("corpus_type_gizmo_list", "two", GizmoListFile({{ObjectKey(2), 1}, {ObjectKey(3), 2}}));
    put("corpus_type_global_gizmo", "v0", GlobalGizmoFile(5));
    return ok;
}

// The script fuzzer's input: a selector byte (which resource of the counter
// script the rest replaces), then that resource.
bool ScriptSeeds(const std::string& folder) {
    // The position of a part in this list becomes its selector byte, so the order CounterScript
    // returns is part of the seed format. If a part were inserted in front, the later parts would
    // get other selectors.
    const std::vector<script::ScriptPart> parts = script::CounterScript(0x0C000001, 0x07000001);
    bool ok = true;
    for (size_t i = 0; i < parts.size(); ++i) {
        Bytes b(1 + parts[i].bytes.size());
        b[0] = static_cast<uint8_t>(i);
        std::copy(parts[i].bytes.begin(), parts[i].bytes.end(), b.begin() + 1);
        ok = Write(folder, parts[i].name, b) && ok;
    }
    return ok;
}

}  // namespace

// Assembled shaders covering each token form: declarations, definitions,
// relative addressing, predicates, flow control, subroutines, texture ops.
bool ShaderSeeds(const std::string& folder) {
    struct Seed {
        const char* name;
        const char* text;
    };
    const Seed seeds[] = {
        {"vs_transform", "vs_3_0\ndcl_position v0\ndcl_texcoord0 v1\ndcl_position o0\ndcl_texcoord0 o1.xy\n"
                         "dcl_fog o1.z\nm4x4 o0, v0, c0\nmov o1.xy, v1\ndp4 o1.z, v0, c4\n"},
        {"vs_relative_loop", "vs_3_0\ndefi i0, 4, 0, 1, 0\ndef c9, 1, 0.5, -2, 0\ndcl_position v0\n"
                             "dcl_blendindices v1\ndcl_position o0\ndcl_color0 o1\ndcl_psize o2.x\n"
                             "mova a0.x, v1.x\nmov r0, c[a0.x + 10]\nloop aL, i0\nadd r0, r0, c[aL]\n"
                             "mov o[aL], r0\nendloop\nlit r1, r0\ndst r2, r0, r1\nsgn r3, r0, r4, r5\n"
                             "mov o0, v0\nmov o1, r1\nmov o2.x, c9.x\n"},
        {"vs_texldl", "vs_3_0\ndcl_position v0\ndcl_2d s1\ndcl_position o0\ntexldl r0, v0, s1\n"
                      "add o0, v0, r0\n"},
        {"ps_texture", "ps_3_0\ndcl_texcoord0_centroid v0.xy\ndcl_texcoord1 v1\ndcl_2d s0\ndcl_cube s1\n"
                       "dcl_volume s2\ntexld r0, v0, s0\ntexldp r1, v1, s1\ntexldb r2, v1, s2\n"
                       "texldd r3, v0, s0, c0, c1\nmul_sat oC0, r0, r1\nmov oC1, r2.wzyx\n"},
        {"ps_predicates", "ps_3_0\ndcl vPos.xy\ndcl vFace\ndcl_color0 v0\nsetp_gt p0, v0, c0\n"
                          "(!p0.x) mov r0, -v0_abs\nif p0.y\nmov r0.y, vPos.x\nelse\nmov r0.y, vFace\nendif\n"
                          "texkill r0.xy\ncmp r1, r0, c1, c2\nmov oC0, r1\nmov oDepth, r0.x\n"},
        {"ps_calls", "ps_3_0\ndefb b0, true\ndefi i0, 3, 0, 1, 0\nrep i0\nbreak_ge r0.x, c0.x\n"
                     "callnz l1, b0\nendrep\nmov oC0, r0\nret\nlabel l1\nadd r0, r0, c1\n"
                     "callnz l2, !p0.x\nret\nlabel l2\ndsx r1, r0\ndsy r2, r0\nret\n"},
    };
    // The source text is assembled at run time, so the corpus follows the assembler. Tokens are
    // appended as 32-bit words in the default byte order of AppendU32. Here the first failed write
    // ends the loop, unlike in the groups that collect ok.
    for (const Seed& s : seeds) {
        std::vector<uint32_t> tokens = testing_sm3::Assemble(s.text);
        Bytes bytes;
        for (uint32_t t : tokens) AppendU32(bytes, t);
        if (!Write(folder, std::string(s.name) + ".bin", bytes)) return false;
    }
    return true;
}

// Effect descriptions, shader cache files of both byte orders with code,
// alias and empty records, and a define text.
bool ShaderDataSeeds(const std::string& folder) {
    FxDescriptionFile d;
    d.vertexCrc = 0x11111111;
    d.pixelCrc = 0x22222222;
    FxEffect e;
    e.name = "system\\system.fx";
    e.techniques = {{"tech_ZCopy", "vs", "ps", {1, 2, 3, 4, 5}, 1}, {"tech_Clear", "", "", {}, 0}};
    e.defines = {{"FOG", 0}, {"HIDDEN", 1}};
    e.parameters = {{"gWorld", 1, 2, 3}};
    // The same effect goes in twice, so the file holds two effects with equal names, techniques
    // and defines.
    d.effects = {e, e};
    ShaderCacheFile little;
    const std::array<uint32_t, 4> key = {0x00050100, 0, 0, 0}, pixelKey = {0x00058100, 0, 7, 0};
    // The alias record carries a key of its own and refers to the key of the first code record.
    // Both must use the same variable, or the alias would point at nothing in this file.
    little.records = {CodeRecord(key, {1, 2, 3, 4}), CodeRecord(pixelKey, {5}),
                      AliasRecord({0x00060100, 0, 0, 0}, key), EmptyRecord({0x00070000, 0, 0, 0})};
    // A copy of the finished records with just the byte order changed, so the two cache files
    // describe the same content. Records added after this copy would be missing from the
    // big-endian file.
    ShaderCacheFile big = little;
    big.bigEndian = true;
    ShaderCacheFile stale = little;
    stale.version = 15;
    const std::string defines = "FOG 0x1 // fog\n/* block */ SKIN 0x20\nBAD 0x1A\n";
    // The chain stops at the first file that cannot be written; those after it are then not tried.
    return Write(folder, "description.fxd", d.Build()) && Write(folder, "cache_little.fxl", little.Build()) &&
           Write(folder, "cache_big.fxl", big.Build()) && Write(folder, "cache_stale.fxl", stale.Build()) &&
           Write(folder, "defines.txt", Bytes(defines.begin(), defines.end()));
}

// One track list per version branch, with sub-animation events, a
// timeline and the trailing blocks of the version.
// An animation block with a constant rotation, an animated translation with
// one inner key and a level-of-detail record.
Bytes EdgeSeed() {
    edgeb::Animation a;
    // The lists hold joint numbers, so with two joints the values are 0 and 1. Joint 1 gets the
    // constant rotation and joint 0 the animated translation.
    a.jointCount = 2;
    a.lists[0] = {1};
    a.lists[5] = {0};
    a.constants[0] = edgeb::PackedRotation(16383, 16383, 16383, 3);
    edgeb::FrameSet f;
    // There is one mask bit per inner frame and animated track. Three inner frames and one track
    // need three bits; {0, 1, 0} sets one of them, so inner[1] holds one key of three floats.
    // Changing the bits means changing the keys with them.
    f.intraFrames = 3;
    f.initial[1] = edgeb::F32s({0, 0, 0});
    f.maskBits = {0, 1, 0};
    f.inner[1] = edgeb::F32s({1, 2, 3});
    f.finals[1] = edgeb::F32s({4, 5, 6});
    a.frameSets.push_back(f);
    a.lod.push_back({0, 1, 0, 0, 1, 0, 0, 0});
    return edgeb::Build(a);
}

// Animation blocks of both formats for the block checks and decoding.
bool EdgeSeeds(const std::string& folder) {
    bool ok = Write(folder, "format4", EdgeSeed());
    edgeb::Animation a;
    a.tag = 0x45413035;
    a.jointCount = 2;
    a.nameHashes = {0x11, 0x22};
    a.lists[0] = {0};
    a.lists[4] = {1};
    a.lists[7] = {0};
    a.constants[0] = edgeb::PackedRotation(16383, 16383, 16383, 3);
    edgeb::FrameSet f;
    f.intraFrames = 9;
    f.initial[0] = edgeb::PackedRotation(16383, 16383, 16383, 3);
    f.initial[3] = edgeb::F32s({0});
    // Two animated tracks times nine inner frames make 18 bits. The first nine, for the rotation,
    // have three set, which matches the 18 bytes in inner[0] at 6 bytes a key. The last nine have
    // one set, which matches the single float in inner[3].
    f.maskBits = {1, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0};
    f.inner[0] = Bytes(18, 0x40);
    f.inner[3] = edgeb::F32s({1});
    f.finals[0] = edgeb::PackedRotation(20000, 16383, 16383, 3);
    f.finals[3] = edgeb::F32s({2});
    a.frameSets = {f, f};
    // The first set spans its initial frame and nine inner frames, 0 to 9, so the second starts at
    // 10. If intraFrames changes, this number must change too.
    a.frameSets[1].firstFrame = 10;
    // Parentheses give 16 bytes of value 200; braces would give two bytes, 16 and 200.
    a.weights = Bytes(16, 200);
    return Write(folder, "format5", edgeb::Build(a)) && ok;
}

bool TrackListSeeds(const std::string& folder) {
    bool ok = true;
    for (uint32_t v : {0u, 3u, 4u, 15u, 16u, 17u, 19u, 20u, 21u, 22u, 23u, 24u, 25u, 27u, 28u, 29u}) {
        anib::TrackListLayout l;
        // From 25 on the version goes into the header. Below that the header says 22 and the
        // payload carries the version: 21 gives header 22 with payload 21, while 27 gives header
        // 27 with the payload field left at its default. Version 0 sets no payload version either.
        l.headerVersion = v >= 25 ? v : 22;
        if (v < 25 && v > 0) l.payloadVersion = v;
        l.flags = 0x22;
        l.obsoleteBones = 1;
        if (v == 21) l.v21Keys = {0x02000001};
        anib::TrackLayout t;
        t.kind = 19;
        t.flags = 0x4000;
        anib::SubAnimLayout e;
        e.subFlags = 0x10;
        // Events are encoded for the header version, not for v, so the seeds below 25 all get
        // events in the form of version 22.
        t.events = {anib::SubAnimEvent(e, l.headerVersion)};
        // Changed after the first event is built, so the track gets one event with written flags
        // and one without. Moving it up would make both alike.
        e.writeFlags = false;
        t.events.push_back(anib::SubAnimEvent(e, l.headerVersion));
        anib::TrackLayout z;
        z.kind = 18;
        // The second track states a count of two while its event list stays empty.
        z.storedEvents = 2;
        l.tracks = {t, z};
        anib::TimelineLayout tl;
        anib::ChannelLayout c;
        c.markers = {{0.5f, 0.25f, 1, 0, {7}}, {1.0f, 0.5f, 2, 1, {1, 2, 3}}};
        tl.channels = {c};
        l.timeline = tl;
        l.edge = EdgeSeed();
        l.curveSetVersion = 2;
        l.curveSet.one.resize(1);
        l.curveSet.one[0].curve.keys = {{1, 2, 3, 4, 5}};
        l.bones.words = {1};
        l.bones.matrices.resize(1);
        l.bones.flags = {1};
        l.bones.words2 = {2};
        l.refKeys = {0x02000002};
        ok = Write(folder, Numbered("v", v), anib::TrackListFile(l)) && ok;
    }
    // An old timeline: version 10 in header and payload, no marker, and a channel that fills items
    // and oldF in place of the markers used above.
    anib::TrackListLayout old;
    old.headerVersion = 10;
    old.payloadVersion = 10;
    old.flags = 0x02;
    anib::TimelineLayout tl;
    tl.marker = false;
    anib::ChannelLayout c;
    c.oldF = 3;
    c.items = {{0, 1, 0, 0, 2}, {4, 1, 0, 0, 3}, {9, 2, 0, 0, 0}};
    tl.channels = {c};
    old.timeline = tl;
    ok = Write(folder, "old-timeline", anib::TrackListFile(old)) && ok;
    // The event kinds with records, one list each, in a version that takes
    // the extended forms and in an old one.
    using anib::ResourceBuilder;
    // Returns the encoded events for one track of the given kind. The version matters for kinds 2
    // to 4 alone; the other kinds give the same bodies for both versions. An unlisted kind gives
    // an empty list.
    auto events = [](uint8_t kind, uint32_t v) {
        // Wraps a record body into an event. The body is a callable that writes the record into
        // the builder, and its parameter is auto because each lambda has a type of its own.
        auto ev = [](uint16_t flags, auto body) { return anib::KindEvent(false, flags, 2, body); };
        std::vector<Bytes> e;
        switch (kind) {
        case 1: e = {ev(0, [](ResourceBuilder& b) { b.U32(2).U32(0x00010001); })}; break;
        case 2:
        case 3:
        case 4:
            e = {ev(0x80A0, [kind](ResourceBuilder& b) {
                     b.U32(2).U32(5);
                     // After two words and these 16 floats come two sets of values with a word
                     // between them. A set has 3 floats for kind 2, 4 for kind 3 and 9 for kind 4.
                     // For kind 3 that makes 8 + 64 + 16 + 4 + 16 = 108 bytes.
                     for (int i = 0; i < 16; ++i) b.F32(float(i));
                     for (int i = 0; i < (kind == 4 ? 9 : kind == 3 ? 4 : 3); ++i) b.F32(1.0f);
                     b.U32(3);
                     for (int i = 0; i < (kind == 4 ? 9 : kind == 3 ? 4 : 3); ++i) b.F32(0.5f);
                 }),
                 ev(uint16_t(kind == 3 ? 0x0400 : 0x0800),
                    [kind](ResourceBuilder& b) {
                        // Kind 3 writes three 16-bit values here; for kinds 2 and 4 the second
                        // event has flags but an empty record.
                        if (kind == 3) b.U16(0x4000).U16(0x4000).U16(0x7FFF);
                    })};
            // For old versions this replaces the whole list, so both events above are dropped and
            // one event with six leading words and six floats remains.
            if (v <= 6) e = {ev(0x0060, [](ResourceBuilder& b) {
                                 b.F32(1).F32(2).F32(3).U32(0).U32(3).U32(2);
                                 for (int i = 0; i < 6; ++i) b.F32(float(i));
                             })};
            break;
        case 5:
            e = {ev(0, [](ResourceBuilder& b) {
                for (int i = 0; i < 14; ++i) b.U32(1);
                b.U32(0);
            })};
            break;
        case 7:
        case 8:
        case 9: e = {ev(0x0010, [](ResourceBuilder& b) { b.U32(1).U32(2).U32(3); })}; break;
        case 10: e = {ev(0, [](ResourceBuilder& b) { b.U32(0).U32(0); })}; break;
        case 11:
            e = {ev(0, [](ResourceBuilder& b) {
                // Each word holds its own index, 0 to 33, so a value read from the wrong place
                // shows where it came from.
                for (int i = 0; i < 34; ++i) b.U32(uint32_t(i));
            })};
            break;
        case 12:
            e = {ev(0x8000,
                    [](ResourceBuilder& b) {
                        b.U16(1).U8(0).U8(0).U32(0xFFFFFFFF).U32(1);
                        for (int i = 0; i < 8; ++i) b.F32(0.5f);
                        b.U32(1).U32(1).U32(0x02000003).U32(4);
                    }),
                 ev(0, [](ResourceBuilder& b) {
                     b.U16(2).U8(0).U8(0).U32(2).U32(1).U32(10).U32(20);
                     for (int i = 0; i < 6; ++i) b.F32(1.0f);
                     b.U32(5).U32(6);
                 })};
            break;
        case 13:
            // The two events take different shapes: the one starting with 255 is short and mixes
            // field sizes, the one starting with 0 is followed by nine zero words.
            e = {ev(0, [](ResourceBuilder& b) { b.U8(255).U32(4).U16(1).U32(2).F32(1.0f).U16(0xFFFF); }),
                 ev(0, [](ResourceBuilder& b) {
                     b.U8(0).U16(1);
                     for (int i = 0; i < 9; ++i) b.U32(0);
                 })};
            break;
        case 15: e = {ev(0, [](ResourceBuilder& b) { b.U16(1).U16(0).U32(7); })}; break;
        case 16: e = {ev(0, [](ResourceBuilder& b) { b.U32(0x02000004).U16(255).U16(255); })}; break;
        case 20:
            e = {ev(0, [](ResourceBuilder& b) {
                b.U32(0x02000005).U16(0xFFFF).U16(0xFFFF).U32(1);
                anib::StoredTransform(b);
            })};
            break;
        case 21: e = {ev(0, [](ResourceBuilder& b) { b.U32(0x0C000001).U32(70000); })}; break;
        default: break;
        }
        return e;
    };
    // These are the kinds that have a case in events above. A kind added here needs a case there
    // too, or its seed is written with a track without events.
    for (uint8_t kind : {1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12, 13, 15, 16, 20, 21})
        for (uint32_t v : {29u, 6u}) {
            anib::TrackListLayout l;
            l.headerVersion = v >= 25 ? v : 22;
            // Version 6 is stored as header 22 with payload 6, and version 29 in the header alone,
            // by the same rule as in the loop over versions.
            if (v < 25) l.payloadVersion = v;
            anib::TrackLayout t;
            t.kind = kind;
            t.events = events(kind, v);
            // Kind 21 is the one kind here whose track gets an extra block, four words, besides
            // its events.
            if (kind == 21) t.kindBlock = ResourceBuilder().U32(1).U32(0).U32(0).U32(0).Payload();
            l.tracks = {t};
            ok = Write(folder, Numbered("kind", kind) + Numbered("-v", v), anib::TrackListFile(l)) && ok;
        }
    return ok;
}

bool GeometrySeeds(const std::string& folder) {
    bool ok = true;
    for (uint32_t v : {0u, 26u, 27u, 28u, 29u, 31u, 32u, 33u, 35u, 36u, 37u, 38u, 39u, 40u, 41u, 42u, 43u}) {
        geob::GeometryLayout g = geob::SampleTriangle(v);
        // The conditions here and below turn on the optional parts by version: the normal override
        // for 36 alone, the tree from 32, the point maps from 40 and the vertex block from 41. The
        // block's word and bytes are set for all versions, even where vertexBlock is false.
        g.normalOverride = v == 36;
        g.pointMaps = v >= 40;
        g.maps = {{{0, 1}}};
        g.vertexBlock = v >= 41;
        g.blockWord = 0xC0DE0002u;
        g.blockBytes = {1, 2, 3, 4};
        if (v >= 32) g.tree = {{1, {}}, {1 << 2, {0, 1, 0}}};
        // The loop variable is both the selector byte and the byte order given to Build, so the
        // two cannot disagree. One layout is built twice and gives, for example, "v43" and
        // "big-v43".
        for (uint8_t big = 0; big < 2; ++big)
            ok = WriteSeed(folder, Numbered(big ? "big-v" : "v", v), big, geob::Build(g, big != 0)) && ok;
    }
    // Stored Sinus and FFD modifiers; a version-30 strip whose tree is
    // built from its points at load.
    for (uint8_t big = 0; big < 2; ++big) {
        geob::GeometryLayout g = geob::SampleTriangle(43);
        // The modifiers are one raw run of bytes: a code word, then the record of that kind, then
        // the next code. Nothing marks where a record ends, so order and lengths must be exact,
        // and each piece must be written in the byte order that Build gets below.
        AppendU32(g.modifiers, 0, big != 0);
        geob::SinusLayout sinus;
        sinus.flags = 0x70000;
        const Bytes s = geob::SinusRecord(sinus, big != 0);
        g.modifiers.insert(g.modifiers.end(), s.begin(), s.end());
        AppendU32(g.modifiers, 6, big != 0);
        geob::FfdLayout ffd;
        ffd.controlPoints.assign(24, 0.5f);
        const Bytes f = geob::FfdRecord(ffd, big != 0);
        g.modifiers.insert(g.modifiers.end(), f.begin(), f.end());
        // Kinds that store nothing, then Fur: version, flags, shells, length, two floats, the fade.
        for (uint32_t code : {4u, 8u, 9u, 10u}) AppendU32(g.modifiers, code, big != 0);
        // These eight words are the record of the last code above, 10, and must follow it
        // directly. The floats are given as bit patterns: 0x40000000 is 2.0, 0x41200000 is 10.0
        // and 0x41A00000 is 20.0.
        for (uint32_t w : {1u, 0u, 4u, 0x40000000u, 0u, 0u, 0x41200000u, 0x41A00000u}) AppendU32(g.modifiers, w, big != 0);
        // Morphing: a shape target over two points and a combination of it.
        AppendU32(g.modifiers, 3, big != 0);
        geob::MorphLayout morph;
        morph.points = 3;
        geob::MorphTargetLayout shape, combination;
        shape.indices = {0, 2};
        // Three floats for each index: point 0 moves by (1, 0, 0) and point 2 by (0, 1, 0).
        // Another index needs three more values here.
        shape.deltas = {1, 0, 0, 0, 1, 0};
        combination.kind = 1;
        combination.subWeights = {0.5f, 0, 0, 0, 0, 0};
        morph.targets = {shape, combination};
        const Bytes mr = geob::MorphRecord(morph, big != 0);
        g.modifiers.insert(g.modifiers.end(), mr.begin(), mr.end());
        // Spring: a mass per point of the triangle and two springs.
        AppendU32(g.modifiers, 5, big != 0);
        geob::SpringLayout spring;
        spring.flags = 0x110000;
        spring.masses = {1, 0, 1};
        // The first two numbers of a spring are points of the triangle, so they stay within 0 to
        // 2: one spring joins 0 and 1, the other 1 and 2.
        spring.springs = {{0, 1, 1.0f}, {1, 2, 2.0f}};
        const Bytes sr = geob::SpringRecord(spring, big != 0);
        g.modifiers.insert(g.modifiers.end(), sr.begin(), sr.end());
        ok = WriteSeed(folder, big ? "big-modifiers" : "modifiers", big, geob::Build(g, big != 0)) && ok;
        // Stored bounds: a sphere (centre, radius) and a box (centre,
        // minimum, maximum); a file without stored arrays.
        for (uint32_t kind : {0u, 1u}) {
            // The sphere goes into version 43 and the box into version 38, so each kind of bounds
            // is seeded in one version. The box runs from (0, 0, 0) to (1, 2, 0) with its middle
            // at (0.5, 1, 0); the sphere's radius of 1.2 reaches its corners, about 1.12 away.
            geob::GeometryLayout bounded = geob::SampleTriangle(kind == 0 ? 43 : 38);
            bounded.boundsKind = kind;
            bounded.boundsRecord = kind == 0 ? std::vector<float>{0.5f, 1, 0, 1.2f}
                                             : std::vector<float>{0.5f, 1, 0, 0, 0, 0, 1, 2, 0};
            ok = WriteSeed(folder, Numbered(big ? "big-bounds-" : "bounds-", kind), big,
                           geob::Build(bounded, big != 0)) && ok;
        }
        geob::GeometryLayout bare = geob::SampleTriangle(43);
        bare.flags = 0x80;
        ok = WriteSeed(folder, big ? "big-no-arrays" : "no-arrays", big, geob::Build(bare, big != 0)) && ok;
        geob::GeometryLayout strip = geob::SampleTriangle(30);
        // The sample's own arrays and triangles are emptied first, since the loop below fills in
        // the strip; leftover entries would shift the indices.
        strip.points.clear();
        strip.vertices.clear();
        strip.layers.clear();
        strip.gpuToPoint.clear();
        strip.normals = {0, 0, 1};
        strip.elements[0].triangles.clear();
        for (uint16_t i = 0; i < 40; ++i) {
            // Points lie in two rows, two to a column: point 4 is (2, 0, 0) and point 5 is (2, 1,
            // 0). Each vertex names its own point and the single normal.
            strip.points.insert(strip.points.end(), {float(i / 2), float(i % 2), 0});
            strip.vertices.push_back({i, 0});
            // A triangle takes points i to i + 2, so the last two points start none: 40 points
            // give 38 triangles, the last being 37, 38, 39.
            if (i + 2 < 40) {
                geob::TriangleLayout t;
                t.points = {i, uint16_t(i + 1), uint16_t(i + 2)};
                strip.elements[0].triangles.push_back(t);
            }
        }
        ok = WriteSeed(folder, big ? "big-strip-v30" : "strip-v30", big, geob::Build(strip, big != 0)) && ok;
    }
    return ok;
}

// Seeds of the ocean fuzzer: stored Ocean visuals on each path, with and
// without choppy fields, and one whose choppy grid is smaller.
bool OceanSeeds(const std::string& folder) {
    struct Seed {
        const char* name;
        uint32_t flags;
        uint8_t heights, choppy;
    };
    bool ok = true;
    // The two sizes are equal in the first two seeds. The third has 0 for the choppy size, and the
    // fourth has 4 beside a height size of 5. The grid stays at 16 in all of them.
    for (const Seed& s : {Seed{"cpu", 4, 4, 4}, Seed{"gpu-blur", 7, 4, 4}, Seed{"no-choppy", 4, 5, 0},
                          Seed{"smaller-choppy", 4, 5, 4}}) {
        OceanLayout o;
        o.flags = s.flags;
        o.grid = 16;
        o.heightLog2 = s.heights, o.choppyLog2 = s.choppy;
        ok = Write(folder, s.name, OceanVisualFile(o)) && ok;
    }
    return ok;
}

// Seeds of the effect-block fuzzer: for each reader (selector 0-6) and a
// few resource versions, a block of zeros and one of repeated 1.0 floats.
bool EffectBlockSeeds(const std::string& folder) {
    bool ok = true;
    for (uint8_t pick = 0; pick < 8; ++pick)
        for (uint8_t version : {uint8_t(0), uint8_t(6), uint8_t(10)}) {
            // The version byte is varied from selector 4 on; the lower ones are written with
            // version 0 alone. That makes 4 + 4 * 3 = 16 pairs, and 32 files with both fillings.
            if (pick < 4 && version != 0) continue;
            for (bool ones : {false, true}) {
                Bytes b = {pick, version};
                // 64 words of four bytes after the two leading ones, 258 bytes in all. The bytes
                // 00 00 80 3F are 1.0f in little-endian order.
                for (int i = 0; i < 64; ++i)
                    for (uint8_t byte : {uint8_t(0), uint8_t(0), uint8_t(ones ? 0x80 : 0), uint8_t(ones ? 0x3F : 0)})
                        b.push_back(byte);
                ok = Write(folder, "kind" + std::to_string(pick) + "-v" + std::to_string(version) + (ones ? "-ones" : ""),
                           b) && ok;
            }
        }
    return ok;
}

// Seeds of the particle generator fuzzer: each stored version with two
// stages, and the shapes whose records differ.
bool ParticleGeneratorSeeds(const std::string& folder) {
    bool ok = true;
    // The upper end is included, so this writes twelve files, "v0" to "v11". A new stored version
    // needs the limit raised.
    for (uint32_t v = 0; v <= 11; ++v) {
        qeltest::parb::GeneratorLayout g;
        g.version = v;
        g.stages = {qeltest::parb::StageLayout{}, qeltest::parb::StageLayout{}};
        ok = Write(folder, Numbered("v", v), qeltest::parb::Resource(g)) && ok;
    }
    struct Shape {
        const char* name;
        uint8_t code;
        std::vector<float> record;
    } shapes[] = {{"box", 4, {-1, -1, -1, 1, 1, 1, 0, 0, 0}}, {"sphere", 8, {2, 0, 0, 0}},
                  {"cylinder", 9, {1, 2, 0, 0, 0}}, {"vertices", 10, {}}};
    // The record length depends on the shape: nine floats for the box, four for the sphere, five
    // for the cylinder and none for the vertices. These seeds keep the layout's default version
    // and have one stage.
    for (const Shape& sh : shapes) {
        qeltest::parb::GeneratorLayout g;
        g.shapeCode = sh.code;
        g.shape = sh.record;
        g.stages = {qeltest::parb::StageLayout{}};
        ok = Write(folder, std::string("shape-") + sh.name, qeltest::parb::Resource(g)) && ok;
    }
    return ok;
}

// The navigation fuzzers' selector: bit 0 the byte order, bits 1-5 the
// collision map's data version (the network's, modulo 3).
bool NavigationSeeds(const std::string& fuzz) {
    bool ok = true;
    // The shift leaves bit 0 clear and puts the version into bits 1 to 5: 20 becomes 40 and 24
    // becomes 48. CoiSeed takes no version, so both seeds carry the same resource and differ in
    // the selector byte.
    for (uint8_t v : {20, 24})
        ok = WriteSeed(fuzz + "/corpus_coi", Numbered("layers-v", v), uint8_t(v << 1), CoiSeed()) && ok;
    ok = WriteSeed(fuzz + "/corpus_gri", "two_by_two", 0, GridSeed()) && ok;
    // Versions 0 to 2 cover each remainder of the modulo.
    for (uint8_t v = 0; v < 3; ++v)
        ok = WriteSeed(fuzz + "/corpus_net", Numbered("three-v", v), uint8_t(v << 1), NetSeed()) && ok;
    // The last seed is written even when an earlier one failed, because the call comes before ok.
    return WriteSeed(fuzz + "/corpus_material_table", "two", 0, TableSeed()) && ok;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <source folder>\n", argv[0]);
        return 2;
    }
    const std::string fuzz = std::string(argv[1]) + "/engine/world/fuzz";
    const std::string scriptFuzz = std::string(argv[1]) + "/engine/script/fuzz";
    // The groups run in order and the chain stops at the first that fails, so later corpora then
    // keep their old files. Within most groups the remaining seeds are still written. Each path is
    // built from the source folder given as the argument.
    const bool ok = WorldSeeds(fuzz + "/corpus_world_file") && ObjectSeeds(fuzz + "/corpus_object_file") &&
                    SectorSeeds(fuzz + "/corpus_sectors") && TextSeeds(fuzz + "/corpus_text") &&
                    SkeletonSeeds(fuzz + "/corpus_skeleton") && TypeSeeds(fuzz) &&
                    ShaderSeeds(std::string(argv[1]) + "/compat/d3d9/shader/fuzz/corpus_translate") &&
                    ShaderDataSeeds(std::string(argv[1]) + "/engine/render/fuzz/corpus_shader_data") &&
                    ScriptSeeds(scriptFuzz + "/corpus_script") &&
                    TrackListSeeds(std::string(argv[1]) + "/engine/anim/fuzz/corpus_track_list") &&
                    EdgeSeeds(std::string(argv[1]) + "/engine/anim/fuzz/corpus_edge_anim") &&
                    GeometrySeeds(std::string(argv[1]) + "/engine/render/fuzz/corpus_geometry") &&
                    ParticleGeneratorSeeds(std::string(argv[1]) + "/engine/render/fuzz/corpus_particle_generator") &&
                    OceanSeeds(std::string(argv[1]) + "/engine/render/fuzz/corpus_ocean") &&
                    EffectBlockSeeds(std::string(argv[1]) + "/engine/render/fuzz/corpus_effect_blocks") &&
                    NavigationSeeds(std::string(argv[1]) + "/engine/navigation/fuzz");
    // Exit code 1 means that some seed could not be written; a wrong number of arguments gives 2.
    return ok ? 0 : 1;
}
