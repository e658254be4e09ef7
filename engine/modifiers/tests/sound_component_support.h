#pragma once
// The sound components' tests: a real output over the test's data, with a
// one-group scene mix and one microphone, and components loaded by key
// through their readers, unregistered at the end.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "sound/system/Settings.h"
#include "sound/tests/ToneAnalysis.h"
#include "testing/SoundDataBuilder.h"
#include "world/WorldServices.h"

template <typename T>
class SoundComponentTest : public sndtest::OutputTest {
protected:
    // The mix's resources under their keys; call before Start.
    void AddMix(uint32_t scene, uint32_t micro) {
        Add(scene, "scene.gst", qeltest::sounddata::GroupSetFile({{0, 0, int32_t(0x80000001u), 0, {}, 0}}, 1));
        Add(micro, "micro.mic", qeltest::sounddata::MicroSetFile({{0, 0, 0, 0}}, 1));
        scene_ = scene;
        micro_ = micro;
    }
    void Start() {
        Open();
        sndtest::UseManualPump();
        system_ = System();
        snd::SoundSettings r;
        r.sceneMixKey = scene_;
        r.microConfigKey = micro_;
        system_->ApplyProjectSettings(r);
    }
    T* LoadWith(uint32_t key, loa::LoadCallback reader) {
        MDF* m = nullptr;
        wor::QueueLoad(key, nullptr, reinterpret_cast<void**>(&m), reader, "test reader");
        wor::ProcessRequests();
        auto* c = static_cast<T*>(m);
        if (c) {
            c->OnLoaded();
            made_.push_back(c);
        }
        return c;
    }
    void TearDown() override {
        for (auto it = made_.rbegin(); it != made_.rend(); ++it) (*it)->Unregister(true);
        made_.clear();
        wor::SetDataSwap(false);
        sndtest::OutputTest::TearDown();
    }
    snd::SoundSystem* system_ = nullptr;
    std::vector<T*> made_;

private:
    uint32_t scene_ = 0, micro_ = 0;
};
