#pragma once

#include <cstdint>

namespace hv::common {

// Array interface: lets a function take arrays of any inline capacity.
template <typename T>
class IArray {
public:
    static constexpr uint32_t kNotFound = 0xFFFFFFFFu;

    virtual ~IArray() = default;

    virtual void AddN(const T* items, uint32_t count) = 0;
    virtual uint32_t Add(const T& item) = 0;
    virtual void RemoveAt(uint32_t index) = 0;
    virtual void RemoveAtFast(uint32_t index) = 0;
    virtual void RemoveFirst(uint32_t count) = 0;
    virtual T Pop() = 0;
    virtual void Clear() = 0;
    virtual void Truncate(uint32_t count) = 0;
    virtual void Reserve(uint32_t capacity) = 0;
    virtual uint32_t Count() const = 0;
    virtual const T* Data() const = 0;
    virtual T* Data() = 0;
    virtual const T& At(uint32_t index) const = 0;
    virtual T& At(uint32_t index) = 0;

    void AddAll(const IArray& other) { AddN(other.Data(), other.Count()); }

    void Assign(const IArray& other)
    {
        if (&other == this)
            return;
        Clear();
        AddAll(other);
    }

    // First index holding a value equal to `value`, or kNotFound.
    uint32_t IndexOf(const T& value) const
    {
        const uint32_t n = Count();
        const T* data = Data();
        for (uint32_t i = 0; i < n; ++i) {
            if (data[i] == value)
                return i;
        }
        return kNotFound;
    }

    bool IsEmpty() const { return Count() == 0; }

    const T& operator[](uint32_t index) const { return At(index); }
    T& operator[](uint32_t index) { return At(index); }

    T* begin() { return Data(); }
    T* end() { return Data() + Count(); }
    const T* begin() const { return Data(); }
    const T* end() const { return Data() + Count(); }

protected:
    IArray() = default;
    IArray(const IArray&) = default;
    IArray& operator=(const IArray&) = default;
};

} // namespace hv::common
