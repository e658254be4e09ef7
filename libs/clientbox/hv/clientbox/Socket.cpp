#include "hv/clientbox/Socket.h"

#include <cstring>

namespace hv::clientbox {

IpAddress IpAddress::FromNetworkOrder(uint32_t value)
{
    IpAddress address;
    std::memcpy(address.m_bytes, &value, 4);
    return address;
}

void IpAddress::CopyTo(uint8_t out[4]) const { std::memcpy(out, m_bytes, 4); }

uint32_t IpAddress::ToNetworkOrder() const
{
    uint32_t value = 0;
    std::memcpy(&value, m_bytes, 4);
    return value;
}

hv::common::String IpAddress::ToString() const
{
    hv::common::String text;
    for (int i = 0; i < 4; ++i) {
        if (i != 0)
            text += '.';
        text += static_cast<unsigned int>(m_bytes[i]);
    }
    return text;
}

} // namespace hv::clientbox
