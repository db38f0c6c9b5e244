/*
 * Reads and writes one satellite per profile file. ReadSatListFiles loads each path, builds a
 * SatRecord from the "SATTYPE" and "UPDATE" keys, appends it to the directory and then appends
 * each "DVB" line through ParseTransponderLine. WriteSatListFile goes the other way, building each
 * key's text with TransponderLine and DateLine. Limits on files, satellites and transponders are
 * reported in the result instead of stopping the whole read.
 */
#include "satdir/sat_list_file.h"

#include <algorithm>
#include <cstdio>

#include "localize/catalogue.h"
#include "satdir/profile_file.h"
#include "satdir/text_number.h"

namespace dravion {

namespace {

constexpr const char* kSatTypeSection = "SATTYPE";
constexpr const char* kUpdateSection = "UPDATE";
constexpr const char* kDvbSection = "DVB";

// Splits off the text before the first comma; `rest` keeps what follows it. No blanks are
// removed. Returns false when nothing is left to take.
bool TakeField(std::string_view& rest, bool& more, std::string_view& field) {
  if (!more) return false;
  size_t comma = rest.find(',');
  if (comma == std::string_view::npos) {
    field = rest;
    rest = {};
    more = false;
  } else {
    field = rest.substr(0, comma);
    rest.remove_prefix(comma + 1);
  }
  return true;
}

}  // namespace

TransponderRecord ParseTransponderLine(std::string_view line) {
  TransponderRecord tp;
  std::string_view rest = line, field;
  bool more = true;
  // A line without a rate field is read as "Auto".
  std::string_view rate = "Auto";
  int modulation = 0;
  if (TakeField(rest, more, field)) tp.freqMHz = static_cast<uint16_t>(LeadingInt(field));
  if (TakeField(rest, more, field)) {
    const std::string pol = AsciiUpper(field);
    tp.polarisation = pol == "H" ? 1 : pol == "L" ? 2 : pol == "R" ? 3 : 0;
  }
  if (TakeField(rest, more, field)) tp.symbolRate = static_cast<uint16_t>(LeadingInt(field));
  if (TakeField(rest, more, field)) rate = field;
  if (TakeField(rest, more, field)) modulation = ModulationFromText(field);
  // The modulation is set before the code rate because the rate text is resolved under that
  // modulation; the code is masked to five bits before it is stored.
  tp.SetModulation(modulation);
  tp.SetCodeRateCode(CodeRateFromText(rate, modulation) & 0x1F);
  return tp;
}

std::string TransponderLine(const TransponderRecord& tp) {
  std::string line = std::to_string(tp.freqMHz) + ",";
  // The letter is looked up by the record's polarisation code, so a value read back from "H" (1)
  // writes the letter at index 1.
  if (tp.polarisation <= 3) line.push_back(kPolarisationLetters[tp.polarisation]);
  line += ',';
  line += std::to_string(tp.symbolRate);
  line += ',';
  line += CodeRateText(tp.CodeRateCode(), tp.Modulation());
  const int modulation = tp.Modulation();
  if (modulation >= 1 && modulation <= 4) line += std::string(",S2;") + kModulationNames[modulation];
  return line;
}

std::string DateLine(uint16_t updateDate) {
  const int month = DateMonth(updateDate);
  // A month outside 1..12 writes the first month name rather than failing.
  const char* name = (month >= 1 && month <= 12) ? kMonthNames[month - 1] : kMonthNames[0];
  char buf[48];
  std::snprintf(buf, sizeof buf, "%i,%s,%i", DateDay(updateDate), name, DateYear(updateDate));
  return buf;
}

uint16_t ParseDateLine(std::string_view text) {
  std::vector<std::string_view> tokens;
  size_t end = text.size();
  // Tokens are collected from the end of the text backwards, split at blanks and commas, and a
  // fourth token stops the scan at once.
  while (end > 0) {
    while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == ',')) --end;
    if (end == 0) break;
    size_t start = end;
    while (start > 0 && text[start - 1] != ' ' && text[start - 1] != ',') --start;
    tokens.push_back(text.substr(start, end - start));
    if (tokens.size() > 3) return 0;
    end = start;
  }
  if (tokens.size() != 3) return 0;
  int day = 0, month = 0, year = 2000;
  // A token whose leading number is below 1 is tried as a month name, a 1- or 2-character number
  // is the day, and a 4-character number is the year; other tokens are ignored. An unmatched month
  // stays 0.
  for (std::string_view token : tokens) {
    const int32_t value = LeadingInt(token);
    if (value < 1) {
      const std::string upper = AsciiUpper(token);
      for (size_t m = 0; m < kMonthNames.size(); ++m)
        if (upper == kMonthNames[m]) month = static_cast<int>(m) + 1;
    } else if (token.size() == 1 || token.size() == 2) {
      day = value;
    } else if (token.size() == 4) {
      year = value;
    }
  }
  return PackDate(day, month, year);
}

SatListReadResult ReadSatListFiles(SatDirectory& dir, const std::vector<std::string>& paths, int maxPerSatellite) {
  SatListReadResult result;
  result.firstIndex = dir.SatCount();
  // More than 99 paths only raises the notice; the first 99 are still read below.
  if (paths.size() > static_cast<size_t>(kMaxSatListFiles)) {
    result.tooManyFiles = true;
    result.tooManyFilesNotice.icon = NoticeIcon::kInformation;
    result.tooManyFilesNotice.caption = Text(44);
    char buf[512];
    std::snprintf(buf, sizeof buf, "%s\r\n%s - %i.", Text(42).c_str(),
                  Text(43).c_str(), kMaxSatListFiles);
    result.tooManyFilesNotice.text = buf;
  }
  const size_t taken = std::min(paths.size(), static_cast<size_t>(kMaxSatListFiles));
  // Reading also stops when the satellite table is full, leaving later paths unread.
  for (size_t n = 0; n < taken && !dir.SatellitesFull(); ++n) {
    const std::string& path = paths[n];
    ProfileFile file;
    if (!file.Load(path)) {
      result.ok = false;
      continue;
    }
    std::string name = file.ReadRaw(kSatTypeSection, "2");
    if (name.size() > 15) name.resize(15);
    // A file without a name gives no satellite and no entry in paths or captions, which keeps
    // those lists index for index with the satellites added.
    if (name.empty()) continue;

    SatRecord sat;
    std::memcpy(sat.name.data(), name.data(), name.size());
    sat.posCode = file.ReadInt(kSatTypeSection, "1", 0);
    const std::string band = AsciiUpper(file.ReadRaw(kSatTypeSection, "4"));
    // Any band text other than "KU" or "C" is stored as 2.
    sat.band = band == "KU" ? 1 : band == "C" ? 0 : 2;
    sat.slot = kNoSatSlot;
    const std::string position = AsciiUpper(file.ReadRaw(kSatTypeSection, "3"));
    // The "3" text is preferred; only when it is absent is the position derived from the numeric
    // code, and a code above 3600 leaves the record's default position.
    if (!position.empty()) {
      SetPosition(sat, ParsePositionText(position));
    } else if (auto pos = PositionFromCode(static_cast<uint32_t>(sat.posCode))) {
      SetPosition(sat, *pos);
    }
    sat.updateDate = ParseDateLine(file.ReadRaw(kUpdateSection, "0"));

    const int index = dir.AddSatellite(sat);
    result.paths.push_back(path);
    result.captions.push_back(SatCaption(sat));

    int count = file.ReadInt(kDvbSection, "0", 0);
    if (count > maxPerSatellite) {
      result.notices.push_back({NoticeIcon::kNone, Text(44),
                                Text(135), path});
      count = maxPerSatellite;
    }
    // Missing "DVB" keys are skipped without ending the loop, so gaps in numbering are tolerated.
    // A full transponder table stops only this file, and later files may still add satellites
    // without transponders.
    for (int j = 1; j <= count; ++j) {
      const std::string line = file.ReadRaw(kDvbSection, std::to_string(j));
      if (line.empty()) continue;
      if (dir.TranspondersFull()) {
        result.transponderTableFull = true;
        break;
      }
      dir.AddTransponder(index, ParseTransponderLine(line));
    }
  }
  return result;
}

bool WriteSatListFile(const SatDirectory& dir, int index, const std::string& path) {
  if (index < 0 || index >= dir.SatCount()) return false;
  ProfileFile file;
  // The existing file is loaded first so keys this writer does not touch are kept.
  if (!file.Load(path)) return false;
  const SatRecord& sat = dir.Sat(index);
  char code[16];
  // The code is zero-padded to four digits: 130 writes "0130".
  std::snprintf(code, sizeof code, "%04i", static_cast<int>(sat.posCode));
  file.WriteRaw(kSatTypeSection, "1", code);
  file.WriteRaw(kSatTypeSection, "2", FixedFieldBytes(sat.name.data(), sat.name.size()));
  file.WriteRaw(kSatTypeSection, "3", PositionText(sat));
  file.WriteRaw(kSatTypeSection, "4", sat.band < kBandNames.size() ? kBandNames[sat.band] : "");
  file.WriteRaw(kUpdateSection, "0", DateLine(sat.updateDate));
  // The section is erased before rewriting so lines left over from a longer earlier list do not
  // remain.
  file.EraseSection(kDvbSection);
  const std::vector<TransponderRecord> tps = dir.TranspondersOf(index);
  file.WriteInt(kDvbSection, "0", static_cast<int32_t>(tps.size()));
  for (size_t j = 0; j < tps.size(); ++j) file.WriteRaw(kDvbSection, std::to_string(j + 1), TransponderLine(tps[j]));
  return file.Save(path);
}

}  // namespace dravion
