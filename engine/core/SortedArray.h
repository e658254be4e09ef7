#pragma once
// Records of a 32-bit key and a fixed-size payload, kept in ascending
// unsigned key order and searched by halving. In unsorted (append) mode new
// records go to the end; leaving the mode sorts once, and where a key was
// appended more than once the last record wins. Payloads of 8 bytes or more
// are 8-byte aligned. In float-key mode the key words hold floats and are
// ordered as floats (-0 and +0 are one key). The storage grows by at least
// the growth step and at least doubles.

#include <cstddef>
#include <cstdint>

class SortedArray {
public:
    SortedArray() = default;
    ~SortedArray() { Free(); }
    SortedArray(const SortedArray&) = delete;
    SortedArray& operator=(const SortedArray&) = delete;

    // Frees any storage; with preallocate the first growth step's records are
    // allocated at once. False when that storage cannot be had.
    bool Init(uint32_t payloadSize, uint32_t growthStep, bool preallocate);

    // Address of the record's payload (copied from payload, zeroed when it is
    // null); an existing key's payload is overwritten. Null when growing failed.
    void* Insert(uint32_t key, const void* payload);
    // Payload address or null; index receives the position or -1.
    void* Find(uint32_t key, int32_t* index = nullptr) const;
    // True when the key was found and removed.
    bool Remove(uint32_t key);
    void RemoveAt(uint32_t index);
    // On: append mode. Off: sorts all records by key once.
    void SetUnsortedMode(bool on);
    bool IsUnsortedMode() const { return unsorted_; }
    // Orders the keys as floats (on) or as unsigned integers (off); the
    // records present are sorted again. Init turns it off.
    void SetFloatKeyMode(bool on);
    bool IsFloatKeyMode() const { return floatKeys_; }
    void* InsertFloat(float key, const void* payload);
    void* FindFloat(float key, int32_t* index = nullptr) const;

    uint32_t Count() const { return count_; }
    uint32_t Capacity() const { return capacity_; }
    uint32_t GetKey(uint32_t index) const;
    void* GetPayload(uint32_t index) const;
    uint32_t PayloadSize() const { return payloadSize_; }

    void Clear() { count_ = 0; }
    void Free();
    // Storage for at least capacity records; false when it cannot be had.
    bool Reserve(uint32_t capacity);

private:
    uint8_t* Record(uint32_t index) const { return data_ + size_t(index) * stride_; }
    bool Grow();
    uint32_t Order(uint32_t key) const;
    void SortRecords();
    int32_t Search(uint32_t key, uint32_t* insertAt) const;

    uint8_t* data_ = nullptr;
    uint32_t payloadSize_ = 0;
    uint32_t payloadOffset_ = 4;
    uint32_t stride_ = 4;
    uint32_t growthStep_ = 1;
    uint32_t count_ = 0;
    uint32_t capacity_ = 0;
    bool unsorted_ = false;
    bool floatKeys_ = false;
};
