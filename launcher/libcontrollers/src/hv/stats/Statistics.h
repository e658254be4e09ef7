#pragma once

#include <array>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "hv/common/SharedPtr.h"
#include "hv/common/String.h"

namespace hv::protocol::stats {
class Session;
}

namespace hv::stats {

// The process-wide collector of usage statistics. A whole run is recorded
// or not: a sampling value drawn once at creation is compared with the
// percentage set at start-up, and each category has its own switch.
class Statistics : public hv::common::IntrusivePtrBase<Statistics> {
public:
    enum Category : uint32_t {
        BUSINESS = 0,
        DEBUG = 1,
        DEVEL = 2,
    };
    static constexpr uint32_t kCategoryCount = 3;
    enum Kind : uint32_t {
        TIMED = 0,
        COUNTED = 1,
    };
    // Counted keys are kept in this many bytes.
    static constexpr size_t kKeyBytes = 70;
    using StringKey = std::array<char, kKeyBytes>;

    // The one collector, made on the first call.
    static hv::common::SharedPtr<Statistics> GetInstance();

    void SetPercentage(uint32_t percentage);
    uint32_t GetPercentage() const;
    // A category of 3 or more is a programming error.
    void SetCategoryEnabled(uint32_t category, bool enabled);
    bool IsCategoryEnabled(uint32_t category) const;
    // Whether this run records statistics of the category at all.
    bool IsRecording(uint32_t category) const;
    const hv::common::String& GetSessionGuid() const { return m_sessionGuid; }

    static hv::common::String CategoryName(uint32_t category);

    // Records one occurrence when this run and the category record. A
    // counted key keeps the category it was first counted with.
    void Add(Kind kind, uint32_t category, const hv::common::String& key);
    // Moves everything recorded into the record: counted statistics, then
    // timed ones in their order.
    void Flush(hv::protocol::stats::Session& record);
    // The key's first bytes, cut before a character that would not fit
    // whole, zero-filled.
    static StringKey MakeKey(const hv::common::String& key);

private:
    struct CountedStat {
        uint32_t category = 0;
        uint32_t count = 0;
    };
    struct TimedStat {
        hv::common::String key;
        uint32_t category = 0;
        int64_t time = 0;
    };
    struct KeyHash {
        size_t operator()(const StringKey& key) const;
    };

    Statistics();

    uint32_t m_sampling;
    uint32_t m_percentage = 0;
    hv::common::String m_sessionGuid;
    bool m_enabled[kCategoryCount] = {false, false, false};
    std::unordered_map<StringKey, CountedStat, KeyHash> m_counted;
    std::vector<TimedStat> m_timed;
};

} // namespace hv::stats
