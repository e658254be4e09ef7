#pragma once

// A service the renderer makes and publishes when it is created and
// destroys when it goes. One published by someone else first is used and
// left alone; one the service shut-down destroyed already is not destroyed
// again.

#include "core/com/ClassManager.h"

// The class record of a service class (its ClassName, default construction).
template <typename T>
com::ClassRecord* Z3D_ServiceClassRecord() {
    static com::ClassRecord record{T::ClassName, &com::CreateObject<T>, sizeof(T), nullptr, nullptr};
    return &record;
}

template <typename T>
class Z3D_RendererService {
public:
    static T* Find() { return dynamic_cast<T*>(com::ClassManager::Get().FindService(T::InterfaceName)); }

    // False when none can be had.
    bool Publish() {
        if (Find()) return true;
        auto* service = new T;
        if (!com::ClassManager::Get().Publish(service, T::InterfaceName)) {
            delete service;
            return false;
        }
        own_ = service;
        return true;
    }

    // Destroys the own service and clears its class record's instance and
    // interface name.
    void Release() {
        T* own = own_;
        own_ = nullptr;
        com::ClassRecord* record = T::ClassRecord();
        if (!own || record->instance != own) return;
        com::ClassManager::Get().Unpublish(T::InterfaceName);
        record->instance = nullptr;
        record->interfaceName = nullptr;
        delete own;
    }

    T* Own() const { return own_; }

private:
    T* own_ = nullptr;
};
