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
#include <map>
#include <mutex>
#include <set>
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

// Where a position falls in the sweep order of a model: positions come in
// groups, and within a group the order of unsigned Distance(p, head) is that
// of one key rotated at the head's own key: "near" when the head lies in
// the group, "far" otherwise. Keys that are equal give equal distances.
struct SweepPlace {
    uint64_t group;
    uint64_t nearKey;
    uint64_t farKey;
};

class CostModel {
public:
    virtual ~CostModel();
    // Larger classes first; within a class, farther ahead of the head first
    // (equal distances: larger ids first): the last element is the most
    // urgent request nearest ahead.
    virtual void SortCandidates(const DiskPosition& head, std::vector<Candidate>& candidates) const;
    // Sorts by sweep order from the head (equal distances: smaller ids
    // first) and fills each entry's estimate.
    virtual void EstimatePlan(const DiskPosition& head, std::vector<PlanEntry>& plan) const;
    // From b to a.
    virtual int64_t Distance(const DiskPosition& a, const DiskPosition& b) const = 0;
    virtual double Cost(int64_t distance, uint64_t length) const = 0;
    virtual SweepPlace SweepPlaceOf(const DiskPosition& p) const = 0;
    // Whether the near and far keys are always the same.
    virtual bool OneSweepKey() const = 0;
};

// Positions of requests kept in a model's sweep order, walked from a head
// nearest first without sorting them: within each group a rotated walk of
// an ordered set, the groups merged by distance.
class SweepIndex {
public:
    void Insert(const CostModel& model, RequestId id, const DiskPosition& p);
    void Erase(const CostModel& model, RequestId id, const DiskPosition& p);
    bool Empty() const { return groups_.empty(); }

    struct Item {
        uint64_t key;
        RequestId id;
        DiskPosition position;
        bool operator<(const Item& o) const { return key != o.key ? key < o.key : id < o.id; }
    };

    // Walks an index in the order (unsigned distance from the head, id).
    // Kept by the scheduler and reset per walk, so that walking allocates
    // nothing once warm.
    class Cursor {
    public:
        void Reset(SweepIndex& index, const CostModel& model, const DiskPosition& head);
        bool Valid() const { return best_ < runs_.size(); }
        const Item& Current() const { return *runs_[best_].at; }
        void Next();

    private:
        struct Run {
            const std::set<Item>* items;
            std::set<Item>::const_iterator at, split;
            bool wrapped;
            uint64_t distance;
        };
        bool Settle(Run& run);  // false when the run is exhausted
        void PickBest();

        const CostModel* model_ = nullptr;
        DiskPosition head_{-1, 0};
        std::vector<Run> runs_;
        size_t best_ = 0;
    };

private:
    struct Group {
        std::set<Item> nearItems;
        // Made the first time a walk from a head in another group needs it
        // (never while all requests and the head share one group), then kept.
        std::set<Item> farItems;
        bool farKept = false;
    };
    std::map<uint64_t, Group> groups_;
};

class LinearCostModel final : public CostModel {
public:
    LinearCostModel(double bytesPerSecond, double seekTime);
    int64_t Distance(const DiskPosition& a, const DiskPosition& b) const override;
    double Cost(int64_t distance, uint64_t length) const override;
    SweepPlace SweepPlaceOf(const DiskPosition& p) const override;
    bool OneSweepKey() const override { return false; }

private:
    double secondsPerByte_;
    double seekTime_;
};

class DriveCostModel final : public CostModel {
public:
    DriveCostModel(double a, double b, double c);
    int64_t Distance(const DiskPosition& a, const DiskPosition& b) const override;
    double Cost(int64_t distance, uint64_t length) const override;
    SweepPlace SweepPlaceOf(const DiskPosition& p) const override;
    bool OneSweepKey() const override { return true; }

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
    virtual double Now() const;

protected:
    GenericScheduler(CostModel* model, uint32_t maxChunk, DeferStart);

    // Stops and joins the thread and releases every waiter. A derived
    // class whose ReadAt the thread calls runs it first in its destructor.
    void Shutdown();

    virtual void AcceptCancellations();
    virtual void AcceptSubmissions();
    virtual RequestId ChooseNext();
    // Builds the plan of this decision and answers the choice.
    RequestId BuildPlan();
    bool Serve(RequestId id);
    virtual bool ReadAt(uint8_t* destination, uint64_t length, const DiskPosition& position);
    virtual void Complete(RequestId id);
    void OnStopRequested() override;
    // Whether an active request is a candidate of the ordering.
    virtual bool Ordered(const ActiveRequest&) const { return true; }
    // The active table and the candidate indexes change together.
    void Activate(RequestId id, const ActiveRequest& r);
    void Deactivate(std::unordered_map<RequestId, ActiveRequest>::iterator it);
    // False (plan unchanged) when the entry would make the plan miss a deadline.
    bool TryPlan(const PlanEntry& entry, uint64_t distance);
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
    std::unordered_map<RequestId, int> waitedFor_;  // callers in Wait, by the id they wait for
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
    // Candidates by priority class, at their first byte; and all of them
    // at the byte they are to be read from next.
    std::map<uint32_t, SweepIndex> byClass_;
    SweepIndex nextRead_;
    SweepIndex::Cursor walk_;
    SweepIndex::Cursor nearestNext_;
    struct Planned {
        PlanEntry entry;
        uint64_t distance;  // unsigned distance of its next byte from the head
    };
    std::vector<Planned> plan_;  // in sweep order
    std::vector<double> estimates_;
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
    bool Ordered(const ActiveRequest& r) const override { return r.priorityClass != kBackground; }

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
