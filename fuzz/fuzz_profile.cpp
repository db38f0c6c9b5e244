// Profile ("ini") text: any text parses; its text form parses to the same text form;
// reads never fail and a key written is found again with its value.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_util.h"
#include "satdir/profile_file.h"

using namespace dravion;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  ProfileFile file;
  file.Parse(text);
  const std::string once = file.ToText();
  ProfileFile again;
  again.Parse(once);
  FUZZ_CHECK(again.ToText() == once);

  // Read the sections and keys a satellite list uses, and one named by the input itself.
  for (const char* section : {"SATTYPE", "UPDATE", "DVB"}) {
    for (const char* key : {"0", "1", "2", "3", "4"}) {
      const std::string raw = file.ReadRaw(section, key);
      FUZZ_CHECK(raw.size() <= ProfileFile::kMaxValueLength);
      (void)file.ReadString(section, key);
      (void)file.ReadInt(section, key, -7);
    }
  }
  const size_t cut = size < 8 ? size : 8;
  const std::string_view word = text.substr(0, cut);
  (void)file.HasSection(word);
  (void)file.ReadInt(word, word, 0);

  // A write lands where a read finds it, and erasing a section removes its keys.
  file.WriteRaw("DVB", "77", "11012,V,27500,3/4");
  FUZZ_CHECK(file.HasKey("DVB", "77"));
  FUZZ_CHECK(file.ReadRaw("DVB", "77") == "11012,V,27500,3/4");
  file.WriteInt("SATTYPE", "1", 130);
  FUZZ_CHECK(file.ReadInt("SATTYPE", "1", -1) == 130);
  file.EraseSection("DVB");
  FUZZ_CHECK(!file.HasSection("DVB"));
  FUZZ_CHECK(!file.HasKey("DVB", "77"));
  return 0;
}
