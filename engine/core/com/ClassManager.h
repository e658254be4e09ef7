#pragma once
// The class registry: every engine service is a registered class with a
// record {name, factory, object size, instance, interface name}, and is
// published as an {instance, interface name} pair ("big::Interface",
// "loa::Interface"). Lookups by class or interface name; shut-down releases
// the published services, the last published first.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace com {

class Object;
using Factory = Object* (*)();

struct ClassRecord {
    const char* name = nullptr;
    Factory factory = nullptr;
    uint32_t objectSize = 0;
    Object* instance = nullptr;           // set while an instance is published
    const char* interfaceName = nullptr;  // set when published (or given by the class)
};

// Root of every registered engine class.
class Object {
public:
    virtual ~Object();
    virtual bool IsValid() const { return true; }
    virtual const ClassRecord* GetClassRecord() const = 0;
};

// Factory for a default-constructible class.
template <typename T>
Object* CreateObject() {
    return new T();
}

class ClassManager {
public:
    // The process-wide registry.
    static ClassManager& Get();

    ClassManager();
    ~ClassManager();
    ClassManager(const ClassManager&) = delete;
    ClassManager& operator=(const ClassManager&) = delete;

    // The record must outlive its registration. False for a null record, a
    // record without a name, or a name already registered.
    bool RegisterClass(ClassRecord* record);
    bool UnregisterClass(const char* className);

    // Publishes the instance under the interface name (its class record gets
    // the instance and the name; the class is registered when it was not).
    // False when the name is already published or an argument is missing.
    bool Publish(Object* instance, const char* interfaceName);
    // Removes the publication without destroying the instance.
    bool Unpublish(const char* interfaceName);

    // Creates and publishes an instance of a registered class; null when the
    // class is unknown or its factory fails.
    Object* CreateAndPublish(const char* className, const char* interfaceName);

    Object* FindInstance(const char* className) const;
    Object* FindService(const char* interfaceName) const;
    ClassRecord* FindClass(const char* className) const;
    ClassRecord* FindInterface(const char* interfaceName) const;
    Object* Create(const char* className) const;

    // Destroys the published instances, the last published first, and clears
    // their records' instance fields.
    void ReleaseServices();

    size_t ClassCount() const;
    size_t ServiceCount() const;

private:
    struct Publication {
        Object* instance;
        const char* interfaceName;
        ClassRecord* record;
    };
    ClassRecord* FindClassLocked(const char* className) const;
    const Publication* FindPublicationLocked(const char* interfaceName) const;

    // Takes a value no manager had before, under the lock, whenever the
    // publications change: a thread's remembered look-ups hold only while it
    // is unchanged.
    void PublicationsChangedLocked();

    mutable std::recursive_mutex mutex_;
    std::vector<ClassRecord*> classes_;
    std::vector<Publication> services_;
    std::atomic<uint64_t> publications_;
};

}  // namespace com
