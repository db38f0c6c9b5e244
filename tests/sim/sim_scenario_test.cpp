#include <gtest/gtest.h>

#include "sim/sim_scenario.h"
#include "sim_test_util.h"

namespace dravion::sim {
namespace {

TEST(SimScenario, DemoScenarioFillsEveryStore) {
  auto s = LoadScenarioFile(std::string(DRAVION_SOURCE_DIR) + "/data/demo_scenario.json");
  ASSERT_TRUE(s);
  SimMeter m(kVariantVX40, false, s->seed);
  std::string why;
  ASSERT_TRUE(ApplyScenario(*s, m, &why)) << why;
  auto state = test::Ask(m, {0x63});
  ASSERT_TRUE(state);
  EXPECT_EQ(state->data, (Bytes{2, 4, 3, 3}));
  // Stored spectra: header and packed samples of the announced point count.
  auto spectrum = test::Ask(m, {0x42, 0, 0});
  ASSERT_TRUE(spectrum);
  EXPECT_EQ(spectrum->data.size(), 35u + 400u * 3 / 2);
  EXPECT_EQ(GetU16(spectrum->data.data() + 27), 9750);
  // The bound satellite is on the air: tuning Astra 11836 H locks and reads its services.
  Tuning fe;
  fe.ifMHz = 11836 - 9750;
  fe.symbolRate = 27500;
  fe.polarisation = 1;
  m.SetDecoderParams(fe);
  auto v = test::Ask(m, {0x65, 2, 0, 0});
  ASSERT_TRUE(v);
  EXPECT_TRUE(v->data[2] & 0x02);
  EXPECT_EQ(FixedText(v->data.data() + 21, 17), "ASTRA");
  test::Ask(m, {0x68, 1});
  Bytes last;
  for (int i = 0; i < 5 && last.size() <= 1; ++i) last = test::Ask(m, {0x68, 2})->data;
  ASSERT_EQ(last.size(), 1u + 3 * 45);
}

TEST(SimScenario, BadScenariosAreRefusedWithAReason) {
  const char* bad[] = {
      R"j([1, 2])j",
      R"j({"variant": "vx99"})j",
      R"j({"satellites": [{"slot": 120, "name": "X"}]})j",
      R"j({"satellites": [{"name": "X", "transponders": [{"freq": 11000, "pol": "Q", "sr": 27500}]}]})j",
      R"j({"satellites": [{"name": "X", "transponders": [{"freq": 11000, "pol": "H", "sr": 27500, "modulation": "QPSK(DVB-S2)", "fec": "7/8"}]}]})j",
      R"j({"faults": ["explode"]})j",
      R"j({"spectra": [{"name": "s", "centre": 1200, "span": 100, "points": 0}]})j",
      R"j({not json)j",
  };
  for (const char* text : bad) {
    std::string why;
    auto s = ParseScenario(text, &why);
    if (s) {
      SimMeter m(kVariantVX40);
      EXPECT_FALSE(ApplyScenario(*s, m, &why)) << text;
    }
    EXPECT_FALSE(why.empty()) << text;
  }
}

}  // namespace
}  // namespace dravion::sim
