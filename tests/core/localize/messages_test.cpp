#include "localize/messages.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>

#include "common/cp1251.h"
#include "localize/catalogue.h"

namespace dravion {
namespace {

namespace fs = std::filesystem;

TEST(BuiltInMessages, OneTextPerKeyAndUseInKeyOrder) {
  std::set<std::pair<int, int>> seen;
  std::pair<int, int> previous{0, 0};
  for (const BuiltInMessage& m : kBuiltInMessages) {
    const std::pair<int, int> id{m.key, m.use};
    SCOPED_TRACE(testing::Message() << "key " << m.key << " use " << m.use);
    EXPECT_GT(m.key, 0);
    EXPECT_TRUE(m.use == 0 || m.use == 1);
    EXPECT_FALSE(m.text.empty());
    EXPECT_TRUE(seen.insert(id).second) << "defined twice";
    EXPECT_LT(previous, id) << "out of order";
    if (m.use == 1) EXPECT_NE(FindBuiltInMessage(m.key, 0), nullptr) << "a second text without a first";
    previous = id;
  }
}

// The built-in texts the program shows, as the tests of the link, the files and the
// windows expect them: each key and each second use names the text it is used for.
TEST(BuiltInMessages, EachUseCarriesItsOwnText) {
  const struct {
    Message message;
    std::string_view text;
  } cases[] = {
      {31, " был изменен!"},
      {kMsgErrorCaption, "Ошибка"},  // the Russian text; English comes from en.loc
      {44, "Предупреждение"},
      {132, "Предыдущая операция не завершена. Идет обмен данными...."},
      {32, "Неверная длина файла!"},
      {kMsgUnknownFileType, "Неизвестный тип файла!"},
      {27, "Ошибка открытия файла"},
      {kMsgFileReadError, "Ошибка чтения файла!"},
      {kMsgFileReadOrLengthError, "Ошибка чтения файла/неверная длина файла!"},
      {30, "Не удается сохранить файл по неизвестной причине!"},
      {kMsgFileWord, "Файл"},
      {40, "Страница"},
      {kMsgPageWithBlank, "Страница "},
      {5, "(-нет-)"},
      {kMsgNoneBare, "(нет)"},
      {kMsgNotAvailableLower, "н/д"},
      {35, "Дата/Время печати:"},
      {kMsgPrintDateSpelled, "Дата/Время печати:"},
      {58, "дБмкВ"},
      {kMsgDbuvLower, "дБмкв"},
      {159, "Device was not recognized!"},
      {kMsgDeviceUnrecognized, "Device was unrecognized."},
      {162, "Firmware files (*.bsk)|*.bsk|All files (*.*)|*.*"},
      {kMsgPickCompareTrace, "Укажите график для сравнения"},
      {kMsgReadDirectoryFailed, "Ошибка чтения справочника!"},
      {kMsgWriteDirectoryFailed, "Ошибка записи справочника!"},
      {96, "Ошибка удаления записи справочника спектров!"},
      {113, "Чтение списка каналов "},  // the trailing blank separates the progress dots
      {1182, "Ошибка работы с компасом/акселерометром!"},
      {194, "Ошибка работы с компасом/акселерометром!"},
  };
  Catalogue().Clear();
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "key " << c.message.Key());
    EXPECT_EQ(c.message.BuiltIn(), c.text);
    EXPECT_EQ(Text(c.message), c.text);  // no language file: the built-in text stands
  }
}

// A language file in a temporary folder, written in cp1251.
class MessageTranslation : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("dravion_msg_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override {
    Catalogue().Clear();
    fs::remove_all(dir_);
  }
  std::string Write(const std::string& utf8) {
    const std::string path = (dir_ / "xx.loc").string();
    std::ofstream(path, std::ios::binary) << Utf8ToCp1251(utf8);
    return path;
  }

  fs::path dir_;
};

TEST_F(MessageTranslation, ALanguageFileReplacesEveryUseOfAKey) {
  ASSERT_TRUE(Catalogue().LoadFile(Write("Test\n"
                                         "CONST.TEXT.MSG000.VALUE = \"zero\"\n"
                                         "CONST.TEXT.MSG031.VALUE = \"Fehler\"\n"
                                         "CONST.TEXT.MSG077.VALUE = \"Kein Geraet\"\n")));
  EXPECT_EQ(Text(77), "Kein Geraet");
  EXPECT_EQ(Text(31), "Fehler");
  EXPECT_EQ(Text(kMsgErrorCaption), "Fehler");
  EXPECT_EQ(Text(44), "Предупреждение");  // not in the file: built in
  EXPECT_EQ(Text(Message{}), "");          // no message, even with a key 0 in the file
  LanguageCatalogue own;
  EXPECT_EQ(own.Text(kMsgErrorCaption), "Ошибка");  // another catalogue, still empty
}

TEST_F(MessageTranslation, TheEnglishFileGivesEnglishCaptions) {
  LanguageCatalogue en;
  ASSERT_TRUE(en.LoadFile(DRAVION_SOURCE_DIR "/data/loc_interface/en.loc"));
  EXPECT_EQ(en.Text(kMsgErrorCaption), "Error");
  EXPECT_EQ(en.Text(44), "Warning");
  EXPECT_EQ(en.Text(77), "Meter not found.");
  EXPECT_EQ(en.Text(194), "Compass/accelerometer error!");
  // Every numbered message has its English text, except 1182: a language file reads only
  // three digits after "MSG".
  for (const BuiltInMessage& m : kBuiltInMessages) {
    if (m.key == 1182) continue;
    EXPECT_NE(en.Text(m.key, "\x01"), "\x01") << "en.loc has no MSG" << m.key;
  }
}

// Every text the program builds in code comes from the table: no call in the sources
// carries its own fallback text (the catalogue's own Text(key, builtIn) included), and
// every key a call names has an entry (the compiler checks the keys of Message too).
TEST(BuiltInMessages, TheSourcesNameOnlyTableKeys) {
  const std::regex fallback(R"((?:^|[^A-Za-z_])(?:Text|Tr)\(\s*\d+\s*,\s*")");
  const std::regex keyed(R"((?:^|[^A-Za-z_.>])(?:Text|Tr)\(\s*(\d+)\s*\))");
  int keysSeen = 0;
  for (const auto& entry : fs::recursive_directory_iterator(DRAVION_SOURCE_DIR "/src")) {
    const std::string ext = entry.path().extension().string();
    if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    const std::string source = text.str();
    std::smatch m;
    EXPECT_FALSE(std::regex_search(source, m, fallback)) << entry.path() << ": " << m.str();
    for (auto it = std::sregex_iterator(source.begin(), source.end(), keyed); it != std::sregex_iterator(); ++it) {
      ++keysSeen;
      const int key = std::stoi((*it)[1].str());
      EXPECT_NE(FindBuiltInMessage(key), nullptr) << entry.path() << ": key " << key;
    }
  }
  EXPECT_GT(keysSeen, 50);  // the scan found the program's calls
}

}  // namespace
}  // namespace dravion
