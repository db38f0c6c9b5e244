#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>

#include <algorithm>
#include <string>
#include <vector>

#include "dravion_version.h"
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

// The demo's satellites fill each polarisation and band with carriers: a sweep through
// the universal LNB shows a comb of humps well above a noise floor of 35-45 dBuV, each
// about as wide as its symbol rate, and the other satellite on LNB2 looks different.
TEST(SimScenario, DemoSweepShowsATransponderComb) {
  auto s = LoadScenarioFile(std::string(DRAVION_SOURCE_DIR) + "/data/demo_scenario.json");
  ASSERT_TRUE(s);
  SimMeter m(kVariantVX40, false, s->seed);
  ASSERT_TRUE(ApplyScenario(*s, m));
  struct Case {
    int input, polarisation, loSelect;
  } cases[] = {{0, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 1, 1}, {1, 0, 0}, {1, 1, 1}};
  std::vector<std::vector<uint16_t>> sweeps;
  for (const Case& c : cases) {
    Tuning fe;
    fe.lnbInput = c.input;
    fe.polarisation = c.polarisation;
    fe.loSelect = c.loSelect;
    fe.attenuator = 1;
    const auto sweep = m.RenderSweep(950, 1, 1200, fe);  // 950..2149 MHz IF
    ASSERT_EQ(sweep.size(), 1200u);
    const uint16_t low = *std::min_element(sweep.begin(), sweep.end());
    const uint16_t high = *std::max_element(sweep.begin(), sweep.end());
    const std::string what = "input " + std::to_string(c.input) + " pol " + std::to_string(c.polarisation) +
                             " band " + std::to_string(c.loSelect);
    EXPECT_GE(low, 340) << what;
    EXPECT_LE(low, 450) << what;
    EXPECT_GE(high - low, 100) << what;
    EXPECT_LE(high - low, 280) << what;
    // Humps: rises through 8 dB above the lowest point.
    int humps = 0;
    for (size_t i = 1; i < sweep.size(); ++i) humps += sweep[i - 1] < low + 80 && sweep[i] >= low + 80;
    EXPECT_GE(humps, 20) << what;
    sweeps.push_back(sweep);
  }
  EXPECT_NE(sweeps[0], sweeps[4]);  // LNB2 carries Hot Bird

  // Astra 11836 H (27.5 MS/s) in the high band: 11836 - 10600 MHz, flat on top and about
  // the symbol rate wide at half its height above the floor.
  Tuning fe;
  fe.polarisation = 1;
  fe.loSelect = 1;
  fe.attenuator = 1;
  const auto sweep = m.RenderSweep(1180, 0.5, 240, fe);  // 1180..1299.5 MHz
  const size_t centre = (1236 - 1180) * 2;
  const int peak = sweep[centre];
  EXPECT_NEAR(sweep[centre - 16], peak, 20);  // 8 MHz off centre: still on the flat top
  EXPECT_NEAR(sweep[centre + 16], peak, 20);
  size_t left = centre, right = centre;
  while (left > 0 && sweep[left] > peak - 30) --left;
  while (right + 1 < sweep.size() && sweep[right] > peak - 30) ++right;
  const double widthMHz = (right - left) * 0.5;
  EXPECT_GT(widthMHz, 22.0);
  EXPECT_LT(widthMHz, 37.0);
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

#ifdef DRAVION_SIM_PROGRAM
// The program's own switches: --version and --help answer on stdout and end at once (no
// pseudo-terminal is opened); an unknown switch is a usage error with nothing on stdout.
TEST(SimProgram, VersionAndHelpAnswerWithoutServing) {
  struct Case {
    const char* args;
    int exitCode;
    std::string stdoutHas;  // empty: stdout stays empty
    bool whole = false;     // stdout is exactly stdoutHas
  };
  const Case cases[] = {
      {"--version", 0, std::string("dravion-sim ") + kProgramVersion + "\n", true},
      {"--help", 0, "usage: dravion-sim --variant"},
      {"-h", 0, "--version"},
      {"--variant vx40 --bogus", 2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const std::string command = std::string("'") + DRAVION_SIM_PROGRAM + "' " + c.args + " 2>/dev/null";
    FILE* p = popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[512];
    while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    const int status = pclose(p);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.exitCode);
    if (c.stdoutHas.empty() || c.whole) EXPECT_EQ(out, c.stdoutHas);
    else EXPECT_NE(out.find(c.stdoutHas), std::string::npos) << out;
  }
}
#endif

}  // namespace
}  // namespace dravion::sim
