/*
 * Writes script resources as stored bytes in two stages. Code gathers 32-bit words and notes where
 * labels are used, and its Build returns the finished word list. The resource functions then write
 * their fixed fields, variable layouts and those words into a ResourceBuilder, in stored order.
 * AppendLayout and AppendCode are the shared pieces, and layouts nest by recursion through
 * AppendNestedLayout. Fields that depend on a version are written or left out as a whole, so the
 * version decides where everything after them lies.
 */
#include "testing/ScriptAssembler.h"

#include <cstring>

#include "testing/TypeBuilder.h"

namespace qeltest::script {

namespace {
// Copies the bit pattern without converting the value: 1.0f gives 0x3F800000.
uint32_t Bits(float f) {
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}
constexpr uint32_t kMarker = 0xC0DEC0DE;
constexpr uint32_t kMarkerSub = 0xC0DEC0DF;
constexpr uint32_t kNoNested = 0xABCD6666;

void AppendLayoutBody(ResourceBuilder& out, const Layout& l);

// The name's length comes well before its characters, which close the fixed part without a
// terminator. A nested layout follows them, so the recursion ends only if no layout reaches itself
// through nested.
void AppendVar(ResourceBuilder& out, const Layout& l, const Var& v, uint32_t index) {
    out.U32(v.position < 0 ? index : uint32_t(v.position));
    out.U32(v.type << 16);
    if (l.subVersion >= 1) out.U32(v.attribute);
    if (l.subVersion >= 2) out.U32(0);  // skipped
    out.U32(v.offset).U32(v.size).U32(v.dims[0]).U32(v.dims[1]).U32(v.dims[2]);
    out.U32(static_cast<uint32_t>(v.name.size())).U32(0).U32(0).U32(0);
    out.U16(v.flags).U8(0).U8(0).U32(0);
    for (char ch : v.name) out.U8(static_cast<uint8_t>(ch));
    // A Struct must be followed by a layout or the kNoNested word. A DynArray has this tail only
    // from subVersion 2 on; below that nothing is written, even when nested is set.
    if (v.type == vt::Struct || (v.type == vt::DynArray && l.subVersion >= 2)) {
        if (v.nested)
            AppendNestedLayout(out, *v.nested);
        else
            out.U32(kNoNested);
    }
}

void AppendLayoutBody(ResourceBuilder& out, const Layout& l) {
    for (uint32_t i = 0; i < l.vars.size(); ++i) AppendVar(out, l, l.vars[i], i);
    out.U32(l.byteSize).U32(l.init ? 1 : 0);
    if (l.init)
        for (uint32_t i = 0; i < l.byteSize / 4; ++i) out.U32(i < l.init->size() ? (*l.init)[i] : 0);
}

// Only kMarkerSub stores subVersion, yet AppendVar shapes its fields by it under every head, so a
// nonzero subVersion belongs with kMarkerSub. A storedCount of 0 or more replaces the real count
// but not the variables written.
void AppendHead(ResourceBuilder& out, const Layout& l) {
    const uint32_t count = l.storedCount < 0 ? static_cast<uint32_t>(l.vars.size()) : uint32_t(l.storedCount);
    switch (l.head) {
        case Layout::kPlain: out.U32(count); break;
        case Layout::kMarker: out.U32(kMarker).U32(l.baseOffset).U32(count); break;
        case Layout::kMarkerSub: out.U32(kMarkerSub).U32(l.baseOffset).U32(count).U32(l.subVersion); break;
    }
}

void AppendText(ResourceBuilder& out, const std::string& s) {
    out.U32(static_cast<uint32_t>(s.size()));
    for (char ch : s) out.U8(static_cast<uint8_t>(ch));
}
}  // namespace

// ---------------------------------------------------------------- code

Code& Code::Op(uint32_t k) {
    // The index goes in the high half and the low half stays 0; an id that needs its low half
    // filled goes through Raw.
    words_.push_back(k << 16);
    return *this;
}
Code& Code::Op1(uint32_t k, uint32_t a) {
    Op(k);
    words_.push_back(a);
    return *this;
}
Code& Code::Op2(uint32_t k, uint32_t a, uint32_t b) {
    Op1(k, a);
    words_.push_back(b);
    return *this;
}
Code& Code::Int(int32_t v) { return Op1(vt::Int, static_cast<uint32_t>(v)); }
Code& Code::Float(float v) { return Op1(vt::Float, Bits(v)); }
Code& Code::Vec(float x, float y, float z) {
    Op(vt::Vector);
    words_.push_back(Bits(x));
    words_.push_back(Bits(y));
    words_.push_back(Bits(z));
    return *this;
}
Code& Code::Text(const std::string& text) {
    // The division plus one leaves room for at least one zero byte after the text: "abc" takes 1
    // word, "abcd" takes 2.
    const uint32_t n = static_cast<uint32_t>(text.size() / 4 + 1);
    Op1(vt::String, n);
    std::vector<uint32_t> w(n, 0);
    std::memcpy(w.data(), text.data(), text.size());
    words_.insert(words_.end(), w.begin(), w.end());
    return *this;
}
Code& Code::Jump(uint32_t k, const std::string& label) {
    Op(k);
    // The operand's own position is both the place to patch and the base of the count. With the
    // operand at word 1 and the label at word 5, Build stores 4; a label further back gives a
    // negative count.
    fixups_.push_back({words_.size(), label, words_.size()});
    words_.push_back(0);
    return *this;
}
Code& Code::Label(const std::string& name) {
    // Binds the name to the next word to be added. Jumps may come before or after it, since Build
    // does the lookup; binding a name again moves all its jumps.
    labels_[name] = words_.size();
    return *this;
}
Code& Code::Switch(const std::vector<std::pair<int32_t, std::string>>& cases, const std::string& defaultLabel) {
    // The count includes entry 0, which holds the default, so two cases store 3.
    Op1(kw::Switch, static_cast<uint32_t>(cases.size() + 1));
    // Every entry's count is taken from this first table word, not from its own operand as in
    // Jump. With the table at word 2 and one case, the table ends before word 6, and a label there
    // is stored as 4.
    const size_t table = words_.size();
    words_.push_back(0);  // entry 0: value never compared
    if (defaultLabel.empty())
        words_.push_back(0);
    else {
        fixups_.push_back({words_.size(), defaultLabel, table});
        words_.push_back(0);
    }
    for (const auto& [value, label] : cases) {
        words_.push_back(static_cast<uint32_t>(value));
        fixups_.push_back({words_.size(), label, table});
        words_.push_back(0);
    }
    return *this;
}
Code& Code::Named(uint32_t k, const std::string& name, const std::vector<uint32_t>& keys) {
    Op(k);
    for (uint32_t key : keys) words_.push_back(key);
    const uint32_t n = static_cast<uint32_t>(name.size() / 4 + 1);
    words_.push_back(0xFFFFFFFFu);
    words_.push_back(n);
    std::vector<uint32_t> w(n, 0);
    std::memcpy(w.data(), name.data(), name.size());
    words_.insert(words_.end(), w.begin(), w.end());
    return *this;
}
Code& Code::Raw(uint32_t word) {
    words_.push_back(word);
    return *this;
}
Code& Code::End() { return Raw(0); }

std::vector<uint32_t> Code::Build() const {
    // Patches a copy, so the words keep their placeholders and Build can be called again after
    // more code is added.
    std::vector<uint32_t> w = words_;
    for (const Fixup& f : fixups_) {
        auto it = labels_.find(f.label);
        const int64_t target = it == labels_.end() ? 0 : int64_t(it->second);
        w[f.at] = static_cast<uint32_t>(static_cast<int32_t>(target - int64_t(f.base)));
    }
    return w;
}

// ---------------------------------------------------------------- layouts

void AppendLayout(ResourceBuilder& out, const Layout& l) {
    AppendHead(out, l);
    AppendLayoutBody(out, l);
}

void AppendNestedLayout(ResourceBuilder& out, const Layout& l) { AppendLayout(out, l); }

void AppendCode(ResourceBuilder& out, const std::vector<uint32_t>& words, bool debugWord, int64_t storedCount) {
    // The count covers one copy of the words, though two are written. Three words with the debug
    // word take 1 + 3 + 1 + 3 = 8 words.
    out.U32(storedCount < 0 ? static_cast<uint32_t>(words.size()) : uint32_t(storedCount));
    for (uint32_t w : words) out.U32(w);
    if (debugWord) out.U32(0);
    for (uint32_t w : words) out.U32(w);
}

Layout Ints(uint32_t n, uint32_t baseOffset) {
    Layout l;
    l.baseOffset = baseOffset;
    for (uint32_t i = 0; i < n; ++i) {
        Var v;
        v.name = "v" + std::to_string(i);
        // Offsets include baseOffset but byteSize does not: Ints(2, 8) places variables at 8 and
        // 12 with byteSize 8.
        v.offset = baseOffset + 4 * i;
        l.vars.push_back(v);
    }
    l.byteSize = 4 * n;
    return l;
}

// ---------------------------------------------------------------- resources

Bytes ModelResource(const ModelFile& m) {
    ResourceBuilder out;
    out.U32(m.baseKey);
    AppendLayout(out, m.vars);
    out.U32(m.storedInitCount < 0 ? static_cast<uint32_t>(m.initFunctions.size()) : uint32_t(m.storedInitCount));
    for (uint32_t k : m.initFunctions) out.U32(k);
    if (m.nativeBlock || !m.libraryName.empty() || !m.className.empty()) {
        std::vector<uint8_t> block(512, 0);
        // Each name is cut to 127 bytes, so a zero byte always ends it within its 128-byte field.
        std::memcpy(block.data(), m.libraryName.data(), std::min<size_t>(m.libraryName.size(), 127));
        std::memcpy(block.data() + 128, m.className.data(), std::min<size_t>(m.className.size(), 127));
        out.Raw(block);
    }
    for (uint32_t i = 0; i < m.trailingBytes; ++i) out.U8(0);
    // The kind is stored negated in unsigned arithmetic: kProcBlock (2) becomes 0xFFFFFFFE.
    for (const auto& [key, kind] : m.parts) out.Ref(key, 0, 0u - kind);
    return out.Build();
}

Bytes FunctionResource(const FunctionFile& f) {
    ResourceBuilder out;
    // Name and flags are stored only in the marked form; otherwise a single 0 takes their place.
    if (f.marked) {
        out.U32(kMarker).U32(1).U32(f.flags);
        AppendText(out, f.name);
    } else {
        out.U32(0);
    }
    out.U32(0).U32(0);  // skipped
    AppendLayout(out, f.locals);
    AppendCode(out, f.code, true, f.storedCodeCount);
    return out.Build();
}

Bytes ProcBlockResource(const ProcBlockFile& b) {
    ResourceBuilder out;
    AppendLayout(out, b.vars);
    out.U16(static_cast<uint16_t>(b.procs.size()));
    for (const ProcFile& p : b.procs) {
        AppendLayout(out, p.locals);
        AppendText(out, p.name);
        out.U16(p.flags).U32(0);
        AppendCode(out, p.code, false);
    }
    out.U32(b.blockKey);
    return out.Build();
}

Bytes RuleSetResource(const RuleSetFile& s) {
    ResourceBuilder out;
    if (s.version == 0) {
        out.U16(static_cast<uint16_t>(s.rules.size()));
    } else {
        out.U16(0xC0DE).U16(s.version).U16(static_cast<uint16_t>(s.rules.size()));
    }
    for (const RuleFile& r : s.rules) {
        // Version 3 moves flags, group and number ahead of the layout. Earlier versions keep flags
        // after the name, and version 0 has no group or number.
        if (s.version >= 3) out.U16(r.flags).U16(r.group).U16(r.number);
        AppendLayout(out, r.locals);
        AppendText(out, r.name);
        if (s.version < 3) {
            out.U16(r.flags);
            if (s.version >= 1) out.U16(r.group).U16(r.number);
        }
        AppendCode(out, r.in, false);
        AppendCode(out, r.out, false);
        AppendCode(out, r.exec, false);
        if (s.version >= 2) out.U16(r.sectorId).U16(0);
    }
    if (s.version >= 1) {
        out.U32(static_cast<uint32_t>(s.groupModes.size()));
        for (uint32_t m : s.groupModes) out.U32(m);
    }
    out.U32(0);  // kept word
    return out.Build();
}

Bytes StructSetResource(bool twoNames, const std::vector<StructEntryFile>& entries) {
    ResourceBuilder out;
    out.U32(twoNames ? 1 : 0).U32(static_cast<uint32_t>(entries.size()));
    for (const StructEntryFile& e : entries) {
        AppendText(out, e.name);
        if (twoNames) AppendText(out, e.secondName);
        AppendLayout(out, e.layout);
    }
    return out.Build();
}

Bytes ComponentResource(uint32_t modelKey, const Layout& ownVars, uint16_t version) {
    ResourceBuilder out;
    AppendTypeHeader(out, 0x200F, version, 0);
    out.U32(modelKey);
    AppendLayout(out, ownVars);
    if (version != 0) out.U32(0);
    return out.Build();
}

}  // namespace qeltest::script
