// Language files (.loc), read through a scratch file: any file loads, the tables stay
// within their limits and every lookup answers.
#include <cstddef>
#include <cstdint>

#include "fuzz_util.h"
#include "localize/catalogue.h"

using namespace dravion;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz::ScratchFile(data, size, ".loc");
  LanguageCatalogue cat;
  FUZZ_CHECK(cat.LoadFile(path));
  FUZZ_CHECK(cat.Forms().size() <= 15);
  FUZZ_CHECK(cat.Components().size() <= 1000);
  FUZZ_CHECK(cat.Arrays().size() <= 22);
  FUZZ_CHECK(cat.ArrayNames().size() <= 15);
  FUZZ_CHECK(cat.Messages().size() <= 1000);
  // Text is asked with two different defaults, so equal answers show that every loaded message key
  // is found and never falls back to the default.
  for (const auto& [key, text] : cat.Messages()) FUZZ_CHECK(cat.Text(key, "") == cat.Text(key, "x"));
  for (const auto& [name, index] : cat.ArrayNames()) (void)cat.ArrayByName(name);
  // Indexes -1 and 22 lie just outside the at most 22 arrays checked above, so ArrayAt is called
  // past both ends as well as inside.
  for (int i = -1; i <= 22; ++i) (void)cat.ArrayAt(i);
  const std::vector<FormEntry> forms = cat.Forms();
  for (const FormEntry& form : forms) {
    // Each form name with "_2" appended is looked up; only a hit is read further, and each
    // component it lists must name that form's index.
    const int index = cat.FindForm(form.name + "_2");
    if (index >= 0) {
      (void)cat.Form(index);
      for (const ComponentEntry& c : cat.ComponentsOf(index)) FUZZ_CHECK(c.form == index);
    }
  }
  std::vector<std::string> target(7);
  (void)cat.CopyArray("CHLParams", target, 7);
  fuzz::RemoveScratchFile(path);
  return 0;
}
