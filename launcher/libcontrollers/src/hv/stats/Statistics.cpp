#include "hv/stats/Statistics.h"

#include <atomic>
#include <cstring>
#include <ctime>
#include <string_view>

#include "Stats.pb.h"

#include "hv/common/Assert.h"
#include "hv/common/Mutex.h"
#include "hv/common/Random.h"
#include "hv/common/Uuid.h"

namespace hv::stats {

using hv::common::SharedPtr;
using hv::common::String;

namespace {

// Never destroyed, like the other process-wide slots: unjoined pool
// workers may still post statistics during exit-time destruction.
hv::common::Mutex& StatisticsLock()
{
    static hv::common::Mutex* const lock = new hv::common::Mutex();
    return *lock;
}

SharedPtr<Statistics>& Instance()
{
    static SharedPtr<Statistics>* const instance = new SharedPtr<Statistics>();
    return *instance;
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

size_t Statistics::KeyHash::operator()(const StringKey& key) const
{
    return std::hash<std::string_view>()(std::string_view(key.data(), key.size()));
}

Statistics::StringKey Statistics::MakeKey(const String& key)
{
    StringKey bytes{};
    const std::string_view text = key.Utf8View();
    size_t length = text.size() < kKeyBytes ? text.size() : kKeyBytes;
    // A cut inside a character would leave bytes that are no UTF-8, which
    // the statistics service cannot take as text.
    if (length < text.size()) {
        while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
            --length;
    }
    std::memcpy(bytes.data(), text.data(), length);
    return bytes;
}

void Statistics::Add(Kind kind, uint32_t category, const String& key)
{
    // Read without the lock: both are set once, before any view records.
    if (m_sampling > GetPercentage())
        return;
    if (category >= kCategoryCount || !IsCategoryEnabled(category))
        return;
    hv::common::ScopedLock lock(StatisticsLock());
    if (kind == TIMED) {
        m_timed.push_back({key, category, static_cast<int64_t>(std::time(nullptr))});
    } else {
        HV_ASSERT(kind == COUNTED);
        const auto inserted = m_counted.try_emplace(MakeKey(key), CountedStat{category, 0});
        ++inserted.first->second.count;
    }
}

void Statistics::Flush(hv::protocol::stats::Session& record)
{
    hv::common::ScopedLock lock(StatisticsLock());
    record.set_session_guid(m_sessionGuid.ToStdString());
    for (const auto& [key, value] : m_counted) {
        hv::protocol::stats::Stat* stat = record.add_stats();
        stat->set_key(std::string(key.data(), ::strnlen(key.data(), key.size())));
        stat->set_count(value.count);
        stat->set_category(value.category);
    }
    for (const TimedStat& timed : m_timed) {
        hv::protocol::stats::Stat* stat = record.add_stats();
        stat->set_key(timed.key.ToStdString());
        stat->set_timestamp(static_cast<uint64_t>(timed.time));
        stat->set_category(timed.category);
    }
    m_counted.clear();
    m_timed.clear();
}

String Statistics::CategoryName(uint32_t category)
{
    static const char* const kNames[kCategoryCount] = {"BUSINESS", "DEBUG", "DEVEL"};
    HV_ASSERT(category < kCategoryCount);
    return String(kNames[category]);
}

} // namespace hv::stats
