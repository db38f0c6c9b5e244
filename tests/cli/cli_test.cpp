// dravion-cli through RunCli: every command against the simulated meter on a
// pseudo-terminal, every file type of "show" on a file the core wrote, the failures and
// the usage errors; and a few runs of the real program for its exit codes.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "cli.h"
#include "common/cp1251.h"
#include "common/files.h"
#include "link/comm_vx40.h"
#include "lnb/lnb_dictionary.h"
#include "measure/channel_table.h"
#include "measure/meas_protocol.h"
#include "satdir/sat_list_file.h"
#include "settings/settings.h"
#include "sim/sim_faults.h"
#include "sim/sim_meter.h"
#include "sim/sim_pty.h"
#include "spectrum/trr_file.h"
#include "support/cli_run.h"
#include "support/temp_dir.h"

using namespace dravion;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

using Result = test::CliResult;

// Exercises dravion-cli end to end through cli::RunCli in three groups: CliFiles writes files with
// the core's own savers and checks what show and export-csv print from them, CliMeter fills a
// simulated VX-40 with known slots and runs each meter command over a pseudo-terminal, and the
// CliProgram tests launch the built executable. ReadText returns a file's raw bytes, which the
// export and refusal tests compare before and after a run. Exit code 0 goes with JSON on stdout, 1
// with a failed file or meter operation reported as an "error: [kind] message" line on stderr, and
// 2 with a usage error. Failing commands are checked to leave stdout empty and to write no file.
std::string ReadText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

using test::TempDir;

// Fixture for the file-only commands: the options carry just the settings store and no port is
// given.
class CliFiles : public ::testing::Test {
 protected:
  Result Run(const std::vector<std::string>& args) {
    cli::CliOptions options;
    options.settings = &settings_;
    return test::RunCliCaptured(args, options);
  }

  MemorySettingsStore settings_;
  TempDir dir_;
};

// pointCount is taken from the sample vector and narrowed to 16 bits, so the record always agrees
// with the samples it is built with.
SpectrumEntry MakeSpectrum(const char* name, uint16_t lo, uint16_t centre, uint16_t span, std::vector<uint16_t> samples) {
  SpectrumEntry e;
  e.record.SetName(name);
  e.record.loMHz = lo;
  e.record.centreMHz = centre;
  e.record.spanMHz = span;
  e.record.pointCount = static_cast<uint16_t>(samples.size());
  e.samples = std::move(samples);
  return e;
}

}  // namespace

// ---- show: each file type on a file the core wrote ----

TEST_F(CliFiles, ShowTrrGivesHeaderMarksAndSpectraAsLoaded) {
  SpectrumSet set;
  // Cyrillic title and names check that non-ASCII text comes back unchanged after the save and the
  // show.
  set.header.SetTitle("Обзор");
  set.header.stampYear = 2024;
  set.header.stampMinute = 7;
  TrrMark mark;
  mark.record.freqMHz = 11766;
  mark.record.polarisation = 1;
  // fecMod holds the modulation from bit 5 up and the code rate below it; show reports them apart
  // as modulation 2 and codeRate 4.
  mark.record.fecMod = static_cast<uint8_t>((2 << 5) | 4);
  mark.record.symbolRate = 27500;
  mark.record.owner = 3;
  mark.record.spare9 = 0x22;
  set.marks.push_back(mark);
  SpectrumEntry e = MakeSpectrum("Ку-диапазон", 9750, 1200, 100, {563, 600, 610});
  e.record.flags = 0x41;  // polarisation H, automatic attenuator, a carried high bit
  e.record.timeWord = 0x1234;
  set.spectra.push_back(e);
  // Fills the header's range from the spectra: LO 9750 + centre 1200 = 10950, minus and plus half
  // of the 100 MHz span, gives the 10900..11000 expected below.
  UpdateFrequencyRange(set);
  const std::string path = dir_ / "set.TRR";  // the extension's case does not matter
  ASSERT_TRUE(SaveTrr(path, set));

  const Result r = Run({"show", path});
  ASSERT_EQ(r.code, 0) << r.err;
  const json j = r.Json();
  EXPECT_EQ(j["type"], "trr");
  EXPECT_EQ(j["title"], "Обзор");
  EXPECT_DOUBLE_EQ(j["minFreqMHz"].get<double>(), 10900.0);
  EXPECT_DOUBLE_EQ(j["maxFreqMHz"].get<double>(), 11000.0);
  EXPECT_EQ(j["stamp"]["year"], 2024);
  EXPECT_EQ(j["stamp"]["minute"], 7);
  ASSERT_EQ(j["transponders"].size(), 1u);
  const json& t = j["transponders"][0];
  EXPECT_EQ(t["freqMHz"], 11766);
  EXPECT_EQ(t["polarisation"], 1);
  EXPECT_EQ(t["codeRate"], 4);
  EXPECT_EQ(t["modulation"], 2);
  EXPECT_EQ(t["symbolRate"], 27500);
  EXPECT_EQ(t["owner"], 3);
  EXPECT_EQ(t["spare9"], 0x22);
  ASSERT_EQ(j["spectra"].size(), 1u);
  const json& s = j["spectra"][0];
  EXPECT_EQ(s["name"], "Ку-диапазон");
  // Entries loaded from a file report slot 0xFFFF, whereas the meter reads further down report the
  // slot they came from.
  EXPECT_EQ(s["slot"], 0xFFFF);
  EXPECT_EQ(s["loMHz"], 9750);
  EXPECT_EQ(s["timeWord"], 0x1234);
  EXPECT_EQ(s["flags"], 0x45) << "loading turns the automatic attenuator into 0 dB";
  EXPECT_EQ(s["pointCount"], 3);
  EXPECT_EQ(s["samples"], json::array({563, 600, 610}));
}

TEST_F(CliFiles, ShowTmfGivesStoredNumbers) {
  MeasProtocol protocol;
  TMeasRecord rec;
  SetFixedText(rec.name, "013.0E-11766V");
  // BER values are floats; the checks below expect the float's shortest text, not the longer
  // digits it gains when widened to double.
  rec.preBer = 1e-5f;
  rec.postBer = 2.5e-8f;
  rec.mer = 123;
  // A large negative value checks that the signed field is not printed as unsigned.
  rec.noiseMargin = -32000;
  rec.cn = 95;
  rec.day = 3;
  rec.month = 4;
  rec.year = 9;
  SetFixedText(rec.block.networkName, "Сеть");
  rec.block.posDegrees = 13;
  rec.block.posFraction = 5;
  rec.block.posLetter = 'E';
  rec.block.level = -452;
  rec.block.rfMHz = 11766;
  rec.block.symbolRate = 27500;
  // The four packed fields come back in the JSON as polarisation 1, codeRateIndex 3, standard 1
  // and modulation 2.
  rec.block.SetBits(1, 3, 1, 2);
  rec.block.valuesMarker = kMarkerValuesValid;
  SetFixedText(rec.comment, "Комментарий");
  protocol.records.push_back(rec);
  const std::string path = dir_ / "protocol.tmf";
  // A save for the VX-40 variant gives the TMFQUAREN110 magic that show reports.
  ASSERT_TRUE(protocol.SaveFileAs(path, kVariantVX40));

  const Result r = Run({"show", path});
  ASSERT_EQ(r.code, 0) << r.err;
  const json j = r.Json();
  EXPECT_EQ(j["type"], "tmf");
  EXPECT_EQ(j["magic"], "TMFQUAREN110");
  ASSERT_EQ(j["records"].size(), 1u);
  const json& m = j["records"][0];
  EXPECT_EQ(m["slot"], 0xFFFF);
  EXPECT_EQ(m["name"], "013.0E-11766V");
  EXPECT_EQ(m["preBER"].dump(), "1e-05") << "the float's own shortest form";
  EXPECT_EQ(m["postBER"].dump(), "2.5e-08");
  EXPECT_EQ(m["mer"], 123);
  EXPECT_EQ(m["noiseMargin"], -32000);
  EXPECT_EQ(m["cn"], 95);
  EXPECT_EQ(m["year"], 9) << "stored, not 2009";
  EXPECT_EQ(m["network"], "Сеть");
  EXPECT_EQ(m["posDegrees"], 13);
  EXPECT_EQ(m["posFraction"], 5);
  EXPECT_EQ(m["posLetter"], "E");
  EXPECT_EQ(m["level"], -452);
  EXPECT_EQ(m["polarisation"], 1);
  EXPECT_EQ(m["codeRateIndex"], 3);
  EXPECT_EQ(m["standard"], 1);
  EXPECT_EQ(m["modulation"], 2);
  EXPECT_EQ(m["validMarker"], kMarkerValuesValid);
  EXPECT_EQ(m["comment"], "Комментарий");
}

TEST_F(CliFiles, ShowChlGivesEntries) {
  ChannelEntry radio;
  radio.SetName("Радио Один");
  radio.serviceType = 2;
  // 0x1FFF appears as the decimal 8191 in the expected JSON.
  radio.videoPid = 0x1FFF;
  radio.audioPid = 512;
  radio.scrambling = 1;
  radio.runningState = 4;
  const std::string path = dir_ / "dvb.chl";
  ASSERT_TRUE(SaveChl(path, {radio}));
  const Result r = Run({"show", path});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.Json(), json::parse(R"({"type":"chl","entries":[{"name":"Радио Один","serviceType":2,
      "videoPid":8191,"audioPid":512,"scrambling":1,"running":4}]})"));
}

TEST_F(CliFiles, ShowSatListFilesMakeOneList) {
  SatDirectory dir;
  SatRecord a;
  a.SetName("Спутник А");
  a.posDegrees = 13;
  a.posCode = 130;
  a.band = 1;
  // The packed date is printed as stored, so it is compared with PackDate's result rather than
  // with a date text.
  a.updateDate = PackDate(5, 6, 2021);
  SatRecord b;
  b.SetName("West");
  b.posDegrees = 30;
  b.posWest = 1;
  b.posCode = 3300;
  ASSERT_EQ(dir.AddSatellite(a), 0);
  ASSERT_EQ(dir.AddSatellite(b), 1);
  TransponderRecord tp;
  tp.freqMHz = 11766;
  tp.polarisation = 1;
  tp.symbolRate = 27500;
  tp.SetCodeRateCode(2);
  tp.SetModulation(1);
  ASSERT_TRUE(dir.AddTransponder(0, tp));
  const std::string fa = dir_ / "a.slf";
  // Upper-case .INI is still read as a satellite list; the two files given to one show come out as
  // one list in argument order.
  const std::string fb = dir_ / "b.INI";
  ASSERT_TRUE(WriteSatListFile(dir, 0, fa));
  ASSERT_TRUE(WriteSatListFile(dir, 1, fb));

  const Result r = Run({"show", fa, fb});
  ASSERT_EQ(r.code, 0) << r.err;
  const json j = r.Json();
  EXPECT_EQ(j["type"], "satlist");
  ASSERT_EQ(j["satellites"].size(), 2u);
  const json& s = j["satellites"][0];
  EXPECT_EQ(s["name"], "Спутник А");
  EXPECT_EQ(s["posDegrees"], 13);
  EXPECT_EQ(s["posWest"], 0);
  EXPECT_EQ(s["band"], 1);
  EXPECT_EQ(s["updateDate"], PackDate(5, 6, 2021));
  // The caption is whatever SatCaption builds for the same record, so the test follows that
  // function rather than a fixed text.
  EXPECT_EQ(s["caption"], SatCaption(dir.Sat(0)));
  ASSERT_EQ(s["transponders"].size(), 1u);
  EXPECT_EQ(s["transponders"][0]["freqMHz"], 11766);
  EXPECT_EQ(s["transponders"][0]["codeRate"], 2);
  EXPECT_EQ(s["transponders"][0]["modulation"], 1);
  // Transponder captions are the frequency plus a polarisation letter; polarisation 1 reads H.
  EXPECT_EQ(s["transponders"][0]["caption"], "11766 H");
  EXPECT_EQ(j["satellites"][1]["name"], "West");
  EXPECT_EQ(j["satellites"][1]["posWest"], 1);
  EXPECT_EQ(j["satellites"][1]["transponders"].size(), 0u);
}

TEST_F(CliFiles, ShowLnbDictionaryGivesStoredConverterCount) {
  LnbProfile p = DefaultLnbProfile("Универсал");
  p.converters[0].lowerMHz = 9750;
  p.converters[0].upperMHz = 10600;
  p.converters[0].oscillatorSelect = 1;
  p.converters[0].polarisationSelect = 1;
  p.converters[0].input = 2;
  const std::string path = dir_ / "lnb.txt";
  ASSERT_TRUE(SaveLnbDictionary(path, {p}));
  const Result r = Run({"show", path});
  ASSERT_EQ(r.code, 0) << r.err;
  const json j = r.Json();
  EXPECT_EQ(j["type"], "lnb");
  ASSERT_EQ(j["profiles"].size(), 1u);
  const json& q = j["profiles"][0];
  EXPECT_EQ(q["name"], "Универсал");
  EXPECT_EQ(q["converters"], 0) << "0 stands for one converter";
  EXPECT_EQ(q["lo1Low"], 9750);
  EXPECT_EQ(q["lo1High"], 10600);
  EXPECT_EQ(q["lo1Select"], 1);
  EXPECT_EQ(q["pol1Select"], 1);
  EXPECT_EQ(q["input1"], 2);
  // Converter 2 was never set, so its 10000 comes from DefaultLnbProfile.
  EXPECT_EQ(q["lo2Low"], 10000);
  EXPECT_EQ(q["slot"], 0xFFFF);
}

TEST_F(CliFiles, ShowFirmwareGivesVersionTexts) {
  // A firmware image: hardware 12.{5,7}.2, firmware 12.2.2.6, one page.
  const uint16_t pageSize = 1032;
  // Two pages of zero bytes with a few header fields written at fixed offsets; one check byte is
  // appended after them.
  Bytes b(pageSize * 2, 0);
  std::memcpy(b.data(), "BOOT_FILE", 9);
  PutU16(b.data() + 12, 1);
  PutU16(b.data() + 14, pageSize);
  PutU16(b.data() + 18, 12);
  b[21] = 2;
  PutU16(b.data() + 22, 2);
  PutU16(b.data() + 24, 1);
  PutU16(b.data() + 26, 5);
  PutU16(b.data() + 28, 7);
  PutU16(b.data() + 30, 0xC226);
  uint8_t x = 0;
  // The check byte is the XOR of every byte before it; flipping it further down breaks that match
  // and the file is refused.
  for (uint8_t v : b) x ^= v;
  b.push_back(x);
  const std::string path = dir_ / "fw.bsk";
  ASSERT_TRUE(SaveFileAtomically(path, b));
  const Result r = Run({"show", path});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.Json(), json::parse(R"({"type":"firmware","pageCount":1,"pageSize":1032,
      "hardware":["12.5.2","12.7.2"],"firmware":["12.2.2.6"]})"));

  b.back() ^= 0xFF;  // a wrong check byte
  ASSERT_TRUE(SaveFileAtomically(path, b));
  const Result bad = Run({"show", path});
  EXPECT_EQ(bad.code, 1);
  EXPECT_EQ(bad.FirstErrorLine(), "error: [bad-file] This is incompatible file format");
}

TEST_F(CliFiles, ShowLanguageFile) {
  // The language file is CRLF text: the first line is the display name, FORM lines give form
  // captions and component texts, a CONST ARRAYVALUE line gives a list, and a CONST MSG line gives
  // a message.
  const std::string text =
      "Русский\r\n"
      "FORM.TMainWindow.CAPTION=\"Главное окно\"\r\n"
      "FORM.TMainWindow.Button1.HINT=\"Подсказка\"\r\n"
      "FORM.TAbout=\r\n"
      "CONST.TEXT.POLValues.ARRAYVALUE=\"В\", \"Г\"\r\n"
      "CONST.TEXT.MSG077.VALUE=\"Meter not found.\"\r\n";
  const std::string path = dir_ / "ru.loc";
  // Stored in CP1251, the encoding the program reads language files in.
  ASSERT_TRUE(SaveFileAtomically(path, Utf8ToCp1251(text)));
  const Result r = Run({"show", path});
  ASSERT_EQ(r.code, 0) << r.err;
  const json j = r.Json();
  EXPECT_EQ(j["type"], "loc");
  EXPECT_EQ(j["displayName"], "Русский");
  ASSERT_EQ(j["forms"].size(), 2u);
  EXPECT_EQ(j["forms"][0]["name"], "TMainWindow");
  EXPECT_EQ(j["forms"][0]["caption"], "Главное окно");
  EXPECT_EQ(j["forms"][0]["components"],
            json::parse(R"([{"name":"Button1","kind":1,"text":"Подсказка"}])"));
  // FORM.TAbout= has an empty value yet still counts as the second form, with a null caption.
  EXPECT_TRUE(j["forms"][1]["caption"].is_null());
  EXPECT_EQ(j["arrays"]["POLValues"], json::array({"В", "Г"}));
  // MSG077 is keyed by its number without the leading zero.
  EXPECT_EQ(j["messages"]["77"], "Meter not found.");
}

TEST_F(CliFiles, ShowLanguageFileNamesItAsTheSettingsDialogDoes) {
  // Control characters in the first line show as blanks; the name is cut at 99 characters.
  const std::string text = "Рус\tский\x01!\r\nCONST.TEXT.MSG077.VALUE=\"x\"\r\n";
  const std::string path = dir_ / "ctl.loc";
  ASSERT_TRUE(SaveFileAtomically(path, Utf8ToCp1251(text)));
  Result r = Run({"show", path});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.Json()["displayName"], "Рус ский !");

  const std::string longPath = dir_ / "long.loc";
  // A 120-character first line shows only its first 99 characters.
  ASSERT_TRUE(SaveFileAtomically(longPath, std::string(120, 'n') + "\r\n"));
  r = Run({"show", longPath});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.Json()["displayName"], std::string(99, 'n'));
}

TEST_F(CliFiles, ShowSatListKeepsEveryTransponderAVx30ListHolds) {
  SatDirectory dir;
  SatRecord a;
  a.SetName("Full");
  ASSERT_EQ(dir.AddSatellite(a), 0);
  // 223 transponders at 10700..10922 MHz; reading back the last one shows none was dropped on the
  // way.
  for (int i = 0; i < 223; ++i) {
    TransponderRecord tp;
    tp.freqMHz = static_cast<uint16_t>(10700 + i);
    tp.symbolRate = 27500;
    ASSERT_TRUE(dir.AddTransponder(0, tp)) << i;
  }
  const std::string path = dir_ / "full.slf";
  ASSERT_TRUE(WriteSatListFile(dir, 0, path));
  const Result r = Run({"show", path});
  ASSERT_EQ(r.code, 0) << r.err;
  const json j = r.Json();
  const json& tps = j["satellites"][0]["transponders"];
  ASSERT_EQ(tps.size(), 223u);
  EXPECT_EQ(tps[222]["freqMHz"], 10700 + 222);
}

// ---- refused files, usage ----

TEST_F(CliFiles, RefusedFilesFailWithTheSystemsMessage) {
  const std::string shortTmf = dir_ / "short.tmf";
  // The right magic followed by 100 zero bytes is too short, so the file fails on its length.
  ASSERT_TRUE(SaveFileAtomically(shortTmf, std::string("TMFQUAREN110") + std::string(100, '\0')));
  const std::string wrongChl = dir_ / "wrong.chl";
  // 400 bytes under a .chl name with no content of a known type are refused as an unknown type, as
  // is the .doc file.
  ASSERT_TRUE(SaveFileAtomically(wrongChl, std::string(400, 'x')));
  const std::string other = dir_ / "notes.doc";
  ASSERT_TRUE(SaveFileAtomically(other, std::string("x")));
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  // Each case pairs a command with its exact first stderr line; export-csv of a .tmf is refused as
  // an unknown file type, and no x.csv may appear.
  const Case cases[] = {
      {{"show", shortTmf}, "error: [bad-file] Неверная длина файла!"},
      {{"show", wrongChl}, "error: [bad-file] Неизвестный тип файла!"},
      {{"show", other}, "error: [bad-file] Неизвестный тип файла!"},
      {{"show", dir_ / "missing.trr"}, "error: [file-read] Ошибка открытия файла"},
      {{"show", dir_ / "missing.slf"}, "error: [file-read] Ошибка открытия файла"},
      {{"export-csv", shortTmf, dir_ / "x.csv"}, "error: [bad-file] Неизвестный тип файла!"},
  };
  for (const Case& c : cases) {
    const Result r = Run(c.args);
    // The file argument labels each failure.
    EXPECT_EQ(r.code, 1) << c.args[1];
    EXPECT_EQ(r.FirstErrorLine(), c.error) << c.args[1];
    EXPECT_TRUE(r.out.empty()) << c.args[1];
  }
  EXPECT_FALSE(fs::exists(dir_ / "x.csv"));
}

TEST_F(CliFiles, UsageErrorsExitWithTwo) {
  // Each entry is incomplete, unknown, over-long or carries a bad value, such as satellite slot
  // 99, spectrum slot 100, a non-numeric slot or IF, --pol Q or --count 0.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"frobnicate"},
      {"show"},
      {"--port"},
      {"--bogus", "identify"},
      {"export-csv", "a.trr"},
      {"export-csv", "a.trr", "b.csv", "--pdf"},
      {"satdir"},
      {"satdir", "write", "99", "x.slf"},
      {"satdir", "delete", "x"},
      {"spectra", "get", "3"},
      {"spectra", "get", "100", "--trr", "x.trr"},
      {"measure", "--if", "1200"},
      {"measure", "--if", "abc", "--sr", "27500"},
      {"measure", "--if", "1200", "--sr", "27500", "--pol", "Q"},
      {"measure", "--if", "1200", "--sr", "27500", "--count", "0"},
      {"channels", "--if", "1200"},
      {"lnb"},
      {"identify", "extra"},
  };
  for (const auto& args : cases) {
    const Result r = Run(args);
    std::string line;
    // Joined into one line only to label failures.
    for (const auto& a : args) line += a + " ";
    EXPECT_EQ(r.code, 2) << line;
    EXPECT_EQ(r.err.rfind("error: [usage] ", 0), 0u) << line;
    EXPECT_TRUE(r.out.empty()) << line;
  }
}

TEST_F(CliFiles, HelpDescribesEveryCommand) {
  const Result all = Run({"--help"});
  EXPECT_EQ(all.code, 0);
  for (const char* cmd : {"show", "export-csv", "identify", "presets", "satdir", "lnb", "records", "spectra",
                          "measure", "channels", "compass"}) {
    EXPECT_NE(all.out.find(cmd), std::string::npos) << cmd;
    const Result one = Run({cmd, "--help"});
    EXPECT_EQ(one.code, 0) << cmd;
    // Each command's own help must name it after the program name, for example "dravion-cli show".
    EXPECT_NE(one.out.find(std::string("dravion-cli ") + cmd), std::string::npos) << cmd;
  }
  // The show help lists its JSON keys, including the record key codeRateIndex.
  EXPECT_NE(Run({"show", "--help"}).out.find("\"codeRateIndex\""), std::string::npos);
}

// The version printed is the one project() gives in the top-level CMakeLists.txt.
TEST_F(CliFiles, VersionIsTheProjectVersion) {
  // DRAVION_SOURCE_DIR is joined to the literal, so the test reads the source tree's
  // CMakeLists.txt at run time.
  std::ifstream in(DRAVION_SOURCE_DIR "/CMakeLists.txt");
  std::stringstream text;
  text << in.rdbuf();
  const std::string lists = text.str();
  const std::string head = "project(Dravion VERSION ";
  const size_t at = lists.find(head);
  ASSERT_NE(at, std::string::npos);
  const size_t from = at + head.size();
  // The version runs from the end of the head to the first blank or ')', so an option written
  // after the version is left out.
  const std::string version = lists.substr(from, lists.find_first_of(" )", from) - from);
  ASSERT_FALSE(version.empty());

  const Result r = Run({"--version"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "dravion-cli " + version + "\n");
  EXPECT_NE(Run({"--help"}).out.find("--version"), std::string::npos);
}

// ---- export-csv ----

TEST_F(CliFiles, ExportCsvWritesTheTableAndAFailureKeepsTheOldFile) {
  SpectrumSet set;
  // 101 points of 563 with the last raised to 700, so that point's row is easy to find.
  set.spectra.push_back(MakeSpectrum("Спектр", 5150, 1200, 500, std::vector<uint16_t>(101, 563)));
  set.spectra.back().samples.back() = 700;
  const std::string trr = dir_ / "in.trr";
  ASSERT_TRUE(SaveTrr(trr, set));
  const std::string csv = dir_ / "out.csv";

  Result r = Run({"export-csv", trr, csv});
  ASSERT_EQ(r.code, 0) << r.err;
  // Three header lines plus one row per point: 3 + 101.
  EXPECT_EQ(r.Json()["lines"], 3 + 101);
  // The CSV is CP1251 with CRLF lines, so it is converted back before comparing with UTF-8
  // literals.
  const std::string text = Cp1251ToUtf8(ReadText(csv));
  EXPECT_EQ(text.substr(0, text.find("\r\n")), "№;Имя;Центр. частота;Гет;Поляриз;Полоса");
  // Rows upward in RF from the last point, 5150 - (950 + 100 × 500 / 101), 500 / 101 MHz apart.
  EXPECT_NE(text.find("\r\n1;Спектр;3950,000;5150;V;500\r\n\r\n3704,950;70,0;\r\n3709,901;56,3;"), std::string::npos);

  r = Run({"export-csv", trr, csv, "--dbm"});
  ASSERT_EQ(r.code, 0) << r.err;
  // --dbm rewrites the same file with levels in dBm; only the first data row is checked.
  EXPECT_NE(ReadText(csv).find("3704,950;-38,8;"), std::string::npos);

  // A .trr that does not load leaves the earlier export as it was.
  const std::string before = ReadText(csv);
  const std::string broken = dir_ / "broken.trr";
  ASSERT_TRUE(SaveFileAtomically(broken, std::string("TRRQUAREN")));
  r = Run({"export-csv", broken, csv});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.FirstErrorLine(), "error: [bad-file] Ошибка чтения файла!");
  // The failed run must leave the earlier export exactly as it was.
  EXPECT_EQ(ReadText(csv), before);

  // A save that fails names the file and the system's reason, and writes nothing.
  const std::string nowhere = dir_ / "no-such-folder/out.csv";
  r = Run({"export-csv", trr, nowhere});
  EXPECT_EQ(r.code, 1);
  // The message carries the target path and the system's text for the missing folder.
  EXPECT_EQ(r.FirstErrorLine(), "error: [file-write] Не удается сохранить файл " + nowhere + ": No such file or directory");
  // The failed save does not create the missing folder either.
  EXPECT_FALSE(fs::exists(dir_ / "no-such-folder"));
}

// ---- meter commands against the simulated meter ----

namespace {

// kTpFreq - kLo = 2016 is the IF at which the measure and channels tests tune the stored
// transponder.
constexpr int kLo = 9750;
constexpr int kTpFreq = 11766;

// Fills the simulated VX-40 before each test with satellites in slots 0 and 5, the LNB profile
// "Universal" in slot 2, presets naming them, a measurement record in slot 3, a stored spectrum in
// slot 7 and a channel table at 11766 MHz, polarisation 0; the tests check these slot numbers come
// back.
class CliMeter : public ::testing::Test {
 protected:
  void SetUp() override {
    meter_ = std::make_shared<sim::SimMeter>(kVariantVX40);
    sim::Satellite sat;
    sat.name = "Спутник";
    sat.posDegrees = 13;
    sat.posCode = 130;
    // Each transponder is frequency, polarisation, fecMod and symbol rate; the second packs
    // modulation 1, which satdir read reports.
    sat.transponders.push_back({kTpFreq, 0, (0 << 5) | 2, 27500});
    sat.transponders.push_back({12111, 1, (1 << 5) | 3, 30000});
    meter_->SetSatellite(0, sim::EncodeSatellite(sat, 0));
    sim::Satellite west;
    west.name = "Запад";
    west.posDegrees = 30;
    west.posWest = 1;
    west.posCode = 3300;
    meter_->SetSatellite(5, sim::EncodeSatellite(west, 1));
    sim::SimLnb lnb;
    lnb.name = "Universal";
    lnb.conv[0] = {kLo, 10600, 1, 1, 1};
    meter_->SetLnbProfile(2, sim::EncodeLnbProfile(lnb));
    // Presets 2, 0 and 5 reappear as activeLnb, lnb1Sat and lnb2Sat in the presets test.
    meter_->SetPresets(2, 0, 5);
    sim::MeasFigures m;
    m.name = "Замер";
    m.preBer = 1e-5f;
    m.network = "Net";
    // Year 2009 is stored as 9, which records list reports.
    m.year = 2009;
    meter_->SetMeasRecord(3, sim::EncodeMeasRecord(m));
    sim::SimSpectrumHeader h;
    h.name = "Stored";
    h.spanMHz = 100;
    h.centreMHz = 1200;
    h.loMHz = kLo;
    h.flags = 1 | (2 << 2);
    meter_->SetSpectrum(7, sim::EncodeSpectrum(h, {500, 501, 502, 503, 504}));
    meter_->SetChannelTable(kTpFreq, 0, {sim::EncodeChannel(sim::SimChannel{"Первый", 1, 101, 102, 0, 4}),
                                         sim::EncodeChannel(sim::SimChannel{"Радио", 2, 0, 202, 1, 4})});
    meter_->SetChannelTablePolls(1);
    server_ = std::make_unique<sim::PtyServer>(meter_);
    std::string error;
    ASSERT_TRUE(server_->Start(&error)) << error;
    // Two attempts per exchange let a single lost answer be asked again, which the lost-answer
    // test relies on; link_ is shared by every Run of a test, so timeouts set later in a test
    // persist for its later runs too.
    link_.SetAttempts(2);
  }
  void TearDown() override {
    if (server_) server_->Stop();
  }

  Result Run(std::vector<std::string> args, const std::string& port = {}, bool progress = false) {
    cli::CliOptions options;
    options.progress = progress;
    options.channelStartPauseMs = 10;
    options.channelReadLimitMs = 3000;
    // An empty port means the fixture's own server; the unanswered-meter test passes a slave path
    // of its own.
    return test::RunCliOn(port.empty() ? server_->SlavePath() : port, std::move(args), link_, settings_, options);
  }

  std::shared_ptr<sim::SimMeter> meter_;
  std::unique_ptr<sim::PtyServer> server_;
  TCommVX40 link_;
  MemorySettingsStore settings_;
  TempDir dir_;
};

}  // namespace

TEST_F(CliMeter, IdentifyGivesTheMetersIdentity) {
  const Result r = Run({"identify"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.Json(), json::parse(R"({"variant":0,"variant_name":"vx40","model":"VX-40","firmware":"12.03.01.00","serial":"401234",
      "hardware":"01.06.02","hardwareRevision":6,"newFirmware":true,"bandLowMHz":900,"bandHighMHz":2650,
      "moduleSerial":"510017","moduleModification":"02.01.00"})"));
}

TEST_F(CliMeter, PresetsAndCompass) {
  Result r = Run({"presets"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.Json(), json::parse(R"({"activeLnb":2,"lnb1Sat":0,"lnb2Sat":5,"active_lnb_slot":2,
      "lnb1_satellite_slot":0,"lnb2_satellite_slot":5})"));
  r = Run({"compass"});
  ASSERT_EQ(r.code, 0) << r.err;
  const json j = r.Json();
  ASSERT_EQ(j.size(), 3u);
  for (const char* axis : {"x", "y", "z"}) EXPECT_TRUE(j[axis].is_number_integer()) << axis;
  // x | y is zero only when both are zero, so this requires at least one of the two axes to be
  // non-zero.
  EXPECT_NE(j["x"].get<int>() | j["y"].get<int>(), 0) << "a field is measured";
}

TEST_F(CliMeter, SatdirReadWithSlfFiles) {
  const Result r = Run({"satdir", "read", "--slf-dir", dir_.Path().string()});
  ASSERT_EQ(r.code, 0) << r.err;
  const json j = r.Json();
  EXPECT_EQ(j["type"], "satlist");
  ASSERT_EQ(j["satellites"].size(), 2u);
  EXPECT_EQ(j["satellites"][0]["slot"], 0);
  EXPECT_EQ(j["satellites"][0]["name"], "Спутник");
  EXPECT_EQ(j["satellites"][0]["caption"], "013.0E Спутник");
  ASSERT_EQ(j["satellites"][0]["transponders"].size(), 2u);
  EXPECT_EQ(j["satellites"][0]["transponders"][1]["freqMHz"], 12111);
  EXPECT_EQ(j["satellites"][0]["transponders"][1]["modulation"], 1);
  EXPECT_EQ(j["satellites"][1]["slot"], 5);
  EXPECT_EQ(j["satellites"][1]["posWest"], 1);
  // The read stops after the last satellite the directory state announced.
  EXPECT_EQ(meter_->RequestCount(0x07), 6);

  EXPECT_TRUE(r.err.empty()) << "no progress unless stderr is a terminal";

  // Each .slf is named after the orbital position as three digits and E or W: 13 east gives 013E
  // and 30 west gives 030W.
  EXPECT_EQ(j["satellites"][0]["file"], dir_ / "013E.slf");
  EXPECT_EQ(j["satellites"][1]["file"], dir_ / "030W.slf");
  const Result back = Run({"show", dir_ / "013E.slf"});
  ASSERT_EQ(back.code, 0) << back.err;
  EXPECT_EQ(back.Json()["satellites"][0]["transponders"].size(), 2u);
  EXPECT_EQ(back.Json()["satellites"][0]["name"], "Спутник");
}

TEST_F(CliMeter, SatdirReadMakesAMissingFolderOnlyAfterASuccessfulRead) {
  const fs::path backup = fs::path(dir_ / "backup") / "today";
  // A trailing slash and two missing folder levels are accepted; both levels are created only
  // after the read has succeeded.
  Result r = Run({"satdir", "read", "--slf-dir", backup.string() + "/"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(fs::is_regular_file(backup / "013E.slf"));
  EXPECT_TRUE(fs::is_regular_file(backup / "030W.slf"));

  // A path taken by a file fails before the meter is asked.
  const fs::path file = dir_ / "plain";
  std::ofstream(file) << "x";
  // Cleared so that the zero below counts only the failing run.
  meter_->ClearRequestLog();
  r = Run({"satdir", "read", "--slf-dir", file.string()});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.FirstErrorLine(), "error: [file-write] Ошибка открытия файла");
  EXPECT_EQ(meter_->RequestCount(0x07), 0);
  EXPECT_EQ(ReadText(file), "x");

  // A read that fails makes no folder.
  link_.SetResponseTimeout(150);
  sim::FaultRule drop;
  drop.action = sim::FaultAction::Drop;
  drop.command = 0x07;
  drop.frame = -1;
  meter_->AddFault(drop);
  const fs::path never = dir_ / "never";
  r = Run({"satdir", "read", "--slf-dir", never.string()});
  EXPECT_EQ(r.code, 1);
  EXPECT_FALSE(fs::exists(never));
}

TEST_F(CliMeter, OneLostAnswerOfARetriedCommandIsCoveredButTheProbeGivesUp) {
  // The probe asks each variant once: a lost identification answer on the first search
  // (as in a fresh dravion-cli) means no meter, the other variants' lines being silent.
  link_.SetResponseTimeout(150);
  // A short probe timeout keeps the silent probes of the other variants brief.
  link_.Timeouts().probeTimeoutMs = 60;
  // count=1 drops only the first identification answer, so the first run fails and the second
  // finds the meter.
  meter_->AddFault(*sim::ParseFaultRule("drop,cmd=0x99,count=1"));
  Result r = Run({"identify"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.FirstErrorLine(), "error: [no-meter] Прибор не обнаружен.");
  r = Run({"identify"});
  EXPECT_EQ(r.code, 0) << "the next search finds it: " << r.err;

  // The documented fault example: a lost measurement-record answer is asked again.
  r = Run({"records", "list"});
  ASSERT_EQ(r.code, 0) << r.err;
  const json clean = r.Json();
  // The clean run's read count is the baseline; the faulted run should need exactly one read more.
  const int reads = meter_->RequestCount(0x31);
  meter_->ClearRequestLog();
  meter_->AddFault(*sim::ParseFaultRule("drop,cmd=0x31,count=1"));
  r = Run({"records", "list"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.Json(), clean);
  EXPECT_EQ(meter_->RequestCount(0x31), reads + 1) << "the lost one asked again";
}

TEST_F(CliMeter, ProgressGoesToStderrOnly) {
  struct Case {
    std::vector<std::string> args;
    const char* progress;
  };
  // Each progress line starts with \r so it overwrites the last, and one \n ends them. Spectrum
  // reads stop at slot 7, the last filled, giving 8 of 100; LNB reads stop at slot 2, giving 3 of
  // 50; the satellite counter jumps from 1 to 6 because it is printed only after slots 0 and 5 are
  // found.
  const Case cases[] = {
      // Each slot read, up to the last one the directory state announced.
      {{"spectra", "list"},
       "\rspectra 1/100\rspectra 2/100\rspectra 3/100\rspectra 4/100\rspectra 5/100\rspectra 6/100"
       "\rspectra 7/100\rspectra 8/100\n"},
      {{"lnb", "list"}, "\rLNB profiles 1/50\rLNB profiles 2/50\rLNB profiles 3/50\n"},
      // The directory read shows the slots read so far after each satellite found.
      {{"satdir", "read"}, "\rsatellites 1/99\rsatellites 6/99\n"},
  };
  for (const Case& c : cases) {
    // The third argument turns progress on; every other test runs with it off.
    const Result r = Run(c.args, {}, true);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, c.progress) << c.args[0];
    // stdout still holds the JSON result, so the progress went to stderr instead of replacing it.
    EXPECT_FALSE(r.Json().empty()) << c.args[0];
  }
}

TEST_F(CliMeter, SatdirWriteAndDelete) {
  SatDirectory dir;
  SatRecord s;
  s.SetName("Новый");
  s.posDegrees = 19;
  s.posTenths = 2;
  s.posCode = 192;
  dir.AddSatellite(s);
  TransponderRecord tp;
  tp.freqMHz = 10744;
  tp.symbolRate = 22000;
  dir.AddTransponder(0, tp);
  const std::string file = dir_ / "new.slf";
  ASSERT_TRUE(WriteSatListFile(dir, 0, file));

  // Writes the file's one satellite into slot 9, which the fixture leaves empty.
  Result r = Run({"satdir", "write", "9", file});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.Json(), json::parse(R"({"slot":9,"name":"Новый","transponders":1})"));
  auto stored = meter_->Satellite(9);
  ASSERT_TRUE(stored.has_value());
  // The stored bytes are decoded with the simulator's own decoder to show the meter received the
  // record as sent.
  auto decoded = sim::DecodeSatellite(*stored);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->name, "Новый");
  ASSERT_EQ(decoded->transponders.size(), 1u);
  EXPECT_EQ(decoded->transponders[0].freqMHz, 10744);

  r = Run({"satdir", "delete", "9"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.Json(), json::parse(R"({"slot":9,"deleted":true})"));
  EXPECT_FALSE(meter_->Satellite(9).has_value());

  // A file that is not there is refused before the meter is asked.
  meter_->ClearRequestLog();
  r = Run({"satdir", "write", "9", dir_ / "none.slf"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.FirstErrorLine(), "error: [file-read] Ошибка открытия файла");
  // An empty request log shows no exchange at all took place, not merely no write.
  EXPECT_TRUE(meter_->RequestLog().empty());
}

TEST_F(CliMeter, LnbListAndRecordsList) {
  Result r = Run({"lnb", "list"});
  ASSERT_EQ(r.code, 0) << r.err;
  json j = r.Json();
  EXPECT_EQ(j["type"], "lnb");
  EXPECT_EQ(j["active"], 2);
  ASSERT_EQ(j["profiles"].size(), 1u);
  EXPECT_EQ(j["profiles"][0]["slot"], 2);
  EXPECT_EQ(j["profiles"][0]["name"], "Universal");
  EXPECT_EQ(j["profiles"][0]["lo1Low"], kLo);
  EXPECT_EQ(j["profiles"][0]["lo1High"], 10600);
  // Converter count 0 stands for one converter, as in the show test.
  EXPECT_EQ(j["profiles"][0]["converters"], 0);

  r = Run({"records", "list"});
  ASSERT_EQ(r.code, 0) << r.err;
  j = r.Json();
  EXPECT_EQ(j["type"], "tmf");
  EXPECT_EQ(j["magic"], "TMFQUAREN110");
  ASSERT_EQ(j["records"].size(), 1u);
  EXPECT_EQ(j["records"][0]["slot"], 3);
  EXPECT_EQ(j["records"][0]["name"], "Замер");
  EXPECT_EQ(j["records"][0]["network"], "Net");
  EXPECT_EQ(j["records"][0]["preBER"].dump(), "1e-05");
  EXPECT_EQ(j["records"][0]["year"], 9);
}

TEST_F(CliMeter, SpectraListAndGet) {
  Result r = Run({"spectra", "list"});
  ASSERT_EQ(r.code, 0) << r.err;
  json j = r.Json();
  ASSERT_EQ(j["spectra"].size(), 1u);
  EXPECT_EQ(j["spectra"][0]["slot"], 7);
  EXPECT_EQ(j["spectra"][0]["name"], "Stored");
  EXPECT_EQ(j["spectra"][0]["pointCount"], 5);
  // list reports headers only; samples come only with get.
  EXPECT_FALSE(j["spectra"][0].contains("samples"));

  const std::string trr = dir_ / "stored.trr";
  r = Run({"spectra", "get", "7", "--trr", trr});
  ASSERT_EQ(r.code, 0) << r.err;
  j = r.Json();
  ASSERT_EQ(j["spectra"].size(), 1u);
  EXPECT_EQ(j["spectra"][0]["samples"], json::array({500, 501, 502, 503, 504}));
  EXPECT_EQ(j["spectra"][0]["flags"], 1 | (2 << 2));
  // The JSON that get prints equals what show prints from the saved file.
  EXPECT_EQ(Run({"show", trr}).Json(), j) << "the printed set is the saved file";

  // An empty slot fails and writes nothing.
  const std::string none = dir_ / "none.trr";
  r = Run({"spectra", "get", "8", "--trr", none});
  EXPECT_EQ(r.code, 1);
  // An empty slot is reported as not-found and the .trr is not created.
  EXPECT_EQ(r.FirstErrorLine(), "error: [not-found] Ошибка открытия файла");
  EXPECT_FALSE(fs::exists(none));
}

TEST_F(CliMeter, MeasureWritesOneLinePerCycle) {
  const std::string ifText = std::to_string(kTpFreq - kLo);
  const Result r = Run({"measure", "--if", ifText, "--sr", "27500", "--pol", "v", "--count", "3"});
  ASSERT_EQ(r.code, 0) << r.err;
  std::istringstream lines(r.out);
  std::string line;
  int n = 0;
  while (std::getline(lines, line)) {
    ++n;
    // ordered_json keeps keys in printed order, so the comparison below checks both the key names
    // and their order.
    const nlohmann::ordered_json j = nlohmann::ordered_json::parse(line);
    const std::vector<std::string> keys = {"levelDbm",    "locked",    "preBER",     "postBER",
                                           "mer",         "cn",        "noiseMargin", "network",
                                           "orbit",       "codeRate",  "modulation",  "level_dbm",
                                           "level_dbuv",  "mer_db",    "cn_db",       "noise_margin_db",
                                           "lnb_input",   "if_mhz"};
    std::vector<std::string> got;
    for (auto it = j.begin(); it != j.end(); ++it) got.push_back(it.key());
    EXPECT_EQ(got, keys);
    EXPECT_TRUE(j["locked"].get<bool>()) << line;
    EXPECT_TRUE(j["levelDbm"].is_number_float());
    EXPECT_GT(j["levelDbm"].get<double>(), -100.0);
    EXPECT_LT(j["levelDbm"].get<double>(), 0.0);
    EXPECT_EQ(j["codeRate"], "3/4");
    EXPECT_EQ(j["modulation"], "QPSK(DVB-S)");
  }
  EXPECT_EQ(n, 3);
  // The transponder is tuned once for all three cycles, with one 0x65 request per cycle.
  EXPECT_EQ(meter_->RequestCount(0x50), 1);
  EXPECT_EQ(meter_->RequestCount(0x65), 3);
  // The parameter block carries the IF and symbol rate as given.
  const auto params = meter_->DecoderParams();
  // The IF sits in bytes 0..1 and the symbol rate in bytes 4..5 of the parameter block, each read
  // as a 16-bit value.
  EXPECT_EQ(GetU16(params.data()), kTpFreq - kLo);
  EXPECT_EQ(GetU16(params.data() + 4), 27500);
}

TEST_F(CliMeter, ChannelsOfTheTunedTransponder) {
  const Result r = Run({"channels", "--if", std::to_string(kTpFreq - kLo), "--sr", "27500"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.Json(), json::parse(R"({"type":"chl","entries":[
      {"name":"Первый","serviceType":1,"videoPid":101,"audioPid":102,"scrambling":0,"running":4},
      {"name":"Радио","serviceType":2,"videoPid":0,"audioPid":202,"scrambling":1,"running":4}]})"));

  // Tuned where nothing is received: the meter reports an empty list.
  const Result empty = Run({"channels", "--if", "1000", "--sr", "27500"});
  ASSERT_EQ(empty.code, 0) << empty.err;
  EXPECT_EQ(empty.Json()["entries"].size(), 0u);
}

TEST_F(CliMeter, MeterThatDoesNotAnswer) {
  // A pseudo-terminal nobody serves.
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const std::string slave = ::ptsname(master);
  // A 30 ms probe timeout keeps the failing search short.
  link_.Timeouts().probeTimeoutMs = 30;
  const Result r = Run({"presets"}, slave);
  ::close(master);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.FirstErrorLine(), "error: [no-meter] Прибор не обнаружен.");
  EXPECT_TRUE(r.out.empty());
}

TEST(CliPacedMeter, EveryVariantAtItsLinesSpeedIsIdentifiedAndReadsItsPresets) {
  // The probe starts at the VX-40's line and goes on through the other variants; the
  // VX-21 and the VX-30 first answer the probes of the variants before them on the same
  // 250000-baud line, and those turned-down answers must not spoil the later exchanges.
  for (int variant : {kVariantVX40, kVariantVX20, kVariantVX21, kVariantVX30}) {
    // Each variant gets its own meter, paced server and settings store, so nothing carries over
    // from one variant to the next.
    auto meter = std::make_shared<sim::SimMeter>(variant);
    // Presets 0, 0 and 1 give the JSON expected below for every variant.
    meter->SetPresets(0, 0, 1);
    sim::PtyOptions pace;
    pace.pace = true;
    sim::PtyServer server(meter, pace);
    std::string error;
    ASSERT_TRUE(server.Start(&error)) << error;
    MemorySettingsStore settings;
    {
      // identify runs again after presets to check that later exchanges still work once the probe
      // has settled on the variant.
      for (const char* command : {"identify", "presets", "identify"}) {
        std::ostringstream out, err;
        cli::CliOptions options;
        options.settings = &settings;
        // Called directly with --port and without the fixture's shared link object.
        const int code = cli::RunCli({"--port", server.SlavePath(), command}, out, err, options);
        ASSERT_EQ(code, 0) << "variant " << variant << ", " << command << ": " << err.str();
        const json j = json::parse(out.str());
        if (std::string(command) == "identify") {
          EXPECT_EQ(j["variant"], variant);
        } else {
          EXPECT_EQ(j, json::parse(R"({"activeLnb":0,"lnb1Sat":0,"lnb2Sat":1,"active_lnb_slot":0,
              "lnb1_satellite_slot":0,"lnb2_satellite_slot":1})"))
              << "variant " << variant;
        }
      }
    }
  }
}

TEST_F(CliMeter, FailedCommandsReportTheLinksMessageAndWriteNoFile) {
  link_.SetResponseTimeout(150);
  // Satellite reads go unanswered: the read fails and no .slf is written.
  sim::FaultRule drop;
  drop.action = sim::FaultAction::Drop;
  drop.command = 0x07;
  drop.frame = -1;
  meter_->AddFault(drop);
  // Answering 0x09 with status 1 is what turns satdir delete into a refusal in the second run.
  sim::FaultRule status;
  status.action = sim::FaultAction::Status;
  status.value = 1;
  status.command = 0x09;
  meter_->AddFault(status);

  Result r = Run({"satdir", "read", "--slf-dir", dir_.Path().string()});
  EXPECT_EQ(r.code, 1);
  // Unanswered: the link failed.
  EXPECT_EQ(r.FirstErrorLine(), "error: [no-reply] Ошибка чтения справочника!");
  EXPECT_TRUE(r.out.empty());
  EXPECT_TRUE(fs::is_empty(dir_.Path()));

  r = Run({"satdir", "delete", "0"});
  EXPECT_EQ(r.code, 1);
  // A refusal is reported as [refused], unlike the [no-reply] of the dropped reads above.
  EXPECT_EQ(r.FirstErrorLine(), "error: [refused] Ошибка удаления записи справочника SAT!");
  EXPECT_TRUE(meter_->Satellite(0).has_value()) << "the meter refused: nothing deleted";
}

// ---- the program itself ----

namespace {

Result RunProgram(const std::vector<std::string>& args, const std::string& settingsFile = {},
                  std::map<std::string, std::string> environment = {}) {
  // The settings file reaches the program through the environment variable the CLI reads; any
  // other variables are passed as given.
  if (!settingsFile.empty()) environment[cli::kSettingsFileVariable] = settingsFile;
  // Runs the built dravion-cli as a separate process, so the codes checked are real process exit
  // statuses.
  return test::RunProgram("dravion-cli", args, {environment});
}

}  // namespace

TEST(CliProgram, ExitCodes) {
  EXPECT_EQ(RunProgram({"--help"}).code, 0);
  EXPECT_EQ(RunProgram({"bogus"}).code, 2);
  // A missing file gives exit 1 with the file-read error, the same as through RunCli.
  const Result missing = RunProgram({"show", "/nonexistent/file.trr"});
  EXPECT_EQ(missing.code, 1);
  EXPECT_EQ(missing.FirstErrorLine(), "error: [file-read] Ошибка открытия файла");
}

TEST_F(CliMeter, ProgramUsesThePortFromTheSettingsFile) {
  const std::string ini = dir_ / "settings.ini";
  {
    std::ofstream f(ini);
    // Only SerialPortName under [General] is written; the program must take its port from it, as
    // no --port is given.
    f << "[General]\nSerialPortName=" << server_->SlavePath() << "\n";
  }
  const Result r = RunProgram({"presets"}, ini);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(json::parse(r.out)["activeLnb"], 2);
}
