// A language file as written on the original platform (cp1251, CR LF) read into the tables.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "localize/catalogue.h"

using namespace dravion;
namespace fs = std::filesystem;

// The folder name carries the process id, so runs at the same time do not share a file. The stream
// is opened in binary mode, so the CR LF line ends and the cp1251 bytes reach LoadFile exactly as
// given.
TEST(LocFileBytes, CrLfCp1251FileFillsTheTables) {
  const fs::path dir = fs::temp_directory_path() / ("dravion_review_loc_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string path = (dir / "en.loc").string();
  std::ofstream(path, std::ios::binary)
      << "English\r\n"
         "FORM.TMainWindow.CAPTION = \"Dravion (en)\"\r\n"
         "form . TMainWindow . Button1 . hint=\"Start\"\r\n"
         "FORM.TMainWindow.ListView1.TABLEHEADER=\"No\", \"Name\",\r\n"
         "FORM.TSatList.Label1.UNKNOWNWORD=Sats and more\r\n"
         "CONST.TEXT.POLValues.ARRAYVALUE=\"Vertical\",\"Horizontal\",\"Left\",\"Right\",\"(n/a)\"\r\n"
         "CONST.TEXT.MSG044.VALUE=\"Warning\"\r\n"
         "CONST.TEXT.MSG060.VALUE=\"\xD7\xE0\xF1\xF2\xEE\xF2\xE0\"\r\n"
         "CONST.TEXT.MSG1182.VALUE=\"Compass\"\r\n"
         "CONST.TEXT.MSG32.VALUE=Unknown type\r\n"
         "CONST.TEXT.MSG044.VALUE=\"Attention\"\r\n"
         "CONFIG.CDECLOC=EUROPE\r\n"
         "no equals sign here\r\n";

  LanguageCatalogue c;
  ASSERT_TRUE(c.LoadFile(path));
  // Key 44 is set twice in the file, and the test expects the second value. The second argument of
  // Text is the fallback it returns for an unset key.
  EXPECT_EQ(c.Text(44, "Предупреждение"), "Attention");  // the later line wins
  EXPECT_EQ(c.Text(60, "x"), "Частота");
  EXPECT_EQ(c.Text(118, "x"), "Compass");  // MSG1182 is read as 118
  // Because MSG1182 was stored as 118, key 1182 stays unset and its fallback comes back.
  EXPECT_EQ(c.Text(1182, "Ошибка"), "Ошибка");
  EXPECT_EQ(c.Text(32, "x"), "Unknown type");  // "32." reads as 32

  // The hint line has blanks around its dots and lower-case words, yet it is expected to reach
  // TMainWindow as a hint for Button1.
  const int main = c.FindForm("TMainWindow");
  ASSERT_GE(main, 0);
  EXPECT_TRUE(c.Form(main).hasCaption);
  EXPECT_EQ(c.Form(main).caption, "Dravion (en)");
  const auto comps = c.ComponentsOf(main);
  ASSERT_EQ(comps.size(), 2u);
  EXPECT_EQ(comps[0].component, "Button1");
  EXPECT_EQ(comps[0].kind, kKindHint);
  EXPECT_EQ(comps[0].text, "Start");
  EXPECT_EQ(comps[1].kind, kKindTableHeader);
  // A table-header component's text is an index into the array table. The trailing comma after
  // "Name" is expected to come back as a third item, ",".
  EXPECT_EQ(c.ArrayAt(std::stoi(comps[1].text)), (std::vector<std::string>{"No", "Name", ","}));

  // The TSatList section is expected under the name "TSatList_2". Its unrecognised word
  // UNKNOWNWORD is expected to be stored as a caption.
  const int sat = c.FindForm("TSatList_2");
  ASSERT_GE(sat, 0);
  const auto satComps = c.ComponentsOf(sat);
  ASSERT_EQ(satComps.size(), 1u);
  EXPECT_EQ(satComps[0].kind, kKindCaption);
  EXPECT_EQ(satComps[0].text, "Sats and more");

  std::vector<std::string> pol(5);
  // The array is looked up by its name in lower case, so the lookup must ignore case.
  EXPECT_TRUE(c.CopyArray("polvalues", pol, 5));
  EXPECT_EQ(pol[4], "(n/a)");
  fs::remove_all(dir);
}
