/*
 * Tests LanguageCatalogue, which reads a language file written in cp1251 into tables of forms,
 * components, named arrays and numbered messages. Text looks messages up by number, ArrayByName
 * and CopyArray look arrays up by name, and FindForm and ComponentsOf look up forms. Each test
 * writes its file into its own temporary folder. A later line for the same key wins, keys are
 * matched without regard to case, and each load first empties every table. The last test loads a
 * language by its name from the settings, using the loc_interface folder beside the executable.
 */
#include "localize/catalogue.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/cp1251.h"
#include "common/files.h"
#include "settings/settings.h"

namespace dravion {
namespace {

namespace fs = std::filesystem;

// A language file in a temporary folder, written in cp1251.
class LanguageFile : public ::testing::Test {
 protected:
  // The folder name joins the process id and the test name, so neither parallel runs nor tests of
  // one run share a folder.
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("dravion_loc_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Write(const std::string& utf8, const std::string& name = "test.loc") {
    std::string path = (dir_ / name).string();
    // The text is converted to cp1251 before writing, which lets a later lookup show that the
    // catalogue converts it back to UTF-8.
    std::ofstream(path, std::ios::binary) << Utf8ToCp1251(utf8);
    return path;
  }
  // Every call reloads the same catalogue, so each load replaces what an earlier one held.
  bool Load(const std::string& utf8) { return cat_.LoadFile(Write(utf8)); }

  fs::path dir_;
  LanguageCatalogue cat_;
};

TEST_F(LanguageFile, ValueListsFollowTheQuoteRules) {
  ASSERT_TRUE(Load(
      "English\n"
      "CONST.TEXT.Two.ARRAYVALUE = \"Vertical\", \"Horizontal\"\n"
      "CONST.TEXT.Trailing.ARRAYVALUE = \"Vertical\", \"Horizontal\",\n"
      "CONST.TEXT.Plain.ARRAYVALUE =   no quotes  at all   \n"
      "CONST.TEXT.Unclosed.ARRAYVALUE = \"a\" \"b\n"
      "CONST.TEXT.Empty.ARRAYVALUE = \"\", \"x\"\n"
      "CONST.TEXT.MSG001.VALUE = \"Quoted, with comma\"\n"));
  using V = std::vector<std::string>;
  // Quoted values are split at the commas between the quotes. A trailing comma becomes a value of
  // its own, ",".
  EXPECT_EQ(cat_.ArrayByName("Two"), (V{"Vertical", "Horizontal"}));
  EXPECT_EQ(cat_.ArrayByName("Trailing"), (V{"Vertical", "Horizontal", ","}));
  // Without quotes, the whole value trimmed at both ends is a single item. Array names are matched
  // without regard to case, so "plain" finds "Plain".
  EXPECT_EQ(cat_.ArrayByName("plain"), (V{"no quotes  at all"}));
  // An unclosed quote still yields its text as the last item, "b".
  EXPECT_EQ(cat_.ArrayByName("Unclosed"), (V{"a", "b"}));
  EXPECT_EQ(cat_.ArrayByName("Empty"), (V{"", "x"}));
  // A quoted single value keeps its commas and loses its quotes.
  EXPECT_EQ(cat_.Text(1, "Dravion"), "Quoted, with comma");
  EXPECT_TRUE(cat_.ArrayByName("Missing").empty());
}

// The 20 quoted values are cut to 15, so the last kept is "v14".
TEST_F(LanguageFile, AtMostFifteenValues) {
  std::string line = "CONST.TEXT.Many.ARRAYVALUE = ";
  for (int i = 0; i < 20; ++i) line += "\"v" + std::to_string(i) + "\", ";
  ASSERT_TRUE(Load(line + "\n"));
  auto a = cat_.ArrayByName("Many");
  ASSERT_EQ(a.size(), 15u);
  EXPECT_EQ(a.back(), "v14");
}

TEST_F(LanguageFile, MessageKeysAndCodePage) {
  ASSERT_TRUE(Load(
      "const . text . msg24 . value = \"Link lost!\"\n"
      "CONST.TEXT.MSG1182.VALUE = \"Compass error\"\n"
      "CONST.TEXT.MSG7.5.VALUE = \"not a message: five key parts\"\n"
      "CONST.TEXT.MSGabc.VALUE = \"zero\"\n"
      "CONST.TEXT.MSG57.VALUE = \"first\"\n"
      "CONST.TEXT.MSG57.VALUE = \"дБм later\"\n"
      "CONST.TEXT.MSG58.VALUE\n"
      "CONFIG.CDECLOC = EUROPE\n"));
  // Spaces around the dots and lower-case key parts are accepted, so "const . text . msg24 .
  // value" is message 24.
  EXPECT_EQ(cat_.Text(24, "Связь с прибором прервана!"), "Link lost!");
  // Only three characters after "MSG" are read: 1182 is stored as 118.
  EXPECT_EQ(cat_.Text(118, "данные"), "Compass error");
  EXPECT_EQ(cat_.Text(1182, "Ошибка работы с компасом/акселерометром!"),
            "Ошибка работы с компасом/акселерометром!");
  // "MSGabc" has no digits and is stored as message 0.
  EXPECT_EQ(cat_.Text(0, "-"), "zero");
  EXPECT_EQ(cat_.Text(57, "дБм"), "дБм later");  // later line wins, cp1251 read back
  EXPECT_EQ(cat_.Text(58, "дБмкВ"), "дБмкВ");     // no "=": ignored
  // Five entries are stored: 24, 118, 0 and both lines for 57. MSG7.5 has five key parts and MSG58
  // has no "=", so neither is stored. Lookup takes the later of the two 57 lines.
  EXPECT_EQ(cat_.Messages().size(), 5u);
  // The free Text reads the program's own catalogue, which loading cat_ does not touch.
  EXPECT_EQ(Text(24), "Связь с прибором прервана!");  // the program's catalogue is separate
}

TEST_F(LanguageFile, FormsComponentsAndKinds) {
  ASSERT_TRUE(Load(
      "FORM.TMainWindow.CAPTION = \"Dravion meter\"\n"
      "FORM.TConfigForm.Title = \"ignored: only makes the form known\"\n"
      "FORM.TAboutForm\n"  // no "=": ignored
      "FORM.TMainWindow.Button1.CAPTION = \"OK\"\n"
      "FORM.TMainWindow.Button1.hint = \"Accept\"\n"
      "FORM.TMainWindow.N1.MENUITEM = \"File\"\n"
      "FORM.TMainWindow.N1.MenuItemHint = \"File commands\"\n"
      "FORM.TMainWindow.QRLabel1.QRCAPTION = \"Page\"\n"
      "FORM.TMainWindow.ListView1.TABLEHEADER = \"Name\", \"Level\", \"MER\"\n"
      "FORM.TMainWindow.aOpen.ACTIONHINT = \"Open a file\"\n"
      "FORM.TMainWindow.Label3.Whatever = \"As caption\"\n"));
  // A form is registered by its first line, whatever the key. Only the CAPTION key sets
  // hasCaption, and TAboutForm has no "=" so it is not registered.
  auto forms = cat_.Forms();
  ASSERT_EQ(forms.size(), 2u);
  EXPECT_TRUE(forms[0].hasCaption);
  EXPECT_EQ(forms[0].caption, "Dravion meter");
  EXPECT_EQ(forms[1].name, "TConfigForm");
  EXPECT_FALSE(forms[1].hasCaption);
  EXPECT_TRUE(cat_.ComponentsOf(1).empty());

  auto comps = cat_.ComponentsOf(0);
  ASSERT_EQ(comps.size(), 8u);
  const int kinds[] = {kKindCaption,       kKindHint,       kKindMenuItem,
                       kKindMenuItemHint,  kKindReportCaption, kKindTableHeader,
                       kKindActionHint,    kKindCaption};
  // Kind keys are matched without regard to case ("hint" is kKindHint), and an unknown key such as
  // "Whatever" falls back to kKindCaption.
  for (size_t i = 0; i < comps.size(); ++i) EXPECT_EQ(comps[i].kind, kinds[i]) << i;
  EXPECT_EQ(comps[5].component, "ListView1");
  // For a table header, the component text holds the index of its list in the array table, written
  // as a number.
  EXPECT_EQ(cat_.ArrayAt(std::stoi(comps[5].text)),
            (std::vector<std::string>{"Name", "Level", "MER"}));
  EXPECT_EQ(comps[7].text, "As caption");
}

TEST_F(LanguageFile, FindFormMatchesLaterInstances) {
  ASSERT_TRUE(Load(
      "FORM.TSatList.CAPTION = \"Satellites\"\n"
      "FORM.TSat.CAPTION = \"prefix only\"\n"
      "FORM.tmainwindow.CAPTION = \"Main\"\n"));
  // FindForm matches without regard to case. It also accepts the name followed by "_" and a
  // suffix. "TSat" is a different form, so "TSatList" does not match it.
  EXPECT_EQ(cat_.FindForm("TSatList"), 0);
  EXPECT_EQ(cat_.FindForm("TSATLIST_2"), 0);
  EXPECT_EQ(cat_.FindForm("TSatList2"), -1);
  EXPECT_EQ(cat_.FindForm("TSatListX_1"), -1);  // the first "_" must follow the name
  EXPECT_EQ(cat_.FindForm("TMainWindow"), 2);
  EXPECT_EQ(cat_.FindForm("TOther"), -1);
}

TEST_F(LanguageFile, CopyArrayOnlyWithTheRightLength) {
  ASSERT_TRUE(Load(
      "CONST.TEXT.POLValues.ARRAYVALUE = \"V\", \"H\", \"L\", \"R\"\n"
      "CONST.TEXT.ATTValues.ARRAYVALUE = \"Auto\", \"0 dB\", \"-20 dB\", \"-40 dB\"\n"
      "CONST.TEXT.ATTValues.ARRAYVALUE = \"Auto\", \"0 dB\", \"-20 dB\", \"-40dB\"\n"));
  std::vector<std::string> pol = {"Вертикальная", "Горизонтальная", "Левое вращение",
                                  "Правое вращение", "(недоступно)"};
  const auto builtIn = pol;
  // POLValues has four entries but five are asked for, so the copy is refused and the built-in
  // list keeps all five items.
  EXPECT_FALSE(cat_.CopyArray("POLValues", pol, 5));
  EXPECT_EQ(pol, builtIn);
  std::vector<std::string> att(4);
  EXPECT_TRUE(cat_.CopyArray("attvalues", att, 4));
  // ATTValues is registered twice; the later line replaces the earlier one and differs only in its
  // last item.
  EXPECT_EQ(att.back(), "-40dB");  // the later registration counts
  EXPECT_FALSE(cat_.CopyArray("Nothing", att, 4));
}

// A file covering every window of the program: no form, entry, array or message is
// dropped for want of room, and the last of many is still found.
TEST_F(LanguageFile, EveryFormEntryArrayAndMessageIsKept) {
  std::string text;
  for (int i = 0; i < 40; ++i) text += "FORM.TForm" + std::to_string(i) + ".CAPTION = c" + std::to_string(i) + "\n";
  for (int i = 0; i < 1500; ++i) text += "FORM.TForm0.C" + std::to_string(i) + ".CAPTION = x" + std::to_string(i) + "\n";
  for (int i = 0; i < 30; ++i)
    text += "CONST.TEXT.A" + std::to_string(i) + ".ARRAYVALUE = \"a" + std::to_string(i) + "\"\n";
  // Keys wrap at 1000, so keys 0..4 appear twice. All 1005 lines are kept, and a lookup for such a
  // key returns its later value.
  for (int i = 0; i < 1005; ++i)
    text += "CONST.TEXT.MSG" + std::to_string(i % 1000) + ".VALUE = m" + std::to_string(i) + "\n";
  ASSERT_TRUE(Load(text));
  EXPECT_EQ(cat_.Forms().size(), 40u);
  EXPECT_EQ(cat_.Components().size(), 1500u);
  EXPECT_EQ(cat_.ArrayNames().size(), 30u);
  EXPECT_EQ(cat_.Arrays().size(), 30u);
  EXPECT_EQ(cat_.Messages().size(), 1005u);
  EXPECT_EQ(cat_.Text(4, "-"), "m1004");  // the later line for key 4 wins
  EXPECT_EQ(cat_.Text(999, "-"), "m999");
  EXPECT_EQ(cat_.ArrayByName("A29"), (std::vector<std::string>{"a29"}));
  const int last = cat_.FindForm("TForm39");
  ASSERT_EQ(last, 39);
  EXPECT_EQ(cat_.Form(last).caption, "c39");
  // The "_2" suffix still resolves to the fortieth form, so a suffix lookup works past the end of
  // a large table.
  EXPECT_EQ(cat_.FindForm("TForm39_2"), 39);
  const auto comps = cat_.ComponentsOf(0);
  ASSERT_EQ(comps.size(), 1500u);
  EXPECT_EQ(comps.back().component, "C1499");
  EXPECT_EQ(comps.back().text, "x1499");

  // Component lines of the sixteenth and later forms land on their own form.
  std::string forms;
  // Twenty forms are registered with an empty value. The component lines then name forms by index
  // 15, 3 and a new form, which is registered as form 20 to make 21.
  for (int i = 0; i < 20; ++i) forms += "FORM.TForm" + std::to_string(i) + " =\n";
  ASSERT_TRUE(Load(forms + "FORM.TForm15.Button1.CAPTION = x\nFORM.TForm3.Button1.CAPTION = y\n"
                           "FORM.TNew.Button1.CAPTION = z\n"));
  ASSERT_EQ(cat_.Forms().size(), 21u);
  ASSERT_EQ(cat_.Components().size(), 3u);
  EXPECT_EQ(cat_.Components()[0].form, 15);
  EXPECT_EQ(cat_.Components()[1].form, 3);
  EXPECT_EQ(cat_.Components()[2].form, cat_.FindForm("TNew"));
  EXPECT_EQ(cat_.ComponentsOf(cat_.FindForm("TNew"))[0].text, "z");
}

TEST_F(LanguageFile, TableHeadersShareTheArrayTableWithNamedArrays) {
  std::string text;
  for (int i = 0; i < 25; ++i)
    text += "FORM.TF.List" + std::to_string(i) + ".TABLEHEADER = \"a" + std::to_string(i) + "\", \"b\"\n";
  text += "CONST.TEXT.POLValues.ARRAYVALUE = \"V\", \"H\"\n";
  ASSERT_TRUE(Load(text));
  // The 25 table-header lists and the named array fill one shared table of 26 entries, yet the
  // named array is still found by its name.
  EXPECT_EQ(cat_.Arrays().size(), 26u);
  const auto comps = cat_.Components();
  ASSERT_EQ(comps.size(), 25u);
  EXPECT_EQ(cat_.ArrayAt(std::stoi(comps[24].text)), (std::vector<std::string>{"a24", "b"}));
  EXPECT_EQ(cat_.ArrayByName("POLValues"), (std::vector<std::string>{"V", "H"}));
}

TEST_F(LanguageFile, LongLinesAreReadInPieces) {
  // 1,023 characters make one piece; the rest of the line is read as a line of its own.
  std::string first = "CONST.TEXT.MSG002.VALUE = ";
  // The first piece is exactly 1,023 characters long; no newline follows it, so the second message
  // starts within the same file line.
  first += std::string(1023 - first.size(), 'x');
  ASSERT_TRUE(Load(first + "CONST.TEXT.MSG003.VALUE = tail\n"));
  // The key and "= " take 26 of the 1,023 characters, so the value keeps the other 997 "x"
  // characters.
  EXPECT_EQ(cat_.Text(2, "").size(), 1023u - 26u);
  EXPECT_EQ(cat_.Text(3, ""), "tail");
}

TEST_F(LanguageFile, LoadingAgainEmptiesTheTables) {
  ASSERT_TRUE(Load("CONST.TEXT.MSG001.VALUE = one\nFORM.TA.CAPTION = a\n"));
  // A failed load still empties the tables, so Text falls back to its default and no forms remain.
  EXPECT_FALSE(cat_.LoadFile((dir_ / "missing.loc").string()));
  EXPECT_EQ(cat_.Text(1, "Dravion"), "Dravion");
  EXPECT_TRUE(cat_.Forms().empty());
}

TEST_F(LanguageFile, EmptyInterfaceNameReadsEn) {
  // The data folder beside the executable is searched first.
  fs::path locDir = fs::path(ExecutableDir()) / "loc_interface";
  // The folder and an existing en.loc may belong to the installed program, so they are noted here
  // and restored or removed at the end.
  bool made = fs::create_directories(locDir);
  std::string en = (locDir / "en.loc").string();
  bool existed = fs::exists(en);
  std::string saved;
  if (existed) {
    std::ifstream in(en, std::ios::binary);
    saved.assign(std::istreambuf_iterator<char>(in), {});
  }
  std::ofstream(en, std::ios::binary) << "English\nCONST.TEXT.MSG001.VALUE = from en\n";
  std::ofstream(locDir / "zz_test.loc", std::ios::binary) << "CONST.TEXT.MSG001.VALUE = zz\n";

  MemorySettingsStore settings;
  // With no LocalInterfaceName in the settings, en.loc is loaded.
  EXPECT_TRUE(cat_.LoadLanguage(settings));
  EXPECT_EQ(cat_.Text(1, "Dravion"), "from en");
  settings.WriteSettingString("LocalInterfaceName", "zz_test");
  EXPECT_TRUE(cat_.LoadLanguage(settings));
  EXPECT_EQ(cat_.Text(1, "Dravion"), "zz");
  settings.WriteSettingString("LocalInterfaceName", "no_such_language");
  // An unknown language name fails to load, and every message falls back to its default because
  // the tables were emptied.
  EXPECT_FALSE(cat_.LoadLanguage(settings));
  EXPECT_EQ(cat_.Text(1, "Dravion"), "Dravion");

  fs::remove(locDir / "zz_test.loc");
  if (existed) {
    // The user's en.loc is written back byte for byte; a file created only for the test is removed
    // instead.
    std::ofstream(en, std::ios::binary) << saved;
  } else {
    fs::remove(en);
  }
  if (made) fs::remove(locDir);
}

}  // namespace
}  // namespace dravion
