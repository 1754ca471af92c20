// The plugin group as the host sees it, through the built binary.
#include <gtest/gtest.h>

#include "support/test_host.hpp"

namespace quorvalent::testing {
namespace {

TEST(GroupEndToEnd, AHostThatClosesItsInputEndsTheGroupWithStatusZero) {
  TestHost host;
  host.close_input();
  EXPECT_EQ(host.wait_exit(), 0);
  EXPECT_TRUE(host.drain().empty());
}

TEST(GroupEndToEnd, AShutdownFrameEndsTheGroupWithStatusZero) {
  TestHost host;
  host.shutdown();
  EXPECT_EQ(host.wait_exit(), 0);
}

TEST(GroupEndToEnd, ABrokenChannelEndsTheGroupWithStatus74) {
  TestHost host;
  host.send_bytes(std::string("\x05\x00", 2));
  host.close_input();
  EXPECT_EQ(host.wait_exit(), 74);
  EXPECT_NE(host.error_text().find("quorvalent-plugin-host: unexpected end of input\n"), std::string::npos);
}

}  // namespace
}  // namespace quorvalent::testing
