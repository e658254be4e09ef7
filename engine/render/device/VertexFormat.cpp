/*
 * Expands a vertex-format flag word into byte offsets, stream strides and vertex declarations, and
 * caches the result. Z3D_VertexFormatCache::Find looks the word up and, on a miss, has Create run
 * BuildVariant for each variant before the format joins its bucket. BuildVariant walks the
 * components in a fixed order through Layout, so the order of its calls is the memory layout that
 * vertex data must follow. The fixed declarations at the end bypass the cache and fill a builder
 * that the caller supplies.
 */
#include "render/device/VertexFormat.h"

namespace {

// Running state of one BuildVariant call: `offset` is the next free byte of the main stream,
// `wanted` the format's flags cut down to what the variant reads.
struct Layout {
    Z3D_VertexFormat* f;
    Z3D_VertexDeclBuilder* b;
    uint32_t wanted;
    uint32_t stream;
    uint32_t offset = 0;

    void Declare(uint32_t stream, uint32_t offset, uint32_t type, uint32_t usage, uint32_t index) {
        Z3D_VertexElement e;
        e.Set(stream, offset, type, usage, index);
        b->AddElement(e);
    }
    // A main-stream component: offset recorded; declared when wanted and
    // its own-stream twin is not set.
    void Main(uint32_t bit, uint8_t* record, uint32_t size, uint32_t type, uint32_t usage, uint32_t index,
              uint32_t twins, bool always = false) {
        if (!(f->flags & bit)) return;
        if (record) *record = uint8_t(offset);
        // A set twin bit moves the declaration to the component's own stream, so that one usage
        // and index is not declared from two places.
        if ((always || (wanted & bit)) && !(f->flags & twins)) Declare(stream, offset, type, usage, index);
        // The size counts even when nothing was declared: the bytes are in the vertex whichever
        // variant reads it, and later offsets depend on them.
        offset += size;
    }
};

}  // namespace

// Offsets and strides depend on the flags alone, so each variant computes the same ones again;
// only the declared elements differ. For flags 0x3B the offsets are position 0, texCoord0 12,
// color0 20, normal 24 and tangent 28, and vertexSize is 32. With Z3D_VF_Compact added (0x83B) the
// coordinate shrinks to 4 bytes and vertexSize to 28.
void Z3D_VertexFormat::BuildVariant(uint32_t v) {
    Z3D_VertexDeclBuilder* b = &builders[v];
    const uint32_t F = flags;
    const bool compact = F & Z3D_VF_Compact;
    for (uint32_t& s : strides) s = 0;
    Layout L{this, b, F & VariantMasks[v], 0};
    // The extra coordinate takes stream 0 for itself, 4 bytes a vertex, and pushes the main stream
    // to 1. The own streams below then count from there.
    if (F & Z3D_VF_ExtraTexCoord) {
        if (L.wanted & Z3D_VF_ExtraTexCoord) L.Declare(0, 0, Z3D_DeclShort2, Z3D_UsageTexCoord, 4);
        strides[0] = 4;
        L.stream = 1;
    }
    // Z3D_VF_ShortPosition has no effect without Z3D_VF_Compact: the position then stays three
    // floats.
    const bool shortPos = compact && (F & Z3D_VF_ShortPosition);
    L.Main(Z3D_VF_Position, &position, shortPos ? 8 : 12, shortPos ? Z3D_DeclShort4 : Z3D_DeclFloat3, Z3D_UsagePosition,
           0, Z3D_VF_StreamPosition);
    L.Main(Z3D_VF_TexCoord0, &texCoord0, compact ? 4 : 8, compact ? Z3D_DeclFloat16x2 : Z3D_DeclFloat2,
           Z3D_UsageTexCoord, 0, Z3D_VF_StreamTexCoord0);
    L.Main(Z3D_VF_TexCoord1, &texCoord1, compact ? 4 : 8, compact ? Z3D_DeclFloat16x2 : Z3D_DeclFloat2,
           Z3D_UsageTexCoord, 1, Z3D_VF_StreamTexCoord1);
    L.Main(Z3D_VF_Color0, &color0, 4, Z3D_DeclUByte4N, Z3D_UsageColor, 0,
           Z3D_VF_StreamColor0 | Z3D_VF_InstanceA | Z3D_VF_OwnColor0);
    L.Main(Z3D_VF_Color1, &color1, 4, Z3D_DeclUByte4N, Z3D_UsageColor, 1, Z3D_VF_StreamColor1 | Z3D_VF_OwnColor1);
    L.Main(Z3D_VF_Normal, &normal, 4, Z3D_DeclUByte4N, Z3D_UsageNormal, 0, Z3D_VF_StreamNormal);
    L.Main(Z3D_VF_Tangent, &tangent, 4, Z3D_DeclUByte4N, Z3D_UsageTangent, 0, Z3D_VF_StreamTangent);
    // The packed form wins when both skin bits are set. It takes 4 bytes, and skinIndices keeps
    // NoOffset.
    if (F & Z3D_VF_PackedSkin) {
        L.Main(Z3D_VF_PackedSkin, &skinWeights, 4, Z3D_DeclUByte4, Z3D_UsageBlendWeight, 0, 0);
    } else if (F & Z3D_VF_Skin) {
        L.Main(Z3D_VF_Skin, &skinWeights, compact ? 4 : 16, compact ? Z3D_DeclUByte4N : Z3D_DeclFloat4,
               Z3D_UsageBlendWeight, 0, 0);
        // The indices follow the weights under the same bit.
        skinIndices = uint8_t(L.offset);
        if (L.wanted & Z3D_VF_Skin) L.Declare(L.stream, L.offset, Z3D_DeclUByte4, Z3D_UsageBlendWeight, 1);
        L.offset += 4;
    }
    // Declared without asking `wanted`; the bit is in all four variant masks, so the test would
    // change nothing.
    if (F & Z3D_VF_SecondWeights) {
        secondWeights = uint8_t(L.offset);
        L.Declare(L.stream, L.offset, Z3D_DeclUByte4N, Z3D_UsageBlendWeight, 0);
        L.Declare(L.stream, L.offset + 4, Z3D_DeclUByte4N, Z3D_UsageBlendWeight, 1);
        L.offset += 8;
    }
    L.Main(Z3D_VF_TexCoord2, &texCoord2, 16, Z3D_DeclFloat4, Z3D_UsageTexCoord, 2, 0);
    L.Main(Z3D_VF_TexCoord3, &texCoord3, 8, Z3D_DeclShort4, Z3D_UsageTexCoord, 3, 0);
    L.Main(Z3D_VF_TexCoord5, &texCoord5, 12, Z3D_DeclFloat3, Z3D_UsageTexCoord, 5, 0);
    L.Main(Z3D_VF_TexCoord6, &texCoord6, 12, Z3D_DeclFloat3, Z3D_UsageTexCoord, 6, 0);
    strides[L.stream] = L.offset;
    vertexSize = uint8_t(L.offset);

    // Own streams, each the next stream number.
    uint32_t h = L.stream;
    // A present stream takes its number and stride even when the variant does not want it. The
    // numbering therefore agrees between variants, and the same buffers can stay bound. The order
    // of the calls below fixes which stream gets which number.
    auto own = [&](uint32_t bit, uint32_t size, auto declare) {
        if (!(F & bit)) return;
        ++h;
        strides[h] = size;
        if (L.wanted & bit) declare(h);
    };
    own(Z3D_VF_OwnColor0, 4, [&](uint32_t s) {
        // With InstanceA set, colour 0 comes from the instance stream at offset 60; this stream
        // still keeps its number and stride.
        if (!(F & Z3D_VF_InstanceA)) L.Declare(s, 0, Z3D_DeclUByte4N, Z3D_UsageColor, 0);
    });
    own(Z3D_VF_OwnColor1, 4, [&](uint32_t s) { L.Declare(s, 0, Z3D_DeclUByte4N, Z3D_UsageColor, 1); });
    auto instance = [&](uint32_t colorIndex) {
        // `colorIndex` is copied into the returned lambda because the outer call is over by the
        // time `own` runs it.
        return [&L, colorIndex](uint32_t s) {
            for (uint32_t i = 0; i < 3; ++i) L.Declare(s, 16 * i, Z3D_DeclFloat4, Z3D_UsageTexCoord, 3 + i);
            L.Declare(s, 48, Z3D_DeclFloat3, Z3D_UsageTexCoord, 7);
            L.Declare(s, 60, Z3D_DeclUByte4N, Z3D_UsageColor, colorIndex);
        };
    };
    own(Z3D_VF_InstanceA, 64, instance(0));
    own(Z3D_VF_InstanceB, 64, instance(2));
    // From here on the sizes ignore Z3D_VF_Compact: a position in its own stream is three floats
    // even in a compact format.
    own(Z3D_VF_StreamPosition, 12, [&](uint32_t s) { L.Declare(s, 0, Z3D_DeclFloat3, Z3D_UsagePosition, 0); });
    own(Z3D_VF_StreamNormal, 12, [&](uint32_t s) { L.Declare(s, 0, Z3D_DeclFloat3, Z3D_UsageNormal, 0); });
    own(Z3D_VF_StreamTangent, 16, [&](uint32_t s) { L.Declare(s, 0, Z3D_DeclFloat4, Z3D_UsageTangent, 0); });
    own(Z3D_VF_StreamColor0, 4, [&](uint32_t s) { L.Declare(s, 0, Z3D_DeclUByte4N, Z3D_UsageColor, 0); });
    own(Z3D_VF_StreamColor1, 4, [&](uint32_t s) { L.Declare(s, 0, Z3D_DeclUByte4N, Z3D_UsageColor, 1); });
    own(Z3D_VF_StreamTexCoord0, 8, [&](uint32_t s) { L.Declare(s, 0, Z3D_DeclFloat2, Z3D_UsageTexCoord, 0); });
    own(Z3D_VF_StreamTexCoord1, 8, [&](uint32_t s) { L.Declare(s, 0, Z3D_DeclFloat2, Z3D_UsageTexCoord, 1); });
    own(Z3D_VF_StreamWeights, 8, [&](uint32_t s) { L.Declare(s, 0, Z3D_DeclFloat16x4, Z3D_UsageBlendWeight, 0); });
    if (F & Z3D_VF_InstanceMatrix) {
        // Pinned to stream 15, so its number does not shift with the streams chosen above, and `h`
        // does not advance.
        strides[15] = 48;
        if (L.wanted & Z3D_VF_InstanceMatrix)
            for (uint32_t i = 0; i < 3; ++i) L.Declare(15, 16 * i, Z3D_DeclFloat4, Z3D_UsagePosition, 13 + i);
    }
    if (F & Z3D_VF_StreamWeights2) {  // at most stream 14: twelve own streams after stream 1
        strides[h + 1] = 8;
        if (L.wanted & Z3D_VF_StreamWeights2) L.Declare(h + 1, 0, Z3D_DeclFloat16x4, Z3D_UsageBlendWeight, 1);
    }
    b->flags |= F;
    b->vertexSize = vertexSize;
    // Narrowing to a byte loses nothing: the main stream reaches 120 bytes with every component at
    // full size, and the widest other stream is 64.
    for (uint32_t s = 0; s < Z3D_VertexDeclBuilder::StreamCount; ++s) b->streamStrides[s] = uint8_t(strides[s]);
    b->Finalize();
}

// `head` refers to the bucket slot itself, so each slot ends up null. `next` is read before the
// delete that would take it away.
Z3D_VertexFormatCache::~Z3D_VertexFormatCache() {
    for (Z3D_VertexFormat*& head : buckets_)
        while (head) {
            Z3D_VertexFormat* next = head->next;
            delete head;
            head = next;
        }
}

// One format exists per distinct flag word, and repeated calls return the same pointer. The cache
// owns it until its destructor runs, so callers must not delete it.
Z3D_VertexFormat* Z3D_VertexFormatCache::Find(uint32_t flags) {
    Z3D_VertexFormat*& head = buckets_[Bucket(flags)];
    for (Z3D_VertexFormat* f = head; f; f = f->next)
        if (f->flags == flags) return f;
    Z3D_VertexFormat* made = Create(flags);
    // A new format goes to the front of its chain, which needs no walk to the end.
    made->next = head;
    head = made;
    return made;
}

// Builds all variants up front but does not link the format into a bucket; Find does that.
Z3D_VertexFormat* Z3D_VertexFormatCache::Create(uint32_t flags) {
    auto* f = new Z3D_VertexFormat(flags);
    f->cache = this;
    for (uint32_t v = 0; v < Z3D_VertexFormat::VariantCount; ++v) f->BuildVariant(v);
    return f;
}

void Z3D_BuildFixedDeclaration(uint32_t index, Z3D_VertexDeclBuilder* b) {
    Z3D_VertexElement e;
    auto add = [&](uint32_t offset, uint32_t type, uint32_t usage, uint32_t usageIndex) {
        e.Set(0, offset, type, usage, usageIndex);
        b->AddElement(e);
    };
    switch (index) {
    case 0:
        add(0, Z3D_DeclFloat3, Z3D_UsagePosition, 0);
        add(12, Z3D_DeclUByte4N, Z3D_UsageColor, 0);
        add(16, Z3D_DeclFloat2, Z3D_UsageTexCoord, 0);
        b->vertexSize = 24;
        break;
    case 1:
        add(0, Z3D_DeclFloat3, Z3D_UsagePosition, 0);
        add(12, Z3D_DeclUByte4N, Z3D_UsageColor, 0);
        b->vertexSize = 16;
        break;
    case 2:
        add(0, Z3D_DeclFloat3, Z3D_UsagePosition, 0);
        b->vertexSize = 12;
        break;
    case 3:
        add(0, Z3D_DeclFloat3, Z3D_UsagePosition, 0);
        add(12, Z3D_DeclFloat2, Z3D_UsageTexCoord, 1);
        b->vertexSize = 20;
        break;
    // Index 4 and anything above it land here; the index is not range-checked.
    default:
        add(0, Z3D_DeclFloat4, Z3D_UsagePosition, 0);
        add(16, Z3D_DeclFloat2, Z3D_UsageTexCoord, 0);
        b->vertexSize = 24;
        break;
    }
    // All elements lie in stream 0, so its stride is the whole vertex, for example 12 + 4 + 8 = 24
    // for index 0.
    b->streamStrides[0] = b->vertexSize;
    b->Finalize();
}
