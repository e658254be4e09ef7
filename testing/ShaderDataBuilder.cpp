/*
 * Turns plain structs into the bytes of the two shader data files. Each Build appends its fields
 * in file order, so moving a line changes the format. Counts come from the vectors, while a cache
 * record's size is written as the record gives it; the three record makers set it to fit the body
 * that Build writes.
 */
#include "testing/ShaderDataBuilder.h"

namespace qeltest {

namespace {

void AppendU16(Bytes& b, uint16_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}

// Length word, then the bytes without a terminator.
void AppendText(Bytes& b, const std::string& s) {
    AppendU32(b, uint32_t(s.size()));
    b.insert(b.end(), s.begin(), s.end());
}

// A key as stored: little-endian words, or on big-endian platforms each
// eight-byte half reversed.
void AppendKey(Bytes& b, const std::array<uint32_t, 4>& key, bool big) {
    // For the words 0x01020304 and 0x05060708 the little-endian half is 04 03 02 01 08 07 06 05;
    // reversed it is 05 06 07 08 01 02 03 04, so the two words trade places as well.
    Bytes k;
    for (uint32_t w : key) AppendU32(k, w);
    if (big)
        for (int half = 0; half < 2; ++half)
            for (int i = 0; i < 4; ++i) std::swap(k[half * 8 + i], k[half * 8 + 7 - i]);
    b.insert(b.end(), k.begin(), k.end());
}

}  // namespace

Bytes FxDescriptionFile::Build() const {
    Bytes payload;
    AppendU32(payload, firstWord);
    AppendU32(payload, vertexCrc);
    AppendU32(payload, pixelCrc);
    AppendU32(payload, uint32_t(effects.size()));
    for (const FxEffect& e : effects) {
        AppendText(payload, e.name);
        AppendU32(payload, e.word);
        AppendU16(payload, e.half);
        payload.push_back(e.byte);
        AppendU32(payload, uint32_t(e.techniques.size()));
        // This count stands ahead of the techniques, but the parameters themselves come last,
        // after the defines.
        AppendU32(payload, uint32_t(e.parameters.size()));
        for (const FxTechnique& t : e.techniques) {
            AppendText(payload, t.name);
            AppendText(payload, t.second);
            AppendText(payload, t.third);
            // The count is a single byte, so a technique can carry at most 255 values.
            payload.push_back(uint8_t(t.values.size()));
            for (uint16_t v : t.values) AppendU16(payload, v);
            payload.push_back(t.last);
        }
        AppendU32(payload, uint32_t(e.defines.size()));
        for (const FxDefine& d : e.defines) {
            AppendText(payload, d.name);
            payload.push_back(d.flag);
        }
        for (const FxParameter& p : e.parameters) {
            AppendText(payload, p.name);
            payload.push_back(p.a);
            payload.push_back(p.b);
            AppendU32(payload, p.word);
        }
    }
    Bytes file;
    // The size leaves out its own four bytes.
    AppendU32(file, uint32_t(payload.size()));
    file.insert(file.end(), payload.begin(), payload.end());
    return file;
}

Bytes ShaderCacheFile::Build() const {
    Bytes b;
    if (bigEndian) {
        // Version 16 is 00 10 here and 10 00 in the little-endian branch.
        b.push_back(uint8_t(version >> 8));
        b.push_back(uint8_t(version));
    } else {
        AppendU16(b, version);
    }
    for (const ShaderCacheRecord& r : records) {
        AppendKey(b, r.key, bigEndian);
        AppendU32(b, r.word16, bigEndian);
        // -1 is FF FF FF FF in either order; -2 is swapped and becomes FF FF FF FE.
        AppendU32(b, uint32_t(r.size), bigEndian && r.size != -1);
        AppendU32(b, r.word24);  // never swapped
        // The size picks the body: an alias key for -2, code for 0 and up, nothing for -1. The
        // code goes out whole and isn't compared with size.
        if (r.size == -2)
            AppendKey(b, r.alias, bigEndian);
        else if (r.size >= 0)
            b.insert(b.end(), r.code.begin(), r.code.end());
    }
    return b;
}

ShaderCacheRecord CodeRecord(std::array<uint32_t, 4> key, std::vector<uint8_t> code) {
    ShaderCacheRecord r;
    r.key = key;
    // Read before the move below takes the bytes away. Empty code gives size 0, which is still a
    // code record, unlike EmptyRecord's -1.
    r.size = int32_t(code.size());
    r.code = std::move(code);
    return r;
}

ShaderCacheRecord AliasRecord(std::array<uint32_t, 4> key, std::array<uint32_t, 4> alias) {
    ShaderCacheRecord r;
    r.key = key;
    r.size = -2;
    r.alias = alias;
    return r;
}

ShaderCacheRecord EmptyRecord(std::array<uint32_t, 4> key) {
    ShaderCacheRecord r;
    r.key = key;
    r.size = -1;
    return r;
}

}  // namespace qeltest
