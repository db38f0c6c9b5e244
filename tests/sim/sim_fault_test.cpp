/*
 * Parses fault rules written as an action with an optional value, followed by comma-separated
 * selectors, and installs them on a SimMeter with AddFault. Each test then checks what the rules
 * do to the answers OnRequestFrame gives back. Several rules can sit on one meter at once. The
 * nth, frame and count selectors are counted across successive requests, so the order of frames in
 * each test matters.
 */
#include <gtest/gtest.h>

#include "sim_test_util.h"

namespace dravion::sim {
namespace {

using test::ParseResponse;

TEST(SimFaults, RuleSyntax) {
  // The action comes first, with its value after the equals sign; the cmd selector is written in
  // hex and the others in decimal.
  auto r = ParseFaultRule("delay=300,cmd=0x65,frame=4,count=2");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->action, FaultAction::Delay);
  EXPECT_EQ(r->value, 300);
  EXPECT_EQ(r->command, 0x65);
  EXPECT_EQ(r->frame, 4);
  EXPECT_EQ(r->count, 2);
  // Each text must be refused with a non-empty reason: empty text, an unknown action, delay or
  // status without a value, a command above one byte, a zero frame or nth, an unknown selector, a
  // selector with no value, and a value that is not a number.
  for (const char* bad : {"", "explode", "delay", "status", "drop,cmd=0x100", "drop,frame=0", "drop,nth=0",
                          "drop,when=1", "drop,cmd", "truncate=x"}) {
    std::string why;
    EXPECT_FALSE(ParseFaultRule(bad, &why)) << bad;
    EXPECT_FALSE(why.empty()) << bad;
  }
}

TEST(SimFaults, NthCountsTheRequestsOfItsCommand) {
  SimMeter m(kVariantVX40);
  // With cmd, the nth count runs over 0x99 requests only; the second rule has no cmd, so its count
  // runs over every frame.
  m.AddFault(*ParseFaultRule("drop,cmd=0x99,nth=2"));
  m.AddFault(*ParseFaultRule("drop,nth=5"));
  // 0x99 0x63 0x99 0x63 0x63: the second 0x99 and the fifth frame go unanswered.
  const uint8_t commands[] = {0x99, 0x63, 0x99, 0x63, 0x63};
  const bool answered[] = {true, true, false, true, false};
  for (size_t i = 0; i < 5; ++i)
    EXPECT_EQ(m.OnRequestFrame(BuildRequestFrame({commands[i]})).has_value(), answered[i]) << i;
}

TEST(SimFaults, EachRuleShowsOnTheWire) {
  const auto info = DefaultDeviceInfo(kVariantVX40, false);
  // The fault-free answer has the VX-40 address 0x28, command 0x99 and the 16 info bytes: 22 bytes
  // on the wire, with LEN 18 covering command, data and check byte.
  const Bytes clean = BuildResponseFrame(0x28, 0x99, Bytes(info.begin(), info.end()));
  struct Case {
    const char* rule;
    bool answered;
    bool parses;
  } cases[] = {
      {"drop", false, false},       {"corrupt", true, false}, {"address=0xC0", true, true},
      {"truncate=3", true, false},  {"garbage=5", true, false}, {"delay=250", true, true},
  };
  for (const Case& c : cases) {
    SimMeter m(kVariantVX40);
    m.AddFault(*ParseFaultRule(c.rule));
    auto a = m.OnRequestFrame(BuildRequestFrame({0x99}));
    ASSERT_EQ(a.has_value(), c.answered) << c.rule;
    if (!a) continue;
    EXPECT_EQ(ParseResponse(a->bytes).has_value(), c.parses) << c.rule;
    const std::string rule = c.rule;
    if (rule == "corrupt") {
      EXPECT_EQ(a->bytes.size(), clean.size());
      // Only the check byte is inverted, so the length stays the same and the parser refuses the
      // frame.
      EXPECT_EQ(a->bytes.back(), static_cast<uint8_t>(clean.back() ^ 0xFF));
    } else if (rule.rfind("address", 0) == 0) {
      EXPECT_EQ(ParseResponse(a->bytes)->address, 0xC0);  // a good check byte with the wrong address
    } else if (rule.rfind("truncate", 0) == 0) {
      EXPECT_EQ(a->bytes.size(), clean.size() - 3);
      // The 22 bytes are cut to 19 while the header's LEN still says 18.
      EXPECT_EQ(GetU16(a->bytes.data() + 2), 18);  // LEN still promises the whole body
    } else if (rule.rfind("garbage", 0) == 0) {
      ASSERT_EQ(a->bytes.size(), clean.size() + 5);
      // None of the five leading bytes is the 0x55 sync byte, so a reader hunting for 0x55 skips
      // them and finds the clean frame whole behind them.
      for (int i = 0; i < 5; ++i) EXPECT_NE(a->bytes[static_cast<size_t>(i)], 0x55);
      EXPECT_EQ(Bytes(a->bytes.begin() + 5, a->bytes.end()), clean);
    } else if (rule.rfind("delay", 0) == 0) {
      // A delay leaves the bytes alone and only sets delayMs for whoever sends the answer.
      EXPECT_EQ(a->delayMs, 250);
      EXPECT_EQ(a->bytes, clean);
    }
  }
}

TEST(SimFaults, SelectorsPickCommandFrameAndCount) {
  SimMeter m(kVariantVX40);
  m.AddFault(*ParseFaultRule("drop,cmd=0x99,count=2"));
  m.AddFault(*ParseFaultRule("corrupt,frame=5"));
  const Bytes info = BuildRequestFrame({0x99}), presets = BuildRequestFrame({0x60});
  EXPECT_FALSE(m.OnRequestFrame(info));   // frame 1: dropped
  EXPECT_TRUE(m.OnRequestFrame(presets)); // frame 2: other command
  EXPECT_FALSE(m.OnRequestFrame(info));   // frame 3: dropped, last time
  EXPECT_TRUE(m.OnRequestFrame(info));    // frame 4: count used up
  auto fifth = m.OnRequestFrame(presets); // frame 5: corrupt
  ASSERT_TRUE(fifth);
  EXPECT_FALSE(ParseResponse(fifth->bytes));
  EXPECT_TRUE(ParseResponse(m.OnRequestFrame(presets)->bytes));
  // Dropped requests still count: three 0x99 requests and six logged frames.
  EXPECT_EQ(m.RequestCount(0x99), 3);
  EXPECT_EQ(m.RequestLog().size(), 6u);
}

TEST(SimFaults, StatusRuleRefusesWritesWithoutStoring) {
  SimMeter m(kVariantVX40);
  m.AddFault(*ParseFaultRule("status=3,cmd=0x03,count=1"));
  Bytes write{0x03, 0, 0};
  // A 99-byte LNB profile write: command, slot 0, a zero byte and 96 profile bytes.
  write.resize(99, 0x11);
  EXPECT_EQ(test::Ask(m, write)->data, Bytes{3});
  // A one-byte answer to the read means the slot is empty, so the refused write left nothing
  // behind.
  EXPECT_EQ(test::Ask(m, {0x04, 0, 0})->data.size(), 1u);  // not stored
  EXPECT_EQ(test::Ask(m, write)->data, Bytes{0});
  EXPECT_EQ(test::Ask(m, {0x04, 0, 0})->data.size(), 96u);
  // Reads are not status answers: the rule leaves them alone.
  m.AddFault(*ParseFaultRule("status=9"));
  EXPECT_EQ(test::Ask(m, {0x99})->data.size(), 16u);
  // Answers that carry a status byte take the rule's value: the second byte of a 0x95 reply and
  // the only byte of a 0x68 reply.
  EXPECT_EQ(test::Ask(m, {0x95, 3, 2, 0})->data[1], 9);
  EXPECT_EQ(test::Ask(m, {0x68, 2})->data, Bytes{9});
}

}  // namespace
}  // namespace dravion::sim
