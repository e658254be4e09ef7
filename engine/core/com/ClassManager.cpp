/*
 * Keeps a list of registered class records and a list of published instances, both guarded by one
 * recursive mutex; functions ending in Locked expect it to be held. Publish ties the two together
 * by writing the instance and interface name into the class record. FindService first tries a
 * small per-thread memory, whose entries count only while the manager's publication state is the
 * one they were stored with. Each change to the publications takes a new state, which drops those
 * entries in every thread at once.
 */
#include "core/com/ClassManager.h"

#include <cstring>

#include "core/Allocator.h"

namespace com {

namespace {
// A null matches nothing, not even another null, so records without an interface name are passed
// over.
bool Same(const char* a, const char* b) { return a && b && std::strcmp(a, b) == 0; }

// Unique across managers, so that a manager made where an old one was never
// matches what a thread remembered of the old one.
std::atomic<uint64_t> g_publicationStates{0};
// The first state is 1, so the zero-filled entries of t_found can't match. Relaxed order is
// enough, as only uniqueness matters.
uint64_t NewPublicationState() { return g_publicationStates.fetch_add(1, std::memory_order_relaxed) + 1; }

// The services this thread found last. Engine code looks the same few up for
// every entry it loads; a remembered one costs one compare instead of the
// lock and a walk over every publication.
struct FoundService {
    const ClassManager* manager;
    uint64_t state;
    const char* interfaceName;  // the publication's
    Object* instance;
};
constexpr size_t kFoundServices = 4;
thread_local FoundService t_found[kFoundServices] = {};
thread_local size_t t_foundNext = 0;
}  // namespace

ClassManager::ClassManager() : publications_(NewPublicationState()) {}

void ClassManager::PublicationsChangedLocked() { publications_.store(NewPublicationState(), std::memory_order_release); }

Object::~Object() = default;

ClassManager& ClassManager::Get() {
    // The static is a plain pointer, so process exit does not run the destructor; these services
    // are destroyed only by calling ReleaseServices.
    static ClassManager* manager = mem::KeptForProcess(new ClassManager());  // lives until the process ends
    return *manager;
}

ClassManager::~ClassManager() { ReleaseServices(); }

ClassRecord* ClassManager::FindClassLocked(const char* className) const {
    for (ClassRecord* r : classes_)
        if (Same(r->name, className)) return r;
    return nullptr;
}

// Interface names are unique among the publications (Publish refuses a second).
const ClassManager::Publication* ClassManager::FindPublicationLocked(const char* interfaceName) const {
    for (const Publication& p : services_)
        if (Same(p.interfaceName, interfaceName)) return &p;
    return nullptr;
}

bool ClassManager::RegisterClass(ClassRecord* record) {
    if (!record || !record->name || !*record->name) return false;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (FindClassLocked(record->name)) return false;
    mem::KeepScope keep;  // the registry is never torn down
    classes_.push_back(record);
    return true;
}

bool ClassManager::UnregisterClass(const char* className) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    for (size_t i = 0; i < classes_.size(); ++i) {
        if (!Same(classes_[i]->name, className)) continue;
        // A publication holds a pointer to its record, and ReleaseServices writes through it, so
        // the class must stay registered until then.
        for (const Publication& p : services_)
            if (p.record == classes_[i]) return false;  // still published
        classes_.erase(classes_.begin() + long(i));
        return true;
    }
    return false;
}

bool ClassManager::Publish(Object* instance, const char* interfaceName) {
    if (!instance || !interfaceName || !*interfaceName) return false;
    auto* record = const_cast<ClassRecord*>(instance->GetClassRecord());
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (FindPublicationLocked(interfaceName)) return false;
    // An instance without a class record is published all the same: FindService finds it,
    // FindInstance can't.
    if (record) {
        // RegisterClass locks the mutex again, which works because it is recursive.
        if (!FindClassLocked(record->name) && !RegisterClass(record)) return false;
        record->instance = instance;
        record->interfaceName = interfaceName;
    }
    mem::KeepScope keep;
    // Only the name's pointer is stored, so the text must outlive the publication.
    services_.push_back(Publication{instance, interfaceName, record});
    PublicationsChangedLocked();
    return true;
}

bool ClassManager::Unpublish(const char* interfaceName) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    for (size_t i = 0; i < services_.size(); ++i) {
        if (!Same(services_[i].interfaceName, interfaceName)) continue;
        // The record remembers the last instance published. If A and then B of one class are
        // published, unpublishing A leaves the record pointing at B.
        if (ClassRecord* r = services_[i].record; r && r->instance == services_[i].instance) r->instance = nullptr;
        services_.erase(services_.begin() + long(i));
        PublicationsChangedLocked();
        return true;
    }
    return false;
}

Object* ClassManager::CreateAndPublish(const char* className, const char* interfaceName) {
    Object* object = Create(className);
    if (!object) return nullptr;
    if (!Publish(object, interfaceName)) {
        // The caller never sees the object when publishing fails, so it is destroyed here.
        delete object;
        return nullptr;
    }
    return object;
}

Object* ClassManager::FindInstance(const char* className) const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const ClassRecord* r = FindClassLocked(className);
    return r ? r->instance : nullptr;
}

Object* ClassManager::FindService(const char* interfaceName) const {
    const uint64_t state = publications_.load(std::memory_order_acquire);
    // Callers pass the same literal every time: its address, then its text.
    for (const FoundService& f : t_found)
        if (f.manager == this && f.state == state && f.interfaceName == interfaceName) return f.instance;
    for (const FoundService& f : t_found)
        if (f.manager == this && f.state == state && Same(f.interfaceName, interfaceName)) return f.instance;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const Publication* p = FindPublicationLocked(interfaceName);
    // Misses are not remembered; asking for an absent service takes the lock each time.
    if (!p) return nullptr;
    // The state is read again under the lock, because the one loaded above may be outdated by now.
    // The stored name is the publication's, as the caller's text may be short-lived.
    t_found[t_foundNext] = {this, publications_.load(std::memory_order_relaxed), p->interfaceName, p->instance};
    t_foundNext = (t_foundNext + 1) % kFoundServices;
    return p->instance;
}

ClassRecord* ClassManager::FindClass(const char* className) const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return FindClassLocked(className);
}

ClassRecord* ClassManager::FindInterface(const char* interfaceName) const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (const Publication* p = FindPublicationLocked(interfaceName); p && p->record) return p->record;
    // Unpublish leaves the interface name in the record, so a class can still be found here
    // without a live publication.
    for (ClassRecord* r : classes_)
        if (Same(r->interfaceName, interfaceName)) return r;
    return nullptr;
}

Object* ClassManager::Create(const char* className) const {
    Factory factory = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        const ClassRecord* r = FindClassLocked(className);
        if (r) factory = r->factory;
    }
    // Called with the lock dropped, so a slow constructor does not hold up look-ups in other
    // threads.
    return factory ? factory() : nullptr;
}

void ClassManager::ReleaseServices() {
    for (;;) {
        // One instance per turn, with the list read afresh, since a destructor may change the
        // publications.
        Publication p;
        {
            std::lock_guard<std::recursive_mutex> lock(mutex_);
            if (services_.empty()) return;
            p = services_.back();
            services_.pop_back();
            // The same instance may be published under several names.
            for (size_t i = services_.size(); i-- > 0;)
                if (services_[i].instance == p.instance) services_.erase(services_.begin() + long(i));
            // Comes before the delete, so that remembered look-ups stop matching while the
            // instance still exists.
            PublicationsChangedLocked();
        }
        delete p.instance;  // outside the lock: a destructor may use the registry
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        // A record that points at another instance of the class by now is left alone.
        if (p.record && p.record->instance == p.instance) p.record->instance = nullptr;
    }
}

size_t ClassManager::ClassCount() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return classes_.size();
}

size_t ClassManager::ServiceCount() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return services_.size();
}

}  // namespace com
