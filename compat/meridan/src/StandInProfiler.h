#pragma once

// The stand-in simulation's profiler: it numbers the markers it is given and
// counts their brackets; it draws nothing into the texture it is lent.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "meridan/Meridan.h"

namespace meridan {

class StandInProfiler final : public MeridanProfiler {
public:
    uint32_t RegisterMarker(const char* name, uint32_t, uint32_t) override {
        std::lock_guard<std::mutex> lock(mutex_);
        names_.push_back(name ? name : "");
        return uint32_t(names_.size());
    }
    void BeginMarker(uint64_t) override { begins_.fetch_add(1, std::memory_order_relaxed); }
    void EndMarker(uint64_t) override { ends_.fetch_add(1, std::memory_order_relaxed); }
    void SetOutputTexture(void* pixels, uint32_t pitch) override {
        std::lock_guard<std::mutex> lock(mutex_);
        pixels_ = pixels;
        pitch_ = pitch;
    }
    uint32_t Begins() const { return begins_.load(); }
    uint32_t Ends() const { return ends_.load(); }

private:
    std::mutex mutex_;
    std::vector<std::string> names_;
    std::atomic<uint32_t> begins_{0}, ends_{0};
    void* pixels_ = nullptr;
    uint32_t pitch_ = 0;
};

}  // namespace meridan
