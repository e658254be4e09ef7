#pragma once

#include <cstdint>

#include "hv/common/SharedPtr.h"
#include "hv/common/String.h"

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

private:
    Statistics();

    uint32_t m_sampling;
    uint32_t m_percentage = 0;
    hv::common::String m_sessionGuid;
    bool m_enabled[kCategoryCount] = {false, false, false};
};

} // namespace hv::stats
