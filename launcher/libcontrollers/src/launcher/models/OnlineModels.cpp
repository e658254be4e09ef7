#include "launcher/models/OnlineModels.h"

namespace launcher::models {

NewsDate::NewsDate(uint32_t year, uint32_t month, uint32_t day, uint32_t hour, uint32_t minute, uint32_t second)
    : m_year(year), m_month(month), m_day(day), m_hour(hour), m_minute(minute), m_second(second),
      m_key(static_cast<uint64_t>(year) * 32140800u + (month * 2678400u + day * 86400u + hour * 3600u +
                                                       minute * 60u + second))
{
}

} // namespace launcher::models
