#pragma once
// The disk-request scheduler: byte ranges of files read into the callers'
// buffers on a thread of its own, in chunks, in an order chosen against the
// requests' deadlines and the head movement (the cost model). Requests of
// priority class kBackground wait in a queue of their own and are read in
// submission order while nothing else is active.
//
// A request id is the address of its destination buffer; chunk i goes to
// id + bytes already read.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/Sys.h"
#include "core/Thread.h"

namespace DiskAccess {

using RequestId = uintptr_t;

struct DiskPosition {
    int32_t file;  // a file handle; a scheduler whose ReadAt is replaced may give it another meaning
    uint64_t offset;
};

using CompletionCallback = void (*)(uint32_t user0, uint32_t user1);

constexpr uint32_t kBackground = 0xFFFFFFFFu;

struct Request {
    uint32_t user0 = 0;
    uint32_t user1 = 0;
    double deadline = 0;  // seconds from submission
    DiskPosition position{-1, 0};
    uint64_t length = 0;  // below 4 GiB
    uint32_t priorityClass = 0;  // smaller is more urgent
    CompletionCallback callback = nullptr;
};

enum Status : int32_t {
    kStatusAccepted = 0,  // also: submitted, not yet taken by the loop
    kStatusBetweenChunks = 1,
    kStatusReading = 2,
    kStatusCompleted = 3,
    kStatusUnknown = 4,
};

struct ActiveRequest {
    uint32_t bytesDone;
    uint32_t user0;
    uint32_t user1;
    double deadline;  // absolute
    int32_t file;
    uint64_t offset;
    uint64_t length;
    uint32_t priorityClass;
    CompletionCallback callback;
    int32_t status;
};

struct Candidate {
    RequestId id;
    int32_t file;
    uint64_t offset;
    uint32_t priorityClass;
};

struct PlanEntry {
    RequestId id;
    int32_t file;
    uint64_t nextOffset;
    uint64_t remaining;
    double slack;
    double estimate;
};

class CostModel {
public:
    virtual ~CostModel();
    // Larger classes first; within a class, farther ahead of the head first:
    // the last element is the most urgent request nearest ahead.
    virtual void SortCandidates(const DiskPosition& head, std::vector<Candidate>& candidates) const;
    // The order SortCandidates gives: x comes before y.
    bool CandidateBefore(const DiskPosition& head, const Candidate& x, const Candidate& y) const;
    // Sorts by sweep order from the head and fills each entry's estimate.
    virtual void EstimatePlan(const DiskPosition& head, std::vector<PlanEntry>& plan) const;
    // From b to a.
    virtual int64_t Distance(const DiskPosition& a, const DiskPosition& b) const = 0;
    virtual double Cost(int64_t distance, uint64_t length) const = 0;
};

class LinearCostModel final : public CostModel {
public:
    LinearCostModel(double bytesPerSecond, double seekTime);
    int64_t Distance(const DiskPosition& a, const DiskPosition& b) const override;
    double Cost(int64_t distance, uint64_t length) const override;

private:
    double secondsPerByte_;
    double seekTime_;
};

class DriveCostModel final : public CostModel {
public:
    DriveCostModel(double a, double b, double c);
    int64_t Distance(const DiskPosition& a, const DiskPosition& b) const override;
    double Cost(int64_t distance, uint64_t length) const override;

private:
    double nearFactor_;
    double lengthFactor_;
    double seekLimit_;
};

// What callers see of a scheduler.
class Scheduler {
public:
    virtual ~Scheduler();
    // The deadline is relative to now. Answers non-zero.
    virtual int Submit(const Request& request, RequestId id) = 0;
    virtual int32_t GetStatus(RequestId id) = 0;
    // True when the request completed (once per completion); false for a
    // cancelled, failed or unknown request and when the scheduler goes away.
    virtual bool Wait(RequestId id) = 0;
    virtual bool Cancel(RequestId id) = 0;
};

class GenericScheduler : public Scheduler, public EngineThread {
public:
    static constexpr const char* kThreadName = "DiskAccess::GenericScheduler";

    // Takes the cost model; the thread starts at once.
    GenericScheduler(CostModel* model, uint32_t maxChunk);
    // For derived classes: the thread calls virtual operations, so it must
    // not start before the most derived constructor has run; that one calls
    // Start at its end.
    struct DeferStart {};
    ~GenericScheduler() override;
    GenericScheduler(const GenericScheduler&) = delete;
    GenericScheduler& operator=(const GenericScheduler&) = delete;

    int Submit(const Request& request, RequestId id) override;
    int32_t GetStatus(RequestId id) override;
    bool Wait(RequestId id) override;
    bool Cancel(RequestId id) override;

    // Restarts the thread; false when it runs.
    bool Start();
    uint32_t Run() override;

    const CostModel& Model() const { return *model_; }
    uint32_t MaxChunk() const { return maxChunk_; }
    // For tests: the head after the last chunk read.
    DiskPosition Head() const;
    double Now() const;

protected:
    GenericScheduler(CostModel* model, uint32_t maxChunk, DeferStart);

    // Stops and joins the thread and releases every waiter. A derived
    // class whose ReadAt the thread calls runs it first in its destructor.
    void Shutdown();

    virtual void AcceptCancellations();
    virtual void AcceptSubmissions();
    virtual RequestId ChooseNext();
    void BuildPlan();
    bool Serve(RequestId id);
    virtual bool ReadAt(uint8_t* destination, uint64_t length, const DiskPosition& position);
    virtual void Complete(RequestId id);
    void OnStopRequested() override;

    // Candidates kept as a heap whose top is the last of the sorted order.
    std::function<bool(const Candidate&, const Candidate&)> CandidateOrder() const;
    // Candidates of the active requests accepted by the filter.
    template <typename Filter>
    RequestId ChooseFrom(Filter accept);
    bool InCancelList(RequestId id) const;
    int32_t StatusLocked(RequestId id) const;
    void SetHead(const DiskPosition& head) {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        head_ = head;
    }

    mutable std::recursive_mutex mutex_;
    std::condition_variable_any work_;
    std::condition_variable_any done_;
    int waiters_ = 0;
    bool closing_ = false;
    bool stop_ = false;

    CostModel* model_;
    uint32_t maxChunk_;
    std::vector<Request> submitted_;
    std::vector<RequestId> submittedIds_;
    std::unordered_map<RequestId, ActiveRequest> completed_;
    std::vector<RequestId> cancels_;
    std::unordered_map<RequestId, ActiveRequest> active_;
    DiskPosition head_{-1, 0};
    std::vector<Candidate> candidates_;
    std::vector<PlanEntry> plan_;
    std::vector<PlanEntry> scratch_;
};

class BackgroundQueueScheduler : public GenericScheduler {
public:
    BackgroundQueueScheduler(CostModel* model, uint32_t maxChunk);
    ~BackgroundQueueScheduler() override;
    BackgroundQueueScheduler(CostModel* model, uint32_t maxChunk, DeferStart defer)
        : GenericScheduler(model, maxChunk, defer) {}

    size_t BackgroundCount() const;

protected:
    void AcceptCancellations() override;
    void AcceptSubmissions() override;
    RequestId ChooseNext() override;
    void Complete(RequestId id) override;

    std::deque<RequestId> background_;
};

// The scheduler of each drive: paths that begin with one drive prefix (up
// to and including the first ":") share a scheduler and its thread. On this
// platform an absolute path without a drive letter belongs to the device
// that holds it (its prefix is "dev<id>:").
class DriveSchedulerTable {
public:
    explicit DriveSchedulerTable(int caseSensitive = 0) : caseSensitive_(caseSensitive) {}
    ~DriveSchedulerTable();
    DriveSchedulerTable(const DriveSchedulerTable&) = delete;
    DriveSchedulerTable& operator=(const DriveSchedulerTable&) = delete;

    // None for a path without a drive (relative, network).
    GenericScheduler* GetSchedulerForPath(const char* path);
    GenericScheduler* FindByPrefix(const char* text, size_t length) const;
    void Add(const char* name, GenericScheduler* scheduler);
    static GenericScheduler* CreateDriveScheduler(const char* name);
    // The drive prefix of a path, empty when it has none.
    static std::string DrivePrefix(const char* path);
    size_t Count() const { return entries_.size(); }

private:
    struct Entry {
        std::string name;
        GenericScheduler* scheduler;
    };
    std::vector<Entry> entries_;
    int caseSensitive_;
};

}  // namespace DiskAccess
