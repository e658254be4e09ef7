#pragma once

// The morph set of an actions component: its morph targets, the groups of
// visuals a geometry target is found through, and the graph of
// expressions that spreads one expression's weight over morph targets.

#include <cstdint>
#include <memory>
#include <vector>

#include "bigfile/Loader.h"
#include "core/LiveRecord.h"

class StreamReader;
struct ACT_MorphMixer;
namespace mth {
struct Curve;
}

constexpr uint32_t ACT_MorphIds = 512;
constexpr uint32_t ACT_MorphBitSets = 64;

struct ACT_MorphTarget {
    uint32_t kind = 0;  // 0 geometry (through a binding), 1 skeleton
    uint32_t parameter = 0;
};
struct ACT_MorphGroup {
    uint32_t nameKey = 0;
    std::vector<uint16_t> entries;  // visual component ids
};
struct ACT_MorphBinding {
    uint32_t group = 0, entry = 0, slotValue = 0;
};

struct ACT_Expression {
    struct Link {
        mth::Curve* curve = nullptr;  // owned
        uint32_t child = 0;           // index in the set's expressions
    };
    ACT_Expression() = default;
    ~ACT_Expression();
    ACT_Expression(const ACT_Expression&) = delete;
    ACT_Expression& operator=(const ACT_Expression&) = delete;

    uint32_t kind = 0;  // 0 compound, 1 inert compound, 2 leaf
    int32_t parent = -1;
    mth::Curve* curve = nullptr;  // owned until the fix-up moves it
    std::vector<Link> children;
    uint32_t targetId = 0, mode = 0;
};

struct ACT_MorphSet : LiveRecord<ACT_MorphSet> {
    uint16_t version = 0;
    std::vector<uint32_t> bitSets[ACT_MorphBitSets];
    std::vector<ACT_MorphTarget> targets;
    std::vector<ACT_MorphGroup> groups;
    std::vector<std::unique_ptr<ACT_Expression>> expressions;
    int32_t idTable[ACT_MorphIds];  // expression index, -1 none
    std::vector<ACT_MorphBinding> bindings;
    ACT_MorphSet();
};

// The payload after the resource header; false (logged with the key) when
// a count, index or slot breaks the layout. An expression kind past 2
// ends the reading there, with what was read kept.
bool ACT_ReadMorphSet(StreamReader& reader, ACT_MorphSet& set, uint32_t key);
void* ACT_MorphSetLoad(loa::LoadRequest* request);
void ACT_MorphSetRelease(ACT_MorphSet* set);

// Appends the targets an expression spreads its weight over to the
// mixer's current list (bounded in depth: the graph is outside input).
void ACT_AddExpression(ACT_MorphMixer& mixer, const ACT_MorphSet& set, uint32_t expression, float weight,
                       uint32_t depth = 0);
// The mixer's layers expanded through the set into the current list,
// faded and merged.
void ACT_MorphMix(ACT_MorphMixer& mixer, const ACT_MorphSet* set, float dt);
// The current list blended toward the previous one by a.
void ACT_MorphBlendPrevious(ACT_MorphMixer& mixer, float a);
