#pragma once

// The instances that play no audio of their own: a group set (kind 5)
// played as a mix snapshot, a micro set (kind 6) as a micro snapshot, and
// a silence (kind 4) that only lasts. Snapshots are applied to the mixer
// between its pre-pass and its resolution. A group snapshot fades along
// its set's curves and offers the set's effect blocks to the output buses.

#include <cstdint>

#include "sound/system/Instance.h"

namespace snd {

class EffectParams;
class GroupSet;
class MicroSet;

enum FadeState : int32_t { kFadeIdle = 0, kFadingIn = 1, kFadeSteady = 2, kFadingOut = 3 };

// The base of both snapshot kinds: no voice, no position.
class SnapshotInstance : public SoundInstance {
public:
    SnapshotInstance* AsSnapshot() override { return this; }
    void SeekSeconds(float) override {}
    int64_t GetPositionSamples(bool) override { return 0; }
    const SoundFile* GetFormat() const override { return nullptr; }
    uint32_t QueryActivity() const override { return QueryPlaying(); }
    uint32_t QueryPlaying() const override { return fadeState != kFadeIdle ? 1 : 0; }
    void PauseOutput(uint32_t) override {}
    void ResumeOutput(uint32_t) override {}
    // Applies the snapshot to the mixer (the system's snapshot pass).
    virtual void Apply(SoundSystem& system) = 0;

    int32_t fadeState = kFadeIdle;
    float fadeElapsed = 0.0f;
    float fadeFactor = 0.0f;
};

class GroupInstance : public SnapshotInstance {
public:
    void Start(int32_t loop) override;
    void Stop() override;
    float GetDuration() override;
    void ComputeGains(SoundSystem& system) override;
    bool Bind(SoundSystem& system, SoundData& data) override;
    void Apply(SoundSystem& system) override;
    GroupSet* Set() const;
    // The block this snapshot offers to output bus n (0..3, 5).
    const EffectParams* GetInsertBlock(int32_t n) const;

    int32_t fadeInLevel = -10000;
    int32_t fadeOutLevel = 0;
    float remaining = 0.0f;
    float weight = 0.0f;  // the linear gain the groups are applied with
};

class MicroSetInstance : public SnapshotInstance {
public:
    void Start(int32_t loop) override;
    void Stop() override;
    float GetDuration() override { return -1.0f; }
    void ComputeGains(SoundSystem& system) override;
    bool Bind(SoundSystem& system, SoundData& data) override;
    void Apply(SoundSystem& system) override;
    MicroSet* Set() const;
};

class SilenceInstance : public VoiceInstance {
public:
    void Start(int32_t loop) override {
        MarkPlaying(loop);
        active = true;
    }
    void Stop() override {
        MarkStopped();
        active = false;
    }
    void SeekSeconds(float) override {}
    int64_t GetPositionSamples(bool) override { return 0; }
    float GetDuration() override { return remaining > 0.0f ? remaining : 0.0f; }
    void ComputeGains(SoundSystem& system) override;
    const SoundFile* GetFormat() const override { return nullptr; }
    uint32_t QueryActivity() const override { return QueryPlaying(); }
    uint32_t QueryPlaying() const override { return active ? 1 : 0; }
    void PauseOutput(uint32_t) override {}
    void ResumeOutput(uint32_t) override {}
    bool Bind(SoundSystem& system, SoundData& data) override;
    void SetEmulated(int32_t on) override { emulated = on; }

    float remaining = 1.0f;
    bool active = false;
};

}  // namespace snd
