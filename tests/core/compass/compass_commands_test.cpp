// The compass commands against a scripted meter on a pseudo-terminal: single register
// accesses and the vector read from the register pairs.
#include <gtest/gtest.h>

#include <map>
#include <mutex>

#include "compass/compass_commands.h"
#include "support/command_fixture.h"

namespace dravion {
namespace {

using test::LineSettings;
using test::RequestData;
using test::ResponseFrame;

class CompassCommands : public test::CommandFixture {};

TEST_F(CompassCommands, CompassVectorFromRegisterPairsStopsAtFirstFailure) {
  std::map<int, Bytes> registers = {{3, {0x01, 0}}, {4, {0x02, 0}}, {5, {0xFF, 0}}, {6, {0xFE, 0}},
                                    {7, {0x00, 0}}, {8, {0x10, 0}}, {9, {0x55, 0}}, {2, {0x66, 0}}};
  std::mutex m;
  peer.Start([&](const Bytes& req, const LineSettings&) {
    std::lock_guard<std::mutex> g(m);
    return ResponseFrame(test::kVx40Address, req[4], registers[req[6]]);
  });
  CompassVector v;
  ASSERT_TRUE(ReadCompassVector(link, v));
  EXPECT_EQ(v, (CompassVector{258, -2, 16}));
  auto requests = peer.Requests();
  ASSERT_EQ(requests.size(), 8u);
  const uint8_t order[8] = {3, 4, 5, 6, 7, 8, 9, 2};
  for (size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(requests[i][4], 0x95);
    EXPECT_EQ(RequestData(requests[i]), (Bytes{3, order[i], 0}));
  }

  {
    std::lock_guard<std::mutex> g(m);
    registers[5] = {0x00, 1};  // the chip refuses register 5
  }
  CompassVector w{1, 1, 1};
  EXPECT_FALSE(ReadCompassVector(link, w));
  EXPECT_EQ(w, (CompassVector{1, 1, 1}));
  EXPECT_EQ(peer.Requests().size(), 8u + 3u);

  // A single register: the value only on success.
  uint8_t value = 0xAA;
  EXPECT_FALSE(CompassRegister(link, 3, 5, 0, &value));
  EXPECT_EQ(value, 0xAA);
  EXPECT_TRUE(CompassRegister(link, 2, 9, 0x40, &value));
  EXPECT_EQ(value, 0x55);
  EXPECT_EQ(RequestData(peer.Requests().back()), (Bytes{2, 9, 0x40}));
  peer.Stop();
}

}  // namespace
}  // namespace dravion
