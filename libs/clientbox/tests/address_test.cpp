/*
 * Checks that an IPv4 address keeps its dotted order through each conversion of IpAddress, with
 * inet_pton as the independent reference.
 */
#include "hv/clientbox/Socket.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

namespace hv::clientbox {
namespace {

TEST(IpAddressTest, NetworkOrderValueKeepsTheDottedOrder)
{
    const struct {
        const char* dotted;
        uint8_t bytes[4];
    } cases[] = {{"127.0.0.1", {127, 0, 0, 1}}, {"10.20.30.255", {10, 20, 30, 255}}, {"0.0.0.0", {0, 0, 0, 0}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dotted);
        in_addr parsed{};
        ASSERT_EQ(inet_pton(AF_INET, c.dotted, &parsed), 1);
        const IpAddress address = IpAddress::FromNetworkOrder(parsed.s_addr);
        EXPECT_EQ(address.ToString(), hv::common::String(c.dotted));
        EXPECT_EQ(address, IpAddress(c.bytes[0], c.bytes[1], c.bytes[2], c.bytes[3]));
        EXPECT_EQ(address.ToNetworkOrder(), parsed.s_addr);
        uint8_t out[4];
        address.CopyTo(out);
        EXPECT_EQ(std::vector<uint8_t>(out, out + 4), std::vector<uint8_t>(c.bytes, c.bytes + 4));
        EXPECT_EQ(address.IsZero(), parsed.s_addr == 0);
    }
}

} // namespace
} // namespace hv::clientbox
