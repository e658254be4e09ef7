#pragma once

// Two runs measured in turns, so that the machine's slower stretches weigh
// on both alike: a ratio of two benchmarks run one after the other swung
// by a third on the same build.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

namespace qelbench {

inline double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Each iteration runs both, the first of each pair alternating. A run
// answers its seconds, or a negative value once it has skipped the
// benchmark with its error. The iteration's time is the first run's; the
// counters give both medians, times `unit`, and their ratio.
template <typename First, typename Second>
void MeasureInTurns(benchmark::State& state, First first, Second second, const std::string& firstName,
                    const std::string& secondName, double unit)
{
    std::vector<double> firstTimes;
    std::vector<double> secondTimes;
    for (auto _ : state) {
        double a = -1;
        double b = -1;
        if (firstTimes.size() % 2 == 0) {
            if ((a = first()) >= 0)
                b = second();
        } else if ((b = second()) >= 0) {
            a = first();
        }
        if (a < 0 || b < 0)
            return;
        firstTimes.push_back(a);
        secondTimes.push_back(b);
        state.SetIterationTime(a);
    }
    if (firstTimes.empty())
        return;
    const double firstMedian = Median(firstTimes);
    const double secondMedian = Median(secondTimes);
    state.counters[firstName] = firstMedian * unit;
    state.counters[secondName] = secondMedian * unit;
    state.counters["ratio"] = firstMedian / secondMedian;
}

} // namespace qelbench
