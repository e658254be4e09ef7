/*
 * Exercises request scheduling in layers, from the arithmetic of the two cost models up to live
 * threads. The ordering tests never start the thread: they submit, accept, choose and serve step
 * by step, and a randomised run compares each choice with a plain reference implementation. The
 * later tests run the real loop with a replaced ReadAt that records, fails or stalls. In most
 * tests a request's id is the address of its buffer, so a chunk's destination shows both the
 * request and how far it has got. Each replacement ReadAt that lets requests advance also moves
 * the head, since later choices are measured from it.
 */
#include "bigfile/DiskScheduler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "core/Sys.h"
#include "testing/BigFileBuilder.h"
#include "testing/TempDir.h"

namespace {

using namespace DiskAccess;

// The id doubles as the destination address, so two requests alive at once need different buffers.
RequestId IdOf(const void* buffer) { return reinterpret_cast<RequestId>(buffer); }

// The deadline is in seconds counted from submission, not a point in time. The default of 10 is
// long enough not to influence the short reads here.
Request Make(int32_t file, uint64_t offset, uint64_t length, uint32_t priorityClass, double deadline = 10.0) {
    Request r;
    r.position = {file, offset};
    r.length = length;
    r.priorityClass = priorityClass;
    r.deadline = deadline;
    return r;
}

// ---- cost models --------------------------------------------------------------------

TEST(DiskCostModel, DistancesOfBothModels) {
    // The first position is the target and the second the head, so a positive distance lies ahead:
    // 5000 - 2000 = 3000.
    const LinearCostModel linear(10000000.0, 0.012);
    const DriveCostModel drive(100, 20, double(0.015f));
    struct Case {
        DiskPosition a, b;
        int64_t linear, drive;
    };
    // The drive model puts the difference of the files in the high word and that of the low offset
    // words, wrapped to 32 bits, in the low word: files 5 and 3 with offsets 100 and 2000 give 2
    // above and 2^32 - 1900 below. The linear model does similar sums only when the high offset
    // words differ, and there the low difference keeps its sign.
    const Case cases[] = {
        {{3, 5000}, {3, 2000}, 3000, 3000},
        {{3, 1000}, {3, 2000}, -1000, int64_t(0xFFFFFC18)},  // behind: the drive model wraps the low word
        // Same high offset words: the linear model ignores the files.
        {{5, 100}, {3, 2000}, -1900, int64_t((uint64_t(2) << 32) | uint32_t(100 - 2000))},
        {{5, (uint64_t(7) << 32) + 100}, {3, 2000}, (int64_t(2) << 32) + 100 - 2000,
         int64_t((uint64_t(2) << 32) | uint32_t(100 - 2000))},
        // Offsets with different high words: the linear model goes by files.
        {{3, (uint64_t(1) << 32) + 10}, {3, 20}, -10, int64_t(uint32_t(-10))},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(linear.Distance(c.a, c.b), c.linear);
        EXPECT_EQ(drive.Distance(c.a, c.b), c.drive);
    }
}

TEST(DiskCostModel, Costs) {
    const LinearCostModel linear(10000000.0, 0.012);
    // 1,000,000 bytes at 10,000,000 per second take 0.1 s, and the fixed 0.012 s is added whatever
    // the distance. The next line shows that fixed part alone.
    EXPECT_NEAR(linear.Cost(123456, 1000000), 0.112, 1e-12);
    EXPECT_NEAR(linear.Cost(-5, 0), 0.012, 1e-12);
    // The float constant is widened on purpose: 0.015f differs from 0.015 by about 3e-10, which
    // the tolerance of 1e-12 would catch. Each byte costs 1/20 = 0.05, and a distance costs a
    // hundredth of itself, up to that limit.
    const DriveCostModel drive(100, 20, double(0.015f));
    // Another file: length x 0.05 + the seek limit.
    EXPECT_NEAR(drive.Cost(int64_t(1) << 32, 40), 40 * 0.05 + double(0.015f), 1e-12);
    EXPECT_NEAR(drive.Cost(1, 40), 40 * 0.05 + 0.01, 1e-12);  // near: distance / 100
    EXPECT_NEAR(drive.Cost(100000, 0), double(0.015f), 1e-12);  // far in the file: capped
}

TEST(DiskCostModel, EstimatePlanSweepsFromTheHead) {
    const LinearCostModel linear(10000000.0, 0.012);
    // The fields are id, file, offset, length, slack and estimate. The estimates start at 9 so
    // that the values checked below can only come from EstimatePlan.
    std::vector<PlanEntry> plan = {
        {1, 1, 1000, 1000000, 9, 9},    // behind the head: last
        {2, 1, 500000, 1000000, 9, 9},  // ahead
        {3, 1, 3000, 1000000, 9, 9},    // nearest ahead
    };
    linear.EstimatePlan({1, 2000}, plan);
    ASSERT_EQ(plan.size(), 3u);
    EXPECT_EQ(plan[0].id, 3u);
    EXPECT_EQ(plan[1].id, 2u);
    EXPECT_EQ(plan[2].id, 1u);
    // Estimates add up along the sweep: each entry costs 0.1 + 0.012 s and finishes after those
    // before it, giving 0.112, 0.224 and 0.336.
    EXPECT_NEAR(plan[0].estimate, 0.112, 1e-12);
    EXPECT_NEAR(plan[1].estimate, 0.224, 1e-12);
    EXPECT_NEAR(plan[2].estimate, 0.336, 1e-12);
}

TEST(DiskCostModel, SortCandidatesPutsTheMostUrgentNearestLast) {
    const LinearCostModel linear(10000000.0, 0.012);
    // With the head at 2000 the distances are 3000, 1000, 500 and -1900. The best candidate goes
    // last so that it can be taken off the back of the vector cheaply, as LiteralOrder::Choose
    // does.
    std::vector<Candidate> c = {{1, 1, 5000, 0}, {2, 1, 3000, 5}, {3, 1, 2500, 0}, {4, 1, 100, 0}};
    linear.SortCandidates({1, 2000}, c);
    EXPECT_EQ(c[0].id, 2u);  // class 5 first
    EXPECT_EQ(c[1].id, 4u);  // behind the head: farthest of class 0
    EXPECT_EQ(c[2].id, 1u);
    EXPECT_EQ(c[3].id, 3u);
}

// ---- ordering on a scheduler whose thread is stopped ------------------------------------

// No thread: the test drives the loop's steps itself.
class Probe final : public BackgroundQueueScheduler {
public:
    // DeferStart leaves the thread unstarted, and nothing here calls Start, so no step happens
    // unless a test asks for it.
    Probe() : BackgroundQueueScheduler(new LinearCostModel(10000000.0, 0.012), 32768, DeferStart{}) {}
    ~Probe() override { Shutdown(); }
    // Takes cancellations before submissions under one hold of the lock, in the same order as
    // Stepped::Step. Requests are not candidates for Next() until this has run.
    void Accept() {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        AcceptCancellations();
        AcceptSubmissions();
    }
    // Choosing alone changes nothing about the request; it stays active until ServeOnce has read
    // it to the end. ChooseNext is called without the lock held, unlike Serve.
    RequestId Next() { return ChooseNext(); }
    void PlaceHead(DiskPosition head) { SetHead(head); }
    // Serves a single chunk, so a long request needs several calls.
    bool ServeOnce(RequestId id) {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        return Serve(id);
    }
    std::vector<std::pair<RequestId, uint64_t>> reads;

protected:
    bool ReadAt(uint8_t* destination, uint64_t length, const DiskPosition& position) override {
        reads.push_back({reinterpret_cast<RequestId>(destination), length});
        // Without this the head would stay at its old place and later distances would be measured
        // from there.
        SetHead({position.file, position.offset + length});
        return true;
    }
};

TEST(DiskOrdering, UrgentRequestGoesFirstOnlyWhenTheNearerOneWouldMakeItLate) {
    struct Case {
        double urgentDeadline;
        bool urgentFirst;
    };
    // Each read takes 0.112 s, so serving the near one first finishes the urgent one at 0.224 s.
    // That is too late for a deadline of 0.15 s, which puts the urgent request first, and early
    // enough for 5 s, where the sweep order holds and the nearer one goes first.
    for (const Case c : {Case{0.15, true}, Case{5.0, false}}) {
        Probe p;
        // One byte is enough although the requests claim a million: only the addresses are used,
        // and nothing is read in this test.
        uint8_t near[1], far[1];
        p.PlaceHead({1, 0});
        p.Submit(Make(1, 1000, 1000000, 5), IdOf(near));
        p.Submit(Make(1, 50000000, 1000000, 0, c.urgentDeadline), IdOf(far));
        p.Accept();
        EXPECT_EQ(p.Next(), c.urgentFirst ? IdOf(far) : IdOf(near)) << c.urgentDeadline;
    }
}

TEST(DiskOrdering, AheadOfTheHeadBeforeBehindIt) {
    Probe p;
    uint8_t behind[1], ahead[1];
    p.PlaceHead({1, 2000});
    p.Submit(Make(1, 1000, 10, 3), IdOf(behind));
    p.Submit(Make(1, 500000, 10, 3), IdOf(ahead));
    p.Accept();
    // Both have class 3 and ample time, so only distance decides: 498,000 ahead comes before 1,000
    // behind.
    EXPECT_EQ(p.Next(), IdOf(ahead));
}

TEST(DiskOrdering, ALateSingleRequestIsStillChosen) {
    Probe p;
    uint8_t only[1];
    p.Submit(Make(1, 0, 100000000, 0, 0.001), IdOf(only));  // 10 s of reading, 1 ms of slack
    p.Accept();
    // Its estimate exceeds its slack, so it never fits a plan. The choice must still fall on it,
    // or a late request would never be served.
    EXPECT_EQ(p.Next(), IdOf(only));
}

TEST(DiskOrdering, BackgroundRequestsWaitForTheOthers) {
    Probe p;
    uint8_t bg[1], fg[1];
    p.Submit(Make(1, 0, 10, kBackground), IdOf(bg));
    p.Accept();
    // With nothing else active, the background request is chosen. Since it isn't served here, it
    // is still waiting when the second request arrives and takes precedence.
    EXPECT_EQ(p.Next(), IdOf(bg));
    p.Submit(Make(1, 100, 10, 7), IdOf(fg));
    p.Accept();
    EXPECT_EQ(p.Next(), IdOf(fg));
    EXPECT_EQ(p.BackgroundCount(), 1u);
}

TEST(DiskOrdering, ChunksAdvanceThroughTheBuffer) {
    Probe p;
    std::vector<uint8_t> buffer(70000);
    p.Submit(Make(1, 4096, 70000, 0), IdOf(buffer.data()));
    p.Accept();
    // 70,000 bytes at 32,768 a chunk are two full chunks and a rest of 4,464, hence three calls.
    // The id stays that of the buffer's start while the destination moves on.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(p.ServeOnce(IdOf(buffer.data())));
    ASSERT_EQ(p.reads.size(), 3u);
    const RequestId base = IdOf(buffer.data());
    EXPECT_EQ(p.reads[0], (std::pair<RequestId, uint64_t>{base, 32768}));
    EXPECT_EQ(p.reads[1], (std::pair<RequestId, uint64_t>{base + 32768, 32768}));
    EXPECT_EQ(p.reads[2], (std::pair<RequestId, uint64_t>{base + 65536, 4464}));
    EXPECT_EQ(p.GetStatus(base), kStatusCompleted);
    EXPECT_EQ(p.Head().offset, 4096u + 70000u);
    EXPECT_TRUE(p.Wait(base));
    EXPECT_FALSE(p.Wait(base));  // a completion is collected once
    EXPECT_EQ(p.GetStatus(base), kStatusUnknown);
}

TEST(DiskOrdering, StatusAndCancellationBeforeAcceptance) {
    Probe p;
    uint8_t a[1], b[1];
    p.Submit(Make(1, 0, 10, 0, 0.02), IdOf(a));
    p.Submit(Make(1, 0, 10, 0), IdOf(b));
    EXPECT_EQ(p.GetStatus(IdOf(a)), kStatusAccepted);
    EXPECT_TRUE(p.Cancel(IdOf(a)));
    // Cancel only records the wish; the status changes when the loop's next step takes it up.
    EXPECT_EQ(p.GetStatus(IdOf(a)), kStatusAccepted);  // until the loop takes it
    p.Accept();
    EXPECT_EQ(p.GetStatus(IdOf(a)), kStatusUnknown);
    EXPECT_EQ(p.GetStatus(IdOf(b)), kStatusAccepted);
    // An id that was never submitted can be neither cancelled nor waited for; both return false at
    // once instead of blocking.
    EXPECT_FALSE(p.Cancel(12345));
    EXPECT_FALSE(p.Wait(12345));
}

// ---- the ordering against a literal transcription -------------------------------------------

// Each decision as written: every active request a candidate, all sorted
// by the model, the plan rebuilt from nothing and estimated again by the
// model for every candidate tried.
class LiteralOrder {
public:
    // The model is held by reference and has to outlive this object.
    LiteralOrder(const CostModel& model, uint32_t chunk, bool backgroundQueue)
        : model_(model), chunk_(chunk), backgroundQueue_(backgroundQueue) {}

    // done counts the bytes already served, and deadline is absolute, unlike the one in Request.
    struct Active {
        int32_t file;
        uint64_t offset, length, done;
        double deadline;
        uint32_t priorityClass;
    };

    void Submit(RequestId id, const Request& r, double now) {
        active_[id] = {r.position.file, r.position.offset, r.length, 0, r.deadline + now, r.priorityClass};
        // Background requests are kept in arrival order as well as in active_. Without the
        // background queue, kBackground is just one more priority class.
        if (backgroundQueue_ && r.priorityClass == kBackground) background_.push_back(id);
    }
    bool Empty() const { return active_.empty(); }

    // At least one request must be active, as the last line takes the back of the candidates.
    // Equal sizes of active_ and background_ mean that only background requests are left, and the
    // oldest of them is returned without any planning.
    RequestId Choose(double now) const {
        if (backgroundQueue_ && !background_.empty() && active_.size() == background_.size()) return background_.front();
        std::vector<Candidate> candidates;
        for (const auto& [id, a] : active_)
            if (!backgroundQueue_ || a.priorityClass != kBackground) candidates.push_back({id, a.file, a.offset, a.priorityClass});
        // Candidates are sorted by the offset where each request starts, whereas a plan entry uses
        // the offset still to be read. For a partly served request the two differ.
        model_.SortCandidates(head_, candidates);
        std::vector<PlanEntry> plan;
        while (!candidates.empty()) {
            const Candidate c = candidates.back();
            candidates.pop_back();
            const Active& a = active_.at(c.id);
            const double slack = a.deadline - now;
            // The candidate is tried on a copy, so that a rejected one leaves the accepted plan as
            // it was.
            std::vector<PlanEntry> scratch = plan;
            scratch.push_back({c.id, a.file, a.offset + a.done, a.length - a.done, slack, slack});
            model_.EstimatePlan(head_, scratch);
            bool stop = false;
            for (PlanEntry& e : scratch) {
                if (!(e.estimate > e.slack)) continue;
                // Making an entry already in the plan late rules the candidate out, and so does
                // being late as the only entry.
                if (e.id != c.id || scratch.size() == 1) {
                    stop = true;
                    break;
                }
                // A newcomer that is late only on its own account is kept. Its slack is raised to
                // its estimate, so with 0.1 s of slack and an estimate of 0.224 it counts as due
                // at 0.224, and a later candidate that would delay it further is refused.
                e.slack = e.estimate;
            }
            if (stop) {
                // Put back because, when the very first candidate is refused, the plan is empty
                // and this is the request returned below.
                candidates.push_back(c);
                break;
            }
            plan = scratch;
        }
        // The front of the plan is the first stop of the sweep, which need not be the most urgent
        // request.
        if (!plan.empty()) return plan.front().id;
        return candidates.back().id;
    }

    // Mirrors one served chunk. A zero-length request moves nothing, but passes the length test
    // and is removed in a single step.
    void Serve(RequestId id) {
        Active& a = active_.at(id);
        const uint64_t chunk = std::min<uint64_t>(a.length - a.done, chunk_);
        head_ = {a.file, a.offset + a.done + chunk};
        a.done += chunk;
        if (a.done < a.length) return;
        if (backgroundQueue_ && !background_.empty() && background_.front() == id) background_.pop_front();
        // Has to come last, as a refers into the erased element.
        active_.erase(id);
    }

private:
    const CostModel& model_;
    uint32_t chunk_;
    bool backgroundQueue_;
    std::map<RequestId, Active> active_;
    std::deque<RequestId> background_;
    DiskPosition head_{-1, 0};
};

// The scheduler's own steps on a clock of the test's.
template <typename Base>
class Stepped final : public Base {
public:
    Stepped(CostModel* model, uint32_t chunk) : Base(model, chunk, GenericScheduler::DeferStart{}) {}
    ~Stepped() override { this->Shutdown(); }
    // Slack depends on the time, so both sides must see the same clock; with the real one the
    // choices could not be compared.
    double Now() const override { return clock; }
    // Returns 0 when nothing is active, which can't be mistaken for a request because the ids used
    // here start at 0x10000. The lock is released for ChooseNext and taken again for Serve.
    RequestId Step() {
        {
            std::lock_guard<std::recursive_mutex> lock(this->mutex_);
            this->AcceptCancellations();
            this->AcceptSubmissions();
            if (this->active_.empty()) return 0;
        }
        const RequestId id = this->ChooseNext();
        std::lock_guard<std::recursive_mutex> lock(this->mutex_);
        EXPECT_TRUE(this->Serve(id));
        return id;
    }
    double clock = 100.0;

protected:
    bool ReadAt(uint8_t*, uint64_t length, const DiskPosition& position) override {
        this->SetHead({position.file, position.offset + length});
        return true;
    }
};

struct OrderModel {
    const char* name;
    std::function<CostModel*()> make;
};

// Feeds the same random requests to the scheduler and the reference and compares their choices
// chunk by chunk. The two share a clock and nothing else: each has a model object of its own.
template <typename Base>
void CompareServiceOrder(const OrderModel& m, uint32_t seed, size_t count, bool backgroundQueue) {
    std::mt19937 rng(seed);
    constexpr uint32_t kChunk = 32768;
    std::unique_ptr<CostModel> referenceModel(m.make());
    LiteralOrder literal(*referenceModel, kChunk, backgroundQueue);
    Stepped<Base> scheduler(m.make(), kChunk);
    const uint32_t classes[] = {0, 1, 1, 5, 7, kBackground};
    const double deadlines[] = {0.0005, 0.004, 0.02, 0.3, 5.0, 100.0};
    const uint64_t lengths[] = {0, 100, 4096, 4096, 40000, 100000};
    // Few distinct places, so that ties of class and distance are common;
    // some offsets beyond 4 GiB and file handles that wrap.
    auto offset = [&] {
        // About one request in five may move to a window at 0, 4 or 8 GiB, so pairs with equal and
        // with different high offset words both occur.
        const uint64_t window = rng() % 5 == 0 ? uint64_t(rng() % 3) << 32 : 0;
        return window + uint64_t(rng() % 24) * 8192 + (rng() % 3 == 0 ? 100 : 0);
    };
    const int32_t files[] = {1, 2, 3, -1, 0x7FFFFFFF};
    size_t submitted = 0;
    auto submit = [&] {
        Request r = Make(files[rng() % 5], offset(), lengths[rng() % 6], classes[rng() % 6], deadlines[rng() % 6]);
        // Ids lie 0x100000 apart, more than the longest request of 100,000 bytes, so the
        // destination ranges never overlap. They are not real addresses, which is fine as
        // Stepped's ReadAt ignores the destination.
        const RequestId id = 0x10000 + submitted * 0x100000;
        ++submitted;
        scheduler.Submit(r, id);
        literal.Submit(id, r, scheduler.clock);
    };
    // Half of the requests, rounded up, are there from the start: 9 of 17, or the only one when
    // count is 1. The rest arrive between chunks.
    for (size_t i = 0; i < (count + 1) / 2; ++i) submit();
    std::vector<RequestId> expected, served;
    // The bound ends a run that makes no progress; the check for an empty reference after the loop
    // then fails.
    for (size_t step = 0; step < 100000; ++step) {
        // Later requests arrive between chunks.
        while (submitted < count && rng() % 3 == 0) submit();
        // Choose needs an active request, so when the reference runs dry either everything is done
        // or one more request is submitted.
        if (literal.Empty()) {
            if (submitted == count) break;
            submit();
        }
        const RequestId want = literal.Choose(scheduler.clock);
        const RequestId got = scheduler.Step();
        expected.push_back(want);
        served.push_back(got);
        // After a difference the two sides hold different states, so further steps would say
        // nothing. Both choices are already recorded, which leaves the mismatch as the last
        // element of each list.
        if (got != want) break;
        literal.Serve(want);
        // Advances by 0 to 7.7 ms, enough for the shortest deadlines to pass while requests are
        // waiting.
        scheduler.clock += double(rng() % 8) * 0.0011;
    }
    EXPECT_TRUE(literal.Empty()) << m.name << " seed " << seed;
    EXPECT_EQ(served, expected) << m.name << " seed " << seed << " count " << count;
}

TEST(DiskOrdering, ServiceOrderIsThatOfTheLiteralOrdering) {
    const OrderModel models[] = {
        {"linear", [] { return new LinearCostModel(10000000.0, 0.012); }},
        {"drive", [] { return new DriveCostModel(100, 20, double(0.015f)); }},
        // A fast drive model, so that plans of many entries are built.
        {"fast drive", [] { return new DriveCostModel(1e6, 2e7, 0.002); }},
    };
    for (const OrderModel& m : models)
        for (uint32_t seed = 1; seed <= 6; ++seed)
            for (size_t count : {1u, 3u, 17u, 120u}) {
                // The flag given to the reference must match the scheduler type: only
                // BackgroundQueueScheduler treats kBackground apart. The other seed gives the
                // plain scheduler different requests.
                CompareServiceOrder<BackgroundQueueScheduler>(m, seed, count, true);
                CompareServiceOrder<GenericScheduler>(m, seed * 7919, count, false);
            }
}

// ---- the thread ---------------------------------------------------------------------------

// Reads nothing from disk: records each chunk and can be told to fail one.
class Recording final : public BackgroundQueueScheduler {
public:
    explicit Recording(uint32_t chunk = 32768)
        : BackgroundQueueScheduler(new LinearCostModel(1e7, 0.012), chunk, DeferStart{}) {
        // Started here and not by the base constructor, so that the members are built and ReadAt
        // resolves to this class before the thread can call it.
        Start();
    }
    // The thread must end here: once this body is left, the hook and the list are destroyed and
    // ReadAt no longer resolves to this class.
    ~Recording() override { Shutdown(); }

    std::mutex lock;
    std::vector<std::pair<RequestId, uint64_t>> reads;  // destination, file offset
    // Read by the scheduler's thread without the lock, so tests set it before their first Submit.
    // Returning false fails the chunk, leaving the buffer unfilled and the head where it was.
    std::function<bool(uint8_t*, const DiskPosition&)> hook;

protected:
    bool ReadAt(uint8_t* destination, uint64_t length, const DiskPosition& position) override {
        {
            // Held only for the push, so the hook below runs without it.
            std::lock_guard<std::mutex> guard(lock);
            reads.push_back({reinterpret_cast<RequestId>(destination), position.offset});
        }
        if (hook && !hook(destination, position)) return false;
        std::memset(destination, 0x5A, size_t(length));
        SetHead({position.file, position.offset + length});
        return true;
    }
};

uint32_t g_callbackWords = 0;
// Combines both words by position, so 4 and 2 give 42 while swapped arguments would give 24.
void Callback(uint32_t a, uint32_t b) { g_callbackWords = a * 10 + b; }

TEST(DiskScheduler, ZeroLengthRequestCompletesWithItsCallback) {
    Recording s;
    uint8_t buffer[1];
    Request r = Make(1, 0, 0, 0);
    r.user0 = 4;
    r.user1 = 2;
    r.callback = &Callback;
    g_callbackWords = 0;
    s.Submit(r, IdOf(buffer));
    // The callback must have run by the time Wait returns, since its result is read on the next
    // line.
    EXPECT_TRUE(s.Wait(IdOf(buffer)));
    EXPECT_EQ(g_callbackWords, 42u);
}

TEST(DiskScheduler, ReadsARealFileInChunks) {
    qeltest::TempDir dir;
    qeltest::Bytes bytes(200000);
    // i * 7 alone repeats every 256 bytes. The i >> 9 term shifts the pattern every 512, so a
    // chunk read from a wrong block is noticed.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7 + (i >> 9));
    ASSERT_TRUE(qeltest::WriteFile(dir / "data.bin", bytes));
    const SYS_Handle h = SYS_OpenFileForRead((dir / "data.bin").c_str());
    ASSERT_NE(h, SYS_InvalidHandle);
    {
        // The inner scope ends the scheduler before the file is closed, so no read can be using
        // the handle by then.
        BackgroundQueueScheduler s(new DriveCostModel(100, 20, double(0.015f)), 32768);
        std::vector<uint8_t> a(70000), b(1000);
        s.Submit(Make(int32_t(h), 1234, a.size(), 0), IdOf(a.data()));
        s.Submit(Make(int32_t(h), 150000, b.size(), kBackground), IdOf(b.data()));
        EXPECT_TRUE(s.Wait(IdOf(a.data())));
        EXPECT_TRUE(s.Wait(IdOf(b.data())));
        EXPECT_TRUE(std::equal(a.begin(), a.end(), bytes.begin() + 1234));
        EXPECT_TRUE(std::equal(b.begin(), b.end(), bytes.begin() + 150000));
        // Past the end of the file: the read fails and so does the wait.
        std::vector<uint8_t> c(100);
        // Only 50 of the 100 bytes exist before the end at 200,000, and a partly available read
        // counts as failed.
        s.Submit(Make(int32_t(h), 199950, c.size(), 0), IdOf(c.data()));
        EXPECT_FALSE(s.Wait(IdOf(c.data())));
    }
    SYS_CloseFile(h);
}

TEST(DiskScheduler, BackgroundQueueInOrderAndAnUrgentRequestBetweenChunks) {
    Recording s;
    std::vector<uint8_t> x(70000), y(70000), z(70000), urgent(100);
    std::atomic<bool> submitted{false};
    s.hook = [&](uint8_t* destination, const DiskPosition&) {
        // Only y's first chunk has y.data() as its destination, and exchange makes sure of a
        // single submission. The hook runs inside the read, so the urgent request is certain to
        // arrive between y's first and second chunk.
        if (destination == y.data() && !submitted.exchange(true)) s.Submit(Make(1, 0, urgent.size(), 0), IdOf(urgent.data()));
        return true;
    };
    s.Submit(Make(1, 0, x.size(), kBackground), IdOf(x.data()));
    s.Submit(Make(1, 100000, y.size(), kBackground), IdOf(y.data()));
    s.Submit(Make(1, 200000, z.size(), kBackground), IdOf(z.data()));
    // The urgent request is waited for last: once y has completed, the hook must have submitted
    // it, so its id is known.
    for (auto* b : {&x, &y, &z, &urgent}) EXPECT_TRUE(s.Wait(IdOf(b->data())));
    std::vector<RequestId> order;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        for (const auto& r : s.reads) order.push_back(r.first);
    }
    const RequestId X = IdOf(x.data()), Y = IdOf(y.data()), Z = IdOf(z.data()), U = IdOf(urgent.data());
    // The background requests are served whole and in order of submission. The urgent one cuts in
    // at the next chunk boundary, and y then carries on at 32768 instead of starting again.
    const std::vector<RequestId> expected = {X, X + 32768, X + 65536, Y, U, Y + 32768, Y + 65536, Z, Z + 32768, Z + 65536};
    EXPECT_EQ(order, expected);
}

TEST(DiskScheduler, AFailedSecondChunkFailsTheWaitAndForgetsTheRequest) {
    Recording s;
    std::vector<uint8_t> buffer(70000);
    // True only for the chunk that starts at the buffer's beginning, so the second one, 32,768
    // bytes on, fails.
    s.hook = [&](uint8_t* destination, const DiskPosition&) { return destination == buffer.data(); };
    s.Submit(Make(1, 0, buffer.size(), 0), IdOf(buffer.data()));
    EXPECT_FALSE(s.Wait(IdOf(buffer.data())));
    EXPECT_EQ(s.GetStatus(IdOf(buffer.data())), kStatusUnknown);
}

TEST(DiskScheduler, CancelledWhileReadingIsNeverCompleted) {
    Recording s;
    std::vector<uint8_t> buffer(70000);
    std::promise<void> inRead, cancelled;
    auto cancelledDone = cancelled.get_future().share();
    // Holds the first chunk until the test has cancelled, which guarantees that Cancel arrives
    // during a read. The limit of 5 s lets the thread go on if the test gives up before that.
    s.hook = [&, first = true](uint8_t*, const DiskPosition&) mutable {
        if (first) {
            first = false;
            inRead.set_value();
            cancelledDone.wait_for(std::chrono::seconds(5));
        }
        return true;
    };
    g_callbackWords = 0;
    Request r = Make(1, 0, buffer.size(), 0);
    r.callback = &Callback;
    // With 9 here the callback's sum is never zero, so the final check would notice a call.
    r.user1 = 9;
    s.Submit(r, IdOf(buffer.data()));
    ASSERT_EQ(inRead.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(s.GetStatus(IdOf(buffer.data())), kStatusReading);
    EXPECT_TRUE(s.Cancel(IdOf(buffer.data())));
    cancelled.set_value();
    EXPECT_FALSE(s.Wait(IdOf(buffer.data())));
    EXPECT_EQ(g_callbackWords, 0u);
}

// A read that lasts until the scheduler is told to stop.
class Stuck final : public GenericScheduler {
public:
    Stuck() : GenericScheduler(new LinearCostModel(1e7, 0.012), 32768, DeferStart{}) { Start(); }
    ~Stuck() override { Shutdown(); }
    std::atomic<bool> reading{false};
    // Counts the threads inside Wait, under the lock that guards waiters_.
    int Waiters() {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        return waiters_;
    }

protected:
    bool ReadAt(uint8_t*, uint64_t, const DiskPosition&) override {
        reading = true;
        // Bounded, so a stop request that never comes makes the test fail instead of hang.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!IsStopRequested() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return true;
    }
};

TEST(DiskScheduler, DestructionWakesEveryWaiterWithFailure) {
    auto s = std::make_unique<Stuck>();
    std::vector<uint8_t> a(100000), b(10);
    // b lies beyond a, so the read that lasts is a's first chunk and b is never read.
    s->Submit(Make(1, 0, a.size(), 0), IdOf(a.data()));
    s->Submit(Make(1, 200000, b.size(), 0), IdOf(b.data()));
    std::vector<std::future<bool>> waits;
    // The waiting threads use this plain pointer because s itself is changed by reset() on another
    // thread.
    Stuck* scheduler = s.get();
    // Two threads wait for the same id and one for a request not yet begun, so both kinds of
    // waiter have to be woken.
    for (uint8_t* id : {a.data(), b.data(), a.data()})
        waits.push_back(std::async(std::launch::async, [scheduler, id] { return scheduler->Wait(IdOf(id)); }));
    while (!scheduler->reading) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Every waiter asleep in Wait: one still on its way in would call into
    // a scheduler already gone.
    const auto asleep = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (scheduler->Waiters() < 3 && std::chrono::steady_clock::now() < asleep)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(scheduler->Waiters(), 3);
    // Runs on another thread so that a destructor that hangs shows up as a failed check after 10
    // s.
    auto destroyed = std::async(std::launch::async, [&s] { s.reset(); });
    ASSERT_EQ(destroyed.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    for (auto& w : waits) {
        ASSERT_EQ(w.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        EXPECT_FALSE(w.get());
    }
}

TEST(DiskScheduler, ManyThreadsSubmitAndWait) {
    Recording s(4096);
    constexpr int kThreads = 4, kEach = 25;
    std::vector<std::thread> threads;
    std::atomic<int> completed{0};
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            std::vector<uint8_t> buffer(10000);
            for (int i = 0; i < kEach; ++i) {
                // Each thread uses its number as the file and its own buffer, whose id is free
                // again once Wait has collected the request. 10,000 bytes take three chunks of
                // 4,096, 4,096 and 1,808, so the threads' chunks can interleave.
                s.Submit(Make(t, uint64_t(i) * 10000, buffer.size(), i % 3 == 0 ? kBackground : uint32_t(i % 4)),
                         IdOf(buffer.data()));
                // The last byte belongs to the last chunk, so it shows that the request was read
                // to its end. It is cleared afterwards, or the old value would pass in the next
                // round.
                if (s.Wait(IdOf(buffer.data())) && buffer[9999] == 0x5A) ++completed;
                buffer[9999] = 0;
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(completed.load(), kThreads * kEach);
}

// ---- drives -------------------------------------------------------------------------------------

TEST(DriveSchedulers, OnePerDrive) {
    qeltest::TempDir dir;
    DriveSchedulerTable table(0);
    GenericScheduler* c1 = table.GetSchedulerForPath("C:/data/a.bf");
    // The drive letter alone decides, whatever its case and whichever slashes follow it.
    GenericScheduler* c2 = table.GetSchedulerForPath("c:\\other\\b.bf");
    GenericScheduler* d = table.GetSchedulerForPath("D:/c.bf");
    ASSERT_NE(c1, nullptr);
    EXPECT_EQ(c1, c2);
    ASSERT_NE(d, nullptr);
    EXPECT_NE(c1, d);
    EXPECT_TRUE(c1->IsRunning());
    EXPECT_TRUE(d->IsRunning());
    EXPECT_EQ(table.GetSchedulerForPath("relative/a.bf"), nullptr);
    EXPECT_EQ(table.GetSchedulerForPath("\\\\server\\share\\a.bf"), nullptr);
    // Paths that yield no scheduler must not add an entry either, so only C and D are counted.
    EXPECT_EQ(table.Count(), 2u);
    // Absolute paths without a drive letter go by their device.
    GenericScheduler* t1 = table.GetSchedulerForPath((dir / "a.bf").c_str());
    GenericScheduler* t2 = table.GetSchedulerForPath((dir / "sub/b.bf").c_str());
    ASSERT_NE(t1, nullptr);
    EXPECT_EQ(t1, t2);
    EXPECT_EQ(std::string(GenericScheduler::kThreadName), "DiskAccess::GenericScheduler");
}

}  // namespace
