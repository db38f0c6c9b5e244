// satellites.xml text, read in memory: the directory stays within its tables, every
// transponder belongs to a satellite that was read, a refused text says why, and what
// was read writes as satellites.xml that reads again to the same satellites with no
// more transponders.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_util.h"
#include "satdir/satellites_xml.h"

using namespace dravion;

namespace {

// The directory's tables hold what they may, and each transponder's owner is a satellite.
void CheckDirectory(const SatDirectory& dir) {
  FUZZ_CHECK(dir.SatCount() <= SatDirectory::kMaxSatellites);
  FUZZ_CHECK(dir.TransponderCount() <= SatDirectory::kMaxTransponders);
  int owned = 0;
  for (int s = 0; s < dir.SatCount(); ++s) {
    for (const TransponderRecord& tp : dir.TranspondersOf(s)) FUZZ_CHECK(tp.owner == s);
    owned += dir.TransponderCountOf(s);
  }
  FUZZ_CHECK(owned == dir.TransponderCount());
  for (const TransponderRecord& tp : dir.Transponders()) FUZZ_CHECK(tp.owner < dir.SatCount());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const SatXmlReadResult r = ReadSatellitesXml(text);
  if (!r.ok) {
    FUZZ_CHECK(!r.error.empty());
    FUZZ_CHECK(r.directory.SatCount() == 0 && r.directory.TransponderCount() == 0);
    FUZZ_CHECK(r.skipped.empty());
    return 0;
  }
  CheckDirectory(r.directory);
  for (const SatXmlProblem& p : r.skipped) (void)SatXmlProblemText(p);

  const SatXmlWriteResult xml = SatellitesXmlText(r.directory);
  FUZZ_CHECK(xml.satellites == r.directory.SatCount());
  FUZZ_CHECK(xml.transponders + static_cast<int>(xml.skipped.size()) == r.directory.TransponderCount());
  for (const SatXmlProblem& p : xml.skipped) (void)SatXmlProblemText(p);

  const SatXmlReadResult back = ReadSatellitesXml(xml.text);
  FUZZ_CHECK(back.ok);
  CheckDirectory(back.directory);
  FUZZ_CHECK(back.directory.SatCount() == r.directory.SatCount());
  FUZZ_CHECK(back.directory.TransponderCount() <= r.directory.TransponderCount());
  for (int s = 0; s < back.directory.SatCount(); ++s)
    FUZZ_CHECK(back.directory.TransponderCountOf(s) <= r.directory.TransponderCountOf(s));
  return 0;
}
