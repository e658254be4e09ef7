/*
 * Orders the reads of a drive on one worker thread, so that requests meet their deadlines with
 * short seeks. Callers queue requests with Submit and sleep in Wait; the loop in Run takes up
 * cancellations, then submissions, lets ChooseNext pick a request and has Serve read one chunk of
 * it before it decides again. Cost models turn positions into distances and seconds, and the sweep
 * indexes keep requests in order of distance, so that a plan looks at few of them. One recursive
 * mutex guards the lists and tables, while the active requests and their indexes are changed by
 * the worker alone. The drive table maps paths to schedulers and owns them.
 */
#include "bigfile/DiskScheduler.h"

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>

namespace DiskAccess {

// ---- cost models -----------------------------------------------------------

CostModel::~CostModel() = default;

// The order is descending throughout, so the last element has the lowest class number and, within
// it, the shortest distance and the lowest id.
void CostModel::SortCandidates(const DiskPosition& head, std::vector<Candidate>& candidates) const {
    std::sort(candidates.begin(), candidates.end(), [&](const Candidate& x, const Candidate& y) {
        if (x.priorityClass != y.priorityClass) return x.priorityClass > y.priorityClass;
        // Distances are compared unsigned, so a position just behind the head counts as very far:
        // -1 becomes the largest 64-bit value. This is what makes a sweep run forwards and come
        // round only at its end.
        const uint64_t dx = uint64_t(Distance({x.file, x.offset}, head));
        const uint64_t dy = uint64_t(Distance({y.file, y.offset}, head));
        return dx != dy ? dx > dy : x.id > y.id;
    });
}

// Sorts nearest first, then gives each entry the time at which it would be finished, counted from
// the start of the plan: costs of 0.01 and 0.02 give estimates of 0.01 and 0.03.
void CostModel::EstimatePlan(const DiskPosition& head, std::vector<PlanEntry>& plan) const {
    std::sort(plan.begin(), plan.end(), [&](const PlanEntry& x, const PlanEntry& y) {
        const uint64_t dx = uint64_t(Distance({x.file, x.nextOffset}, head));
        const uint64_t dy = uint64_t(Distance({y.file, y.nextOffset}, head));
        return dx != dy ? dx < dy : x.id < y.id;
    });
    double time = 0;
    DiskPosition previous = head;
    for (PlanEntry& entry : plan) {
        const DiskPosition at{entry.file, entry.nextOffset};
        time += Cost(Distance(at, previous), entry.remaining);
        entry.estimate = time;
        // The next distance is taken from where this entry starts, not from where it ends. TryPlan
        // sums in the same way.
        previous = at;
    }
}

LinearCostModel::LinearCostModel(double bytesPerSecond, double seekTime)
    : secondsPerByte_(1.0 / bytesPerSecond), seekTime_(seekTime) {}

int64_t LinearCostModel::Distance(const DiskPosition& a, const DiskPosition& b) const {
    // Unsigned arithmetic: the wrap-around is the intended signed result.
    if ((a.offset >> 32) == (b.offset >> 32)) return int64_t(a.offset - b.offset);
    // The file difference fills the high word, and the low words are subtracted across it with a
    // borrow. File 5 at 2^32 + 10 against file 3 at 20 gives 2 * 2^32 - 10.
    const uint64_t files = uint64_t(int64_t(a.file) - int64_t(b.file)) << 32;
    return int64_t(files + uint64_t(uint32_t(a.offset)) - uint64_t(uint32_t(b.offset)));
}

// The distance plays no part; each read pays the same seek time. At 1,000,000 bytes a second and
// 0.01 s a seek, 500,000 bytes cost 0.51 s.
double LinearCostModel::Cost(int64_t, uint64_t length) const {
    return double(int64_t(length)) * secondsPerByte_ + seekTime_;
}

SweepPlace LinearCostModel::SweepPlaceOf(const DiskPosition& p) const {
    // Beside the head's 4 GiB window of offsets only the offset counts; in
    // other windows the file handle and the low word, with a borrow between them.
    const uint64_t low = uint32_t(p.offset);
    // Each key is the position's part of Distance. Walking the keys upwards from the head's own
    // and round once therefore meets the items in rising unsigned distance, which the cursor
    // relies on; a change to Distance must be matched here.
    return {p.offset >> 32, low, (uint64_t(int64_t(p.file)) << 32) + low};
}

DriveCostModel::DriveCostModel(double a, double b, double c) : nearFactor_(1.0 / a), lengthFactor_(1.0 / b), seekLimit_(c) {}

// File and low word are subtracted separately, with no borrow between them. In one file, offset 10
// with the head at 20 gives 2^32 - 10, still less than any distance to another file. Offset bits
// above the low 32 do not count.
int64_t DriveCostModel::Distance(const DiskPosition& a, const DiskPosition& b) const {
    const uint32_t high = uint32_t(a.file) - uint32_t(b.file);
    const uint32_t low = uint32_t(a.offset) - uint32_t(b.offset);
    return int64_t((uint64_t(high) << 32) | low);
}

double DriveCostModel::Cost(int64_t distance, uint64_t length) const {
    // Another file costs the full seek limit; within a file the seek grows with the distance up to
    // that limit. With a = 1000 and c = 0.015, a distance of 5 costs 0.005 and one of 15 or more
    // costs 0.015.
    const double seek = (uint64_t(distance) >> 32) != 0
                            ? seekLimit_
                            : std::min(double(uint32_t(uint64_t(distance))) * nearFactor_, seekLimit_);
    return double(int64_t(length)) * lengthFactor_ + seek;
}

SweepPlace DriveCostModel::SweepPlaceOf(const DiskPosition& p) const {
    // The file and the low word wrap each on their own.
    return {uint32_t(p.file), uint32_t(p.offset), uint32_t(p.offset)};
}

// ---- sweep index -------------------------------------------------------------

void SweepIndex::Insert(const CostModel& model, RequestId id, const DiskPosition& p) {
    const SweepPlace place = model.SweepPlaceOf(p);
    Group& g = groups_[place.group];
    g.nearItems.insert({place.nearKey, id, p});
    // The second order is kept up only once a cursor has needed it, so groups that never do are
    // spared the work.
    if (g.farKept) g.farItems.insert({place.farKey, id, p});
}

// The keys are worked out again from the position, so it must be the very one the item was
// inserted with. An item that is not there is ignored.
void SweepIndex::Erase(const CostModel& model, RequestId id, const DiskPosition& p) {
    const SweepPlace place = model.SweepPlaceOf(p);
    const auto it = groups_.find(place.group);
    if (it == groups_.end()) return;
    it->second.nearItems.erase({place.nearKey, id, p});
    if (it->second.farKept) it->second.farItems.erase({place.farKey, id, p});
    // Groups that have run empty are dropped, so a cursor finds at least one item in each group it
    // visits.
    if (it->second.nearItems.empty()) groups_.erase(it);
}

// Sets up one run per group, each starting at the head's key, and merges them by distance. The
// runs hold iterators into the index, so the cursor must be reset after the index changes.
void SweepIndex::Cursor::Reset(SweepIndex& index, const CostModel& model, const DiskPosition& head) {
    model_ = &model;
    head_ = head;
    runs_.clear();
    const SweepPlace at = model.SweepPlaceOf(head);
    for (auto& [group, g] : index.groups_) {
        const bool nearRun = group == at.group || model.OneSweepKey();
        if (!nearRun && !g.farKept) {
            // Built in full at the first need; from then on Insert and Erase keep it in step.
            for (const Item& item : g.nearItems)
                g.farItems.insert({model.SweepPlaceOf(item.position).farKey, item.id, item.position});
            g.farKept = true;
        }
        const std::set<Item>& items = nearRun ? g.nearItems : g.farItems;
        const auto split = items.lower_bound({nearRun ? at.nearKey : at.farKey, 0, {}});
        Run run{&items, split, split, false, 0};
        if (Settle(run)) runs_.push_back(run);
    }
    PickBest();
}

// Brings a run to its next item and notes the distance, or answers false when the run is used up.
// With keys 3, 8 and 12 and the head at 8, the order is 8, 12, 3; coming back to the split ends
// it.
bool SweepIndex::Cursor::Settle(Run& run) {
    // Keys from the head's own onwards, then from the lowest up to it.
    if (!run.wrapped && run.at == run.items->end()) {
        run.wrapped = true;
        run.at = run.items->begin();
    }
    if (run.wrapped && run.at == run.split) return false;
    run.distance = uint64_t(model_->Distance(run.at->position, head_));
    return true;
}

void SweepIndex::Cursor::PickBest() {
    // The size of runs_ stands for "none", and it stays so when no run is left. Equal distances go
    // to the lower id, so the choice does not hang on the order of the groups.
    best_ = runs_.size();
    for (size_t i = 0; i < runs_.size(); ++i) {
        if (best_ == runs_.size()) {
            best_ = i;
            continue;
        }
        const Run& r = runs_[i];
        const Run& b = runs_[best_];
        if (r.distance < b.distance || (r.distance == b.distance && r.at->id < b.at->id)) best_ = i;
    }
}

void SweepIndex::Cursor::Next() {
    Run& run = runs_[best_];
    ++run.at;
    if (!Settle(run)) {
        // The order of the runs has no meaning, so a finished one is overwritten by the last
        // instead of shifting the rest.
        runs_[best_] = runs_.back();
        runs_.pop_back();
    }
    PickBest();
}

// ---- scheduler ---------------------------------------------------------------

Scheduler::~Scheduler() = default;

GenericScheduler::GenericScheduler(CostModel* model, uint32_t maxChunk) : GenericScheduler(model, maxChunk, DeferStart{}) {
    Start();
}

// Leaves the thread unstarted so that a derived class can start it at the end of its own
// constructor. Otherwise the worker could call virtual methods before the derived part exists. A
// chunk limit of 0 becomes 1, as chunks of 0 bytes would never finish a request.
GenericScheduler::GenericScheduler(CostModel* model, uint32_t maxChunk, DeferStart)
    : model_(model), maxChunk_(maxChunk ? maxChunk : 1) {}

GenericScheduler::~GenericScheduler() {
    Shutdown();
    // The scheduler owns its cost model, which the worker uses while it runs, so it goes after
    // Shutdown.
    delete model_;
}

void GenericScheduler::Shutdown() {
    EngineThread::Stop(this);
    // Callers still waiting must not sleep on a lock and a condition that
    // are about to go: each wakes, answers false and leaves before the
    // tables are freed.
    std::unique_lock<std::recursive_mutex> lock(mutex_);
    closing_ = true;
    done_.notify_all();
    // Passes at once when nobody waits; otherwise the last waiter to leave Wait sends the
    // notification that ends this.
    done_.wait(lock, [&] { return waiters_ == 0; });
}

bool GenericScheduler::Start() {
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        // Cleared before the thread starts, because Run returns as soon as it sees the flag set.
        stop_ = false;
    }
    return EngineThread::Start(this, kThreadName, 6, SYS_PriorityNormal, 16384);
}

double GenericScheduler::Now() const { return SYS_GetTime(); }

DiskPosition GenericScheduler::Head() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return head_;
}

// Only queues the request: id and request go to the same index of two parallel lists, which the
// worker empties later. The id is also the destination address, so the buffer must stay until the
// request is done or dropped.
int GenericScheduler::Submit(const Request& request, RequestId id) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    submittedIds_.push_back(id);
    submitted_.push_back(request);
    // Turns the relative deadline into a point in time: 0.02 submitted at 100.0 becomes 100.02.
    submitted_.back().deadline += Now();
    work_.notify_one();
    return 1;
}

// The caller must hold the mutex. A request that failed, was cancelled or has been collected by
// Wait is in none of the tables and reads as unknown.
int32_t GenericScheduler::StatusLocked(RequestId id) const {
    if (completed_.count(id)) return kStatusCompleted;
    const auto it = active_.find(id);
    if (it != active_.end()) return it->second.status;
    if (std::find(submittedIds_.begin(), submittedIds_.end(), id) != submittedIds_.end()) return kStatusAccepted;
    return kStatusUnknown;
}

int32_t GenericScheduler::GetStatus(RequestId id) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return StatusLocked(id);
}

bool GenericScheduler::Wait(RequestId id) {
    std::unique_lock<std::recursive_mutex> lock(mutex_);
    for (;;) {
        // The completion is taken away with the answer, so a second Wait for the same id answers
        // false unless the id was submitted again.
        if (completed_.erase(id)) return true;
        if (closing_ || StatusLocked(id) == kStatusUnknown) return false;
        ++waiters_;
        // Complete wakes the sleepers only if the finished id is listed here, so this must be set
        // before going to sleep.
        ++waitedFor_[id];
        // The sleep gives up one level of the recursive mutex, so the caller must not already hold
        // it. A wake-up proves nothing by itself; the loop checks everything again.
        done_.wait(lock);
        if (const auto w = waitedFor_.find(id); w != waitedFor_.end() && --w->second == 0) waitedFor_.erase(w);
        --waiters_;
        if (closing_ && waiters_ == 0) done_.notify_all();
    }
}

// Only asks for the cancellation, and the worker may still be writing to the buffer when this
// returns true. The buffer is free once the request is no longer known, which Wait reports by
// false.
bool GenericScheduler::Cancel(RequestId id) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const int32_t status = StatusLocked(id);
    if (status == kStatusCompleted || status == kStatusUnknown) return false;
    cancels_.push_back(id);
    work_.notify_one();
    return true;
}

bool GenericScheduler::InCancelList(RequestId id) const {
    return std::find(cancels_.begin(), cancels_.end(), id) != cancels_.end();
}

void GenericScheduler::OnStopRequested() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    stop_ = true;
    // The worker may be asleep with nothing to do and would not see the flag without this.
    work_.notify_one();
}

uint32_t GenericScheduler::Run() {
    std::unique_lock<std::recursive_mutex> lock(mutex_);
    while (!stop_) {
        // Cancellations come first, so a request cancelled while still queued is dropped without
        // becoming active.
        AcceptCancellations();
        AcceptSubmissions();
        if (active_.empty()) {
            // The condition names each reason to wake, so a notification sent before the worker
            // sleeps is not lost.
            work_.wait(lock, [&] { return stop_ || !submitted_.empty() || !cancels_.empty(); });
            continue;
        }
        // Planning runs without the lock so that callers can go on submitting. This works because
        // only this thread changes the active requests, their indexes and the plan.
        lock.unlock();
        const RequestId id = ChooseNext();
        lock.lock();
        // A stop may have come in during the unlocked planning.
        if (stop_) break;
        // A failed or cancelled read goes to the cancel list; the next round drops it and wakes
        // its waiters, whose Wait then answers false.
        if (!Serve(id)) Cancel(id);
    }
    return 0;
}

void GenericScheduler::Activate(RequestId id, const ActiveRequest& r) {
    auto [it, fresh] = active_.try_emplace(id, r);
    if (!fresh) {
        // An id submitted again while active replaces the older request, which must first leave
        // the indexes under its own position and class.
        Deactivate(it);
        it = active_.emplace(id, r).first;
    }
    if (!Ordered(r)) return;
    // The class index files a request by its start, which stays put as chunks are read. The second
    // index files it by its next byte, which Serve moves along.
    byClass_[r.priorityClass].Insert(*model_, id, {r.file, r.offset});
    nextRead_.Insert(*model_, id, {r.file, r.offset + r.bytesDone});
}

void GenericScheduler::Deactivate(std::unordered_map<RequestId, ActiveRequest>::iterator it) {
    const RequestId id = it->first;
    const ActiveRequest& r = it->second;
    // The positions must match those under which the request is filed, so this has to run while
    // offset and bytesDone still agree with the indexes.
    if (Ordered(r)) {
        const auto c = byClass_.find(r.priorityClass);
        if (c != byClass_.end()) {
            c->second.Erase(*model_, id, {r.file, r.offset});
            if (c->second.Empty()) byClass_.erase(c);
        }
        nextRead_.Erase(*model_, id, {r.file, r.offset + r.bytesDone});
    }
    active_.erase(it);
}

void GenericScheduler::AcceptCancellations() {
    for (const RequestId id : cancels_) {
        const auto at = std::find(submittedIds_.begin(), submittedIds_.end(), id);
        if (at != submittedIds_.end()) {
            const size_t i = size_t(at - submittedIds_.begin());
            // The last element fills the gap in both lists, at the same index, so that ids and
            // requests stay paired.
            submittedIds_[i] = submittedIds_.back();
            submittedIds_.pop_back();
            submitted_[i] = submitted_.back();
            submitted_.pop_back();
        } else if (const auto it = active_.find(id); it != active_.end()) {
            Deactivate(it);
        }
    }
    // Dropped requests have no completion to announce, so all waiters wake and look for
    // themselves.
    if (!cancels_.empty()) done_.notify_all();
    cancels_.clear();
}

void GenericScheduler::AcceptSubmissions() {
    for (size_t i = 0; i < submitted_.size(); ++i) {
        const Request& r = submitted_[i];
        Activate(submittedIds_[i], {0, r.user0, r.user1, r.deadline, r.position.file, r.position.offset, r.length,
                                    r.priorityClass, r.callback, kStatusAccepted});
    }
    submitted_.clear();
    submittedIds_.clear();
}

RequestId GenericScheduler::ChooseNext() { return BuildPlan(); }

// The plan is the longest run of candidates, most urgent and nearest first,
// that can be read in one sweep from the head with every deadline met (the
// last one taken may be late); the choice is its entry nearest ahead, or
// the first candidate when even that one alone is late. Each decision walks
// the candidates from the indexes only as far as it must: once the plan
// holds the request whose next byte lies nearest ahead of all, no later
// candidate can come before it.
RequestId GenericScheduler::BuildPlan() {
    const double now = Now();
    plan_.clear();
    RequestId first = 0;
    bool haveFirst = false;
    bool nearestKnown = false;
    RequestId nearest = 0;
    for (auto& classIndex : byClass_) {
        for (walk_.Reset(classIndex.second, *model_, head_); walk_.Valid(); walk_.Next()) {
            const RequestId id = walk_.Current().id;
            if (!haveFirst) {
                first = id;
                haveFirst = true;
            }
            const ActiveRequest& r = active_.at(id);
            // Seconds left until the deadline; negative when it has already passed.
            const double slack = r.deadline - now;
            const PlanEntry entry{id, r.file, r.offset + r.bytesDone, r.length - r.bytesDone, slack, slack};
            const uint64_t distance = uint64_t(model_->Distance({entry.file, entry.nextOffset}, head_));
            // The first candidate that does not fit ends the search. The front of the plan is then
            // the nearest ahead, not necessarily the candidate taken first.
            if (!TryPlan(entry, distance)) return plan_.empty() ? first : plan_.front().entry.id;
            if (!nearestKnown) {
                // Looked up once per decision, and only after a candidate has been accepted; a
                // first candidate that is already late never needs it.
                nearestNext_.Reset(nextRead_, *model_, head_);
                nearest = nearestNext_.Valid() ? nearestNext_.Current().id : 0;
                nearestKnown = true;
            }
            if (plan_.front().entry.id == nearest) return nearest;
        }
    }
    return plan_.empty() ? first : plan_.front().entry.id;
}

// Inserts the entry at its place in the sweep if those behind it still meet their deadlines. Say A
// is planned with estimate 0.01 and slack 0.05, and a nearer B costs 0.02: A then ends at 0.03 and
// B goes in front. With a slack of 0.02 for A, B is refused and A stays first.
bool GenericScheduler::TryPlan(const PlanEntry& entry, uint64_t distance) {
    // Entries before the new one keep their estimates; from it on they are
    // summed again in the same order, so each is the very sum of its sweep.
    const auto at = std::upper_bound(plan_.begin(), plan_.end(), std::make_pair(distance, entry.id),
                                     [](const std::pair<uint64_t, RequestId>& key, const Planned& p) {
                                         return key.first != p.distance ? key.first < p.distance
                                                                        : key.second < p.entry.id;
                                     });
    const size_t j = size_t(at - plan_.begin());
    double time = j ? plan_[j - 1].entry.estimate : 0.0;
    DiskPosition previous = j ? DiskPosition{plan_[j - 1].entry.file, plan_[j - 1].entry.nextOffset} : head_;
    DiskPosition position{entry.file, entry.nextOffset};
    time += model_->Cost(model_->Distance(position, previous), entry.remaining);
    PlanEntry added = entry;
    added.estimate = time;
    // A late entry is refused as the first of a plan. Later it is taken with its slack raised to
    // its finish, say from 0.03 to 0.04, so nothing put in before it afterwards may delay it
    // further.
    if (time > added.slack) {
        if (plan_.empty()) return false;
        added.slack = time;
    }
    // The new times are gathered aside and written back only when all have passed, so a refusal
    // leaves the plan as it was.
    estimates_.clear();
    previous = position;
    for (size_t k = j; k < plan_.size(); ++k) {
        const PlanEntry& e = plan_[k].entry;
        position = {e.file, e.nextOffset};
        time += model_->Cost(model_->Distance(position, previous), e.remaining);
        if (time > e.slack) return false;
        estimates_.push_back(time);
        previous = position;
    }
    for (size_t k = j; k < plan_.size(); ++k) plan_[k].entry.estimate = estimates_[k - j];
    plan_.insert(plan_.begin() + std::ptrdiff_t(j), Planned{added, distance});
    return true;
}

// Called with the mutex held exactly once, since the single unlock below must really release it
// for the read. False asks the caller to cancel the request; one that is no longer active answers
// true, as nothing is left to cancel.
bool GenericScheduler::Serve(RequestId id) {
    if (InCancelList(id)) return false;
    auto it = active_.find(id);
    if (it == active_.end()) return true;
    ActiveRequest& r = it->second;
    r.status = kStatusReading;
    const uint64_t remaining = r.length - r.bytesDone;
    // With a limit of 32768, a request of 70000 bytes is read as 32768, 32768 and 4464, with a new
    // decision between the chunks.
    const uint64_t chunk = remaining < maxChunk_ ? remaining : maxChunk_;
    uint8_t* destination = reinterpret_cast<uint8_t*>(id) + r.bytesDone;
    const DiskPosition at{r.file, r.offset + r.bytesDone};
    mutex_.unlock();
    const bool ok = ReadAt(destination, chunk, at);
    mutex_.lock();
    if (!ok) return false;
    // The next-byte entry is moved before bytesDone changes, because it can be found only under
    // the position just read.
    if (chunk && Ordered(r)) {
        // After its last chunk a request is completed or cancelled before the next decision.
        nextRead_.Erase(*model_, id, at);
        if (r.bytesDone + chunk < r.length) nextRead_.Insert(*model_, id, {r.file, at.offset + chunk});
    }
    r.bytesDone += uint32_t(chunk);
    r.status = kStatusBetweenChunks;
    // A cancellation may have come in during the read; it wins even if this was the last chunk.
    if (InCancelList(id)) return false;
    if (r.bytesDone == r.length) Complete(id);
    return true;
}

bool GenericScheduler::ReadAt(uint8_t* destination, uint64_t length, const DiskPosition& position) {
    // The file call takes a 32-bit count, so a longer read is refused rather than cut short.
    if (length >> 32) return false;
    if (SYS_SeekFile(position.file, int64_t(position.offset), SYS_SeekFromStart) != int64_t(position.offset))
        return false;
    uint32_t read = 0;
    // A short read counts as a failure, and the head then keeps its old place. A length of 0 only
    // seeks and moves the head.
    if (length && (!SYS_ReadFile(position.file, destination, uint32_t(length), &read) || read != length)) return false;
    SetHead({position.file, position.offset + length});
    return true;
}

void GenericScheduler::Complete(RequestId id) {
    auto it = active_.find(id);
    if (it == active_.end()) return;
    // Copied before Deactivate frees the original. The copy stays in completed_ until a Wait
    // collects it.
    ActiveRequest& record = completed_[id] = it->second;
    Deactivate(it);
    record.status = kStatusCompleted;
    // Runs on the worker with the mutex held, so a slow callback holds up both the drive and the
    // callers. The status is already set to completed by then.
    if (record.callback) record.callback(record.user0, record.user1);
    // Each waiter wakes for its own request only: a batch waited for one by
    // one would otherwise wake its caller at every completion.
    if (waitedFor_.count(id)) done_.notify_all();
}

BackgroundQueueScheduler::BackgroundQueueScheduler(CostModel* model, uint32_t maxChunk)
    : GenericScheduler(model, maxChunk, DeferStart{}) {
    Start();
}

// The worker calls this class's overrides, so it must be stopped here, before the derived part
// goes; the base destructor would be too late.
BackgroundQueueScheduler::~BackgroundQueueScheduler() { Shutdown(); }

size_t BackgroundQueueScheduler::BackgroundCount() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return background_.size();
}

void BackgroundQueueScheduler::AcceptCancellations() {
    // Comes before the base version, which removes the request from active_, where its class is
    // looked up.
    for (const RequestId id : cancels_) {
        const auto it = active_.find(id);
        if (it != active_.end() && it->second.priorityClass == kBackground) {
            const auto at = std::find(background_.begin(), background_.end(), id);
            if (at != background_.end()) background_.erase(at);
        }
    }
    GenericScheduler::AcceptCancellations();
}

void BackgroundQueueScheduler::AcceptSubmissions() {
    // Comes before the base version too, since that empties the submitted lists.
    for (size_t i = 0; i < submitted_.size(); ++i)
        if (submitted_[i].priorityClass == kBackground) background_.push_back(submittedIds_[i]);
    GenericScheduler::AcceptSubmissions();
}

RequestId BackgroundQueueScheduler::ChooseNext() {
    // Equal counts are taken to mean that only background requests are active, which are then
    // served in order of arrival whatever their distance. With 3 queued and a fourth active
    // request of another class, the plan decides instead.
    if (!background_.empty() && active_.size() == background_.size()) return background_.front();
    return BuildPlan();
}

void BackgroundQueueScheduler::Complete(RequestId id) {
    if (!background_.empty() && background_.front() == id) background_.pop_front();
    GenericScheduler::Complete(id);
}

// ---- drive registry ------------------------------------------------------------

DriveSchedulerTable::~DriveSchedulerTable() {
    // One scheduler may be listed under several names, so the set makes sure it is deleted once.
    std::set<GenericScheduler*> distinct;
    for (const Entry& e : entries_) distinct.insert(e.scheduler);
    for (GenericScheduler* s : distinct) delete s;
    entries_.clear();
}

// Names the drive of a path: "c:/x" gives "c:", and a path from the root gives a name made from
// its device number. Relative paths and those starting with two slashes give an empty name.
std::string DriveSchedulerTable::DrivePrefix(const char* path) {
    if (!path) return {};
    if (const char* colon = std::strchr(path, ':')) return std::string(path, size_t(colon - path) + 1);
    if (path[0] != '/' || path[1] == '/') return {};
    // The nearest part of the path that exists tells the device.
    std::string probe = path;
    struct stat info;
    // The file itself need not exist: "/data/new/file" is tried first, then "/data/new", then
    // "/data", and in the end the root.
    while (::stat(probe.c_str(), &info) != 0) {
        const size_t slash = probe.find_last_of('/');
        if (slash == std::string::npos || slash == 0) {
            probe.assign(1, '/');
            if (::stat("/", &info) != 0) return {};
            break;
        }
        probe.resize(slash);
    }
    char name[32];
    // The closing colon keeps names apart when they are compared by prefix: "dev1:" does not match
    // "dev10:".
    std::snprintf(name, sizeof name, "dev%llx:", static_cast<unsigned long long>(info.st_dev));
    return name;
}

// Paths on one drive share a scheduler, which is made at the first request and stays owned by the
// table. A path without a drive name gives null. No lock is taken, so two threads must not call
// this at once.
GenericScheduler* DriveSchedulerTable::GetSchedulerForPath(const char* path) {
    const std::string name = DrivePrefix(path);
    if (name.empty()) return nullptr;
    if (GenericScheduler* found = FindByPrefix(name.c_str(), name.size())) return found;
    GenericScheduler* created = CreateDriveScheduler(name.c_str());
    Add(name.c_str(), created);
    return created;
}

GenericScheduler* DriveSchedulerTable::FindByPrefix(const char* text, size_t length) const {
    for (const Entry& e : entries_) {
        const int order = caseSensitive_ ? std::strncmp(e.name.c_str(), text, length)
                                         : strncasecmp(e.name.c_str(), text, length);
        if (order == 0) return e.scheduler;
    }
    return nullptr;
}

void DriveSchedulerTable::Add(const char* name, GenericScheduler* scheduler) {
    // A name already present keeps its scheduler, and the table does not take over the one passed
    // in.
    for (const Entry& e : entries_)
        if (e.name == name) return;
    entries_.push_back({name, scheduler});
}

GenericScheduler* DriveSchedulerTable::CreateDriveScheduler(const char*) {
    // Each drive gets the same settings whatever its name. The scheduler owns the model, and the
    // chunk limit means that a new urgent request waits for at most 32768 bytes of the read in
    // progress.
    return new BackgroundQueueScheduler(new DriveCostModel(100, 20, double(0.015f)), 32768);
}

}  // namespace DiskAccess
