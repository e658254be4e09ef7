/*
 * Exercises the broadcast service and its focus scopes through a log that listeners write into.
 * The fixture publishes a new service under the interface name, and the static Notify calls take
 * no service argument, so what they reach depends on what is published at that moment. Tests
 * register recorders with event masks, raise events and compare the log as a whole, which checks
 * receivers, arguments and order at once. Later tests change the listener set from inside a
 * handler or from a second thread. The last groups check which focus the service shows while
 * scopes nest, end and resume, and what happens when another kind of object holds the name.
 */
#include "platform/UserManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

// Writes one line per call into a shared log, so that tests can check who
// was called, with what, and in which order.
class Recorder : public QeLUserManagerListener {
public:
    // The log is held by pointer and must outlive the recorder. Several recorders share one log,
    // which is what makes the order between listeners visible.
    Recorder(std::string name, std::vector<std::string>* log) : name_(std::move(name)), log_(log) {}

    // Empty unless a test sets it.
    std::function<void()> onWorldLoaded;  // runs inside OnWorldLoaded

    void OnReinitBegin() override { Put("reinit-begin"); }
    void OnReinitEnd() override { Put("reinit-end"); }
    void OnFrame() override { Put("frame"); }
    // The line is logged before the hook runs, so whatever the hook causes appears after it. A
    // nested frame broadcast from listener a gives "a: world-loaded 00000001" and then "a: frame".
    void OnWorldLoaded(uint32_t key) override {
        Put("world-loaded " + Hex(key));
        if (onWorldLoaded) onWorldLoaded();
    }
    void OnWorldDestroyed(World* w) override { Put("world-destroyed " + Ptr(w)); }
    void OnComponentRead(uint32_t key) override { Put("component-read " + Hex(key)); }
    void OnComponentStarted(MDF* c) override { Put("component-started " + Ptr(c)); }
    void OnWorldStarted(World* w) override { Put("world-started " + Ptr(w)); }
    void OnWorldUpdateBegin() override { Put("update-begin"); }
    void OnWorldUpdateEnd() override { Put("update-end"); }
    void OnRenderFrameBegin() override { Put("render-begin"); }
    void OnRenderFrameEnd() override { Put("render-end"); }
    // The key is dereferenced, so the event must pass a valid pointer. Times are multiplied by ten
    // and cut to integers to keep float formatting out of the expected text: 2.5 is logged as 25
    // and 0.5 as 5.
    void OnTextEvent(const uint32_t* key, int32_t done, float time, float duration, OBJ* object,
                     int32_t reserved) override {
        Put("text " + Hex(*key) + " " + std::to_string(done) + " " + std::to_string(int(time * 10)) + " " +
            std::to_string(int(duration * 10)) + " " + Ptr(object) + " " + std::to_string(reserved));
    }
    void OnPostUpdateBegin() override { Put("post-begin"); }
    void OnPostUpdateEnd() override { Put("post-end"); }
    void OnActionStepBegin() override { Put("action-begin"); }
    void OnActionStepEnd() override { Put("action-end"); }

private:
    void Put(const std::string& what) { log_->push_back(name_ + ": " + what); }
    // Pads to eight upper-case digits, so 1 becomes 00000001. With the terminator that takes 9 of
    // the 16 bytes.
    static std::string Hex(uint32_t v) {
        char b[16];
        std::snprintf(b, sizeof b, "%08X", v);
        return b;
    }
    // Prints the low 32 bits of the address, which is enough for the small made-up addresses
    // below: 0x1230 gives 00001230.
    static std::string Ptr(const void* p) { return p ? Hex(uint32_t(reinterpret_cast<uintptr_t>(p))) : "null"; }

    std::string name_;
    std::vector<std::string>* log_;
};

// A service published under the interface name for the test's duration,
// the way the kernel publishes it.
class UserManager : public ::testing::Test {
protected:
    // A fatal failure here makes gtest skip the test body but still run TearDown, so the service
    // is deleted in that case too.
    void SetUp() override {
        QEL_RegisterUserManagerClasses(com::ClassManager::Get());
        service_ = new QeLUserManagerImplementation;
        ASSERT_TRUE(com::ClassManager::Get().Publish(service_, kQeLUserManagerInterfaceName));
    }
    // The name is withdrawn before the object goes, so a lookup cannot return a deleted service.
    // Listeners local to a test body are already destroyed by now, while the service still existed
    // for them to leave.
    void TearDown() override {
        com::ClassManager::Get().Unpublish(kQeLUserManagerInterfaceName);
        delete service_;
    }

    // Owned by the fixture: publishing does not hand it over, and TearDown deletes it.
    QeLUserManagerImplementation* service_ = nullptr;
    // gtest builds a new fixture for each test, so this starts empty. Loops inside one test have
    // to clear it themselves.
    std::vector<std::string> log_;
};

// Ties an event to the call that raises it and to the text expected from it, without the "name: "
// prefix that the recorder adds.
struct EventCase {
    QeLUserEvent event;
    std::function<void()> raise;
    const char* line;  // what the listener records
};

// Addresses that only need to be told apart; never dereferenced.
World* const kWorld = reinterpret_cast<World*>(uintptr_t(0x1230));
MDF* const kComponent = reinterpret_cast<MDF*>(uintptr_t(0x4560));
OBJ* const kObject = reinterpret_cast<OBJ*>(uintptr_t(0x7890));
// Passed by address in the text event. Its four bytes differ, so a changed byte order would show
// in the logged 0A0B0C0D.
const uint32_t kTextKey = 0x0A0B0C0D;

// The order of this table matters: the mask test collects events in it and compares the result as
// an ordered list. A new event needs a row here to be covered by the tests that loop over the
// table.
std::vector<EventCase> AllEvents() {
    using U = QeLUserManagerImplementation;
    return {
        {QeLUserEvent::ReinitBegin, [] { U::NotifyEvent2(); }, "reinit-begin"},
        {QeLUserEvent::ReinitEnd, [] { U::NotifyEvent3(); }, "reinit-end"},
        {QeLUserEvent::Frame, [] { U::NotifyEvent4(); }, "frame"},
        {QeLUserEvent::WorldLoaded, [] { U::NotifyWorldLoaded(0x01000007); }, "world-loaded 01000007"},
        {QeLUserEvent::WorldDestroyed, [] { U::NotifyEvent6(kWorld); }, "world-destroyed 00001230"},
        {QeLUserEvent::ComponentRead, [] { U::NotifyEvent8(0x06000002); }, "component-read 06000002"},
        {QeLUserEvent::ComponentStarted, [] { U::NotifyEvent9(kComponent); }, "component-started 00004560"},
        {QeLUserEvent::WorldStarted, [] { U::NotifyEvent10(kWorld); }, "world-started 00001230"},
        {QeLUserEvent::WorldUpdateBegin, [] { U::NotifyEvent12(); }, "update-begin"},
        {QeLUserEvent::WorldUpdateEnd, [] { U::NotifyEvent13(); }, "update-end"},
        {QeLUserEvent::RenderFrameBegin, [] { U::NotifyEvent15(); }, "render-begin"},
        {QeLUserEvent::RenderFrameEnd, [] { U::NotifyEvent16(); }, "render-end"},
        {QeLUserEvent::TextEvent, [] { U::NotifyEvent20(&kTextKey, 1, 2.5f, 0.5f, kObject, 0); },
         "text 0A0B0C0D 1 25 5 00007890 0"},
        {QeLUserEvent::PostUpdateBegin, [] { U::NotifyEvent23(); }, "post-begin"},
        {QeLUserEvent::PostUpdateEnd, [] { U::NotifyEvent24(); }, "post-end"},
        {QeLUserEvent::ActionStepBegin, [] { U::NotifyEvent25(); }, "action-begin"},
        {QeLUserEvent::ActionStepEnd, [] { U::NotifyEvent26(); }, "action-end"},
    };
}

// Four masks surround the event's bit: the bit alone, all bits, all bits but this one, and none.
// The first two must hear the event and the others must stay silent, so an event sent under a
// wrong bit fails on both sides.
TEST_F(UserManager, EachEventReachesExactlyTheListenersWhoseMaskHasItsBit) {
    for (const EventCase& c : AllEvents()) {
        SCOPED_TRACE(c.line);
        const uint32_t bit = QeLUserEventMask(c.event);
        Recorder only("only", &log_), all("all", &log_), others("others", &log_), none("none", &log_);
        service_->AddListener(&only, bit);
        service_->AddListener(&all, 0xFFFFFFFFu);
        service_->AddListener(&others, ~bit);
        service_->AddListener(&none, 0);
        // Drops the lines of the previous event, since the comparison below is against the whole
        // log.
        log_.clear();
        c.raise();
        // Exactly two lines are expected, in the order of registration: "only" was added before
        // "all".
        EXPECT_EQ(log_, (std::vector<std::string>{std::string("only: ") + c.line, std::string("all: ") + c.line}));
        for (Recorder* r : {&only, &all, &others, &none}) service_->RemoveListener(r);
    }
}

TEST_F(UserManager, TheMasksOtherCodeRegistersSelectTheirEvents) {
    // The event bits are stored in masks that other code registers with:
    // the script message router (4) and the game core (0x20F4).
    EXPECT_EQ(QeLUserEventMask(QeLUserEvent::ReinitBegin), 0x4u);
    // Bits 2, 4, 5, 6, 7 and 13 are set. Five events are expected from those six bits, so with one
    // bit per event, one of them selects nothing in the table.
    const uint32_t core = 0x20F4;
    std::vector<QeLUserEvent> heard;
    for (const EventCase& c : AllEvents())
        if (core & QeLUserEventMask(c.event)) heard.push_back(c.event);
    // Listed in the table's order, which is how the loop above found them.
    EXPECT_EQ(heard, (std::vector<QeLUserEvent>{QeLUserEvent::ReinitBegin, QeLUserEvent::Frame,
                                                 QeLUserEvent::WorldLoaded, QeLUserEvent::WorldDestroyed,
                                                 QeLUserEvent::WorldUpdateEnd}));
}

// The first frame event must give one line although the listener was added twice. The third call
// replaces the mask, so the next frame event is silent and only reinit-end is heard. Masks that
// were merged instead would log a second frame line.
TEST_F(UserManager, AddingAgainReplacesTheMaskAndNeverDoublesTheCall) {
    Recorder r("r", &log_);
    service_->AddListener(&r, QeLUserEventMask(QeLUserEvent::Frame));
    service_->AddListener(&r, QeLUserEventMask(QeLUserEvent::Frame) | QeLUserEventMask(QeLUserEvent::ReinitEnd));
    QeLUserManagerImplementation::NotifyEvent4();
    service_->AddListener(&r, QeLUserEventMask(QeLUserEvent::ReinitEnd));
    QeLUserManagerImplementation::NotifyEvent4();
    QeLUserManagerImplementation::NotifyEvent3();
    EXPECT_EQ(log_, (std::vector<std::string>{"r: frame", "r: reinit-end"}));
}

// The middle listener is removed so that a gap in the order is covered: a and c must keep their
// places. The repeated removal and the null calls must leave the set unchanged, otherwise the
// broadcast would lose a line or call through null.
TEST_F(UserManager, ListenersAreCalledInRegistrationOrderAndRemovedOnesNoMore) {
    Recorder a("a", &log_), b("b", &log_), c("c", &log_);
    for (Recorder* r : {&a, &b, &c}) service_->AddListener(r, ~0u);
    service_->RemoveListener(&b);
    service_->RemoveListener(&b);  // twice: nothing
    service_->RemoveListener(nullptr);
    service_->AddListener(nullptr, ~0u);
    QeLUserManagerImplementation::NotifyEvent15();
    EXPECT_EQ(log_, (std::vector<std::string>{"a: render-begin", "c: render-begin"}));
}

// Recorder has no destructor of its own, so the removal must come from the listener base class.
TEST_F(UserManager, AListenerTakesItselfOffTheServiceWhenDestroyed) {
    {
        Recorder gone("gone", &log_);
        service_->AddListener(&gone, ~0u);
    }
    Recorder stays("stays", &log_);
    service_->AddListener(&stays, ~0u);
    // Raised after the inner block has ended, when the first recorder no longer exists.
    QeLUserManagerImplementation::NotifyEvent16();  // ASan reports a call into the destroyed one
    EXPECT_EQ(log_, (std::vector<std::string>{"stays: render-end"}));
}

// Uses no fixture, so nothing is published. The assertion confirms that first, because the rest
// would prove nothing with a service present.
TEST(UserManagerWithoutService, EventsAndFocusScopesDoNothing) {
    ASSERT_EQ(QeLUserManagerInterface::Get(), nullptr);
    QeLUserManagerImplementation::NotifyWorldLoaded(1);
    QeLUserManagerImplementation::NotifyEvent6(nullptr);
    UserManagerFocus scope;
    scope.Begin(13, nullptr);
    // The scope keeps its own active state, so it reports active even though there is no service
    // to show the focus.
    EXPECT_TRUE(scope.Active());
    scope.End();
    std::vector<std::string> log;
    Recorder r("r", &log);  // its destructor finds no service
}

// ---- changes to the listener set while a broadcast runs ----

struct ChangeCase {
    // Shown by SCOPED_TRACE, so a failure names its case.
    const char* name;
    // Runs inside the first listener's handler, in the first broadcast
    // only; a, b, c are registered in that order, d is not registered.
    std::function<void(QeLUserManagerImplementation&, Recorder& a, Recorder& b, Recorder& c, Recorder& d)> change;
    std::vector<std::string> first;   // lines of the broadcast that changes
    std::vector<std::string> second;  // lines of the next one
};

// Each case registers a, b and c and makes its change from inside a's handler, when a has been
// reached and b and c have not. The second broadcast then shows the lasting effect of the same
// change.
TEST_F(UserManager, ChangesDuringABroadcastTakeEffectSafely) {
    const std::vector<ChangeCase> cases = {
        {"removing a later listener skips it at once",
         [](auto& s, auto&, auto& b, auto&, auto&) { s.RemoveListener(&b); },
         {"a: world-loaded 00000001", "c: world-loaded 00000001"},
         {"a: world-loaded 00000001", "c: world-loaded 00000001"}},
        {"removing itself ends its calls after this one",
         [](auto& s, auto& a, auto&, auto&, auto&) { s.RemoveListener(&a); },
         {"a: world-loaded 00000001", "b: world-loaded 00000001", "c: world-loaded 00000001"},
         {"b: world-loaded 00000001", "c: world-loaded 00000001"}},
        {"an added listener is called from the next broadcast on",
         [](auto& s, auto&, auto&, auto&, auto& d) { s.AddListener(&d, ~0u); },
         {"a: world-loaded 00000001", "b: world-loaded 00000001", "c: world-loaded 00000001"},
         {"a: world-loaded 00000001", "b: world-loaded 00000001", "c: world-loaded 00000001",
          "d: world-loaded 00000001"}},
        {"removed and added again: called once, from the next broadcast",
         [](auto& s, auto&, auto& b, auto&, auto&) {
             // Removing b gives up its place in the order. Adding it again enters it at the end,
             // so it misses the running broadcast and comes after c in the next one.
             s.RemoveListener(&b);
             s.AddListener(&b, ~0u);
         },
         {"a: world-loaded 00000001", "c: world-loaded 00000001"},
         {"a: world-loaded 00000001", "c: world-loaded 00000001", "b: world-loaded 00000001"}},
        {"a narrower mask applies to the listeners not yet reached",
         [](auto& s, auto&, auto& b, auto&, auto&) { s.AddListener(&b, QeLUserEventMask(QeLUserEvent::Frame)); },
         {"a: world-loaded 00000001", "c: world-loaded 00000001"},
         {"a: world-loaded 00000001", "c: world-loaded 00000001"}},
        {"a nested broadcast of another event runs in full",
         [](auto&, auto&, auto&, auto&, auto&) { QeLUserManagerImplementation::NotifyEvent4(); },
         {"a: world-loaded 00000001", "a: frame", "b: frame", "c: frame", "b: world-loaded 00000001",
          "c: world-loaded 00000001"},
         {"a: world-loaded 00000001", "b: world-loaded 00000001", "c: world-loaded 00000001"}},
    };
    for (const ChangeCase& k : cases) {
        SCOPED_TRACE(k.name);
        log_.clear();
        // Makes the change happen once per case. The second broadcast runs the hook again, and
        // repeating the change there would, for example, nest another frame broadcast into lines
        // that expect none.
        bool changed = false;
        Recorder a("a", &log_), b("b", &log_), c("c", &log_), d("d", &log_);
        for (Recorder* r : {&a, &b, &c}) service_->AddListener(r, ~0u);
        // Captures this iteration's locals by reference, which holds because a, the owner of the
        // hook, dies with the same iteration.
        a.onWorldLoaded = [&] {
            if (changed) return;
            // Set before the change runs, so a change that raised world-loaded again would not
            // recurse.
            changed = true;
            k.change(*service_, a, b, c, d);
        };
        QeLUserManagerImplementation::NotifyWorldLoaded(1);
        EXPECT_EQ(log_, k.first);
        log_.clear();
        QeLUserManagerImplementation::NotifyWorldLoaded(1);
        EXPECT_EQ(log_, k.second);
        // d is registered in just one of the cases; for the others its removal does nothing.
        for (Recorder* r : {&a, &b, &c, &d}) service_->RemoveListener(r);
    }
}

// The killer is registered first, so the victim is destroyed before the broadcast reaches it. Its
// removal happens on the broadcasting thread, inside a handler, so removal must not wait there for
// the broadcast to finish or the thread would wait for itself.
TEST_F(UserManager, AListenerDestroyedInsideAnotherListenersHandlerIsNotCalled) {
    // On the heap, so that the handler can end its life in the middle of the broadcast.
    auto* victim = new Recorder("victim", &log_);
    Recorder killer("killer", &log_);
    service_->AddListener(&killer, ~0u);
    service_->AddListener(victim, ~0u);
    killer.onWorldLoaded = [&] {
        delete victim;
        victim = nullptr;
    };
    QeLUserManagerImplementation::NotifyWorldLoaded(2);
    EXPECT_EQ(log_, (std::vector<std::string>{"killer: world-loaded 00000002"}));
    // Shows that the handler really ran and deleted it.
    EXPECT_EQ(victim, nullptr);
}

// A listener whose handler blocks until told, on the broadcasting thread.
class Blocking : public QeLUserManagerListener {
public:
    // Shared between the raising thread and the test thread, hence atomic. The handler sets
    // entered and finished; the test sets release.
    std::atomic<bool> entered{false}, release{false}, finished{false};
    // Leaves the service here and not only in the base destructor. By the time the base destructor
    // runs, these members are gone, and a handler still running on another thread would be using
    // them.
    ~Blocking() override {
        if (auto* m = QeLUserManagerInterface::Get()) m->RemoveListener(this);
    }
    void OnFrame() override {
        entered = true;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Keeps the handler busy for a while after its release, so that the removal overlaps with
        // it. Without the pause the handler could finish first and the test would pass without any
        // waiting.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        finished = true;
    }
};

// Waiting for entered makes sure that the call is under way before the removal starts.
TEST_F(UserManager, RemovingWaitsForACallRunningOnAnotherThread) {
    Blocking listener;
    service_->AddListener(&listener, QeLUserEventMask(QeLUserEvent::Frame));
    std::thread raiser([] { QeLUserManagerImplementation::NotifyEvent4(); });
    while (!listener.entered) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Must come before the removal: RemoveListener waits for the handler, and the handler waits
    // for this flag, so the other order would hang.
    listener.release = true;
    service_->RemoveListener(&listener);
    // An EXPECT, so that a failure still reaches the join below; destroying a joinable std::thread
    // ends the program.
    EXPECT_TRUE(listener.finished) << "RemoveListener returned while the handler still ran";
    raiser.join();
    // Cleared so that a call after the removal would set it again. release stays true, so such a
    // call would return and fail the check rather than hang.
    listener.finished = false;
    QeLUserManagerImplementation::NotifyEvent4();
    EXPECT_FALSE(listener.finished) << "called after its removal";
}

// ---- focus scopes ----

struct FocusView {
    int32_t value;
    void* object;
    bool active;
    bool operator==(const FocusView&) const = default;
};

// Needs a published service, since the result of Get() is used unchecked. The done flag is left
// out; tests read it from the service directly.
FocusView Seen() {
    const QeLUserFocus f = QeLUserManagerInterface::Get()->GetFocus();
    return {f.value, f.object, f.active};
}

// Lets gtest print both values when a comparison fails.
std::ostream& operator<<(std::ostream& os, const FocusView& f) {
    return os << "{" << f.value << ", " << f.object << ", " << (f.active ? "active" : "inactive") << "}";
}

// Follows one outer and one nested scope through their whole life. The ints are used only for
// their distinct addresses. Ending a scope hides its focus from the service, but the scope
// remembers its value and object for Resume.
TEST_F(UserManager, TheWorldReadersScopeAroundObjectScopesFollowsEndAndResume) {
    int world = 0, object = 0, other = 0;
    UserManagerFocus worldScope;
    worldScope.Begin(13, nullptr);
    EXPECT_EQ(Seen(), (FocusView{13, nullptr, true}));
    worldScope.SetObject(&world);
    EXPECT_EQ(Seen(), (FocusView{13, &world, true}));
    worldScope.End();
    EXPECT_EQ(Seen().object, nullptr);
    EXPECT_FALSE(Seen().active);
    {
        UserManagerFocus objectScope;  // a nested load while the outer one is ended
        objectScope.Begin(15, nullptr);
        objectScope.SetObject(&object);
        EXPECT_EQ(Seen(), (FocusView{15, &object, true}));
        objectScope.End();
        worldScope.SetObject(&other);  // ended: kept for Resume, not shown
        EXPECT_EQ(Seen().object, nullptr);
        objectScope.Resume();
        EXPECT_EQ(Seen(), (FocusView{15, &object, true}));
        objectScope.MarkDone();
        EXPECT_TRUE(service_->GetFocus().done);
    }  // goes while active: ends itself
    // The end of the inner scope does not bring the outer one back; that takes the explicit Resume
    // below.
    EXPECT_EQ(Seen().object, nullptr);
    EXPECT_FALSE(Seen().active);
    worldScope.Resume();
    // Shows the object set while the scope was ended, not the earlier &world.
    EXPECT_EQ(Seen(), (FocusView{13, &other, true}));
    // The done mark of the inner scope must not carry over to the outer one.
    EXPECT_FALSE(service_->GetFocus().done);
    worldScope.MarkDone();
    EXPECT_TRUE(worldScope.Done());
    EXPECT_TRUE(service_->GetFocus().done);
}

// The focus belongs to the scope that began last. Calls on the outer scope must then leave the
// service's object, done flag and active state alone.
TEST_F(UserManager, AnOuterScopeNeverClearsOrOverwritesTheFocusOfAnInnerOne) {
    int outerObject = 0, innerObject = 0;
    // Declared outside the block so that it outlives the outer scope, whose destructor is part of
    // what is checked.
    UserManagerFocus inner;
    {
        UserManagerFocus outer;
        outer.Begin(13, &outerObject);
        inner.Begin(15, &innerObject);  // the outer one was not ended first
        outer.SetObject(&outerObject);
        outer.MarkDone();
        EXPECT_EQ(Seen(), (FocusView{15, &innerObject, true}));
        EXPECT_FALSE(service_->GetFocus().done);
        outer.End();
        EXPECT_EQ(Seen(), (FocusView{15, &innerObject, true}));
    }
    EXPECT_EQ(Seen(), (FocusView{15, &innerObject, true}));
    inner.End();
    // Nothing is active now: the outer scope was ended and is not restored.
    EXPECT_FALSE(Seen().active);
}

}  // namespace

// Another kind of object under the service's name is no service: it is never
// called as one.
TEST(UserManagerService, AnObjectOfAnotherKindUnderItsNameIsNoService) {
    // A plain com object without a class record, so nothing identifies it as the service.
    class Stranger final : public com::Object {
    public:
        const com::ClassRecord* GetClassRecord() const override { return nullptr; }
    };
    Stranger stranger;
    // Publishing accepts any com object; the kind is checked in the lookup, which must return null
    // here.
    ASSERT_TRUE(com::ClassManager::Get().Publish(&stranger, kQeLUserManagerInterfaceName));
    EXPECT_EQ(QeLUserManagerInterface::Get(), nullptr);
    {
        UserManagerFocus focus;
        focus.Begin(15, &stranger);
        focus.SetObject(nullptr);
        focus.End();
    }
    QeLUserManagerImplementation::NotifyEvent8(1);
    // The stranger lives on the stack, so the name must be withdrawn before it goes out of scope.
    com::ClassManager::Get().Unpublish(kQeLUserManagerInterfaceName);
}
