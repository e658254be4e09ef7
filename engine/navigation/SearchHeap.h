#pragma once

// The search heap every navigation search uses: a binary heap of record
// indices keyed by a value the caller reads from its own records, with a
// position per record so a lowered key moves up in place. Ties keep the
// entry that sits higher, so searches over equal costs pop in the same
// order whatever records they run on.

#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

template <class Key>
class NavSearchHeap {
public:
    NavSearchHeap(size_t records, Key key) : key_(key), where_(records, kAbsent) {}
    bool Empty() const { return heap_.empty(); }
    bool Contains(uint32_t n) const { return where_[n] != kAbsent; }
    void Push(uint32_t n) {
        where_[n] = heap_.size();
        heap_.push_back(n);
        Up(heap_.size() - 1);
    }
    void Decreased(uint32_t n) { Up(where_[n]); }
    uint32_t Pop() {
        const uint32_t top = heap_[0];
        Swap(0, heap_.size() - 1);
        heap_.pop_back();
        where_[top] = kAbsent;
        if (!heap_.empty()) Down(0);
        return top;
    }

private:
    static constexpr size_t kAbsent = std::numeric_limits<size_t>::max();
    float KeyAt(size_t i) const { return key_(heap_[i]); }
    void Swap(size_t i, size_t j) {
        std::swap(heap_[i], heap_[j]);
        where_[heap_[i]] = i;
        where_[heap_[j]] = j;
    }
    void Up(size_t i) {
        while (i > 0) {
            const size_t parent = (i - 1) / 2;
            if (!(KeyAt(i) < KeyAt(parent))) break;
            Swap(i, parent);
            i = parent;
        }
    }
    void Down(size_t i) {
        for (;;) {
            const size_t l = 2 * i + 1, r = l + 1;
            size_t best = i;
            if (l < heap_.size() && KeyAt(l) < KeyAt(best)) best = l;
            if (r < heap_.size() && KeyAt(r) < KeyAt(best)) best = r;
            if (best == i) break;
            Swap(i, best);
            i = best;
        }
    }
    Key key_;
    std::vector<size_t> where_;
    std::vector<uint32_t> heap_;
};
