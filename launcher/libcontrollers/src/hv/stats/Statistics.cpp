#include "hv/stats/Statistics.h"

#include <atomic>

#include "hv/common/Assert.h"
#include "hv/common/Mutex.h"
#include "hv/common/Random.h"
#include "hv/common/Uuid.h"

namespace hv::stats {

using hv::common::SharedPtr;
using hv::common::String;

namespace {

hv::common::Mutex& StatisticsLock()
{
    static hv::common::Mutex lock;
    return lock;
}

SharedPtr<Statistics>& Instance()
{
    static SharedPtr<Statistics> instance;
    return instance;
}

} // namespace

Statistics::Statistics() : m_sampling(hv::common::Random() % 100)
{
    char guid[hv::common::kUuidTextLength + 1] = {};
    hv::common::CreateUuidString(guid, sizeof(guid));
    m_sessionGuid = String(guid);
}

SharedPtr<Statistics> Statistics::GetInstance()
{
    hv::common::ScopedLock lock(StatisticsLock());
    SharedPtr<Statistics>& instance = Instance();
    if (!instance)
        instance = SharedPtr<Statistics>(new Statistics());
    return instance;
}

void Statistics::SetPercentage(uint32_t percentage)
{
    std::atomic_ref<uint32_t>(m_percentage).store(percentage);
}

uint32_t Statistics::GetPercentage() const
{
    return std::atomic_ref<const uint32_t>(m_percentage).load();
}

void Statistics::SetCategoryEnabled(uint32_t category, bool enabled)
{
    HV_ASSERT(category < kCategoryCount);
    std::atomic_ref<bool>(m_enabled[category]).store(enabled);
}

bool Statistics::IsCategoryEnabled(uint32_t category) const
{
    HV_ASSERT(category < kCategoryCount);
    return std::atomic_ref<const bool>(m_enabled[category]).load();
}

bool Statistics::IsRecording(uint32_t category) const
{
    return m_sampling <= GetPercentage() && IsCategoryEnabled(category);
}

String Statistics::CategoryName(uint32_t category)
{
    static const char* const kNames[kCategoryCount] = {"BUSINESS", "DEBUG", "DEVEL"};
    HV_ASSERT(category < kCategoryCount);
    return String(kNames[category]);
}

} // namespace hv::stats
