// Satellite list files (.slf / .ini), read through a scratch file: any file adds at
// most one satellite with at most the model's transponders; the satellite writes back
// to a file that reads again.
#include <cstddef>
#include <cstdint>

#include "fuzz_util.h"
#include "satdir/sat_list_file.h"

using namespace dravion;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Cursor in(data, size);
  const int maxPerSatellite = (in.Byte() & 1) ? 223 : 150;
  const std::string path = fuzz::ScratchFile(in.Rest(), in.RestSize(), ".slf");
  SatDirectory dir;
  const SatListReadResult r = ReadSatListFiles(dir, {path}, maxPerSatellite);
  FUZZ_CHECK(r.ok);
  FUZZ_CHECK(dir.SatCount() <= 1);
  FUZZ_CHECK(r.paths.size() == static_cast<size_t>(dir.SatCount()));
  FUZZ_CHECK(dir.TransponderCount() <= maxPerSatellite);
  if (dir.SatCount() == 1) {
    for (const TransponderRecord& tp : dir.Transponders()) {
      (void)TransponderLine(tp);
      (void)TransponderCaption(tp);
    }
    (void)SatCaption(dir.Sat(0));
    // Write into the same file (other keys stay) and read it back.
    FUZZ_CHECK(WriteSatListFile(dir, 0, path));
    SatDirectory back;
    FUZZ_CHECK(ReadSatListFiles(back, {path}, maxPerSatellite).ok);
    FUZZ_CHECK(back.TransponderCount() <= dir.TransponderCount());
  }
  fuzz::RemoveScratchFile(path);
  return 0;
}
