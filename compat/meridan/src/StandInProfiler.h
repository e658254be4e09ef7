#pragma once

// The stand-in simulation's profiler: it numbers the markers it is given and
// counts their brackets. When a frame of the texture it is lent ends, it
// draws its picture there: an opaque white frame along the texture's edges
// and, for each marker, a bar in its colour as long as the marker was begun
// since the last picture (4 texels a bracket); the rest stays transparent.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "meridan/Meridan.h"

namespace meridan {

class StandInProfiler final : public MeridanProfiler {
public:
    // The lent texture: 1024 x 512 texels of A4R4G4B4.
    static constexpr uint32_t Width = 1024, Height = 512;
    static constexpr uint32_t Frame = 4, BarTop = 8, BarStep = 12, BarHeight = 8, TexelsPerBracket = 4;
    static constexpr uint32_t MaxMarkers = 40;
    static constexpr uint16_t White = 0xFFFF;

    uint32_t RegisterMarker(const char* name, uint32_t colour, uint32_t) override {
        std::lock_guard<std::mutex> lock(mutex_);
        names_.push_back(name ? name : "");
        colours_.push_back(colour);
        return uint32_t(names_.size());
    }
    void BeginMarker(uint64_t id) override {
        begins_.fetch_add(1, std::memory_order_relaxed);
        const uint64_t number = id >> 32;
        if (number >= 1 && number <= MaxMarkers) counts_[number - 1].fetch_add(1, std::memory_order_relaxed);
    }
    void EndMarker(uint64_t) override { ends_.fetch_add(1, std::memory_order_relaxed); }
    // A null texture ends the frame of the one lent before: its picture is
    // drawn before it goes back.
    void SetOutputTexture(void* pixels, uint32_t pitch) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!pixels && pixels_ && pitch_ >= Width * 2) {
            Draw(static_cast<uint8_t*>(pixels_), pitch_);
            ++pictures_;
        }
        pixels_ = pixels;
        pitch_ = pitch;
    }
    uint32_t Begins() const { return begins_.load(); }
    uint32_t Ends() const { return ends_.load(); }
    uint32_t Pictures() {
        std::lock_guard<std::mutex> lock(mutex_);
        return pictures_;
    }
    // The bar colour of a marker's colour index (opaque).
    static uint16_t BarColour(uint32_t colour) {
        static constexpr uint16_t kPalette[8] = {0xFF40, 0xF4F4, 0xF44F, 0xFFF4, 0xF4FF, 0xFF4F, 0xFF84, 0xF8F4};
        return kPalette[colour % 8];
    }

private:
    void Draw(uint8_t* pixels, uint32_t pitch) {
        for (uint32_t y = 0; y < Height; ++y) {
            auto* row = reinterpret_cast<uint16_t*>(pixels + size_t(y) * pitch);
            const bool edgeRow = y < Frame || y >= Height - Frame;
            for (uint32_t x = 0; x < Width; ++x) row[x] = (edgeRow || x < Frame || x >= Width - Frame) ? White : 0;
        }
        const uint32_t markers = std::min<uint32_t>(uint32_t(names_.size()), MaxMarkers);
        for (uint32_t m = 0; m < markers; ++m) {
            const uint32_t count = counts_[m].exchange(0, std::memory_order_relaxed);
            const uint32_t top = BarTop + m * BarStep;
            if (top + BarHeight > Height - Frame) break;
            const uint32_t length = std::min<uint32_t>(count * TexelsPerBracket, Width - 2 * BarTop);
            const uint16_t c = BarColour(colours_[m]);
            for (uint32_t y = top; y < top + BarHeight; ++y) {
                auto* row = reinterpret_cast<uint16_t*>(pixels + size_t(y) * pitch);
                std::fill(row + BarTop, row + BarTop + length, c);
            }
        }
    }

    std::mutex mutex_;
    std::vector<std::string> names_;
    std::vector<uint32_t> colours_;
    std::atomic<uint32_t> begins_{0}, ends_{0};
    std::atomic<uint32_t> counts_[MaxMarkers] = {};
    void* pixels_ = nullptr;
    uint32_t pitch_ = 0;
    uint32_t pictures_ = 0;
};

}  // namespace meridan
