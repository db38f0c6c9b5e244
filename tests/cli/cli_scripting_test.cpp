// dravion-cli as a script drives it: a stable code on every failure (and the JSON error
// object), messages in the user's language, decoded fields beside the stored ones, the
// LO and band of "measure --rf", and the programs' --help and --version.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>

#include "cli.h"
#include "cli_language.h"
#include "common/bytes.h"
#include "common/files.h"
#include "error_codes.h"
#include "json_records.h"
#include "link/comm_vx40.h"
#include "localize/catalogue.h"
#include "measure/meas_block.h"
#include "measure/meas_protocol.h"
#include "settings/settings.h"
#include "sim/sim_meter.h"
#include "sim/sim_pty.h"
#include "sim/sim_scenario.h"
#include "support/cli_run.h"
#include "support/temp_dir.h"
#include "dravion_version.h"

namespace dravion {
namespace {

using nlohmann::json;
using ProgramResult = test::CliResult;
using test::RunProgram;

// ---- error codes ----

TEST(CliErrorCodes, TableIsKebabCaseUniqueAndDocumented) {
  // The man page is read from the source tree, so the test checks the file that gets packaged.
  const std::string manPage = test::ReadWholeFile(std::string(DRAVION_SOURCE_DIR) + "/packaging/man/dravion-cli.1");
  ASSERT_FALSE(manPage.empty());
  std::set<std::string> names;
  for (const cli::ErrorCodeEntry& e : cli::kErrorCodes) {
    const std::string name(e.name);
    // insert() returns false as its second member when the name is already in the set.
    EXPECT_TRUE(names.insert(name).second) << name;
    EXPECT_FALSE(name.empty());
    // Only lowercase letters and '-' are allowed; digits, underscores and capitals fail.
    for (char c : name) EXPECT_TRUE((c >= 'a' && c <= 'z') || c == '-') << name;
    // Looking up a name by its code must give back the same entry's name.
    EXPECT_EQ(cli::ErrorCodeName(e.code), e.name);
    // Every code is documented in --help.
    EXPECT_NE(cli::HelpText("").find("  " + name + " "), std::string::npos) << name;
    // And in the man page, where a roff "-" is written "\-".
    std::string roff;
    // "port-missing" becomes "port\-missing", the way the man page writes it.
    for (char c : name) roff += c == '-' ? std::string("\\-") : std::string(1, c);
    // Each code must sit on its own ".B" line.
    EXPECT_NE(manPage.find(".B " + roff + "\n"), std::string::npos) << name;
  }
}

class CliProgramErrors : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.Made());
    badTmf_ = dir_ / "short.tmf";
    // This short file is the "BAD" input below; every command that reads it is expected to fail
    // with bad-file.
    ASSERT_TRUE(SaveFileAtomically(badTmf_, std::string("TMFQUAREN110xx")));
  }
  test::TempDir dir_{"dravion_cli_errors"};
  std::string badTmf_;
};

TEST_F(CliProgramErrors, EveryFailureCarriesItsCodeAsTextAndAsJson) {
  struct Case {
    std::vector<std::string> args;
    int exit;
    const char* code;
  };
  const Case cases[] = {
      {{"--port", "/dev/dravion-no-such-port", "identify"}, 1, "port-missing"},
      {{"show", "/nonexistent/file.trr"}, 1, "file-read"},
      {{"show", "BAD"}, 1, "bad-file"},
      {{"frobnicate"}, 2, "usage"},
      {{"measure", "--if", "1200"}, 2, "usage"},
      {{"export-csv", "BAD", dir_ / "out.csv"}, 1, "bad-file"},
  };
  for (const Case& c : cases) {
    // "BAD" in the table stands for badTmf_; the loop swaps it for that path before each run.
    std::vector<std::string> args = c.args;
    for (std::string& a : args)
      if (a == "BAD") a = badTmf_;
    const ProgramResult text = RunProgram("dravion-cli", args);
    EXPECT_EQ(text.code, c.exit) << args.back() << ": " << text.err;
    // Only the first error line is checked, so later lines on stderr do not affect the prefix
    // test.
    EXPECT_EQ(text.FirstErrorLine().rfind("error: [" + std::string(c.code) + "] ", 0), 0u) << text.err;
    EXPECT_TRUE(text.out.empty());

    // --json anywhere on the line: one JSON object on stderr, the same code and exit status.
    args.push_back("--json");
    const ProgramResult asJson = RunProgram("dravion-cli", args);
    EXPECT_EQ(asJson.code, c.exit);
    // With exceptions off, unparsable stderr gives a discarded value instead of throwing, and the
    // ASSERT prints what was written.
    const json j = json::parse(asJson.err, nullptr, false);
    ASSERT_FALSE(j.is_discarded()) << asJson.err;
    EXPECT_EQ(j["error"]["code"], c.code) << asJson.err;
    // The JSON message is the text line with its "error: [code] " prefix removed.
    EXPECT_EQ(j["error"]["message"].get<std::string>(), text.FirstErrorLine().substr(text.FirstErrorLine().find("] ") + 2));
  }
  // export-csv with a bad input writes no CSV file.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "out.csv"));
}

// ---- the language of the messages ----

std::string EnglishText(Message m) {
  LanguageCatalogue english;
  // A data file that cannot be loaded gives an empty string, which the test rejects with its first
  // ASSERT.
  if (!english.LoadFile(FindDataFile("loc_interface/en.loc"))) return {};
  return english.Text(m);
}

TEST_F(CliProgramErrors, MessagesFollowTheLocaleThenTheLanguageSetting) {
  const std::string english = EnglishText(Message(163));
  ASSERT_FALSE(english.empty());
  // The English and built-in texts must differ, or the cases could not tell the two languages
  // apart.
  ASSERT_NE(english, std::string(Message(163).BuiltIn()));
  const std::string russian(Message(163).BuiltIn());
  const std::string englishIni = dir_ / "en.ini";
  {
    std::ofstream f(englishIni);
    // The setting names the language file, without a path or an extension.
    f << "[General]\nLocalInterfaceName=en\n";
  }
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    const std::string* expected;
  };
  // The order shown: LC_ALL, then LC_MESSAGES, then LANG, then the setting. A C locale names no
  // language and falls through to the setting, while a Russian locale wins over an English
  // setting.
  const Case cases[] = {
      {"nothing set", {}, &russian},
      {"LANG English", {{"LANG", "en_GB.UTF-8"}}, &english},
      {"LANG Russian", {{"LANG", "ru_RU.UTF-8"}}, &russian},
      {"LC_ALL before LANG", {{"LC_ALL", "ru_RU.UTF-8"}, {"LANG", "en_US.UTF-8"}}, &russian},
      {"LC_MESSAGES before LANG", {{"LC_MESSAGES", "en_US.UTF-8"}, {"LANG", "ru_RU.UTF-8"}}, &english},
      {"setting English", {{cli::kSettingsFileVariable, englishIni}}, &english},
      {"C locale leaves the setting", {{"LANG", "C.UTF-8"}, {cli::kSettingsFileVariable, englishIni}}, &english},
      {"locale before the setting", {{"LANG", "ru_RU.UTF-8"}, {cli::kSettingsFileVariable, englishIni}}, &russian},
  };
  for (const Case& c : cases) {
    // Each case runs the real program with only its own variables added to the environment.
    const ProgramResult r = RunProgram("dravion-cli", {"show", "/nonexistent/file.trr"}, {c.env});
    EXPECT_EQ(r.code, 1) << c.name;
    // The code never changes with the language.
    EXPECT_EQ(r.FirstErrorLine(), "error: [file-read] " + *c.expected) << c.name;
  }
}

TEST(CliLanguage, ChoiceFromEnvironmentAndSetting) {
  struct Case {
    std::map<std::string, std::string> env;
    std::string setting;
    std::string expected;
  };
  const std::set<std::string> files = {"en", "de"};
  // Case does not matter ("EN"). Only the language part counts ("de_DE@euro" gives "de"). A locale
  // naming the built-in language gives "" even with an English setting. C and POSIX name no
  // language.
  const Case cases[] = {
      {{}, "", ""},
      {{}, "en", "en"},
      {{}, "fr", ""},              // no such language file: the built-in texts
      {{}, "../en", ""},           // a setting is a name, never a path
      {{{"LANG", "en_US.UTF-8"}}, "", "en"},
      {{{"LANG", "EN"}}, "", "en"},
      {{{"LANG", "de_DE@euro"}}, "en", "de"},
      {{{"LANG", "ru_RU.UTF-8"}}, "en", ""},
      {{{"LANG", "C"}}, "en", "en"},
      {{{"LANG", "POSIX"}}, "", ""},
      {{{"LANG", "fr_FR.UTF-8"}}, "en", "en"},  // a language without a file: the setting
      {{{"LC_ALL", ""}, {"LANG", "en_US"}}, "", "en"},  // an empty variable is not set
      {{{"LC_ALL", "ru_RU"}, {"LC_MESSAGES", "en_US"}}, "", ""},
  };
  for (const Case& c : cases) {
    const std::string name = cli::CliLanguageName(
        [&c](const char* v) -> const char* {
          const auto it = c.env.find(v);
          return it == c.env.end() ? nullptr : it->second.c_str();
        },
        c.setting, [&files](const std::string& n) { return files.count(n) != 0; });
    std::string label;
    // The label lists the case's variables so a failure shows which case it was.
    for (const auto& [k, v] : c.env) label += k + "=" + v + " ";
    EXPECT_EQ(name, c.expected) << label << "setting " << c.setting;
  }
}

// ---- decoded fields ----

TEST(CliDecodedFields, Helpers) {
  // Rounding removes float noise from the JSON: -61.900000000000006 and -619 * 0.1 both print as
  // -61.9.
  EXPECT_EQ(cli::Dump(json(cli::Rounded(-61.900000000000006, 1))), "-61.9");
  EXPECT_EQ(cli::Dump(json(cli::Rounded(-619 * 0.1, 1))), "-61.9");
  // A value that rounds to zero prints as "0.0", not "-0.0".
  EXPECT_EQ(cli::Dump(json(cli::Rounded(-0.04, 1))), "0.0");
  EXPECT_EQ(cli::Dump(json(cli::Rounded(1201.0005, 3))), "1201.001");
  const std::pair<int, const char*> variants[] = {
      {kVariantVX40, "vx40"}, {kVariantVX30, "vx30"}, {kVariantVX20, "vx20"}, {kVariantVX21, "vx21"}, {kVariantNone, ""}};
  for (const auto& [v, name] : variants) EXPECT_EQ(cli::VariantName(v), name) << v;
  EXPECT_EQ(cli::IsoDate(2024, 5, 14, 10, 32), "2024-05-14T10:32");
  EXPECT_EQ(cli::IsoDate(2009, 4, 3), "2009-04-03");
  // Impossible dates give null rather than a string: February 30, month 13, day 0 and hour 24.
  EXPECT_TRUE(cli::IsoDate(2024, 2, 30).is_null());
  EXPECT_TRUE(cli::IsoDate(2024, 13, 1).is_null());
  EXPECT_TRUE(cli::IsoDate(2024, 5, 0, 10, 0).is_null());
  EXPECT_TRUE(cli::IsoDate(2024, 5, 14, 24, 0).is_null());
  // 0xFFFF gives a null slot, while 7 passes through as a number.
  EXPECT_TRUE(cli::SlotValue(0xFFFF).is_null());
  EXPECT_EQ(cli::SlotValue(7), 7);
}

TEST(CliDecodedFields, ProtocolRecordsBesideTheStoredFields) {
  test::TempDir dir("dravion_cli_decoded");
  MeasProtocol protocol;
  TMeasRecord measured;  // a date and every figure valid
  measured.day = 14;
  measured.month = 5;
  measured.year = 24;
  measured.hour = 10;
  measured.minute = 32;
  // Stored figures are in tenths: mer 146 decodes to 14.6 dB, cn 151 to 15.1 dB and level -619 to
  // -61.9 dBm.
  measured.mer = 146;
  measured.cn = 151;
  measured.block.level = -619;
  measured.block.noiseMargin = 83;
  measured.block.valuesMarker = kMarkerValuesValid;
  measured.block.cnMarker = kMarkerCnValid;
  measured.block.noiseMarginMarker = kMarkerNoiseMarginValid;
  TMeasRecord blank;  // no date, nothing measured
  // With its marker set this noise margin still decodes to null, as the last check shows.
  blank.block.noiseMargin = -32000;
  blank.block.noiseMarginMarker = kMarkerNoiseMarginValid;
  protocol.records = {measured, blank};
  const std::string tmf = dir / "p.tmf";
  ASSERT_TRUE(protocol.SaveFileAs(tmf, kVariantVX40));

  MemorySettingsStore settings;
  cli::CliOptions options;
  options.settings = &settings;
  const test::CliResult r = test::RunCliCaptured({"show", tmf}, options);
  ASSERT_EQ(r.code, 0) << r.err;
  // The unrounded float text must not reach stdout.
  EXPECT_EQ(r.out.find("61.900000"), std::string::npos) << r.out;
  const json j = r.Json();
  const json& a = j["records"][0];
  // The stored fields stay as stored.
  EXPECT_EQ(a["level"], -619);
  EXPECT_EQ(a["mer"], 146);
  EXPECT_EQ(a["year"], 24);
  const std::pair<const char*, json> decoded[] = {
      {"date", "2024-05-14T10:32"}, {"level_dbm", -61.9}, {"level_dbuv", 46.9},
      {"mer_db", 14.6},        {"cn_db", 15.1},              {"noise_margin_db", 8.3}};
  for (const auto& [field, value] : decoded) EXPECT_EQ(a[field], value) << field;
  const json& b = j["records"][1];
  // A file keeps no meter slots.
  EXPECT_TRUE(a["meter_slot"].is_null());
  for (const char* field : {"meter_slot", "date", "level_dbm", "level_dbuv", "mer_db", "cn_db", "noise_margin_db"})
    EXPECT_TRUE(b[field].is_null()) << field << ": " << b[field];
}

// ---- against the simulated meter ----

class CliOnMeter : public ::testing::Test {
 protected:
  void Start(std::shared_ptr<sim::SimMeter> meter) {
    meter_ = std::move(meter);
    server_ = std::make_unique<sim::PtyServer>(meter_);
    ASSERT_TRUE(server_->Start());
  }
  void TearDown() override {
    if (server_) server_->Stop();
  }
  using Run = test::CliResult;
  Run Cli(std::vector<std::string> args) {
    // link_ and settings_ stay alive across calls, so the calls within one test share them.
    return test::RunCliOn(server_->SlavePath(), std::move(args), link_, settings_);
  }
  std::shared_ptr<sim::SimMeter> meter_;
  std::unique_ptr<sim::PtyServer> server_;
  TCommVX40 link_;
  MemorySettingsStore settings_;
};

TEST_F(CliOnMeter, IdentifyNamesTheVariant) {
  const std::pair<int, const char*> models[] = {
      {kVariantVX40, "vx40"}, {kVariantVX30, "vx30"}, {kVariantVX20, "vx20"}, {kVariantVX21, "vx21"}};
  for (const auto& [variant, name] : models) {
    Start(std::make_shared<sim::SimMeter>(variant));
    const Run r = Cli({"identify"});
    ASSERT_EQ(r.code, 0) << name << ": " << r.err;
    const json j = json::parse(r.out);
    EXPECT_EQ(j["variant"], variant);
    EXPECT_EQ(j["variant_name"], name);
    // Each variant gets a fresh server; stopping and resetting it lets the next Start replace it
    // cleanly.
    server_->Stop();
    server_.reset();
  }
}

TEST_F(CliOnMeter, MeterRecordsCarryTheirSlotAndDecodedDates) {
  std::string error;
  auto meter = sim::MakeDemoMeter(kVariantVX40, &error);
  ASSERT_TRUE(meter) << error;
  Start(meter);
  Run r = Cli({"records", "list"});
  ASSERT_EQ(r.code, 0) << r.err;
  json j = json::parse(r.out);
  ASSERT_FALSE(j["records"].empty());
  for (const json& rec : j["records"]) {
    // For records read from the meter, meter_slot repeats the slot number.
    EXPECT_EQ(rec["meter_slot"], rec["slot"]);
    // The stored year counts from 2000, and date must match the ISO form of those fields.
    EXPECT_EQ(rec["date"], cli::IsoDate(2000 + rec["year"].get<int>(), rec["month"], rec["day"], rec["hour"],
                                        rec["minute"]));
    // level is in tenths of a dBm: -619 gives -61.9.
    EXPECT_EQ(rec["level_dbm"], cli::Rounded(rec["level"].get<int>() * 0.1, 1));
  }
  r = Cli({"satdir", "read"});
  ASSERT_EQ(r.code, 0) << r.err;
  j = json::parse(r.out);
  ASSERT_FALSE(j["satellites"].empty());
  // The demo's Astra 19.2E (slot 0) was updated on 2024-05-14.
  const json& sat = j["satellites"][0];
  EXPECT_EQ(sat["slot"], 0);
  EXPECT_EQ(sat["meter_slot"], 0);
  EXPECT_EQ(sat["update_date"], "2024-05-14");
}

TEST_F(CliOnMeter, MeasureRfChoosesTheLoAndBandAsTheMeasurementWindow) {
  std::string error;
  auto meter = sim::MakeDemoMeter(kVariantVX40, &error);
  ASSERT_TRUE(meter) << error;
  Start(meter);
  // The demo's active profile "Universal": LO 9750 / 10600 on input 1; the VX-40's IF band
  // is 900..2650 MHz. 12692 H (Astra 19.2E) is high band: 2942 through 9750 is outside.
  struct Case {
    const char* rf;
    const char* pol;
    int sr;
    const char* band;
    int lo;
    double ifMHz;
  };
  // 12692 − 9750 = 2942 is above 2650, so the high LO is used: 12692 − 10600 = 2092. 10714 − 9750
  // = 964 is just above 900, so it stays in the low band.
  const Case cases[] = {
      {"12692", "H", 22000, "high", 10600, 2092},
      {"10714", "H", 22000, "low", 9750, 964},
      {"11836", "H", 27500, "low", 9750, 2086},
  };
  for (const Case& c : cases) {
    const Run r = Cli({"measure", "--rf", c.rf, "--sr", std::to_string(c.sr), "--pol", c.pol, "--count", "1"});
    ASSERT_EQ(r.code, 0) << c.rf << ": " << r.err;
    const json j = json::parse(r.out);
    EXPECT_EQ(j["band"], c.band) << c.rf;
    EXPECT_EQ(j["lo_mhz"], c.lo) << c.rf;
    EXPECT_EQ(j["if_mhz"].get<double>(), c.ifMHz) << c.rf;
    EXPECT_EQ(j["lnb_input"], 1);
    EXPECT_EQ(j["locked"], true) << c.rf << ": the transponder is found there";
    // What the meter was told: the second LO for the high band, the IF through it.
    const std::array<uint8_t, kMeasParamsSize> sent = meter_->DecoderParams();
    const MeasParams p = MeasParams::FromBytes(sent.data());
    // loSelect 1 picks the second LO for the high band, 0 the first for the low band.
    EXPECT_EQ(p.loSelect, std::string(c.band) == "high" ? 1 : 0) << c.rf;
    // The IF sent to the meter is a whole number of MHz.
    EXPECT_EQ(p.ifMHz, static_cast<int>(c.ifMHz)) << c.rf;
    EXPECT_EQ(p.symbolRate, c.sr);
  }
}

TEST_F(CliOnMeter, TuningOutsideTheBandIsAUsageError) {
  std::string error;
  auto meter = sim::MakeDemoMeter(kVariantVX40, &error);
  ASSERT_TRUE(meter) << error;
  Start(meter);
  // 3000 is above 2650 and 899.999 below 900. For 13500, 13500 − 10600 = 2900 and 13500 − 9750 =
  // 3750 are both above the band. --rf together with --if is refused.
  const std::vector<std::string> cases[] = {
      {"measure", "--if", "3000", "--sr", "27500"},
      {"measure", "--if", "899.999", "--sr", "27500"},
      {"measure", "--rf", "5000", "--sr", "27500"},  // neither LO brings it into the band
      {"measure", "--rf", "11000", "--if", "1200", "--sr", "27500"},
      {"measure", "--rf", "11000", "--lnb", "3", "--sr", "27500"},
      {"channels", "--rf", "13500", "--sr", "27500"},
  };
  for (const auto& args : cases) {
    // Clearing the log first keeps a request from an earlier case out of this case's count.
    meter_->ClearRequestLog();
    const Run r = Cli(args);
    EXPECT_EQ(r.code, 2) << args[2] << " " << r.err;
    EXPECT_EQ(r.err.rfind("error: [usage] ", 0), 0u) << r.err;
    EXPECT_TRUE(r.out.empty());
    // A usage error must stop the program before anything is sent to tune the meter.
    EXPECT_EQ(meter_->RequestCount(0x50), 0) << "nothing tuned: " << args[2];
  }
}

// ---- the programs' own options ----

TEST(CliPrograms, HelpAndVersionOfEveryProgram) {
  struct Case {
    const char* program;
    std::vector<std::string> args;
    std::string printed;
  };
  const Case cases[] = {
      {"dravion-cli", {"--version"}, std::string("dravion-cli ") + kProgramVersion},
      {"dravion-cli", {"--help"}, "Error codes:"},
      {"dravion-cli", {"help", "sweep"}, "rf_low_mhz"},
      {"dravion-sim", {"--version"}, kProgramVersion},
      {"dravion-sim", {"--help"}, "usage: dravion-sim"},
      {"dravion", {"--version"}, std::string("dravion ") + kProgramVersion},
      {"dravion", {"--help"}, "--demo"},
  };
  for (const Case& c : cases) {
    // A program that was not built is skipped, so the test runs in builds that leave some programs
    // out.
    if (!std::filesystem::exists(std::string(DRAVION_BINARY_DIR) + "/bin/" + c.program)) continue;
    // Leak detection is off for these child processes only.
    const ProgramResult r = RunProgram(c.program, c.args, {{{"ASAN_OPTIONS", "detect_leaks=0"}}});
    EXPECT_EQ(r.code, 0) << c.program << " " << c.args[0] << ": " << r.err;
    EXPECT_NE(r.out.find(c.printed), std::string::npos) << c.program << " " << c.args[0] << ": " << r.out;
  }
}

}  // namespace
}  // namespace dravion
