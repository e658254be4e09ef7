// Linking: stored ids become registry positions and stored keys loaded
// resources, after each block passed verification.

#include <cstring>
#include <vector>

#include "kernel/EngineKernel.h"
#include "kernel/KeyRef.h"
#include "script/vm/Component.h"
#include "script/vm/Keywords.h"
#include "script/vm/Registry.h"
#include "script/vm/TriggerRun.h"
#include "world/WorldLog.h"
#include "world/WorldServices.h"

namespace {

constexpr uint32_t kMaxOperandBytes = 65536;
constexpr uint32_t kMaxAreaBytes = 16u << 20;
constexpr uint32_t kFogId = 0x2AF8FFFF;
constexpr uint32_t kHdrId = 0x2AF9FFFF;
// The text-list type's value types: a text (one word) and a dialog (two).
constexpr uint32_t kTextId = (1u << 16) | 8;
constexpr uint32_t kDialogId = (2u << 16) | 8;
// The message type's value (library 2): 156 bytes after the code word.
constexpr uint32_t kObjectSlotsInstructionId = 0x10002;

// Types whose one operand word is a key, which makes them two words long. Linking does not ask
// this list: it goes by the registry's SCR_ExtraKeyOperand bit, so a new key type has to agree in
// both places.
bool IsKeyOperandType(uint32_t n) {
    return n == 24 || n == 25 || n == 26 || n == 31 || n == 33 || n == 55 || n == 74 || n == 76;
}

// Literal lengths of the value types code may hold; 0 for the others.
uint32_t LiteralLength(uint32_t n, const uint32_t* ip, uint32_t left, bool* ok) {
    *ok = true;
    if (IsKeyOperandType(n) || n == 27 || n == 32 || n == 20 || n == 21 || n == 28) return 2;
    switch (n) {
        case 22: return 4;
        case 29: return 36;
        case 49: return 58;
        case 52: return 18;
        case 67: return 3;
        case 68: return 4;
        case 69:
        case 70: return 5;
        // Word 1 counts the words that follow it. The sum is made in 64 bits and capped, so a
        // count of 0xFFFFFFFF does not wrap to a length of 1. With fewer than two words left the
        // count is not read and 0 stands for no length.
        case 23:
        case 95: return left >= 2 ? static_cast<uint32_t>(std::min<uint64_t>(2 + uint64_t(ip[1]), 0xFFFFFFFFu)) : 0;
        default: break;
    }
    *ok = false;
    return 1;
}

// Operands linking leaves as stored. For type 25 an operand of 3 stays 3 while 6 is looked up as a
// key; for type 26 every odd value stays. SCR_ReplaceObjectInCode asks the same question, because
// such a word was never turned into an address.
bool KeyOperandKept(uint32_t n, uint32_t operand) {
    return (n == 25 && operand >= 1 && operand <= 5) || (n == 26 && (operand & 1));
}

// Turns a key into the 32-bit form of the loaded resource's address. Key 0 stays 0 without a
// lookup, and no reference is added here.
uint32_t ResolveKey(uint32_t key) {
    if (key == 0) return 0;
    return PTR32_Encode(wor::Find(key), "script key operand");
}

struct Refusal {
    const char* what = nullptr;
    uint32_t at = 0;
};

bool Refuse(Refusal& r, const char* what, uint32_t at) {
    r.what = what;
    r.at = at;
    return false;
}

// The verifier's walk: every instruction decoded, within the block.
bool Verify(const SCR_Code& code, const SCR_VarLayout* locals, Refusal& refusal) {
    const uint32_t* w = code.words;
    const uint32_t n = code.count;
    // One mark a word for where an instruction starts, plus one for the end of the code. Jumps are
    // gathered in targets and tested after the walk, since a forward jump points at words not yet
    // decoded.
    std::vector<uint8_t> boundary(size_t(n) + 1, 0);
    struct Target {
        uint32_t from;
        int64_t to;
    };
    std::vector<Target> targets;
    uint32_t i = 0;
    while (i < n && w[i] != 0) {
        const uint32_t id = w[i];
        // An internal id counts as unknown in stored words, even though SCR_InstructionLength can
        // measure one: the lookup is skipped for it.
        const int32_t pos = SCR_IsInternalId(id) ? -1 : SCR_FindFunctionIndexExact(id);
        if (pos < 0) return Refuse(refusal, "unknown id", i);
        const SCR_FunctionEntry* e = SCR_EntryAt(static_cast<uint32_t>(pos));
        const uint32_t len = SCR_InstructionLength(w + i, id, n - i);
        if (len == 0 || len > n - i) return Refuse(refusal, "instruction runs past the block", i);
        // Core value types (library 0) are walked; a library's literal has its length by id.
        if (e->kind == SCR_KindValueType && (id & 0xFFFF) == 0) {
            bool walkable = false;
            LiteralLength(id >> 16, w + i, n - i, &walkable);
            if (!walkable && SCR_ValueTypeOperandWords(id >> 16) != 0)
                return Refuse(refusal, "literal of a type code cannot hold", i);
            // The text must have a zero byte inside its own words. Two words holding eight
            // non-zero characters are refused, since a reader would run on into the next
            // instruction.
            if ((id >> 16) == SCR_TypeString || (id >> 16) == SCR_TypeString2) {
                const uint32_t words = w[i + 1];
                if (words == 0 || std::memchr(w + i + 2, 0, size_t(words) * 4) == nullptr)
                    return Refuse(refusal, "text literal without its end", i);
            }
        }
        const SCR_Keyword* k = (id & 0xFFFF) == 0 && e->kind == SCR_KindKeyword ? SCR_FindKeyword(id >> 16) : nullptr;
        if (k) {
            switch (k->check) {
                case SCR_CheckJump:
                    // A jump counts from its operand word, and the operand is signed. At word 10
                    // an operand of 5 leads to 16 and one of -11 to 0. Sixty-four bits keep a wild
                    // operand from wrapping back into range.
                    targets.push_back({i, int64_t(i) + 1 + static_cast<int32_t>(w[i + 1])});
                    break;
                case SCR_CheckSwitch: {
                    // The table starts two words in and holds two words an entry, the second being
                    // an offset from the table's start. A switch at word 10 with three entries has
                    // its offsets at words 13, 15 and 17 and ends before 18, which offset 6
                    // reaches. Entry 0 may hold offset 0, which is passed without a target.
                    const uint32_t entries = w[i + 1];
                    const int64_t table = int64_t(i) + 2;
                    for (uint32_t j = 1; j < entries; ++j)
                        targets.push_back({i, table + static_cast<int32_t>(w[i + 3 + 2 * j])});
                    if (entries > 0 && w[i + 3] != 0) targets.push_back({i, table + static_cast<int32_t>(w[i + 3])});
                    break;
                }
                case SCR_CheckSize1:
                    if (w[i + 1] == 0 || w[i + 1] > kMaxOperandBytes) return Refuse(refusal, "operand size out of range", i);
                    break;
                case SCR_CheckSize2:
                    if (w[i + 1] == 0 || w[i + 1] > kMaxOperandBytes || w[i + 2] > kMaxOperandBytes)
                        return Refuse(refusal, "operand size out of range", i);
                    break;
                case SCR_CheckLocal:
                    if (!locals || w[i + 1] >= locals->count) return Refuse(refusal, "local variable not in the locals", i);
                    break;
                case SCR_CheckGlobal: {
                    // offset, size, then one extent a dimension.
                    const uint32_t dims = len - 3;
                    if (uint64_t(w[i + 1]) + w[i + 2] > kMaxAreaBytes) return Refuse(refusal, "operand size out of range", i);
                    uint64_t product = 1;
                    // The loop stops once the product passes the size, itself at most
                    // kMaxAreaBytes, so 64 bits cannot overflow. With a size of 48, extents 3 and
                    // 4 give 12 and pass; a single extent of 5 fails because 48 % 5 is 3. An
                    // extent of 0 makes the product 0 and is refused.
                    for (uint32_t d = 0; d < dims && product <= w[i + 2]; ++d) product *= w[i + 3 + d];
                    if (dims && (product == 0 || product > w[i + 2] || w[i + 2] % product != 0))
                        return Refuse(refusal, "array dimensions do not divide the size", i);
                    break;
                }
                case SCR_CheckName: {
                    // The name's word count is the stamp's low half (the
                    // length walk took the same); the high half is a cache.
                    const uint32_t words = (k->rule == SCR_LenName2 ? w[i + 2]
                                            : k->rule == SCR_LenName3 ? w[i + 3]
                                                                      : w[i + 4]) & 0xFFFF;
                    const uint32_t nameAt = len - words;
                    if (words == 0 || std::memchr(w + i + nameAt, 0, size_t(words) * 4) == nullptr)
                        return Refuse(refusal, "name without its end", i);
                    break;
                }
                case SCR_CheckNone:
                    break;
            }
        }
        boundary[i] = 1;
        i += len;
    }
    // The end, whether a zero word or the block's count, is a valid target, so code may jump there
    // to finish. Words behind a zero are neither checked nor linked.
    const uint32_t end = i;
    boundary[end] = 1;
    // A target inside an instruction has no mark: a four-word instruction at 8 marks only 8, and a
    // jump to 9 is refused.
    for (const Target& t : targets)
        if (t.to < 0 || t.to > int64_t(end) || !boundary[size_t(t.to)]) return Refuse(refusal, "jump target outside the block", t.from);
    return true;
}

void ResolveStockWords(uint32_t* stock) {
    auto* s = reinterpret_cast<SCR_Stock*>(stock);
    SCR_ResolveStock(s);
}

}  // namespace

// Rewrites the stock in place, also when it lies inside code words: objects go through the
// kernel's key references, components through ResolveKey. It has to run once, while the words
// still hold keys.
void SCR_ResolveStock(SCR_Stock* stock) {
    EngineKernel* k = ENG_GetKernel();
    for (uint32_t& o : stock->objects) ENG_ResolveKeyRef(k, &o, -1, nullptr);
    for (uint32_t& c : stock->components) c = ResolveKey(c);
}

// Takes the id apart from the word at ip, because in linked code that word is a registry position.
// The result counts the instruction word; 0 means the length cannot be read or passes left. An id
// that no branch knows counts as one word.
uint32_t SCR_InstructionLength(const uint32_t* ip, uint32_t id, uint32_t left) {
    if (left == 0) return 0;
    uint64_t len = 1;
    if ((id & 0xFFFF) == 0) {
        const uint32_t index = id >> 16;
        const int32_t pos = SCR_FindFunctionIndexExact(id);
        const SCR_FunctionEntry* e = pos >= 0 ? SCR_EntryAt(static_cast<uint32_t>(pos)) : nullptr;
        if (e && e->kind == SCR_KindValueType) {
            bool ok;
            len = LiteralLength(index, ip, left, &ok);
            if (len == 0) return 0;
        } else if (e && e->kind == SCR_KindField) {
            len = 2;
        } else if (const SCR_Keyword* k = SCR_FindKeyword(index)) {
            switch (k->rule) {
                case SCR_LenFixed: len = k->length; break;
                case SCR_LenString: len = left >= 2 ? 2 + uint64_t(ip[1]) : 0; break;
                // The sums are 64-bit: a switch count of 0x7FFFFFFF gives 0x100000000, which 32
                // bits would turn into 0. The left tests keep the count word itself inside the
                // block.
                case SCR_LenSwitch: len = left >= 2 ? 2 + 2 * uint64_t(ip[1]) : 0; break;
                case SCR_LenName2: len = left >= 3 ? 3 + uint64_t(ip[2] & 0xFFFF) : 0; break;
                case SCR_LenName3: len = left >= 4 ? 4 + uint64_t(ip[3] & 0xFFFF) : 0; break;
                case SCR_LenName4: len = left >= 5 ? 5 + uint64_t(ip[4] & 0xFFFF) : 0; break;
            }
        }
    } else if (SCR_IsInternalId(id)) {
        len = SCR_InternalLength(id);
    } else if (id == kFogId) {
        len = 21;
    } else if (id == kHdrId) {
        len = 47;
    } else if (id == kTextId) {
        len = 2;
    } else if (id == kDialogId) {
        len = 3;
    } else if (id == kObjectSlotsInstructionId) {
        len = 40;
    } else if (const int32_t pos = SCR_FindFunctionIndexExact(id);
               pos >= 0 && SCR_EntryAt(static_cast<uint32_t>(pos))->kind == SCR_KindField) {
        len = 2;  // the field keywords of a library's value types: one offset word
    }
    if (len == 0 || len > left) return 0;
    return static_cast<uint32_t>(len);
}

// Works on linked code, where the word is a registry position, and knows no block end. When no
// length is found it moves on by one word, so a caller's loop makes progress.
uint32_t* SCR_NextInstruction(uint32_t* ip) {
    const SCR_FunctionEntry* e = SCR_EntryAt(*ip);
    const uint32_t len = e ? SCR_InstructionLength(ip, e->id, 0xFFFFFFFFu) : 1;
    return ip + (len ? len : 1);
}

bool SCR_LinkCode(SCR_Code& code, const SCR_VarLayout* locals) {
    // Linking happens once. The linked mark is set before verification, so a later call returns at
    // once and never takes the positions now in the words for ids; a refusal stays.
    if (code.linked) return !code.refused;
    code.linked = true;
    if (code.refused || !code.words) return false;
    Refusal refusal;
    if (!Verify(code, locals, refusal)) {
        code.refused = true;
        WOR_Log("[SCR] code of $k%08X refused at word %u: %s\n", code.key, refusal.at, refusal.what);
        return false;
    }
    uint32_t* w = code.words;
    uint32_t i = 0;
    while (i < code.count && w[i] != 0) {
        const uint32_t id = w[i];
        const uint32_t len = SCR_InstructionLength(w + i, id, code.count - i);
        const int32_t pos = SCR_FindFunctionIndexExact(id);
        const SCR_FunctionEntry* e = SCR_EntryAt(static_cast<uint32_t>(pos));
        if (e->kind == SCR_KindValueType && (e->extra & SCR_ExtraKeyOperand)) {
            if (!KeyOperandKept(id >> 16, w[i + 1])) w[i + 1] = ResolveKey(w[i + 1]);
        } else if (id == SCR_ValueTypeId(SCR_TypeStock)) {
            ResolveStockWords(w + i + 1);
        } else if (id == SCR_ValueTypeId(SCR_TypeTrigger)) {
            auto* t = reinterpret_cast<SCR_Trigger*>(w + i + 1);
            SCR_BindStoredSignal(&t->head);
            SCR_ResolveStock(&t->stock);
        } else if (const SCR_Keyword* k =
                       (id & 0xFFFF) == 0 && e->kind == SCR_KindKeyword ? SCR_FindKeyword(id >> 16) : nullptr;
                   k && k->check == SCR_CheckName) {
            // The word before the name's count caches what the name finds
            // (an address once run): a file's value there is never used.
            const uint32_t count = k->rule == SCR_LenName2 ? 2 : k->rule == SCR_LenName3 ? 3 : 4;
            // Under SCR_LenName2 the count is word 2 and the cache word 1; under SCR_LenName4 they
            // are words 4 and 3. The count stays, since the length walk needs it.
            w[i + count - 1] = 0xFFFFFFFFu;
        }
        w[i] = static_cast<uint32_t>(pos);
        i += len;
    }
    SCR_FuseCode(code, locals);
    return true;
}

// Swaps one object's address for another in linked code. Blocks that are refused or not yet linked
// hold ids and keys, not addresses, and are left alone. Reference counts are not touched here.
void SCR_ReplaceObjectInCode(SCR_Code& code, void* oldObject, void* newObject) {
    if (!code.words || code.refused || !code.linked) return;
    const uint32_t oldWord = PTR32_Encode(oldObject, "replaced object");
    const uint32_t newWord = PTR32_Encode(newObject, "replacing object");
    uint32_t* w = code.words;
    uint32_t i = 0;
    while (i < code.count && w[i] != 0) {
        const SCR_FunctionEntry* e = SCR_EntryAt(w[i]);
        if (!e) return;
        const uint32_t id = e->id;
        const uint32_t len = SCR_InstructionLength(w + i, id, code.count - i);
        if (len == 0) return;
        auto swap = [&](uint32_t& slot) {
            if (slot == oldWord) slot = newWord;
        };
        if (e->kind == SCR_KindValueType && (e->extra & SCR_ExtraKeyOperand)) {
            if (!KeyOperandKept(id >> 16, w[i + 1])) swap(w[i + 1]);
        } else if (id == SCR_ValueTypeId(SCR_TypeStock)) {
            for (uint32_t& o : reinterpret_cast<SCR_Stock*>(w + i + 1)->objects) swap(o);
        } else if (id == SCR_ValueTypeId(SCR_TypeTrigger)) {
            for (uint32_t& o : reinterpret_cast<SCR_Trigger*>(w + i + 1)->stock.objects) swap(o);
        } else if (id == kObjectSlotsInstructionId && len >= 20) {
            for (uint32_t s = 15; s <= 19; ++s) swap(w[i + s]);
        }
        i += len;
    }
}

void SCR_LinkModel(SCR_Model* model) {
    // Base models first; the chain is walked iteratively.
    std::vector<SCR_Model*> chain;
    // A marked model ends the walk, because its bases were linked before it. The limit of 1024
    // ends it on a chain that loops.
    for (SCR_Model* m = model; m && !(m->flags & 1) && chain.size() < 1024; m = m->base) chain.push_back(m);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        SCR_Model* m = *it;
        m->flags |= 1;
        for (uint32_t i = 0; i < SCR_MaxInitFunctions; ++i) {
            if (!m->initKeys[i]) continue;
            auto* f = static_cast<SCR_Function*>(wor::Find(m->initKeys[i]));
            m->init[i] = SCR_Function::IsLive(f) ? f : nullptr;
        }
        for (uint32_t i = 0; i < m->functionCount; ++i) {
            SCR_Function* f = m->functions[i];
            // Parts carry their own mark, so one listed by several models is linked once. The mark
            // is set whatever SCR_LinkCode answers; a refusal is kept in the code block.
            if (!f || (f->flags & SCR_FunctionLinked)) continue;
            f->flags |= SCR_FunctionLinked;
            SCR_LinkCode(f->code, f->locals);
        }
        for (uint32_t i = 0; i < m->blockCount; ++i) {
            SCR_ProcBlock* b = m->blocks[i];
            if (!b || (b->flags & 1)) continue;
            b->flags |= 1;
            for (uint32_t p = 0; p < b->procCount; ++p) SCR_LinkCode(b->procs[p].code, b->procs[p].locals);
        }
        for (uint32_t i = 0; i < m->ruleSetCount; ++i) {
            SCR_RuleSet* s = m->ruleSets[i];
            if (!s || (s->flags & 1)) continue;
            s->flags |= 1;
            for (uint32_t r = 0; r < s->ruleCount; ++r) {
                SCR_Rule& rule = s->rules[r];
                SCR_LinkCode(rule.in, rule.locals);
                SCR_LinkCode(rule.out, rule.locals);
                SCR_LinkCode(rule.exec, rule.locals);
            }
        }
    }
}
