#pragma once

// What an animation event may carry: an action object made by the 32-bit
// kind stored with the event, read with the event and applied when the
// event is reached (flag 1 start, 2 stop) to the object it belongs to.
// Kind 0 carries one value and does nothing; kind 1 starts or stops one
// entry of one of the object's sound banks, on a skeleton channel when the
// object's skeleton maps the action's bone.

#include <cstdint>
#include <memory>

#include "sound/system/SoundInstance.h"

struct OBJ;
class SKL;
class WOR_DataReader;

constexpr uint32_t ANI_ActionStart = 1;
constexpr uint32_t ANI_ActionStop = 2;

class ANI_EventAction {
public:
    virtual ~ANI_EventAction() = default;
    virtual void Apply(uint32_t flags, OBJ* object) const = 0;
    // False when the data ends first.
    virtual bool Read(WOR_DataReader& reader) = 0;
    // The first stored word: the id scripts read off a signal.
    virtual uint32_t FirstWord() const = 0;
    uint32_t Kind() const { return kind_; }

protected:
    explicit ANI_EventAction(uint32_t kind) : kind_(kind) {}

private:
    uint32_t kind_;
};

class ANI_EmptyAction final : public ANI_EventAction {
public:
    explicit ANI_EmptyAction(uint32_t v = 0) : ANI_EventAction(0), value(v) {}
    void Apply(uint32_t, OBJ*) const override {}
    bool Read(WOR_DataReader& reader) override;
    uint32_t FirstWord() const override { return value; }

    uint32_t value;
};

class ANI_SoundBankAction final : public ANI_EventAction {
public:
    ANI_SoundBankAction() : ANI_EventAction(1) {}
    void Apply(uint32_t flags, OBJ* object) const override;
    bool Read(WOR_DataReader& reader) override;
    uint32_t FirstWord() const override { return bank; }
    // The entry started (0 when nothing was).
    SND_Handle Start(OBJ* object) const;

    uint32_t bank = 0;  // which of the object's bank components
    uint32_t entry = 0;
    uint32_t bone = 255;
};

// A new action of a stored kind; null for a kind without one.
std::shared_ptr<ANI_EventAction> ANI_CreateEventAction(uint32_t kind);

// The skeleton channel of a bone (-1 for a bone past the skeleton's or
// without a channel).
int32_t SND_SkeletonBoneChannel(const SKL* skeleton, uint32_t bone);
