/*
 * Moves a meter backup's manifest between memory and JSON, and plans and checks a restore from it.
 * ManifestJson writes a BackupManifest. ParseManifest reads one back and gives a reason in `error`
 * for any field out of range, any file name outside the backup folder and any slot that stands
 * twice. ManifestEntryOf keeps beside the files the raw date word, transponder spares and reserved
 * LNB bytes, and ApplyManifestExtras puts them back onto records read from those files.
 * PlanRestore and CompareContent work slot by slot over MeterContent's maps with the same Same*
 * comparisons, so what the plan counts as unchanged is what verification counts as matching.
 */
#include "meter_backup.h"

#include <algorithm>
#include <cstdio>

#include "common/tables.h"
#include "link/device_identity.h"
#include "measure/meas_protocol.h"
#include "satdir/sat_records.h"

namespace dravion::cli {

namespace {

// Writes two lower-case digits per byte, high nibble first: byte 0x3A gives "3a".
std::string Hex(const uint8_t* p, size_t n) {
  static const char* kDigits = "0123456789abcdef";
  std::string s;
  s.reserve(n * 2);
  for (size_t i = 0; i < n; ++i) {
    s += kDigits[p[i] >> 4];
    s += kDigits[p[i] & 15];
  }
  return s;
}

// The text must hold exactly two digits per byte, in either case. On a bad digit false is
// returned, with the bytes before it already written.
bool FromHex(const std::string& s, uint8_t* p, size_t n) {
  if (s.size() != n * 2) return false;
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (size_t i = 0; i < n; ++i) {
    const int hi = digit(s[2 * i]), lo = digit(s[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    p[i] = static_cast<uint8_t>(hi * 16 + lo);
  }
  return true;
}

// One byte for reserved0 followed by the profile's reserved array, as ManifestEntryOf copies them;
// written as hex this takes 130 digits.
constexpr size_t kLnbReservedSize = 1 + 64;

// The three decoded preset fields are for a reader; ParseManifest reads only "bytes" back.
Json PresetsJson(const Presets& p) {
  return Json{{"activeLnb", p.ActiveLnb()}, {"lnb1Sat", p.Lnb1Satellite()}, {"lnb2Sat", p.Lnb2Satellite()},
              {"bytes", Hex(p.bytes.data(), p.bytes.size())}};
}

// A whole number within [low, high] at j[key]; throws a text for the caller.
int IntField(const Json& j, const char* key, int low, int high) {
  // is_number_integer refuses 3.5 and "3"; the range test runs on the 64-bit value before it is
  // narrowed to int.
  if (!j.contains(key) || !j[key].is_number_integer()) throw std::string("\"") + key + "\" missing or not a number";
  const long long v = j[key].get<long long>();
  if (v < low || v > high) throw std::string("\"") + key + "\" out of range: " + std::to_string(v);
  return static_cast<int>(v);
}

std::string TextField(const Json& j, const char* key) {
  if (!j.contains(key) || !j[key].is_string()) throw std::string("\"") + key + "\" missing or not a text";
  return j[key].get<std::string>();
}

// A file name the manifest may name: a plain name inside the folder, nothing that climbs
// out of it.
std::string FileField(const Json& j, const char* key) {
  // "sat01.ini" passes, while "", ".", "..", "../x", "a\b" and any name holding a NUL byte are
  // refused.
  std::string name = TextField(j, key);
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
      name.find('\\') != std::string::npos || name.find('\0') != std::string::npos)
    throw std::string("\"") + key + "\" is not a file name inside the backup: " + name;
  return name;
}

// Each element must be an integer in [0, slots): with 100 slots, 99 passes and 100 fails. Order
// and repeats are kept as given.
std::vector<int> SlotList(const Json& j, const char* key, int slots) {
  std::vector<int> out;
  if (!j.contains(key) || !j[key].is_array()) throw std::string("\"") + key + "\" missing or not a list";
  for (const Json& v : j[key]) {
    if (!v.is_number_integer() || v.get<long long>() < 0 || v.get<long long>() >= slots)
      throw std::string("\"") + key + "\" holds a slot out of range";
    out.push_back(v.get<int>());
  }
  return out;
}

// Only slot numbers are compared: a sorted copy with two equal neighbours means a repeat, so [3,
// 1, 3] sorts to [1, 3, 3] and fails.
template <typename T>
void RequireUnique(const std::vector<T>& items, int (*slotOf)(const T&), const char* what) {
  std::vector<int> slots;
  for (const T& i : items) slots.push_back(slotOf(i));
  std::sort(slots.begin(), slots.end());
  if (std::adjacent_find(slots.begin(), slots.end()) != slots.end())
    throw std::string(what) + ": a slot stands twice";
}

// Plain functions, so RequireUnique can take each item's slot through a function pointer.
int IntSlot(const int& s) { return s; }
int SatSlot(const ManifestSatellite& s) { return s.slot; }
int LnbSlot(const ManifestLnb& s) { return s.slot; }

}  // namespace

Json ManifestJson(const BackupManifest& m) {
  Json j;
  j["format"] = m.format;
  j["complete"] = m.complete;
  j["created"] = m.created;
  j["variant"] = m.variant;
  j["model"] = m.model;
  j["identity"] = m.identity;
  // Absent presets are written as null, which ParseManifest treats like a missing key.
  j["presets"] = m.presets ? PresetsJson(*m.presets) : Json(nullptr);
  Json saved = Json::array();
  if (m.presets) saved.push_back("presets");
  if (m.satellitesSaved) saved.push_back("satellites");
  if (m.lnbSaved) saved.push_back("lnbProfiles");
  if (m.measurementsSaved) saved.push_back("measurements");
  if (m.spectraSaved) saved.push_back("spectra");
  j["saved"] = saved;
  if (!m.notSaved.empty()) j["notSaved"] = m.notSaved;
  int transponders = 0;
  // The transponder count is the sum over satellites: two satellites with 40 and 12 give 52.
  for (const auto& s : m.satellites) transponders += s.transponders;
  j["counts"] = Json{{"satellites", m.satellites.size()},
                     {"transponders", transponders},
                     {"lnbProfiles", m.lnbProfiles.size()},
                     {"measurements", m.measurementSlots.size()},
                     {"spectra", m.spectrumSlots.size()}};
  // A kind's key is written only when that kind was saved, because ParseManifest sets each saved
  // flag from the key's presence alone; "saved" and "counts" are not read back.
  if (m.satellitesSaved) {
    Json list = Json::array();
    for (const auto& s : m.satellites) {
      Json e{{"slot", s.slot}, {"file", s.file}, {"name", s.name}, {"transponders", s.transponders},
             {"updateDate", s.updateDate}};
      // "spares" and "reserved" are written only when ManifestEntryOf found a nonzero byte, so
      // ordinary entries stay short.
      if (!s.spares.empty()) e["spares"] = s.spares;
      list.push_back(std::move(e));
    }
    j["satellites"] = std::move(list);
  }
  if (m.lnbSaved) {
    Json list = Json::array();
    for (const auto& p : m.lnbProfiles) {
      Json e{{"slot", p.slot}, {"name", p.name}};
      if (!p.reservedHex.empty()) e["reserved"] = p.reservedHex;
      list.push_back(std::move(e));
    }
    j["lnbProfiles"] = Json{{"file", kBackupLnbFile}, {"profiles", std::move(list)}};
  }
  if (m.measurementsSaved) j["measurements"] = Json{{"file", kBackupTmfFile}, {"slots", m.measurementSlots}};
  if (m.spectraSaved) j["spectra"] = Json{{"file", kBackupTrrFile}, {"slots", m.spectrumSlots}};
  return j;
}

// Every validation failure is thrown as a std::string and caught at the end, as are nlohmann
// exceptions. Any malformed input therefore returns nullopt with its reason in `error`, never a
// partial manifest.
std::optional<BackupManifest> ParseManifest(const Json& j, std::string& error) {
  BackupManifest m;
  try {
    if (!j.is_object()) throw std::string("not a JSON object");
    // The format is first read in a wide range, so an unfamiliar number is reported as unknown
    // rather than as out of range.
    m.format = IntField(j, "format", 0, 1000000);
    if (m.format != kBackupFormat) throw "format " + std::to_string(m.format) + " is not known to this program";
    if (!j.contains("complete") || !j["complete"].is_boolean()) throw std::string("\"complete\" missing");
    m.complete = j["complete"].get<bool>();
    m.created = TextField(j, "created");
    // The variant must lie numerically between kVariantVX40 and kVariantVX30.
    m.variant = IntField(j, "variant", kVariantVX40, kVariantVX30);
    m.model = TextField(j, "model");
    // An identity that is missing or is not an object leaves the default in place without failing.
    if (j.contains("identity") && j["identity"].is_object()) m.identity = j["identity"];
    if (j.contains("presets") && !j["presets"].is_null()) {
      Presets p;
      if (!j["presets"].is_object() || !FromHex(TextField(j["presets"], "bytes"), p.bytes.data(), p.bytes.size()))
        throw std::string("\"presets\" malformed");
      m.presets = p;
    }
    // notSaved is optional, and entries that are not texts are dropped without a failure.
    if (j.contains("notSaved") && j["notSaved"].is_object())
      for (auto it = j["notSaved"].begin(); it != j["notSaved"].end(); ++it)
        if (it.value().is_string()) m.notSaved[it.key()] = it.value().get<std::string>();
    if (j.contains("satellites")) {
      if (!j["satellites"].is_array()) throw std::string("\"satellites\" is not a list");
      m.satellitesSaved = true;
      for (const Json& e : j["satellites"]) {
        ManifestSatellite s;
        s.slot = IntField(e, "slot", 0, kMaxSatellites - 1);
        s.file = FileField(e, "file");
        s.name = TextField(e, "name");
        s.transponders = IntField(e, "transponders", 0, kMaxTransponders);
        s.updateDate = static_cast<uint16_t>(IntField(e, "updateDate", 0, 0xFFFF));
        if (e.contains("spares")) {
          // Spares must give one pair per transponder, each pair exactly two integers, so they can
          // later be applied by index.
          if (!e["spares"].is_array() || e["spares"].size() != static_cast<size_t>(s.transponders))
            throw "satellite slot " + std::to_string(s.slot) + ": \"spares\" does not match its transponders";
          for (const Json& pair : e["spares"]) {
            if (!pair.is_array() || pair.size() != 2 || !pair[0].is_number_integer() || !pair[1].is_number_integer())
              throw "satellite slot " + std::to_string(s.slot) + ": \"spares\" malformed";
            s.spares.push_back({static_cast<uint8_t>(pair[0].get<int>()), static_cast<uint8_t>(pair[1].get<int>())});
          }
        }
        m.satellites.push_back(std::move(s));
      }
      RequireUnique(m.satellites, &SatSlot, "satellites");
    }
    if (j.contains("lnbProfiles")) {
      const Json& l = j["lnbProfiles"];
      // The LNB file name must equal kBackupLnbFile exactly; FileField runs first, so a name that
      // climbs out of the folder is refused with its own reason.
      if (!l.is_object() || FileField(l, "file") != kBackupLnbFile || !l.contains("profiles") ||
          !l["profiles"].is_array())
        throw std::string("\"lnbProfiles\" malformed");
      m.lnbSaved = true;
      for (const Json& e : l["profiles"]) {
        ManifestLnb p;
        p.slot = IntField(e, "slot", 0, kMeterLnbSlots - 1);
        p.name = TextField(e, "name");
        if (e.contains("reserved")) {
          p.reservedHex = TextField(e, "reserved");
          // The text is decoded into a throwaway buffer only to prove it is 65 bytes of valid hex;
          // the text itself is what is kept.
          uint8_t probe[kLnbReservedSize];
          if (!FromHex(p.reservedHex, probe, sizeof probe))
            throw "LNB profile slot " + std::to_string(p.slot) + ": \"reserved\" malformed";
        }
        m.lnbProfiles.push_back(std::move(p));
      }
      RequireUnique(m.lnbProfiles, &LnbSlot, "LNB profiles");
    }
    if (j.contains("measurements")) {
      const Json& r = j["measurements"];
      if (!r.is_object() || FileField(r, "file") != kBackupTmfFile) throw std::string("\"measurements\" malformed");
      m.measurementsSaved = true;
      m.measurementSlots = SlotList(r, "slots", kMaxMeasRecords);
      RequireUnique(m.measurementSlots, &IntSlot, "measurements");
    }
    if (j.contains("spectra")) {
      const Json& s = j["spectra"];
      if (!s.is_object() || FileField(s, "file") != kBackupTrrFile) throw std::string("\"spectra\" malformed");
      m.spectraSaved = true;
      // Spectrum slots are checked against 100 slots, so 0 to 99 pass.
      m.spectrumSlots = SlotList(s, "slots", 100);
    }
  } catch (const std::string& reason) {
    error = reason;
    return std::nullopt;
  } catch (const Json::exception& e) {
    error = e.what();
    return std::nullopt;
  }
  return m;
}

// Spares are recorded only when some transponder has a nonzero spare0 or spare9. Then every
// transponder's pair is written, so the list lines up by index with the transponders.
ManifestSatellite ManifestEntryOf(const MeterSatellite& s, const std::string& file) {
  ManifestSatellite e;
  e.slot = static_cast<int>(s.sat.slot);
  e.file = file;
  e.name = s.sat.Name();
  e.transponders = static_cast<int>(s.transponders.size());
  e.updateDate = s.sat.updateDate;
  const bool anySpare = std::any_of(s.transponders.begin(), s.transponders.end(),
                                    [](const TransponderRecord& t) { return t.spare0 != 0 || t.spare9 != 0; });
  if (anySpare)
    for (const TransponderRecord& t : s.transponders) e.spares.push_back({t.spare0, t.spare9});
  return e;
}

ManifestLnb ManifestEntryOf(const LnbProfile& p) {
  ManifestLnb e;
  e.slot = static_cast<int>(p.slot);
  e.name = p.Name();
  // The reserved bytes in kLnbReservedSize's order, reserved0 first and then the array; if every
  // byte is zero, reservedHex stays empty.
  uint8_t reserved[kLnbReservedSize];
  reserved[0] = p.reserved0;
  std::copy(p.reserved.begin(), p.reserved.end(), reserved + 1);
  if (std::any_of(reserved, reserved + kLnbReservedSize, [](uint8_t b) { return b != 0; }))
    e.reservedHex = Hex(reserved, kLnbReservedSize);
  return e;
}

void ApplyManifestExtras(const ManifestSatellite& entry, MeterSatellite& s) {
  // The slot always comes from the manifest.
  s.sat.slot = static_cast<uint32_t>(entry.slot);
  // The file's date line holds day, month and year; the raw word comes back when the file
  // still says what the backup wrote.
  if (ParseDateLine(DateLine(entry.updateDate)) == s.sat.updateDate) s.sat.updateDate = entry.updateDate;
  // Spares are applied only when the count still matches, so a satellite whose transponders were
  // added or removed keeps its own.
  if (!entry.spares.empty() && entry.spares.size() == s.transponders.size()) {
    for (size_t i = 0; i < s.transponders.size(); ++i) {
      s.transponders[i].spare0 = entry.spares[i][0];
      s.transponders[i].spare9 = entry.spares[i][1];
    }
  }
}

bool ApplyManifestExtras(const ManifestLnb& entry, LnbProfile& p) {
  p.slot = static_cast<uint32_t>(entry.slot);
  // Reserved bytes come back only when the profile still has its backed-up name; otherwise the
  // profile keeps its own bytes and true is returned. False comes only from hex that does not
  // decode, which ParseManifest has already refused.
  if (entry.reservedHex.empty() || p.Name() != entry.name) return true;
  uint8_t reserved[kLnbReservedSize];
  if (!FromHex(entry.reservedHex, reserved, kLnbReservedSize)) return false;
  p.reserved0 = reserved[0];
  std::copy(reserved + 1, reserved + kLnbReservedSize, p.reserved.begin());
  return true;
}

// Every problem is collected rather than stopping at the first one; an empty list means none of
// these checks found anything.
std::vector<std::string> TargetLimitProblems(const MeterContent& content, int targetVariant) {
  std::vector<std::string> problems;
  const int perSatellite = MaxTranspondersPerSatellite(targetVariant);
  const std::string model = DeviceModelName(targetVariant);
  if (content.satellites.size() > static_cast<size_t>(kMaxSatellites))
    problems.push_back(std::to_string(content.satellites.size()) + " satellites; the meter holds " +
                       std::to_string(kMaxSatellites));
  for (const auto& [slot, s] : content.satellites) {
    if (slot < 0 || slot >= kMaxSatellites)
      problems.push_back("satellite \"" + s.sat.Name() + "\": slot " + std::to_string(slot) + " does not exist");
    if (static_cast<int>(s.transponders.size()) > perSatellite)
      problems.push_back("satellite slot " + std::to_string(slot) + " \"" + s.sat.Name() + "\": " +
                         std::to_string(s.transponders.size()) + " transponders; the " + model + " takes at most " +
                         std::to_string(perSatellite) + " per satellite");
  }
  for (const auto& [slot, p] : content.lnbProfiles) {
    if (slot < 0 || slot >= kMeterLnbSlots)
      problems.push_back("LNB profile \"" + p.Name() + "\": slot " + std::to_string(slot) + " does not exist");
    // For every target but the VX30, an input number above 4 is flagged, and its letter counts
    // from 5: input 5 is "A", 6 is "B". The second converter is checked only when the profile has
    // two.
    if (targetVariant != kVariantVX30) {
      for (int c = 0; c < 2; ++c) {
        if (c == 1 && !p.TwoConverters()) break;
        if (p.converters[c].input > 4)
          problems.push_back("LNB profile slot " + std::to_string(slot) + " \"" + p.Name() + "\": converter " +
                             std::to_string(c + 1) + " uses input LNB " +
                             std::string(1, static_cast<char>('A' + p.converters[c].input - 5)) + ", which only the " +
                             DeviceModelName(kVariantVX30) + " has");
      }
    }
  }
  for (const auto& [slot, r] : content.measurements)
    if (slot < 0 || slot >= kMaxMeasRecords)
      problems.push_back("measurement slot " + std::to_string(slot) + " does not exist");
  return problems;
}

// The satellite's slot and the upper 16 bits of posCode are ignored, and each transponder's owner
// is cleared before comparing, so a record moved to another slot still counts as the same.
bool SameSatellite(const MeterSatellite& a, const MeterSatellite& b) {
  SatRecord x = a.sat, y = b.sat;
  x.slot = y.slot = 0;
  x.posCode &= 0xFFFF;
  y.posCode &= 0xFFFF;
  if (!(x == y) || a.transponders.size() != b.transponders.size()) return false;
  for (size_t i = 0; i < a.transponders.size(); ++i) {
    TransponderRecord s = a.transponders[i], t = b.transponders[i];
    s.owner = t.owner = 0;
    if (!(s == t)) return false;
  }
  return true;
}

namespace {

// Apart from the slot, every field of the profile must match.
bool SameLnb(const LnbProfile& a, const LnbProfile& b) {
  LnbProfile x = a, y = b;
  x.slot = y.slot = 0;
  return x == y;
}

// Measurements compare by the bytes LinkBytes gives, so fields outside them do not count.
bool SameMeas(const TMeasRecord& a, const TMeasRecord& b) { return a.LinkBytes() == b.LinkBytes(); }

// Bytes 2 and 4 of the presets are reserved: the meter is sent only bytes 0, 1 and 3.
bool SamePresets(const Presets& a, const Presets& b) {
  return a.ActiveLnb() == b.ActiveLnb() && a.Lnb1Satellite() == b.Lnb1Satellite() &&
         a.Lnb2Satellite() == b.Lnb2Satellite();
}

// Works slot by slot in ascending map order. A backup record goes to unchanged when the target
// holds an equal one in the same slot, and otherwise to write; with clear, target slots the backup
// lacks go to remove. Backup {1, 2} and target {2 equal, 5} with clear give write [1], unchanged
// [2], remove [5].
template <typename T, typename Same>
KindPlan PlanKind(const std::map<int, T>& backup, const std::map<int, T>& target, bool clear, Same same) {
  KindPlan plan;
  for (const auto& [slot, record] : backup) {
    const auto it = target.find(slot);
    (it != target.end() && same(record, it->second) ? plan.unchanged : plan.write).push_back(slot);
  }
  if (clear)
    for (const auto& [slot, record] : target)
      if (!backup.count(slot)) plan.remove.push_back(slot);
  return plan;
}

template <typename T, typename Same>
void CompareKind(const char* what, const std::map<int, T>& expected, const std::map<int, T>& actual, bool clear,
                 Same same, std::vector<std::string>& out) {
  // Expected slots absent from actual are "missing" and unequal ones "differs"; with clear, actual
  // slots that were not expected are "not deleted".
  for (const auto& [slot, record] : expected) {
    const auto it = actual.find(slot);
    if (it == actual.end())
      out.push_back(std::string(what) + " slot " + std::to_string(slot) + ": missing");
    else if (!same(record, it->second))
      out.push_back(std::string(what) + " slot " + std::to_string(slot) + ": differs");
  }
  if (clear)
    for (const auto& [slot, record] : actual)
      if (!expected.count(slot)) out.push_back(std::string(what) + " slot " + std::to_string(slot) + ": not deleted");
}

}  // namespace

bool RestorePlan::Empty() const {
  // Unchanged slots do not count: a plan is empty when nothing is written or removed and the
  // presets stay as they are.
  auto empty = [](const KindPlan& k) { return k.write.empty() && k.remove.empty(); };
  return empty(satellites) && empty(lnbProfiles) && empty(measurements) && !writePresets;
}

RestorePlan PlanRestore(const MeterContent& backup, const MeterContent& target, bool clear) {
  RestorePlan plan;
  plan.satellites = PlanKind(backup.satellites, target.satellites, clear, SameSatellite);
  plan.lnbProfiles = PlanKind(backup.lnbProfiles, target.lnbProfiles, clear, SameLnb);
  plan.measurements = PlanKind(backup.measurements, target.measurements, clear, SameMeas);
  // Presets are written only when the backup has them and the target has none or differs in what
  // SamePresets compares.
  plan.writePresets = backup.presets && (!target.presets || !SamePresets(*backup.presets, *target.presets));
  return plan;
}

std::vector<std::string> CompareContent(const MeterContent& expected, const MeterContent& actual, bool clear) {
  std::vector<std::string> out;
  CompareKind("satellite", expected.satellites, actual.satellites, clear, SameSatellite, out);
  CompareKind("LNB profile", expected.lnbProfiles, actual.lnbProfiles, clear, SameLnb, out);
  CompareKind("measurement", expected.measurements, actual.measurements, clear, SameMeas, out);
  // When the backup has no presets, nothing is checked for them.
  if (expected.presets) {
    if (!actual.presets)
      out.push_back("presets: not read back");
    else if (!SamePresets(*expected.presets, *actual.presets))
      out.push_back("presets: differ");
  }
  return out;
}

Json KindPlanJson(const KindPlan& plan) {
  // The remove list is written under "delete".
  return Json{{"write", plan.write}, {"unchanged", plan.unchanged}, {"delete", plan.remove}};
}

}  // namespace dravion::cli
