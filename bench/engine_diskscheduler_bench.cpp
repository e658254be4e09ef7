// The disk-request scheduler against plain pread of the same scattered
// requests: 2,000 small reads (4 KiB) and 8 large ones (1 MiB) spread over
// four 32 MiB container files, in one random submission order. The files
// are written once and sit in the page cache, so the figures show what the
// scheduler costs (ordering, chunking, the thread hand-over) rather than
// what it saves on a disk that seeks.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bigfile/DiskScheduler.h"
#include "core/Sys.h"
#include "testing/BigFileBuilder.h"
#include "testing/TempDir.h"

namespace {

constexpr int kFiles = 4;
constexpr uint64_t kFileSize = 32u << 20;

struct Read {
    int file;
    uint64_t offset;
    uint32_t length;
};

struct Fixture {
    qeltest::TempDir dir;
    std::vector<SYS_Handle> handles;
    std::vector<Read> reads;
    std::vector<std::vector<uint8_t>> buffers;

    Fixture() {
        std::mt19937 rng(7);
        qeltest::Bytes bytes(kFileSize);
        for (int f = 0; f < kFiles; ++f) {
            for (auto& b : bytes) b = uint8_t(rng());
            char name[32];
            std::snprintf(name, sizeof name, "c%d.kyv.bf", f);
            const std::string path = dir / name;
            qeltest::WriteFile(path, bytes);
            handles.push_back(SYS_OpenFileForRead(path.c_str()));
        }
        auto add = [&](uint32_t length) {
            const int file = int(rng() % kFiles);
            reads.push_back({file, rng() % (kFileSize - length), length});
        };
        for (int i = 0; i < 2000; ++i) add(4096);
        for (int i = 0; i < 8; ++i) add(1u << 20);
        std::shuffle(reads.begin(), reads.end(), rng);
        for (const Read& r : reads) buffers.emplace_back(r.length);
    }
    ~Fixture() {
        for (SYS_Handle h : handles) SYS_CloseFile(h);
    }
    uint64_t Bytes() const {
        uint64_t n = 0;
        for (const Read& r : reads) n += r.length;
        return n;
    }
};

DiskAccess::Request RequestFor(const Fixture& d, size_t i) {
    const Read& r = d.reads[i];
    DiskAccess::Request q;
    q.position = {int32_t(d.handles[size_t(r.file)]), r.offset};
    q.length = r.length;
    q.priorityClass = 100;
    q.deadline = 0.02;
    return q;
}

DiskAccess::RequestId IdFor(Fixture& d, size_t i) { return reinterpret_cast<DiskAccess::RequestId>(d.buffers[i].data()); }

Fixture& Data() {
    static Fixture fixture;
    return fixture;
}

void BM_PlainPread(benchmark::State& state) {
    Fixture& d = Data();
    for (auto _ : state) {
        for (size_t i = 0; i < d.reads.size(); ++i) {
            const Read& r = d.reads[i];
            if (::pread(int(d.handles[size_t(r.file)]), d.buffers[i].data(), r.length, off_t(r.offset)) != ssize_t(r.length))
                state.SkipWithError("short read");
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations() * d.Bytes()));
}

// All requests submitted at once, then waited for: the scheduler orders them.
void BM_SchedulerBatch(benchmark::State& state) {
    Fixture& d = Data();
    const bool drive = state.range(0) != 0;
    DiskAccess::BackgroundQueueScheduler s(drive ? static_cast<DiskAccess::CostModel*>(new DiskAccess::DriveCostModel(100, 20, double(0.015f)))
                                                 : new DiskAccess::LinearCostModel(10000000.0, 0.012),
                                           32768);
    for (auto _ : state) {
        for (size_t i = 0; i < d.reads.size(); ++i) s.Submit(RequestFor(d, i), IdFor(d, i));
        for (size_t i = 0; i < d.reads.size(); ++i)
            if (!s.Wait(IdFor(d, i))) state.SkipWithError("failed wait");
    }
    state.SetBytesProcessed(int64_t(state.iterations() * d.Bytes()));
}

// One request at a time, as a region stream reads: submit, wait, next.
void BM_SchedulerOneByOne(benchmark::State& state) {
    Fixture& d = Data();
    DiskAccess::BackgroundQueueScheduler s(new DiskAccess::DriveCostModel(100, 20, double(0.015f)), 32768);
    for (auto _ : state) {
        for (size_t i = 0; i < d.reads.size(); ++i) {
            s.Submit(RequestFor(d, i), IdFor(d, i));
            if (!s.Wait(IdFor(d, i))) state.SkipWithError("failed wait");
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations() * d.Bytes()));
}

}  // namespace

// Wall time on every side: the scheduler reads on a thread of its own, so
// the submitting thread's CPU time leaves out the reads themselves.
BENCHMARK(BM_PlainPread)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SchedulerBatch)->Arg(1)->ArgName("drive_model")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SchedulerBatch)->Arg(0)->ArgName("drive_model")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SchedulerOneByOne)->UseRealTime()->Unit(benchmark::kMillisecond);
