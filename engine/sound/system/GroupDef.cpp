/*
 * Copies, clears and measures group definitions, which own their inserts and aux sends. Clone goes
 * through CopyFrom, so a field added to the definition has to be copied there to reach both.
 */
#include "sound/system/GroupDef.h"

namespace snd {

GroupProcessorDesc* GroupDef::FindInsert(uint32_t kind) const {
    for (const auto& i : inserts)
        if (i && i->kind == kind) return i.get();
    return nullptr;
}

void GroupDef::Clear() {
    // Resources are released while the descriptors still exist; clearing the list destroys them.
    for (auto& i : inserts)
        if (i) i->ReleaseResources();
    inserts.clear();
    inserts.shrink_to_fit();
    for (auto& s : mapo_GroupAuxSend) s.reset();
}

void GroupDef::CopyFrom(const GroupDef& other) {
    // Without this test a self-copy would clear the inserts before reading them.
    if (&other == this) return;
    mi_GroupId = other.mi_GroupId;
    mi_OutputId = other.mi_OutputId;
    mi_GroupLevel = other.mi_GroupLevel;
    word = other.word;
    for (auto& i : inserts)
        if (i) i->ReleaseResources();
    inserts.clear();
    if (other.inserts.empty()) {
        inserts.shrink_to_fit();
    } else {
        inserts.reserve(other.inserts.size());
        // Null entries are kept, so each insert keeps its index.
        for (const auto& i : other.inserts) inserts.push_back(i ? i->Clone() : nullptr);
    }
    // A send present on both sides is overwritten in place; one the source lacks is dropped.
    for (int k = 0; k < 4; ++k) {
        if (!other.mapo_GroupAuxSend[k])
            mapo_GroupAuxSend[k].reset();
        else if (mapo_GroupAuxSend[k])
            mapo_GroupAuxSend[k]->CopyFrom(*other.mapo_GroupAuxSend[k]);
        else
            mapo_GroupAuxSend[k] = other.mapo_GroupAuxSend[k]->Clone();
    }
}

std::unique_ptr<GroupDef> GroupDef::Clone() const {
    auto d = std::make_unique<GroupDef>();
    d->CopyFrom(*this);
    return d;
}

uint32_t GroupDef::GetMemorySize(bool withChildren) const {
    uint32_t n = sizeof(GroupDef) + uint32_t(inserts.size() * sizeof(void*));
    for (const auto& i : inserts)
        if (i) n += i->GetSize(withChildren);
    for (const auto& s : mapo_GroupAuxSend)
        if (s) n += s->GetMemorySize(withChildren);
    return n;
}

}  // namespace snd
