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

bool CostModel::CandidateBefore(const DiskPosition& head, const Candidate& x, const Candidate& y) const {
    if (x.priorityClass != y.priorityClass) return x.priorityClass > y.priorityClass;
    return uint64_t(Distance({x.file, x.offset}, head)) > uint64_t(Distance({y.file, y.offset}, head));
}

void CostModel::SortCandidates(const DiskPosition& head, std::vector<Candidate>& candidates) const {
    std::sort(candidates.begin(), candidates.end(),
              [&](const Candidate& x, const Candidate& y) { return CandidateBefore(head, x, y); });
}

void CostModel::EstimatePlan(const DiskPosition& head, std::vector<PlanEntry>& plan) const {
    auto nearer = [&](const PlanEntry& x, const PlanEntry& y) {
        return uint64_t(Distance({x.file, x.nextOffset}, head)) < uint64_t(Distance({y.file, y.nextOffset}, head));
    };
    // The scheduler hands in a sorted plan with one new entry at the end:
    // that one is put in its place instead of sorting everything again.
    if (plan.size() > 1 && std::is_sorted(plan.begin(), plan.end() - 1, nearer))
        std::rotate(std::upper_bound(plan.begin(), plan.end() - 1, plan.back(), nearer), plan.end() - 1, plan.end());
    else
        std::sort(plan.begin(), plan.end(), nearer);
    double time = 0;
    DiskPosition previous = head;
    for (PlanEntry& entry : plan) {
        const DiskPosition at{entry.file, entry.nextOffset};
        time += Cost(Distance(at, previous), entry.remaining);
        entry.estimate = time;
        previous = at;
    }
}

LinearCostModel::LinearCostModel(double bytesPerSecond, double seekTime)
    : secondsPerByte_(1.0 / bytesPerSecond), seekTime_(seekTime) {}

int64_t LinearCostModel::Distance(const DiskPosition& a, const DiskPosition& b) const {
    // Unsigned arithmetic: the wrap-around is the intended signed result.
    if ((a.offset >> 32) == (b.offset >> 32)) return int64_t(a.offset - b.offset);
    const uint64_t files = uint64_t(int64_t(a.file) - int64_t(b.file)) << 32;
    return int64_t(files + uint64_t(uint32_t(a.offset)) - uint64_t(uint32_t(b.offset)));
}

double LinearCostModel::Cost(int64_t, uint64_t length) const {
    return double(int64_t(length)) * secondsPerByte_ + seekTime_;
}

DriveCostModel::DriveCostModel(double a, double b, double c) : nearFactor_(1.0 / a), lengthFactor_(1.0 / b), seekLimit_(c) {}

int64_t DriveCostModel::Distance(const DiskPosition& a, const DiskPosition& b) const {
    const uint32_t high = uint32_t(a.file) - uint32_t(b.file);
    const uint32_t low = uint32_t(a.offset) - uint32_t(b.offset);
    return int64_t((uint64_t(high) << 32) | low);
}

double DriveCostModel::Cost(int64_t distance, uint64_t length) const {
    const double seek = (uint64_t(distance) >> 32) != 0
                            ? seekLimit_
                            : std::min(double(uint32_t(uint64_t(distance))) * nearFactor_, seekLimit_);
    return double(int64_t(length)) * lengthFactor_ + seek;
}

// ---- scheduler ---------------------------------------------------------------

Scheduler::~Scheduler() = default;

GenericScheduler::GenericScheduler(CostModel* model, uint32_t maxChunk) : GenericScheduler(model, maxChunk, DeferStart{}) {
    Start();
}

GenericScheduler::GenericScheduler(CostModel* model, uint32_t maxChunk, DeferStart)
    : model_(model), maxChunk_(maxChunk ? maxChunk : 1) {}

GenericScheduler::~GenericScheduler() {
    Shutdown();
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
    done_.wait(lock, [&] { return waiters_ == 0; });
}

bool GenericScheduler::Start() {
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        stop_ = false;
    }
    return EngineThread::Start(this, kThreadName, 6, SYS_PriorityNormal, 16384);
}

double GenericScheduler::Now() const { return SYS_GetTime(); }

DiskPosition GenericScheduler::Head() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return head_;
}

int GenericScheduler::Submit(const Request& request, RequestId id) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    submittedIds_.push_back(id);
    submitted_.push_back(request);
    submitted_.back().deadline += Now();
    work_.notify_one();
    return 1;
}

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
        if (completed_.erase(id)) return true;
        if (closing_ || StatusLocked(id) == kStatusUnknown) return false;
        ++waiters_;
        done_.wait(lock);
        --waiters_;
        if (closing_ && waiters_ == 0) done_.notify_all();
    }
}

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
    work_.notify_one();
}

uint32_t GenericScheduler::Run() {
    std::unique_lock<std::recursive_mutex> lock(mutex_);
    while (!stop_) {
        AcceptCancellations();
        AcceptSubmissions();
        if (active_.empty()) {
            work_.wait(lock, [&] { return stop_ || !submitted_.empty() || !cancels_.empty(); });
            continue;
        }
        lock.unlock();
        const RequestId id = ChooseNext();
        lock.lock();
        if (stop_) break;
        if (!Serve(id)) Cancel(id);
    }
    return 0;
}

void GenericScheduler::AcceptCancellations() {
    for (const RequestId id : cancels_) {
        const auto at = std::find(submittedIds_.begin(), submittedIds_.end(), id);
        if (at != submittedIds_.end()) {
            const size_t i = size_t(at - submittedIds_.begin());
            submittedIds_[i] = submittedIds_.back();
            submittedIds_.pop_back();
            submitted_[i] = submitted_.back();
            submitted_.pop_back();
        } else if (active_.erase(id)) {
            plan_.clear();
        }
    }
    if (!cancels_.empty()) done_.notify_all();
    cancels_.clear();
}

void GenericScheduler::AcceptSubmissions() {
    if (!submitted_.empty()) plan_.clear();
    for (size_t i = 0; i < submitted_.size(); ++i) {
        const Request& r = submitted_[i];
        active_[submittedIds_[i]] = {0,        r.user0,  r.user1,         r.deadline, r.position.file, r.position.offset,
                                     r.length, r.priorityClass, r.callback, kStatusAccepted};
    }
    submitted_.clear();
    submittedIds_.clear();
}

template <typename Filter>
RequestId GenericScheduler::ChooseFrom(Filter accept) {
    candidates_.clear();
    for (const auto& [id, r] : active_)
        if (accept(r)) candidates_.push_back({id, r.file, r.offset, r.priorityClass});
    // The plan takes candidates from the end of the sorted order and mostly
    // stops after a few: a heap gives them in that order without sorting
    // them all before every chunk.
    std::make_heap(candidates_.begin(), candidates_.end(), CandidateOrder());
    BuildPlan();
    if (!plan_.empty()) {
        const RequestId id = plan_.front().id;
        plan_.erase(plan_.begin());
        return id;
    }
    return candidates_.empty() ? 0 : candidates_.front().id;
}

RequestId GenericScheduler::ChooseNext() {
    return ChooseFrom([](const ActiveRequest&) { return true; });
}

std::function<bool(const Candidate&, const Candidate&)> GenericScheduler::CandidateOrder() const {
    return [this](const Candidate& x, const Candidate& y) { return model_->CandidateBefore(head_, x, y); };
}

void GenericScheduler::BuildPlan() {
    const double now = Now();
    const auto order = CandidateOrder();
    plan_.clear();
    while (!candidates_.empty()) {
        std::pop_heap(candidates_.begin(), candidates_.end(), order);
        const Candidate candidate = candidates_.back();
        candidates_.pop_back();
        const ActiveRequest& r = active_.at(candidate.id);
        const double slack = r.deadline - now;
        scratch_ = plan_;
        scratch_.push_back({candidate.id, r.file, r.offset + r.bytesDone, r.length - r.bytesDone, slack, slack});
        model_->EstimatePlan(head_, scratch_);
        bool keep = true;
        for (PlanEntry& entry : scratch_) {
            if (entry.estimate <= entry.slack) continue;
            if (entry.id != candidate.id || scratch_.size() == 1) {
                keep = false;
                break;
            }
            entry.slack = entry.estimate;
        }
        if (!keep) {
            candidates_.push_back(candidate);
            std::push_heap(candidates_.begin(), candidates_.end(), order);
            return;
        }
        plan_.swap(scratch_);
    }
}

bool GenericScheduler::Serve(RequestId id) {
    if (InCancelList(id)) return false;
    auto it = active_.find(id);
    if (it == active_.end()) return true;
    ActiveRequest& r = it->second;
    r.status = kStatusReading;
    const uint64_t remaining = r.length - r.bytesDone;
    const uint64_t chunk = remaining < maxChunk_ ? remaining : maxChunk_;
    uint8_t* destination = reinterpret_cast<uint8_t*>(id) + r.bytesDone;
    const DiskPosition at{r.file, r.offset + r.bytesDone};
    mutex_.unlock();
    const bool ok = ReadAt(destination, chunk, at);
    mutex_.lock();
    if (!ok) return false;
    r.bytesDone += uint32_t(chunk);
    r.status = kStatusBetweenChunks;
    if (InCancelList(id)) return false;
    if (r.bytesDone == r.length) Complete(id);
    return true;
}

bool GenericScheduler::ReadAt(uint8_t* destination, uint64_t length, const DiskPosition& position) {
    if (length >> 32) return false;
    if (SYS_SeekFile(position.file, int64_t(position.offset), SYS_SeekFromStart) != int64_t(position.offset))
        return false;
    uint32_t read = 0;
    if (length && (!SYS_ReadFile(position.file, destination, uint32_t(length), &read) || read != length)) return false;
    SetHead({position.file, position.offset + length});
    return true;
}

void GenericScheduler::Complete(RequestId id) {
    auto it = active_.find(id);
    if (it == active_.end()) return;
    ActiveRequest& record = completed_[id] = it->second;
    active_.erase(it);
    record.status = kStatusCompleted;
    if (record.callback) record.callback(record.user0, record.user1);
    done_.notify_all();
}

BackgroundQueueScheduler::BackgroundQueueScheduler(CostModel* model, uint32_t maxChunk)
    : GenericScheduler(model, maxChunk, DeferStart{}) {
    Start();
}

BackgroundQueueScheduler::~BackgroundQueueScheduler() { Shutdown(); }

size_t BackgroundQueueScheduler::BackgroundCount() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return background_.size();
}

void BackgroundQueueScheduler::AcceptCancellations() {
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
    bool foreground = false;
    for (size_t i = 0; i < submitted_.size(); ++i) {
        if (submitted_[i].priorityClass == kBackground)
            background_.push_back(submittedIds_[i]);
        else
            foreground = true;
    }
    const std::vector<PlanEntry> kept = foreground ? std::vector<PlanEntry>() : plan_;
    GenericScheduler::AcceptSubmissions();
    if (!foreground) plan_ = kept;
}

RequestId BackgroundQueueScheduler::ChooseNext() {
    if (!background_.empty() && active_.size() == background_.size()) return background_.front();
    return ChooseFrom([](const ActiveRequest& r) { return r.priorityClass != kBackground; });
}

void BackgroundQueueScheduler::Complete(RequestId id) {
    if (!background_.empty() && background_.front() == id) background_.pop_front();
    GenericScheduler::Complete(id);
}

// ---- drive registry ------------------------------------------------------------

DriveSchedulerTable::~DriveSchedulerTable() {
    std::set<GenericScheduler*> distinct;
    for (const Entry& e : entries_) distinct.insert(e.scheduler);
    for (GenericScheduler* s : distinct) delete s;
    entries_.clear();
}

std::string DriveSchedulerTable::DrivePrefix(const char* path) {
    if (!path) return {};
    if (const char* colon = std::strchr(path, ':')) return std::string(path, size_t(colon - path) + 1);
    if (path[0] != '/' || path[1] == '/') return {};
    // The nearest part of the path that exists tells the device.
    std::string probe = path;
    struct stat info;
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
    std::snprintf(name, sizeof name, "dev%llx:", static_cast<unsigned long long>(info.st_dev));
    return name;
}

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
    for (const Entry& e : entries_)
        if (e.name == name) return;
    entries_.push_back({name, scheduler});
}

GenericScheduler* DriveSchedulerTable::CreateDriveScheduler(const char*) {
    return new BackgroundQueueScheduler(new DriveCostModel(100, 20, double(0.015f)), 32768);
}

}  // namespace DiskAccess
