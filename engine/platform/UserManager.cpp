/*
 * Delivers engine events to registered listeners and keeps one shared record of what is being
 * loaded. A static notifier looks up the published service, turns its event into a mask bit, and
 * Broadcast calls the matching listeners one after another on the raising thread. One mutex guards
 * the entries, their call counts and the focus, but it is released around each handler, so counts
 * rather than the lock keep an entry alive during a call. UserManagerFocus scopes write the focus
 * through the same service, which remembers the scope that took it last.
 */
#include "platform/UserManager.h"

#include <algorithm>
#include <typeinfo>

namespace {

constexpr const char* kUserManagerClass = "QeLUserManagerImplementation";

// The entries whose listener this thread is calling now, innermost last: a
// handler that removes its own listener must not wait for itself.
thread_local std::vector<const void*> t_calling;

// The published object as T, or null. Every object a loader reads asks for the
// service several times: the exact type is tried before a dynamic cast.
template <typename T>
T* Published() {
    // The null test must come first, since typeid on a dereferenced null pointer throws.
    // QeLUserManagerImplementation is final, so if the published object has another type,
    // Service() yields null and events reach nobody, while QeLUserManagerInterface::Get() can
    // still return that object.
    com::Object* o = com::ClassManager::Get().FindService(kQeLUserManagerInterfaceName);
    if (!o) return nullptr;
    if (typeid(*o) == typeid(QeLUserManagerImplementation))
        return static_cast<QeLUserManagerImplementation*>(o);
    return dynamic_cast<T*>(o);
}

QeLUserManagerImplementation* Service() { return Published<QeLUserManagerImplementation>(); }

}  // namespace

QeLUserManagerListener::~QeLUserManagerListener() {
    if (QeLUserManagerInterface* manager = QeLUserManagerInterface::Get()) manager->RemoveListener(this);
}

QeLUserManagerInterface* QeLUserManagerInterface::Get() { return Published<QeLUserManagerInterface>(); }

QeLUserManagerImplementation::QeLUserManagerImplementation() = default;
QeLUserManagerImplementation::~QeLUserManagerImplementation() = default;

com::ClassRecord* QeLUserManagerImplementation::ClassRecord() {
    // Built once, on the first call, so registration and GetClassRecord() hand out the same
    // address.
    static com::ClassRecord record{kUserManagerClass, &com::CreateObject<QeLUserManagerImplementation>,
                                   uint32_t(sizeof(QeLUserManagerImplementation)), nullptr,
                                   kQeLUserManagerInterfaceName};
    return &record;
}

void QEL_RegisterUserManagerClasses(com::ClassManager& manager) {
    manager.RegisterClass(QeLUserManagerImplementation::ClassRecord());
}

// The caller holds mutex_. Removed entries have a null listener and so never match, which is why a
// listener added again during a broadcast gets a fresh entry.
QeLUserManagerImplementation::Entry* QeLUserManagerImplementation::FindLocked(
    const QeLUserManagerListener* listener) const {
    for (const std::unique_ptr<Entry>& e : entries_)
        if (e->listener == listener) return e.get();
    return nullptr;
}

void QeLUserManagerImplementation::AddListener(QeLUserManagerListener* listener, uint32_t mask) {
    if (listener == nullptr) return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (Entry* e = FindLocked(listener)) {
        // Replaces the mask instead of merging it: a listener registered with 0x10 and then 0x20
        // hears event 5 and no longer event 4.
        e->mask = mask;
        return;
    }
    // Appended: a broadcast running now does not reach it.
    entries_.push_back(std::make_unique<Entry>(Entry{listener, mask, 0, 0}));
}

void QeLUserManagerImplementation::RemoveListener(QeLUserManagerListener* listener) {
    if (listener == nullptr) return;
    std::unique_lock<std::mutex> lock(mutex_);
    Entry* e = FindLocked(listener);
    if (e == nullptr) return;
    // Cleared before the wait, because the wait releases the mutex: a broadcast that reaches this
    // entry meanwhile skips it, so no new call can start.
    e->listener = nullptr;
    e->mask = 0;
    // Counts this thread's own calls into the listener. A handler removing itself in a single call
    // has calls 1 and mine 1, so the wait passes at once.
    const auto mine = uint32_t(std::count(t_calling.begin(), t_calling.end(), e));
    // A nonzero count stops the last broadcast from erasing the entry while this thread sleeps,
    // which would leave e dangling.
    ++e->waiters;
    callEnded_.wait(lock, [&] { return e->calls <= mine; });
    --e->waiters;
    if (broadcasts_ == 0)
        entries_.erase(std::find_if(entries_.begin(), entries_.end(), [&](const auto& p) { return p.get() == e; }));
}

template <typename Call>
void QeLUserManagerImplementation::Broadcast(uint32_t bit, Call& call) {
    std::unique_lock<std::mutex> lock(mutex_);
    // A handler may raise another event, taking this to 2; the inner broadcast ends at 1 and
    // erases nothing, so the outer loop's index still fits.
    ++broadcasts_;
    // Indices stay valid: nothing is erased while a broadcast runs.
    const size_t count = entries_.size();
    for (size_t i = 0; i < count; ++i) {
        // The Entry lives on the heap, so this pointer survives an AddListener that reallocates
        // the vector while the lock is released.
        Entry* e = entries_[i].get();
        QeLUserManagerListener* listener = e->listener;
        if (listener == nullptr || (e->mask & bit) == 0) continue;
        // Raised before unlocking, so a RemoveListener on another thread sees the call and waits
        // for it.
        ++e->calls;
        t_calling.push_back(e);
        lock.unlock();
        call(*listener);
        lock.lock();
        t_calling.pop_back();
        if (--e->calls == 0 && e->waiters != 0) callEnded_.notify_all();
    }
    if (--broadcasts_ == 0)
        std::erase_if(entries_, [](const std::unique_ptr<Entry>& p) {
            return p->listener == nullptr && p->calls == 0 && p->waiters == 0;
        });
}

// Handlers have returned by the time this does. An event raised with no service published is
// dropped, not queued.
template <typename Call>
void QeLUserManagerImplementation::Raise(QeLUserEvent event, Call&& call) {
    if (auto* self = Service()) self->Broadcast(QeLUserEventMask(event), call);
}

// The event's number selects the mask bit: 2 gives 1 << 2 = 4.
void QeLUserManagerImplementation::NotifyEvent2() {
    Raise(QeLUserEvent::ReinitBegin, [](QeLUserManagerListener& l) { l.OnReinitBegin(); });
}
void QeLUserManagerImplementation::NotifyEvent3() {
    Raise(QeLUserEvent::ReinitEnd, [](QeLUserManagerListener& l) { l.OnReinitEnd(); });
}
void QeLUserManagerImplementation::NotifyEvent4() {
    Raise(QeLUserEvent::Frame, [](QeLUserManagerListener& l) { l.OnFrame(); });
}
void QeLUserManagerImplementation::NotifyWorldLoaded(uint32_t worldKey) {
    Raise(QeLUserEvent::WorldLoaded, [=](QeLUserManagerListener& l) { l.OnWorldLoaded(worldKey); });
}
void QeLUserManagerImplementation::NotifyEvent6(World* world) {
    Raise(QeLUserEvent::WorldDestroyed, [=](QeLUserManagerListener& l) { l.OnWorldDestroyed(world); });
}
void QeLUserManagerImplementation::NotifyEvent8(uint32_t componentKey) {
    Raise(QeLUserEvent::ComponentRead, [=](QeLUserManagerListener& l) { l.OnComponentRead(componentKey); });
}
void QeLUserManagerImplementation::NotifyEvent9(MDF* component) {
    Raise(QeLUserEvent::ComponentStarted, [=](QeLUserManagerListener& l) { l.OnComponentStarted(component); });
}
void QeLUserManagerImplementation::NotifyEvent10(World* world) {
    Raise(QeLUserEvent::WorldStarted, [=](QeLUserManagerListener& l) { l.OnWorldStarted(world); });
}
void QeLUserManagerImplementation::NotifyEvent12() {
    Raise(QeLUserEvent::WorldUpdateBegin, [](QeLUserManagerListener& l) { l.OnWorldUpdateBegin(); });
}
void QeLUserManagerImplementation::NotifyEvent13() {
    Raise(QeLUserEvent::WorldUpdateEnd, [](QeLUserManagerListener& l) { l.OnWorldUpdateEnd(); });
}
void QeLUserManagerImplementation::NotifyEvent15() {
    Raise(QeLUserEvent::RenderFrameBegin, [](QeLUserManagerListener& l) { l.OnRenderFrameBegin(); });
}
void QeLUserManagerImplementation::NotifyEvent16() {
    Raise(QeLUserEvent::RenderFrameEnd, [](QeLUserManagerListener& l) { l.OnRenderFrameEnd(); });
}
// The textKey pointer is passed on uncopied, so it must stay valid until the handlers return.
void QeLUserManagerImplementation::NotifyEvent20(const uint32_t* textKey, int32_t done, float time, float duration,
                                                 OBJ* object, int32_t reserved) {
    Raise(QeLUserEvent::TextEvent, [=](QeLUserManagerListener& l) {
        l.OnTextEvent(textKey, done, time, duration, object, reserved);
    });
}
void QeLUserManagerImplementation::NotifyEvent23() {
    Raise(QeLUserEvent::PostUpdateBegin, [](QeLUserManagerListener& l) { l.OnPostUpdateBegin(); });
}
void QeLUserManagerImplementation::NotifyEvent24() {
    Raise(QeLUserEvent::PostUpdateEnd, [](QeLUserManagerListener& l) { l.OnPostUpdateEnd(); });
}
void QeLUserManagerImplementation::NotifyEvent25() {
    Raise(QeLUserEvent::ActionStepBegin, [](QeLUserManagerListener& l) { l.OnActionStepBegin(); });
}
void QeLUserManagerImplementation::NotifyEvent26() {
    Raise(QeLUserEvent::ActionStepEnd, [](QeLUserManagerListener& l) { l.OnActionStepEnd(); });
}

// ---- focus ----

QeLUserFocus QeLUserManagerImplementation::GetFocus() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return focus_;
}

// Begin and Resume take the focus; SetObject and MarkDone pass false. If scope B begins inside
// scope A, A's later SetObject changes only A's own copy until A resumes.
void QeLUserManagerImplementation::SetFocus(const UserManagerFocus* owner, const QeLUserFocus& focus, bool take) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!take && focusOwner_ != owner) return;
    focus_ = focus;
    focusOwner_ = owner;
}

void QeLUserManagerImplementation::ClearFocus(const UserManagerFocus* owner) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (focusOwner_ != owner) return;  // a later scope holds the focus now
    // value and done keep their last contents, so a reader has to check active first.
    focus_.object = nullptr;
    focus_.active = false;
    focusOwner_ = nullptr;
}

UserManagerFocus::~UserManagerFocus() {
    if (focus_.active) End();
}

// Overwrites the whole stored focus, so a done mark from earlier use is reset to false.
void UserManagerFocus::Begin(int32_t value, void* object) {
    focus_ = QeLUserFocus{value, object, true, false};
    if (auto* service = Service()) service->SetFocus(this, focus_, true);
}

void UserManagerFocus::SetObject(void* object) {
    focus_.object = object;
    if (!focus_.active) return;
    if (auto* service = Service()) service->SetFocus(this, focus_, false);
}

// The stored value, object and done mark remain for Resume. Ending a scope that no longer holds
// the focus leaves the service unchanged.
void UserManagerFocus::End() {
    focus_.active = false;
    if (auto* service = Service()) service->ClearFocus(this);
}

void UserManagerFocus::Resume() {
    focus_.active = true;
    if (auto* service = Service()) service->SetFocus(this, focus_, true);
}

// On an ended scope the mark is only stored, and the service receives it with the next Resume.
void UserManagerFocus::MarkDone() {
    focus_.done = true;
    if (!focus_.active) return;
    if (auto* service = Service()) service->SetFocus(this, focus_, false);
}
