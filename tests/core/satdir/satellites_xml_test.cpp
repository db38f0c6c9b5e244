/*
 * Checks the conversion between satellites XML documents and the satellite directory, in both
 * directions. ReadSatellitesXml gives a result with ok, an error naming the line, the filled
 * directory and a list of skipped items, each with a kind, a satellite and a line.
 * SatellitesXmlText goes the other way and reports what it wrote and what it skipped. A round trip
 * through .slf list files ties this to the list-file reader and writer. The tests cover
 * per-transponder skips, per-satellite limits, malformed documents and the file wrappers.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "satdir/sat_list_file.h"
#include "satdir/satellites_xml.h"
#include "support/temp_dir.h"

using namespace dravion;

namespace {

// A list of two satellites, DVB-S and DVB-S2 transponders, one of them west.
const char* kTwoSatellites = R"(<?xml version="1.0" encoding="UTF-8"?>
<!-- written by a scanning tool -->
<satellites>
	<sat name="19.2E Astra 1KR" flags="0" position="192">
		<transponder frequency="11362000" symbol_rate="22000000" polarization="0" fec_inner="3" system="1" modulation="2"/>
		<transponder frequency="11493000" symbol_rate="22000000" polarization="0" fec_inner="2" system="1" modulation="1" pilot="2" rolloff="0"/>
		<transponder frequency="12603000" symbol_rate="22000000" polarization="0" fec_inner="5" system="0" modulation="1"/>
		<transponder frequency="10744000" symbol_rate="22000000" polarization="0" fec_inner="4" />
	</sat>
	<sat name="30.0W Hispasat &amp; Co" flags="0" position="-300">
		<transponder frequency="3725000" symbol_rate="27500000" polarization="1" fec_inner="9" system="1" modulation="4"/>
		<transponder frequency="11731000" symbol_rate="30000000" polarization="3" fec_inner="0" system="1" modulation="5"/>
	</sat>
</satellites>
)";

// Builds an expected record in the directory's own units: frequency in whole MHz (11362 for an XML
// value of 11362000) and symbol rate in thousands (22000 for 22000000). Modulation and code rate
// go in through their setters, so comparisons see the same encoding the reader produces.
TransponderRecord Tp(int freq, int pol, int sr, int mod, int code) {
  TransponderRecord tp;
  tp.freqMHz = static_cast<uint16_t>(freq);
  tp.polarisation = static_cast<uint8_t>(pol);
  tp.symbolRate = static_cast<uint16_t>(sr);
  tp.SetModulation(mod);
  tp.SetCodeRateCode(code);
  return tp;
}

// Takes the vector by value and clears owner on each element, so comparisons ignore which
// satellite index the directory put into that field.
std::vector<TransponderRecord> WithoutOwner(std::vector<TransponderRecord> tps) {
  for (auto& tp : tps) tp.owner = 0;
  return tps;
}

}  // namespace

// The sample keeps the order of satellites and transponders, so Sat(0) is Astra and Sat(1) is
// Hispasat.
TEST(SatellitesXml, ReadsSatellitesAndMapsEveryField) {
  const SatXmlReadResult r = ReadSatellitesXml(kTwoSatellites);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_TRUE(r.skipped.empty());
  ASSERT_EQ(r.directory.SatCount(), 2);

  const SatRecord& astra = r.directory.Sat(0);
  EXPECT_EQ(astra.Name(), "Astra 1KR");  // the position word is not repeated in the name
  // Position 192 in the XML splits into 19 degrees and 2 tenths, east.
  EXPECT_EQ(astra.posDegrees, 19);
  EXPECT_EQ(astra.posTenths, 2);
  EXPECT_EQ(astra.posWest, 0);
  EXPECT_EQ(astra.posCode, 192);
  // XML polarization 0 becomes 1 in the records below and 1 becomes 0, while 3 stays 3, as the
  // expected Tp values show.
  EXPECT_EQ(astra.band, 1);  // Ku
  EXPECT_TRUE(DatePresent(astra.updateDate));
  // 8PSK 3/4 (S2), QPSK 2/3 (S2), DVB-S 7/8, DVB-S with system/modulation left out 5/6.
  EXPECT_EQ(WithoutOwner(r.directory.TranspondersOf(0)),
            (std::vector<TransponderRecord>{Tp(11362, 1, 22000, 2, CodeRateFromText("3/4", 2)),
                                            Tp(11493, 1, 22000, 1, CodeRateFromText("2/3", 1)),
                                            Tp(12603, 1, 22000, 0, CodeRateFromText("7/8", 0)),
                                            Tp(10744, 1, 22000, 0, CodeRateFromText("5/6", 0))}));

  const SatRecord& hispasat = r.directory.Sat(1);
  EXPECT_EQ(hispasat.Name(), "Hispasat & Co");
  EXPECT_EQ(hispasat.posDegrees, 30);
  EXPECT_EQ(hispasat.posWest, 1);
  // A west position of -300 is kept as 3300, that is 3600 minus 300.
  EXPECT_EQ(hispasat.posCode, 3300);
  EXPECT_EQ(hispasat.band, 2);  // C and Ku
  // System 1 with modulation 4 or 5 maps to record modulations 3 and 4, and fec_inner 9 and 0 to
  // "9/10" and "auto".
  EXPECT_EQ(WithoutOwner(r.directory.TranspondersOf(1)),
            (std::vector<TransponderRecord>{Tp(3725, 0, 27500, 3, CodeRateFromText("9/10", 3)),
                                            Tp(11731, 3, 30000, 4, CodeRateFromText("auto", 4))}));
}

// XML -> .slf files -> read back -> XML gives the same document, and the written text
// reads back to the same records.
TEST(SatellitesXml, RoundTripThroughListFiles) {
  const SatXmlReadResult first = ReadSatellitesXml(kTwoSatellites);
  ASSERT_TRUE(first.ok) << first.error;
  test::TempDir tmp;
  ASSERT_TRUE(tmp.Made());
  std::vector<std::string> paths;
  for (int i = 0; i < first.directory.SatCount(); ++i) {
    paths.push_back(tmp / ("sat" + std::to_string(i) + ".slf"));
    // Each satellite goes to its own file, written from the directory by its index.
    ASSERT_TRUE(WriteSatListFile(first.directory, i, paths.back()));
  }
  SatDirectory fromFiles;
  // The files are read into a new, empty directory and compared whole, so names, positions and
  // every transponder must survive the .slf form.
  ASSERT_TRUE(ReadSatListFiles(fromFiles, paths, MaxTranspondersPerSatellite(3)).ok);
  EXPECT_EQ(fromFiles.Satellites(), first.directory.Satellites());
  EXPECT_EQ(fromFiles.Transponders(), first.directory.Transponders());

  const SatXmlWriteResult xml = SatellitesXmlText(fromFiles);
  EXPECT_TRUE(xml.skipped.empty());
  EXPECT_EQ(xml.satellites, 2);
  // Six transponders: the four of the first satellite and the two of the second.
  EXPECT_EQ(xml.transponders, 6);
  // DVB-S is written as system 0 QPSK, the name carries the position again.
  EXPECT_NE(xml.text.find(R"(<transponder frequency="10744000" symbol_rate="22000000" polarization="0" fec_inner="4" system="0" modulation="1"/>)"),
            std::string::npos)
      << xml.text;
  EXPECT_NE(xml.text.find(R"(<sat name="30.0W Hispasat &amp; Co" flags="0" position="-300">)"), std::string::npos);
  // The second Hispasat transponder, with code rate "auto", goes out again as fec_inner 0.
  EXPECT_NE(xml.text.find(R"(fec_inner="0" system="1" modulation="5")"), std::string::npos);

  const SatXmlReadResult again = ReadSatellitesXml(xml.text);
  ASSERT_TRUE(again.ok) << again.error;
  EXPECT_TRUE(again.skipped.empty());
  // Reading the written text must give the first read's transponders exactly. The satellites are
  // compared only by name, in the loop below.
  EXPECT_EQ(again.directory.Transponders(), first.directory.Transponders());
  for (int i = 0; i < 2; ++i) EXPECT_EQ(again.directory.Sat(i).Name(), first.directory.Sat(i).Name());

  const std::string out = tmp / "out.xml";
  // The same write result is saved to disk and read back through the file reader.
  ASSERT_TRUE(WriteSatellitesXmlFile(xml, out));
  const SatXmlReadResult fromFile = ReadSatellitesXmlFile(out);
  ASSERT_TRUE(fromFile.ok) << fromFile.error;
  EXPECT_EQ(fromFile.directory.Transponders(), first.directory.Transponders());
}

// Each transponder our records cannot hold is left out with its reason; the others of the
// same satellite stay.
TEST(SatellitesXml, ValuesOurRecordsCannotHoldAreSkippedAndNamed) {
  struct Case {
    const char* attributes;
    SatXmlProblemKind kind;
  };
  const Case cases[] = {
      {R"(frequency="11362000" symbol_rate="22000000" polarization="0" fec_inner="3" system="1" modulation="3")", SatXmlProblemKind::kModulation},   // QAM16
      {R"(frequency="11362000" symbol_rate="22000000" polarization="0" fec_inner="3" system="1" modulation="0")", SatXmlProblemKind::kModulation},   // S2 auto
      {R"(frequency="11362000" symbol_rate="22000000" polarization="0" fec_inner="3" system="0" modulation="2")", SatXmlProblemKind::kModulation},   // DVB-S 8PSK
      {R"(frequency="11362000" symbol_rate="22000000" polarization="0" fec_inner="3" system="2" modulation="1")", SatXmlProblemKind::kModulation},   // unknown system
      {R"(frequency="11362000" symbol_rate="22000000" polarization="0" fec_inner="10" system="1" modulation="1")", SatXmlProblemKind::kCodeRate},   // 6/7
      {R"(frequency="11362000" symbol_rate="22000000" polarization="0" fec_inner="15" system="0" modulation="1")", SatXmlProblemKind::kCodeRate},   // none
      {R"(frequency="11362000" symbol_rate="22000000" polarization="0" fec_inner="7" system="0" modulation="1")", SatXmlProblemKind::kCodeRate},    // 3/5 DVB-S
      {R"(frequency="11362000" symbol_rate="22000000" polarization="0" fec_inner="1" system="1" modulation="4")", SatXmlProblemKind::kCodeRate},    // 1/2 16APSK
      {R"(frequency="11362500" symbol_rate="22000000" polarization="0" fec_inner="3" system="0")", SatXmlProblemKind::kFrequency},                  // not whole MHz
      {R"(frequency="70000000" symbol_rate="22000000" polarization="0" fec_inner="3" system="0")", SatXmlProblemKind::kFrequency},                  // above 65535 MHz
      {R"(frequency="0" symbol_rate="22000000" polarization="0" fec_inner="3" system="0")", SatXmlProblemKind::kFrequency},
      {R"(frequency="11362000" symbol_rate="22000500" polarization="0" fec_inner="3" system="0")", SatXmlProblemKind::kSymbolRate},
      {R"(frequency="11362000" symbol_rate="99000000" polarization="0" fec_inner="3" system="0")", SatXmlProblemKind::kSymbolRate},
      {R"(frequency="11362000" symbol_rate="22000000" polarization="4" fec_inner="3" system="0")", SatXmlProblemKind::kPolarisation},
      {R"(frequency="11362000" symbol_rate="22000000" fec_inner="3" system="0")", SatXmlProblemKind::kMissingValue},
      {R"(frequency="11.4GHz" symbol_rate="22000000" polarization="0" fec_inner="3")", SatXmlProblemKind::kMissingValue},
      {R"(frequency="11362000" symbol_rate="22000000" polarization="0" fec_inner="x" system="0")", SatXmlProblemKind::kMissingValue},
  };
  for (const Case& c : cases) {
    const std::string xml = std::string("<satellites>\n<sat name=\"13.0E Hot Bird\" position=\"130\">\n") +
                            "<transponder frequency=\"10971000\" symbol_rate=\"29700000\" polarization=\"1\" fec_inner=\"2\" system=\"1\" modulation=\"2\"/>\n" +
                            "<transponder " + c.attributes + "/>\n</sat>\n</satellites>\n";
    const SatXmlReadResult r = ReadSatellitesXml(xml);
    // A transponder that cannot be held is a skip, not a failure: the document as a whole still
    // reads.
    ASSERT_TRUE(r.ok) << c.attributes << ": " << r.error;
    ASSERT_EQ(r.skipped.size(), 1u) << c.attributes;
    EXPECT_EQ(r.skipped[0].kind, c.kind) << c.attributes;
    // The problem names the satellite by its full XML name, position text included, unlike Name(),
    // which drops it.
    EXPECT_EQ(r.skipped[0].satellite, "13.0E Hot Bird");
    EXPECT_EQ(r.skipped[0].line, 4);
    // The readable text for the problem must name the satellite too.
    const std::string text = SatXmlProblemText(r.skipped[0]);
    EXPECT_NE(text.find("13.0E Hot Bird"), std::string::npos) << text;
    // Only the good transponder was taken.
    EXPECT_EQ(WithoutOwner(r.directory.TranspondersOf(0)),
              (std::vector<TransponderRecord>{Tp(10971, 0, 29700, 2, CodeRateFromText("2/3", 2))}))
        << c.attributes;
  }
}

TEST(SatellitesXml, SatellitesOurListCannotHold) {
  // A position out of range drops the satellite with its transponders; a long name is cut
  // and said so; the 100th satellite is refused.
  std::string xml = "<satellites>\n";
  // Position 2000 is out of range. The satellite is dropped together with its transponder, which
  // is why TransponderCount is 0 below.
  xml += R"(<sat name="bad" position="2000"><transponder frequency="11362000" symbol_rate="22000000" polarization="0"/></sat>)";
  xml += "\n";
  xml += R"(<sat name="5.0E A very long satellite name" position="50"/>)";
  xml += "\n";
  // After the dropped satellite come 100 candidates: the long-named one and s0 to s98. Only 99
  // fit, so s98, the 100th, is refused.
  for (int i = 0; i < 99; ++i) xml += "<sat name=\"s" + std::to_string(i) + "\" position=\"" + std::to_string(i) + "\"></sat>\n";
  xml += "</satellites>";
  const SatXmlReadResult r = ReadSatellitesXml(xml);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.directory.SatCount(), 99);
  EXPECT_EQ(r.directory.TransponderCount(), 0);
  ASSERT_EQ(r.skipped.size(), 3u);
  EXPECT_EQ(r.skipped[0].kind, SatXmlProblemKind::kBadPosition);
  EXPECT_EQ(r.skipped[1].kind, SatXmlProblemKind::kNameShortened);
  // The bad satellite was dropped, so Sat(0) is the long-named one. Its name, without the position
  // word, is cut to its first 15 characters.
  EXPECT_EQ(r.directory.Sat(0).Name(), "A very long sat");
  EXPECT_EQ(r.skipped[2].kind, SatXmlProblemKind::kTooManySatellites);
  EXPECT_EQ(r.skipped[2].satellite, "s98");
}

TEST(SatellitesXml, RecordsWithoutAnXmlFormAreSkippedWhenWriting) {
  SatDirectory dir;
  SatRecord sat;
  sat.SetName("Test");
  // Position 4 degrees 8 tenths east, which the writer puts out as "4.8E" in the name and as 48 in
  // the position attribute.
  SetPosition(sat, {4, 8, 0});
  ASSERT_EQ(dir.AddSatellite(sat), 0);
  ASSERT_TRUE(dir.AddTransponder(0, Tp(12000, 0, 27500, 1, CodeRateFromText("1/4", 1))));  // no fec_inner for 1/4
  ASSERT_TRUE(dir.AddTransponder(0, Tp(12100, 5, 27500, 0, 0)));                           // unknown polarisation
  ASSERT_TRUE(dir.AddTransponder(0, Tp(12200, 0, 27500, 6, 0)));                           // modulation code 6
  // Frequency 0 is refused as kFrequency when writing, just as it is when reading.
  ASSERT_TRUE(dir.AddTransponder(0, Tp(0, 0, 0, 0, 0)));                                   // a new, empty one
  ASSERT_TRUE(dir.AddTransponder(0, Tp(12300, 1, 27500, 0, 31)));                          // a code with no rate
  ASSERT_TRUE(dir.AddTransponder(0, Tp(12400, 1, 27500, 0, 5)));                           // DVB-S Auto
  const SatXmlWriteResult w = SatellitesXmlText(dir);
  // Of the six transponders only the 12400 MHz one has an XML form.
  EXPECT_EQ(w.transponders, 1);
  // The skips come in the order the transponders were added.
  ASSERT_EQ(w.skipped.size(), 5u);
  EXPECT_EQ(w.skipped[0].kind, SatXmlProblemKind::kCodeRate);
  EXPECT_EQ(w.skipped[1].kind, SatXmlProblemKind::kPolarisation);
  EXPECT_EQ(w.skipped[2].kind, SatXmlProblemKind::kModulation);
  EXPECT_EQ(w.skipped[3].kind, SatXmlProblemKind::kFrequency);
  EXPECT_EQ(w.skipped[4].kind, SatXmlProblemKind::kCodeRate);
  EXPECT_NE(w.text.find(R"(<sat name="4.8E Test" flags="0" position="48">)"), std::string::npos) << w.text;
  // Record polarisation 1 is written as XML 0, the reverse of the read mapping, and DVB-S Auto is
  // written as fec_inner 0.
  EXPECT_NE(w.text.find(R"(frequency="12400000" symbol_rate="27500000" polarization="0" fec_inner="0" system="0" modulation="1")"),
            std::string::npos);
}

TEST(SatellitesXml, MalformedDocumentsAreRefusedWithTheLine) {
  struct Case {
    const char* text;
    int line;
  };
  const Case cases[] = {
      {"", 1},
      {"<satellites>\n<sat name=\"a\" position=\"1\">\n</satellites>", 3},                 // <sat> not closed
      {"<satellites>\n<sat name=\"a\" position=\"1\">\n", 3},                              // truncated
      {"<satellites>\n<sat name=\"a\" name=\"b\" position=\"1\"/>\n</satellites>", 2},     // attribute twice
      {"<satellites>\n<sat name=a position=\"1\"/>\n</satellites>", 2},                    // unquoted
      {"<satellites>\n<sat name=\"a<b\" position=\"1\"/>\n</satellites>", 2},              // '<' in a value
      {"<satellites>\n<sat name=\"&bogus;\" position=\"1\"/>\n</satellites>", 2},          // unknown entity
      {"<satellites>\n<sat name=\"&#0;\" position=\"1\"/>\n</satellites>", 2},             // NUL reference
      {"<satellites>\n<sat name=\"&#x110000;\" position=\"1\"/>\n</satellites>", 2},
      {"<!DOCTYPE s [<!ENTITY x \"boom\">]>\n<satellites/>", 1},                           // entity declarations
      {"<channels>\n</channels>", 1},                                                      // another format
      {"<satellites/>\n<satellites/>", 2},                                                 // two roots
      {"<satellites>\n<!-- not closed\n</satellites>", 2},
      {"garbage", 1},
      {"<satellites><sat name=\"a\"position=\"1\"/></satellites>", 1},
  };
  for (const Case& c : cases) {
    const SatXmlReadResult r = ReadSatellitesXml(c.text);
    EXPECT_FALSE(r.ok) << c.text;
    // Error messages carry "line N:" with the number of the line where the read stopped.
    EXPECT_NE(r.error.find("line " + std::to_string(c.line) + ":"), std::string::npos) << c.text << " -> " << r.error;
    // A refused document leaves the directory empty, with no satellites read before the error
    // kept.
    EXPECT_EQ(r.directory.SatCount(), 0) << c.text;
  }
  // Deep nesting is refused without recursion.
  std::string deep = "<satellites>";
  // Ten thousand nested unknown elements with no closing tags; the read must fail rather than run
  // out of stack.
  for (int i = 0; i < 10000; ++i) deep += "<x>";
  EXPECT_FALSE(ReadSatellitesXml(deep).ok);

  // What is allowed: a BOM, a DOCTYPE without entities, CDATA and unknown elements.
  const SatXmlReadResult fine = ReadSatellitesXml(
      "\xEF\xBB\xBF<?xml version=\"1.0\"?><!DOCTYPE satellites><satellites><![CDATA[<x>]]><note a='1'>t</note>"
      "<sat name='Sat &#x41;&#66;' position='0'><transponder frequency='12000000' symbol_rate='27500000' "
      "polarization='1'/></sat></satellites>");
  ASSERT_TRUE(fine.ok) << fine.error;
  ASSERT_EQ(fine.directory.SatCount(), 1);
  // The character references &#x41; and &#66; decode to A and B. The name has no position word, so
  // it is kept whole.
  EXPECT_EQ(fine.directory.Sat(0).Name(), "Sat AB");
  EXPECT_EQ(fine.directory.TransponderCount(), 1);

  test::TempDir tmp;
  // A file that does not exist fails with a non-empty error.
  const SatXmlReadResult missing = ReadSatellitesXmlFile(tmp / "none.xml");
  EXPECT_FALSE(missing.ok);
  EXPECT_FALSE(missing.error.empty());
}
