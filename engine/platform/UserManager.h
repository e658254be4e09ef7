#pragma once
// The user-manager service: engine events broadcast to registered listeners.
// A listener registers with a mask of event bits and is called, for each
// event whose bit is in its mask, on the operation of that event. The
// service also keeps the focus: what the engine is loading right now.
//
// Broadcasts run on the thread that raises the event (the loading thread
// raises the world-reading events during a background load). Listeners are
// called without any lock of the service held, so a handler may add or
// remove listeners, itself included, and raise events of its own.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "core/com/ClassManager.h"

struct World;
struct OBJ;
class MDF;

// Event bits: event b is raised to the listeners whose mask has 1 << b.
enum class QeLUserEvent : uint32_t {
    ReinitBegin = 2,        // a frame's re-initialisation is about to run
    ReinitEnd = 3,          // ... and has run
    Frame = 4,              // every engine frame, early
    WorldLoaded = 5,        // a world is about to be read (its key)
    WorldDestroyed = 6,     // a world goes, before its components and objects
    ComponentRead = 8,      // a world-level component is requested (its key)
    ComponentStarted = 9,   // world start pass 2 ran a world-level component
    WorldStarted = 10,      // world start pass 2 finished a world
    WorldUpdateBegin = 12,
    WorldUpdateEnd = 13,
    RenderFrameBegin = 15,
    RenderFrameEnd = 16,
    TextEvent = 20,         // an animation track showed or ended a text
    PostUpdateBegin = 23,
    PostUpdateEnd = 24,
    ActionStepBegin = 25,   // before an action tree's step update
    ActionStepEnd = 26,
};

constexpr uint32_t QeLUserEventMask(QeLUserEvent e) { return 1u << static_cast<uint32_t>(e); }

// One operation per event; the defaults do nothing. The destructor takes the
// listener off the published service, so a listener that is gone is never
// called; a derived class that can be called from another thread should
// remove itself in its own destructor, before its members go.
class QeLUserManagerListener {
public:
    QeLUserManagerListener() = default;
    QeLUserManagerListener(const QeLUserManagerListener&) = delete;
    QeLUserManagerListener& operator=(const QeLUserManagerListener&) = delete;
    virtual ~QeLUserManagerListener();

    virtual void OnReinitBegin() {}
    virtual void OnReinitEnd() {}
    virtual void OnFrame() {}
    virtual void OnWorldLoaded(uint32_t /*worldKey*/) {}
    virtual void OnWorldDestroyed(World* /*world*/) {}
    virtual void OnComponentRead(uint32_t /*componentKey*/) {}
    virtual void OnComponentStarted(MDF* /*component*/) {}
    virtual void OnWorldStarted(World* /*world*/) {}
    virtual void OnWorldUpdateBegin() {}
    virtual void OnWorldUpdateEnd() {}
    virtual void OnRenderFrameBegin() {}
    virtual void OnRenderFrameEnd() {}
    // textKey: address of the event's text key; done: 0 or 1.
    virtual void OnTextEvent(const uint32_t* /*textKey*/, int32_t /*done*/, float /*time*/, float /*duration*/,
                             OBJ* /*object*/, int32_t /*reserved*/) {}
    virtual void OnPostUpdateBegin() {}
    virtual void OnPostUpdateEnd() {}
    virtual void OnActionStepBegin() {}
    virtual void OnActionStepEnd() {}
};

// What the engine says it is loading (the world reader: 13 and the world;
// the object reader: 15 and the object).
struct QeLUserFocus {
    int32_t value = 0;
    void* object = nullptr;
    bool active = false;
    bool done = false;
};

class UserManagerFocus;

constexpr const char* kQeLUserManagerInterfaceName = "QeLUserManager::Interface";

class QeLUserManagerInterface : public com::Object {
public:
    // Registers listener for the events whose bits are set in mask; a
    // listener registered already gets the new mask. Null is ignored.
    virtual void AddListener(QeLUserManagerListener* listener, uint32_t mask) = 0;
    // After the call the listener is not called again, and no other thread
    // is inside one of its operations (the call waits for such a call to
    // return; do not hold a lock there that a handler takes). Unknown
    // listeners are ignored.
    virtual void RemoveListener(QeLUserManagerListener* listener) = 0;
    virtual QeLUserFocus GetFocus() const = 0;

    // The published service, or null.
    static QeLUserManagerInterface* Get();
};

class QeLUserManagerImplementation final : public QeLUserManagerInterface {
public:
    QeLUserManagerImplementation();
    ~QeLUserManagerImplementation() override;

    static com::ClassRecord* ClassRecord();
    const com::ClassRecord* GetClassRecord() const override { return ClassRecord(); }

    void AddListener(QeLUserManagerListener* listener, uint32_t mask) override;
    void RemoveListener(QeLUserManagerListener* listener) override;
    QeLUserFocus GetFocus() const override;

    // Raise an event on the published service; nothing without one.
    static void NotifyEvent2();
    static void NotifyEvent3();
    static void NotifyEvent4();
    static void NotifyWorldLoaded(uint32_t worldKey);  // event 5
    static void NotifyEvent6(World* world);
    static void NotifyEvent8(uint32_t componentKey);
    static void NotifyEvent9(MDF* component);
    static void NotifyEvent10(World* world);
    static void NotifyEvent12();
    static void NotifyEvent13();
    static void NotifyEvent15();
    static void NotifyEvent16();
    static void NotifyEvent20(const uint32_t* textKey, int32_t done, float time, float duration, OBJ* object,
                              int32_t reserved);
    static void NotifyEvent23();
    static void NotifyEvent24();
    static void NotifyEvent25();
    static void NotifyEvent26();

private:
    friend class UserManagerFocus;
    struct Entry {
        QeLUserManagerListener* listener;  // null once removed
        uint32_t mask;
        uint32_t calls;    // calls running now, on any thread
        uint32_t waiters;  // RemoveListener calls waiting for those calls
    };
    template <typename Call>
    static void Raise(QeLUserEvent event, Call&& call);
    template <typename Call>
    void Broadcast(uint32_t bit, Call& call);
    Entry* FindLocked(const QeLUserManagerListener* listener) const;
    // take: the scope becomes the owner; otherwise only the owner may change it.
    void SetFocus(const UserManagerFocus* owner, const QeLUserFocus& focus, bool take);
    void ClearFocus(const UserManagerFocus* owner);

    mutable std::mutex mutex_;
    std::condition_variable callEnded_;
    // Entries stay in place while any broadcast runs; removed ones are
    // dropped when the last broadcast ends.
    std::vector<std::unique_ptr<Entry>> entries_;
    uint32_t broadcasts_ = 0;
    QeLUserFocus focus_;
    const UserManagerFocus* focusOwner_ = nullptr;
};

// A focus scope: tells the service what is being loaded. The caller ends it
// around nested loads (which open scopes of their own) and resumes it after
// them. A scope still active when it goes ends itself, so that the service
// never keeps an object that its loader may free.
class UserManagerFocus {
public:
    UserManagerFocus() = default;
    UserManagerFocus(const UserManagerFocus&) = delete;
    UserManagerFocus& operator=(const UserManagerFocus&) = delete;
    ~UserManagerFocus();

    // Stores value and object here and in the service; the scope is active.
    void Begin(int32_t value, void* object);
    // The scope's object; the service sees it while this scope holds the focus.
    void SetObject(void* object);
    // Clears the service's focus object and active mark, when this scope set them.
    void End();
    // Re-applies the stored value and object; the scope is active again.
    void Resume();
    void MarkDone();

    int32_t Value() const { return focus_.value; }
    void* Object() const { return focus_.object; }
    bool Active() const { return focus_.active; }
    bool Done() const { return focus_.done; }

private:
    QeLUserFocus focus_;
};

// Registers the class record "QeLUserManagerImplementation".
void QEL_RegisterUserManagerClasses(com::ClassManager& manager);
