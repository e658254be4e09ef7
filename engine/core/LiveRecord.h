#pragma once

// Records of a kind that can tell whether an address is one of them. The
// loader shares objects of every kind by key, and keys come from data: a
// reader that asked for a key of its own kind may be handed an object of
// another, which it must recognise before it touches it.

#include <mutex>
#include <unordered_set>

#include "core/Allocator.h"

template <typename T>
class LiveRecord {
public:
    static bool IsLive(const void* p) {
        if (!p) return false;
        std::lock_guard lock(Mutex());
        return Set().count(p) != 0;
    }

protected:
    LiveRecord() { Add(); }
    LiveRecord(const LiveRecord&) { Add(); }
    LiveRecord& operator=(const LiveRecord&) { return *this; }
    ~LiveRecord() {
        std::lock_guard lock(Mutex());
        Set().erase(static_cast<const void*>(this));
    }

private:
    // The first base of its record: the record's address is this one.
    void Add() {
        std::lock_guard lock(Mutex());
        mem::KeepScope keep;  // the set's own blocks; a record left live is still reported
        Set().insert(static_cast<const void*>(this));
    }
    // Never destroyed: a record may outlive the statics of its program.
    static std::unordered_set<const void*>& Set() {
        static auto* set = [] {
            mem::KeepScope keep;
            return new std::unordered_set<const void*>;
        }();
        return *set;
    }
    static std::mutex& Mutex() {
        static auto* m = [] {
            mem::KeepScope keep;
            return new std::mutex;
        }();
        return *m;
    }
};
