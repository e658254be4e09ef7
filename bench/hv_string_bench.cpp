// String conversions and piecewise building.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "hv/common/HybridArray.h"
#include "hv/common/String.h"

namespace {

// About 10 MB of mixed text: ASCII, Latin, CJK and emoji.
const std::string& MixedText()
{
    // Built once, on the first call, and shared by the conversion benchmarks. Each of them fetches
    // it before its timed loop, so the building is never part of a measurement.
    static const std::string text = [] {
        // The literal is split before the last "e" because a hex escape takes every hex digit that
        // follows: unsplit, \x9Fe would be one escape too large for a char. One piece is 47 bytes
        // of UTF-8 and becomes 36 UTF-16 units, the emoji taking two of them.
        const std::string piece = "Hello, world! \xC3\xA9t\xC3\xA9 \xE2\x82\xAC 12 \xE4\xB8\xAD\xE6\x96\x87 "
                                  "\xF0\x9F\x98\x80 Stra\xC3\x9F" "e\n";
        std::string out;
        // The loop stops at the first size of 10 MiB or more, so it overshoots by less than one
        // piece and this reserve covers it: 223102 pieces make 10485794 bytes, 34 over.
        out.reserve(10 * 1024 * 1024 + piece.size());
        while (out.size() < 10 * 1024 * 1024)
            out += piece;
        return out;
    }();
    return text;
}

// A plain decoding loop straight to UTF-16, without validation of overlong
// forms or a code-point stage: the floor to compare with.
void PlainUtf8ToUtf16(const std::string& in, std::u16string& out)
{
    out.clear();
    // Input bytes are an upper bound for the units: one to three bytes give one unit and four
    // bytes give two, so push_back never has to grow the buffer.
    out.reserve(in.size());
    const auto* p = reinterpret_cast<const unsigned char*>(in.data());
    const auto* end = p + in.size();
    while (p < end) {
        uint32_t cp = *p++;
        // The lead byte is tested from the longest form down, as each test has only a lower bound.
        // ASCII passes through unchanged. The continuation bytes are read without a check against
        // end, so the input must consist of whole, valid sequences, as MixedText does.
        if (cp >= 0xF0) {
            // For F0 9F 98 80 the parts are 0, 0x1F000, 0x600 and 0, which gives U+1F600.
            cp = ((cp & 0x07) << 18) | ((p[0] & 0x3F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F);
            p += 3;
        } else if (cp >= 0xE0) {
            cp = ((cp & 0x0F) << 12) | ((p[0] & 0x3F) << 6) | (p[1] & 0x3F);
            p += 2;
        } else if (cp >= 0xC0) {
            cp = ((cp & 0x1F) << 6) | (p[0] & 0x3F);
            p += 1;
        }
        if (cp >= 0x10000) {
            // A surrogate pair: for U+1F600 the high half is 0xD800 + (0xF600 >> 10) = 0xD83D and
            // the low half 0xDC00 + 0x200 = 0xDE00. The low half needs no subtraction, since
            // 0x10000 leaves the lowest ten bits untouched.
            out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
}

void BM_StringUtf8ToUtf16(benchmark::State& state)
{
    const std::string& text = MixedText();
    hv::common::HybridArray<char16_t> units;
    for (auto _ : state) {
        hv::common::String s;
        s.FromUtf8(text.data(), static_cast<int>(text.size()));
        s.ToUtf16(units);
        benchmark::DoNotOptimize(units.Data());
    }
    // The rate counts UTF-8 input bytes, here and in the three benchmarks below, so their figures
    // compare directly whatever each one writes.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_StringUtf8ToUtf16)->Unit(benchmark::kMillisecond);

// The two stages of the conversion on their own.
void BM_StringFromUtf8(benchmark::State& state)
{
    const std::string& text = MixedText();
    // This string lives across iterations, while the whole conversion above starts with a new one
    // each time, so the times of the two stages need not add up to it.
    hv::common::String s;
    for (auto _ : state) {
        s.FromUtf8(text.data(), static_cast<int>(text.size()));
        benchmark::DoNotOptimize(s.c_str());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_StringFromUtf8)->Unit(benchmark::kMillisecond);

void BM_StringToUtf16(benchmark::State& state)
{
    const std::string& text = MixedText();
    // Filled before the loop, so only the way to UTF-16 is timed.
    const hv::common::String s(text);
    hv::common::HybridArray<char16_t> units;
    for (auto _ : state) {
        s.ToUtf16(units);
        benchmark::DoNotOptimize(units.Data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_StringToUtf16)->Unit(benchmark::kMillisecond);

void BM_PlainUtf8ToUtf16(benchmark::State& state)
{
    const std::string& text = MixedText();
    std::u16string units;
    for (auto _ : state) {
        PlainUtf8ToUtf16(text, units);
        benchmark::DoNotOptimize(units.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_PlainUtf8ToUtf16)->Unit(benchmark::kMillisecond);

// 10^4 code points, one append at a time, mixed widths.
void BM_StringBuildByAppends(benchmark::State& state)
{
    // One code point for each UTF-8 length, one to four bytes; i % 4 takes them in turn, 2500 of
    // each.
    const uint32_t cps[] = {'a', 0xE9, 0x20AC, 0x1F600};
    for (auto _ : state) {
        hv::common::String s;
        for (uint32_t i = 0; i < 10000; ++i)
            s.Append(cps[i % 4]);
        benchmark::DoNotOptimize(s.c_str());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * 10000));
}
BENCHMARK(BM_StringBuildByAppends)->Unit(benchmark::kMicrosecond);

void BM_StringBuildByAppendOperator(benchmark::State& state)
{
    for (auto _ : state) {
        // A new string every iteration, so growing from empty is part of the time. Only the
        // letters a to z are added here, through the char operator.
        hv::common::String s;
        for (uint32_t i = 0; i < 10000; ++i)
            s += static_cast<char>('a' + i % 26);
        benchmark::DoNotOptimize(s.c_str());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * 10000));
}
BENCHMARK(BM_StringBuildByAppendOperator)->Unit(benchmark::kMicrosecond);

} // namespace
