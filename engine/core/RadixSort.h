#pragma once
// Stable least-significant-digit radix sort of (key, position) pairs: the
// key in the high 32 bits, the position in the low ones, so that sorting
// eight bytes a record stands in for moving the records themselves.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

// The pairs by their keys' digits of Bits bits, lowest first; the sorted
// pairs end in from or to, the one returned. Equal keys keep their order.
//
// With Runs above 1 each pass reads the input as that many runs side by
// side, each with counters of its own (its keys land after those of the
// runs before it in each bucket, so the order stays stable): keys of near
// depths fall in one bucket one after another, and a single counter makes
// each wait on the increment before it. The counts are then taken anew
// each pass, as the runs hold other keys after each.
template <int Bits, int Digits, uint32_t Runs = 1>
uint64_t* RadixSortPairs(uint64_t* from, uint64_t* to, uint32_t count) {
    static_assert(Bits * Digits >= 32 && Bits * (Digits - 1) < 32, "the digits cover the key, each some of it");
    static_assert(Runs >= 1);
    constexpr uint32_t kBuckets = 1u << Bits;
    uint32_t start[Runs + 1];
    for (uint32_t r = 0; r <= Runs; ++r) start[r] = uint32_t(uint64_t(count) * r / Runs);
    uint32_t common = count;
    for (uint32_t r = 0; r < Runs; ++r) common = std::min(common, start[r + 1] - start[r]);
    auto digit = [](uint64_t pair, int d) { return uint32_t(pair >> (32 + Bits * d)) & (kBuckets - 1); };
    thread_local uint32_t counts[Digits][Runs][kBuckets];
    // Each run's counts of digit d, in the order the pass reads the runs.
    auto take = [&](int d) {
        for (uint32_t i = 0; i < common; ++i)
            for (uint32_t r = 0; r < Runs; ++r) ++counts[d][r][digit(from[start[r] + i], d)];
        for (uint32_t r = 0; r < Runs; ++r)
            for (uint32_t i = start[r] + common; i < start[r + 1]; ++i) ++counts[d][r][digit(from[i], d)];
    };
    std::memset(counts, 0, sizeof counts);
    if constexpr (Runs == 1)
        for (uint32_t i = 0; i < count; ++i)
            for (int d = 0; d < Digits; ++d) ++counts[d][0][digit(from[i], d)];
    for (int d = 0; d < Digits; ++d) {
        if constexpr (Runs > 1) take(d);
        uint32_t(&c)[Runs][kBuckets] = counts[d];
        // Counts become each run's next place in each bucket (the buckets'
        // totals first); a digit every key shares (a depth's exponent, a
        // layer) needs no pass.
        uint32_t place[kBuckets] = {};
        for (uint32_t r = 0; r < Runs; ++r)
            for (uint32_t k = 0; k < kBuckets; ++k) place[k] += c[r][k];
        bool shared = false;
        for (uint32_t k = 0, sum = 0; k < kBuckets; ++k) {
            const uint32_t n = place[k];
            shared = shared || n == count;
            place[k] = sum;
            sum += n;
        }
        if (shared) continue;
        for (uint32_t r = 0; r < Runs; ++r)
            for (uint32_t k = 0; k < kBuckets; ++k) {
                const uint32_t n = c[r][k];
                c[r][k] = place[k];
                place[k] += n;
            }
        for (uint32_t i = 0; i < common; ++i)
            for (uint32_t r = 0; r < Runs; ++r) {
                const uint64_t pair = from[start[r] + i];
                to[c[r][digit(pair, d)]++] = pair;
            }
        for (uint32_t r = 0; r < Runs; ++r)
            for (uint32_t i = start[r] + common; i < start[r + 1]; ++i) to[c[r][digit(from[i], d)]++] = from[i];
        std::swap(from, to);
    }
    return from;
}
