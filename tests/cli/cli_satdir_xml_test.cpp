// dravion-cli satdir import | export: satellites.xml to .slf files and back, without a meter.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "cli.h"
#include "satdir/sat_list_file.h"
#include "satdir/satellites_xml.h"
#include "settings/settings.h"
#include "support/cli_run.h"
#include "support/temp_dir.h"

using namespace dravion;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Positions are tenths of a degree, negative for west: 130 is 13.0E and -300 is 030.0W in the
// import's JSON. Frequencies are in kHz and symbol rates in symbols per second. Two satellites
// share position 130, which gives the second file the "-2" suffix. Of the six transponders, two
// are skipped, leaving four.
const char* kList = R"(<?xml version="1.0" encoding="UTF-8"?>
<satellites>
	<sat name="13.0E Hot Bird" flags="0" position="130">
		<transponder frequency="10971000" symbol_rate="29700000" polarization="0" fec_inner="2" system="1" modulation="2"/>
		<transponder frequency="11013000" symbol_rate="27500000" polarization="0" fec_inner="3" system="0" modulation="1"/>
		<transponder frequency="11034000" symbol_rate="27500000" polarization="1" fec_inner="3" system="1" modulation="3"/>
	</sat>
	<sat name="13.0E Hot Bird second" flags="0" position="130">
		<transponder frequency="12111000" symbol_rate="27500000" polarization="1" fec_inner="10" system="1" modulation="1"/>
		<transponder frequency="12130000" symbol_rate="27500000" polarization="1" fec_inner="3" system="0" modulation="0"/>
	</sat>
	<sat name="30.0W Hispasat" flags="0" position="-300">
		<transponder frequency="11731000" symbol_rate="30000000" polarization="3" fec_inner="0" system="1" modulation="5"/>
	</sat>
</satellites>
)";

using Result = test::CliResult;

class CliSatXml : public ::testing::Test {
 protected:
  // Settings go to settings_, held in memory for the fixture's lifetime, and the CLI runs
  // in-process with its output captured.
  Result Run(const std::vector<std::string>& args) {
    cli::CliOptions options;
    options.settings = &settings_;
    return test::RunCliCaptured(args, options);
  }
  std::string Write(const std::string& name, const std::string& text) {
    const std::string p = dir_ / name;
    // Binary mode writes the text byte for byte.
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }

  MemorySettingsStore settings_;
  test::TempDir dir_;
};

}  // namespace

TEST_F(CliSatXml, ImportWritesOneListFilePerSatelliteAndNamesWhatItSkipped) {
  const std::string xml = Write("in.xml", kList);
  const std::string slfDir = dir_ / "slf";
  const Result r = Run({"satdir", "import", xml, "--slf-dir", slfDir});
  ASSERT_EQ(r.code, 0) << r.err;
  const json j = json::parse(r.out);
  ASSERT_EQ(j["satellites"].size(), 3u);
  // File names come from the position: 130 gives 013E, a second satellite on the same position
  // adds "-2", and -300 gives 030W.
  EXPECT_EQ(j["satellites"][0]["file"], (fs::path(slfDir) / "013E.slf").string());
  EXPECT_EQ(j["satellites"][1]["file"], (fs::path(slfDir) / "013E-2.slf").string());
  EXPECT_EQ(j["satellites"][2]["file"], (fs::path(slfDir) / "030W.slf").string());
  EXPECT_EQ(j["satellites"][2]["position"], "030.0W");
  // Six transponders are listed and two skipped, so four are stored.
  EXPECT_EQ(j["transponders"], 4);
  // QAM16 and 6/7 are left out, each named with satellite, frequency and reason.
  ASSERT_EQ(j["skipped"].size(), 2u);
  EXPECT_EQ(j["skipped"][0]["reason"], "modulation");
  EXPECT_EQ(j["skipped"][0]["frequencyKHz"], 11034000);
  EXPECT_EQ(j["skipped"][0]["line"], 6);
  EXPECT_EQ(j["skipped"][1]["reason"], "code-rate");
  EXPECT_EQ(j["skipped"][1]["satellite"], "13.0E Hot Bird second");
  // The warning gives the frequency in MHz (11034), while the JSON keeps it in kHz.
  EXPECT_NE(r.err.find("warning: 13.0E Hot Bird: 11034 MHz: modulation cannot be stored"), std::string::npos) << r.err;

  // The files hold the records the list gives.
  SatDirectory read;
  ASSERT_TRUE(ReadSatListFiles(read, {slfDir + "/013E.slf", slfDir + "/013E-2.slf", slfDir + "/030W.slf"}, 223).ok);
  // The position at the start of the list's name is not kept in the stored name.
  EXPECT_EQ(read.Sat(0).Name(), "Hot Bird");
  // The first satellite lists three transponders, one of them skipped, which leaves two.
  ASSERT_EQ(read.TransponderCountOf(0), 2);
  // Comparing the TransponderLine text checks every field that line shows against a record built
  // by hand: 10971000 kHz becomes 10971 MHz, and 29700000 becomes 29700.
  EXPECT_EQ(TransponderLine(read.TranspondersOf(0)[0]), TransponderLine([] {
              TransponderRecord tp;
              tp.freqMHz = 10971;
              tp.polarisation = 1;
              tp.symbolRate = 29700;
              tp.SetModulation(2);
              tp.SetCodeRateCode(CodeRateFromText("2/3", 2));
              return tp;
            }()));
  // The second satellite's two transponders lose the one with the code rate that cannot be stored,
  // which leaves one.
  EXPECT_EQ(read.TransponderCountOf(1), 1);
  // A negative position reads back with posWest set.
  EXPECT_EQ(read.Sat(2).posWest, 1);

  // And back: export gives the transponders that were taken, nothing skipped.
  const std::string out = dir_ / "out.xml";
  const Result e = Run({"satdir", "export", slfDir + "/013E.slf", slfDir + "/013E-2.slf", slfDir + "/030W.slf", "--xml", out});
  ASSERT_EQ(e.code, 0) << e.err;
  const json ej = json::parse(e.out);
  EXPECT_EQ(ej["satellites"], 3);
  EXPECT_EQ(ej["transponders"], 4);
  EXPECT_TRUE(ej["skipped"].empty());
  const SatXmlReadResult back = ReadSatellitesXmlFile(out);
  ASSERT_TRUE(back.ok) << back.error;
  // The round trip keeps the transponders: those read from the exported XML equal those read from
  // the .slf files.
  EXPECT_EQ(back.directory.Transponders(), read.Transponders());
}

TEST_F(CliSatXml, BadInputsFailWithAClearErrorAndWriteNothing) {
  const std::string good = Write("good.xml", kList);
  const std::string bad = Write("bad.xml", "<satellites>\n<sat name=\"x\" position=\"1\">\n");
  // The only transponder uses modulation 3, skipped as in kList, and the second satellite has no
  // transponders, so nothing can be stored.
  const std::string nothing = Write("nothing.xml",
                                    "<satellites><sat name=\"q\" position=\"-1900\"><transponder frequency=\"11034000\" "
                                    "symbol_rate=\"27500000\" polarization=\"1\" system=\"1\" modulation=\"3\"/></sat>"
                                    "<sat name=\"far\" position=\"4000\"/></satellites>");
  // A plain file given as --slf-dir cannot be written into, which gives file-write.
  const std::string aFile = Write("plain", "x");
  const std::string slfDir = dir_ / "slf";
  struct Case {
    std::vector<std::string> args;
    int code;
    const char* errorCode;
    const char* message;
  };
  // An empty message is always found, so those cases check only the exit status and the code.
  const Case cases[] = {
      {{"satdir", "import", bad, "--slf-dir", slfDir}, 1, "bad-file", "not a satellites.xml list: line 3:"},
      {{"satdir", "import", nothing, "--slf-dir", slfDir}, 1, "bad-file", "no satellite that can be stored"},
      {{"satdir", "import", dir_ / "missing.xml", "--slf-dir", slfDir}, 1, "file-read", ""},
      {{"satdir", "import", good, "--slf-dir", aFile}, 1, "file-write", ""},
      {{"satdir", "import", good}, 2, "usage", "satdir import FILE.xml --slf-dir DIR"},
      {{"satdir", "import", good, "--slf-dir", slfDir, "--xml", "x.xml"}, 2, "usage", "--xml belongs to satdir export"},
      {{"satdir", "export", "--xml", dir_ / "o.xml"}, 2, "usage", "satdir export FILE.slf... --xml FILE.xml"},
      {{"satdir", "export", dir_ / "none.slf", "--xml", dir_ / "o.xml"}, 1, "file-read", ""},
  };
  for (const Case& c : cases) {
    const Result r = Run(c.args);
    EXPECT_EQ(r.code, c.code) << c.args[1] << " " << r.err;
    EXPECT_EQ(r.err.rfind("error: [" + std::string(c.errorCode) + "] ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // On every failure stdout stays empty; the error goes only to stderr.
    EXPECT_TRUE(r.out.empty());
  }
  // No failing case creates the output folder or the exported XML.
  EXPECT_FALSE(fs::exists(slfDir));
  EXPECT_FALSE(fs::exists(dir_ / "o.xml"));
}

TEST_F(CliSatXml, FailedSaveLeavesTheFolderAsItWas) {
  // The second satellite's file name is taken by a folder: the first file, written
  // already, is taken back, and an existing file keeps its contents.
  const std::string xml = Write("in.xml", kList);
  const std::string slfDir = dir_ / "slf";
  // A directory at the second satellite's file path makes that write fail after the first file is
  // already done.
  fs::create_directories(fs::path(slfDir) / "013E-2.slf");
  // The first file already exists with older contents, which must survive the failed import.
  std::ofstream(slfDir + "/013E.slf") << "[SATTYPE]\n1=0130\n2=Old\n";
  const Result r = Run({"satdir", "import", xml, "--slf-dir", slfDir});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("013E-2.slf"), std::string::npos) << r.err;
  std::ifstream in(slfDir + "/013E.slf");
  const std::string kept((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(kept, "[SATTYPE]\n1=0130\n2=Old\n");
  // The third satellite's file is never left behind.
  EXPECT_FALSE(fs::exists(slfDir + "/030W.slf"));
}
