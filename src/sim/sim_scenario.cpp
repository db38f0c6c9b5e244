/*
 * Reads a JSON scenario into a Scenario and then writes its sections into a SimMeter's stores.
 * ParseScenario checks only the top level (object, variant, firmware flag, seed, USB serial) and
 * keeps the whole document. Apply later walks deviceInfo, satellites, LNB profiles, presets,
 * measurements, spectra, channels and faults in that order, turning text fields into the packed
 * codes the Encode functions take. Problems are raised as Error or as json exceptions and become
 * an error string at the public entry points, so a failed apply can leave earlier sections already
 * written.
 */
#include "sim/sim_scenario.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "common/files.h"
#include "sim/sim_faults.h"

namespace dravion::sim {
namespace {

using nlohmann::json;

// Carries scenario messages apart from json and other std exceptions, which the wrappers report
// through what() instead.
struct Error {
  std::string text;
};

[[noreturn]] void Throw(const std::string& s) { throw Error{s}; }

// Allowed code rates per modulation code, in position order.
const std::vector<std::vector<std::string>>& RateLists() {
  // Indexed by the code from Modulation (0..4); a rate's position in its row is its rate code, so
  // "3/4" under 8PSK (row 2) gives 2, and the last entry "auto" is the default when no fec is
  // given.
  static const std::vector<std::vector<std::string>> lists = {
      {"1/2", "2/3", "3/4", "5/6", "7/8", "auto"},
      {"1/4", "1/3", "2/5", "1/2", "3/5", "2/3", "3/4", "4/5", "5/6", "8/9", "9/10", "auto"},
      {"3/5", "2/3", "3/4", "5/6", "8/9", "9/10", "auto"},
      {"2/3", "3/4", "4/5", "5/6", "8/9", "9/10", "auto"},
      {"3/4", "4/5", "5/6", "8/9", "9/10", "auto"},
  };
  return lists;
}

// Casting to unsigned char before tolower keeps bytes above 127 from being passed as negative
// values.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Integers are clamped (7 gives 3, -1 gives 0); text matches case-insensitively as V=0, H=1, L=2,
// R=3, and any other string throws.
int Polarisation(const json& v) {
  if (v.is_number_integer()) return std::clamp(v.get<int>(), 0, 3);
  const std::string s = Lower(v.get<std::string>());
  if (s == "v") return 0;
  if (s == "h") return 1;
  if (s == "l") return 2;
  if (s == "r") return 3;
  Throw("unknown polarisation \"" + s + "\" (V, H, L or R)");
}

// Integers are clamped to 0..4; code 0 is DVB-S QPSK and 1..4 are the DVB-S2 modulations, so a
// plain "qpsk" means DVB-S.
int Modulation(const json& v) {
  if (v.is_number_integer()) return std::clamp(v.get<int>(), 0, 4);
  const std::string s = Lower(v.get<std::string>());
  if (s == "qpsk(dvb-s)" || s == "dvb-s" || s == "qpsk") return 0;
  if (s == "qpsk(dvb-s2)" || s == "s2-qpsk") return 1;
  if (s == "8psk(dvb-s2)" || s == "8psk") return 2;
  if (s == "16apsk(dvb-s2)" || s == "16apsk") return 3;
  if (s == "32apsk(dvb-s2)" || s == "32apsk") return 4;
  Throw("unknown modulation \"" + s + "\"");
}

// An integer keeps only its low 5 bits (35 gives 3) and is not checked against the row; text must
// appear in the row for the modulation, which Modulation has already clamped to a valid index.
int RateCode(const json& v, int modulation) {
  if (v.is_number_integer()) return v.get<int>() & 0x1F;
  const std::string s = Lower(v.get<std::string>());
  const auto& list = RateLists()[static_cast<size_t>(modulation)];
  auto it = std::find(list.begin(), list.end(), s);
  if (it == list.end()) Throw("code rate \"" + s + "\" is not allowed for that modulation");
  return static_cast<int>(it - list.begin());
}

// "019.2E" / "13.0E" / "30W" → degrees, tenths, west.
void Position(const std::string& text, int& deg, int& tenths, int& west) {
  // One trailing E/W letter in either case is stripped, W meaning west and no letter meaning east;
  // the number must lie in 0..180 and is rounded to tenths, so "019.25E" gives 193 tenths, deg 19,
  // tenths 3.
  std::string t = text;
  west = 0;
  if (!t.empty() && (t.back() == 'E' || t.back() == 'W' || t.back() == 'e' || t.back() == 'w')) {
    west = (t.back() == 'W' || t.back() == 'w') ? 1 : 0;
    t.pop_back();
  }
  double v = 0;
  if (std::sscanf(t.c_str(), "%lf", &v) != 1 || v < 0 || v > 180) Throw("bad orbital position \"" + text + "\"");
  const int tenthsAll = static_cast<int>(v * 10 + 0.5);
  deg = tenthsAll / 10;
  tenths = tenthsAll % 10;
}

// Defaults used when an entry has no date: 2000-01-01 00:00.
struct Stamp {
  int year = 2000, month = 1, day = 1, hour = 0, minute = 0;
};
// Expects "YYYY-MM-DD" with an optional " HH:MM"; at least the three date fields must parse and
// month and day are range-checked, while year, hour and minute are taken as read.
Stamp ParseStamp(const json& j, const char* key) {
  Stamp s;
  if (!j.contains(key)) return s;
  const std::string t = j.at(key).get<std::string>();
  const int n = std::sscanf(t.c_str(), "%d-%d-%d %d:%d", &s.year, &s.month, &s.day, &s.hour, &s.minute);
  if (n < 3 || s.month < 1 || s.month > 12 || s.day < 1 || s.day > 31) Throw("bad date \"" + t + "\"");
  return s;
}

// An absent key yields the default; a present key of the wrong JSON type throws, and the wrapper
// reports the json message.
template <typename T>
T Get(const json& j, const char* key, T def) {
  return j.contains(key) ? j.at(key).get<T>() : def;
}

// Reads keys suffixed by the converter number, e.g. "lo1", "osc1". "lo" is one number for both
// oscillators or an array [low, high] whose high falls back to low; without it both are 10000.
// oscSelect defaults to 1 only when low and high differ, so [9750, 10600] gets 1 and a single
// 10600 gets 0.
SimConverter ConverterFrom(const json& j, int n) {
  SimConverter c;
  const std::string k = std::to_string(n);
  if (j.contains("lo" + k)) {
    const json& lo = j.at("lo" + k);
    if (lo.is_array()) {
      c.loLow = lo.at(0).get<int>();
      c.loHigh = lo.size() > 1 ? lo.at(1).get<int>() : c.loLow;
    } else {
      c.loLow = c.loHigh = lo.get<int>();
    }
  } else {
    c.loLow = c.loHigh = 10000;
  }
  c.oscSelect = Get<int>(j, ("osc" + k).c_str(), c.loHigh != c.loLow ? 1 : 0);
  c.polSelect = Get<int>(j, ("pol" + k).c_str(), 1);
  c.input = Get<int>(j, ("input" + k).c_str(), n);
  return c;
}

void Apply(const json& doc, SimMeter& m, const Scenario& sc) {
  (void)sc;
  if (doc.contains("deviceInfo")) {
    const json& d = doc.at("deviceInfo");
    // Starting from the meter's current bytes means only listed fields are overwritten; the byte
    // ranges are firmware 0..3, serial 4..6, hardware 7..9, module serial 10..12, module hardware
    // 13..15, and each value is cut to 8 bits (300 becomes 44).
    auto info = m.DeviceInfo();
    auto bytes = [&](const char* key, size_t at, size_t count) {
      if (!d.contains(key)) return;
      const json& a = d.at(key);
      if (!a.is_array() || a.size() != count) Throw(std::string("deviceInfo.") + key + " needs " + std::to_string(count) + " numbers");
      for (size_t i = 0; i < count; ++i) info[at + i] = static_cast<uint8_t>(a.at(i).get<int>());
    };
    bytes("firmware", 0, 4);
    bytes("serial", 4, 3);
    bytes("hardware", 7, 3);
    bytes("moduleSerial", 10, 3);
    bytes("moduleHardware", 13, 3);
    m.SetDeviceInfo(info);
  }
  if (doc.contains("noiseFloor")) m.SetNoiseFloor(doc.at("noiseFloor").get<double>());
  if (doc.contains("channelTablePolls")) m.SetChannelTablePolls(doc.at("channelTablePolls").get<int>());
  if (doc.contains("compass")) {
    const json& c = doc.at("compass");
    m.SetCompassMotion(Get<double>(c, "heading", 40.0), Get<double>(c, "rate", 3.0));
  }

  if (doc.contains("satellites")) {
    int index = 0;
    for (const json& s : doc.at("satellites")) {
      // The slot defaults to the entry's position in the list; index advances for every entry,
      // explicit slot or not.
      const int slot = Get<int>(s, "slot", index);
      if (slot < 0 || slot >= kSatSlots) Throw("satellite slot " + std::to_string(slot) + " out of range");
      Satellite sat;
      sat.name = s.at("name").get<std::string>();
      Position(Get<std::string>(s, "position", "000.0E"), sat.posDegrees, sat.posTenths, sat.posWest);
      const std::string band = Lower(Get<std::string>(s, "band", "Ku"));
      // "c" gives 0, "c/ku" gives 2, and every other text, the default "Ku" included, gives 1.
      sat.band = band == "c" ? 0 : band == "c/ku" ? 2 : 1;
      const Stamp d = ParseStamp(s, "date");
      // Packs day in bits 0-4, month in bits 5-8 and years since 2000 in bits 9-15; 2021-03-15
      // gives 15 | 3<<5 | 21<<9 = 10863.
      sat.updateDate = (d.day & 0x1F) | ((d.month & 0xF) << 5) | (((d.year - 2000) & 0x7F) << 9);
      const int tenthsEast = sat.posDegrees * 10 + sat.posTenths;
      // Tenths of a degree measured eastward on 0..3599: 30.0W is 300 tenths and gives 3300, while
      // 0.0W gives 0 through the modulo.
      sat.posCode = sat.posWest ? (3600 - tenthsEast) % 3600 : tenthsEast;
      if (s.contains("transponders")) {
        for (const json& t : s.at("transponders")) {
          Transponder tp;
          tp.freqMHz = t.at("freq").get<int>();
          tp.polarisation = Polarisation(t.at("pol"));
          tp.symbolRate = t.at("sr").get<int>();
          const int mod = t.contains("modulation") ? Modulation(t.at("modulation")) : 0;
          // Without fec the rate is the row's last index, "auto"; fecMod keeps the rate in bits
          // 0-4 and the modulation above, so 8PSK at 3/4 gives 2 | 2<<5 = 66.
          const int rate = t.contains("fec") ? RateCode(t.at("fec"), mod) : static_cast<int>(RateLists()[mod].size() - 1);
          tp.fecMod = (rate & 0x1F) | (mod << 5);
          sat.transponders.push_back(tp);
        }
      }
      // Checked after all transponders are read, so an oversized satellite throws before anything
      // for it reaches the meter.
      if (sat.transponders.size() > static_cast<size_t>(kMeterVariants[m.Variant()].transponderCapacity))
        Throw("satellite " + sat.name + " has more transponders than the meter holds");
      m.SetSatellite(slot, EncodeSatellite(sat, slot));
      if (s.contains("network")) m.SetNetworkName(slot, s.at("network").get<std::string>());
      ++index;
    }
  }

  if (doc.contains("lnbProfiles")) {
    int index = 0;
    for (const json& p : doc.at("lnbProfiles")) {
      const int slot = Get<int>(p, "slot", index);
      if (slot < 0 || slot >= kLnbSlots) Throw("LNB slot " + std::to_string(slot) + " out of range");
      SimLnb prof;
      prof.name = p.at("name").get<std::string>();
      // Any converter count other than 2 is treated as 1.
      prof.converterCount = Get<int>(p, "converters", 1) == 2 ? 2 : 1;
      prof.conv[0] = ConverterFrom(p, 1);
      // A single-converter profile ignores any lo2/osc2/pol2/input2 keys and encodes a fixed
      // second converter instead.
      prof.conv[1] = prof.converterCount == 2 ? ConverterFrom(p, 2) : SimConverter{10000, 10000, 0, 0, 0};
      m.SetLnbProfile(slot, EncodeLnbProfile(prof));
      ++index;
    }
  }

  if (doc.contains("presets")) {
    const json& p = doc.at("presets");
    // Defaults are active LNB 0, first preset 0, second preset 1.
    m.SetPresets(Get<int>(p, "activeLnb", 0), Get<int>(p, "lnb1", 0), Get<int>(p, "lnb2", 1));
  }

  if (doc.contains("measurements")) {
    int index = 0;
    for (const json& r : doc.at("measurements")) {
      const int slot = Get<int>(r, "slot", index);
      if (slot < 0 || slot >= kMeasSlots) Throw("measurement slot " + std::to_string(slot) + " out of range");
      MeasFigures f;
      f.rfMHz = r.at("rf").get<int>();
      f.polarisation = Polarisation(r.at("pol"));
      f.symbolRate = Get<int>(r, "sr", 27500);
      const int mod = r.contains("modulation") ? Modulation(r.at("modulation")) : 0;
      // The scenario's single modulation code splits into standard and modulation: 0 gives
      // standard 0 and modulation 0, while DVB-S2 codes 1..4 give standard 1 and modulation 0..3,
      // so 8PSK becomes (1, 1). Unlike transponders, a missing fec gives rate index 0.
      f.standard = mod == 0 ? 0 : 1;
      f.modulation = mod == 0 ? 0 : mod - 1;
      f.rateIndex = r.contains("fec") ? RateCode(r.at("fec"), mod) : 0;
      // Decibel figures are stored in tenths, truncated toward zero (-52.37 gives -523); a missing
      // margin is stored as -32000.
      f.levelTenthsDbm = static_cast<int>(Get<double>(r, "level", -50.0) * 10);
      f.merTenths = static_cast<int>(Get<double>(r, "mer", 0.0) * 10);
      f.cnTenths = static_cast<int>(Get<double>(r, "cn", 0.0) * 10);
      f.marginTenths = r.contains("margin") ? static_cast<int>(r.at("margin").get<double>() * 10) : -32000;
      f.preBer = Get<float>(r, "preBer", 0.0f);
      f.postBer = Get<float>(r, "postBer", 0.0f);
      f.network = Get<std::string>(r, "network", "");
      if (r.contains("position")) {
        int west = 0, tenths = 0;
        Position(r.at("position").get<std::string>(), f.posDegrees, tenths, west);
        // posFrac holds hundredths of a degree, so a position of 19.2E gives degrees 19, posFrac
        // 20 and letter 'E'.
        f.posFrac = tenths * 10;
        f.posLetter = west ? 'W' : 'E';
      }
      const Stamp d = ParseStamp(r, "date");
      f.year = d.year;
      f.month = d.month;
      f.day = d.day;
      f.hour = d.hour;
      f.minute = d.minute;
      if (r.contains("name")) {
        f.name = r.at("name").get<std::string>();
      } else {
        // The default name is built from position, frequency and polarisation letter and cut to 16
        // characters; 19.2E at 11494 MHz horizontal gives "019.2E-11494H ".
        char name[40];
        std::snprintf(name, sizeof name, "%03d.%d%c-%d%c ", f.posDegrees, f.posFrac / 10, f.posLetter == 'W' ? 'W' : 'E',
                      f.rfMHz, "VHLR"[f.polarisation & 3]);
        f.name = std::string(name).substr(0, 16);
      }
      m.SetMeasRecord(slot, EncodeMeasRecord(f));
      ++index;
    }
  }

  if (doc.contains("spectra")) {
    int index = 0;
    for (const json& s : doc.at("spectra")) {
      const int slot = Get<int>(s, "slot", index);
      if (slot < 0 || slot >= kSpectrumSlots) Throw("spectrum slot " + std::to_string(slot) + " out of range");
      SimSpectrumHeader h;
      h.name = s.at("name").get<std::string>();
      h.spanMHz = s.at("span").get<int>();
      const double centre = s.at("centre").get<double>();
      h.centreMHz = static_cast<int>(centre);
      // The centre splits into whole MHz and rounded kHz: 11750.25 gives 11750 and 250.
      h.centreKHz = static_cast<int>((centre - h.centreMHz) * 1000 + 0.5);
      Tuning fe;
      fe.polarisation = s.contains("pol") ? Polarisation(s.at("pol")) : 0;
      // Only "high" selects the high oscillator, only input 2 selects the second LNB input, and
      // the attenuator defaults to 1.
      fe.loSelect = Lower(Get<std::string>(s, "band", "low")) == "high" ? 1 : 0;
      fe.lnbInput = Get<int>(s, "input", 1) == 2 ? 1 : 0;
      fe.attenuator = Get<int>(s, "attenuator", 1);
      // Polarisation sits in bits 0-1 and the attenuator in bits 2-3.
      h.flags = (fe.polarisation & 3) | ((fe.attenuator & 3) << 2);
      const Stamp d = ParseStamp(s, "date");
      // timeWord holds hour in bits 0-4, minute in 5-10 and day in 11-15; dateWord holds month in
      // bits 0-3 and years since 2000 from bit 4.
      h.timeWord = (d.hour & 0x1F) | ((d.minute & 0x3F) << 5) | ((d.day & 0x1F) << 11);
      h.dateWord = (d.month & 0xF) | (((d.year - 2000) & 0xFFF) << 4);
      // The local oscillator the meter had in use.
      h.loMHz = 0;
      // The first preset value is read as the active LNB slot; its stored profile is decoded, the
      // second converter is used only for input 2 on a two-converter profile, and the high
      // oscillator only for the high band with oscSelect set. With no stored profile loMHz stays
      // 0, and an explicit "lo" key overrides either result.
      const auto presets = m.Presets();
      if (presets[0] < kLnbSlots) {
        if (auto rec = m.LnbProfileRecord(presets[0])) {
          const SimLnb prof = DecodeLnbProfile(rec->data());
          const SimConverter& c = prof.conv[fe.lnbInput == 1 && prof.converterCount == 2 ? 1 : 0];
          h.loMHz = fe.loSelect == 1 && c.oscSelect != 0 ? c.loHigh : c.loLow;
        }
      }
      if (s.contains("lo")) h.loMHz = s.at("lo").get<int>();
      std::vector<uint16_t> samples;
      if (s.contains("samples")) {
        // Given samples are clamped to 0..2047; without them the meter renders a sweep starting
        // half a span below the centre in steps of span/points, so centre 11750, span 400 and 400
        // points start at 11550 with 1 MHz steps.
        for (const json& v : s.at("samples")) samples.push_back(static_cast<uint16_t>(std::clamp(v.get<int>(), 0, 2047)));
      } else {
        const int points = Get<int>(s, "points", 400);
        if (points < 1 || points > 2400) Throw("spectrum points must be 1..2400");
        const double start = centre - h.spanMHz * 0.5;
        samples = m.RenderSweep(start, static_cast<double>(h.spanMHz) / points, points, fe);
      }
      // Applies to both paths, so an empty "samples" array is rejected.
      if (samples.empty() || samples.size() > 2400) Throw("spectrum " + h.name + " needs 1..2400 samples");
      m.SetSpectrum(slot, EncodeSpectrum(h, samples));
      ++index;
    }
  }

  if (doc.contains("channels")) {
    for (const json& t : doc.at("channels")) {
      std::vector<std::array<uint8_t, kChannelEntrySize>> entries;
      // Services are encoded in list order; missing fields default to type 1, both PIDs 0, not
      // scrambled and running 4.
      for (const json& c : t.at("services")) {
        SimChannel e;
        e.name = c.at("name").get<std::string>();
        e.serviceType = Get<int>(c, "type", 1);
        e.videoPid = Get<int>(c, "vpid", 0);
        e.audioPid = Get<int>(c, "apid", 0);
        e.scrambled = Get<bool>(c, "scrambled", false) ? 1 : 0;
        e.running = Get<int>(c, "running", 4);
        entries.push_back(EncodeChannel(e));
      }
      m.SetChannelTable(t.at("freq").get<int>(), Polarisation(t.at("pol")), entries);
    }
  }

  if (doc.contains("faults")) {
    for (const json& f : doc.at("faults")) {
      std::string why;
      // Each fault is a text rule; the first one that fails to parse stops the apply with its
      // reason, leaving earlier rules added.
      auto rule = ParseFaultRule(f.get<std::string>(), &why);
      if (!rule) Throw(why);
      m.AddFault(*rule);
    }
  }
}

}  // namespace

// Matching is case-insensitive and accepts names with or without the hyphen.
int VariantFromName(const std::string& name) {
  const std::string n = Lower(name);
  if (n == "vx40" || n == "vx-40") return kVariantVX40;
  if (n == "vx20" || n == "vx-20") return kVariantVX20;
  if (n == "vx21" || n == "vx-21") return kVariantVX21;
  if (n == "vx30" || n == "vx-30") return kVariantVX30;
  return -1;
}

// JSON syntax errors arrive as std::exception and fill error through what(); a missing variant
// stays -1, and a missing usbSerial keeps the Scenario default.
std::optional<Scenario> ParseScenario(const std::string& text, std::string* error) {
  try {
    Scenario s;
    s.doc = json::parse(text);
    if (!s.doc.is_object()) Throw("a scenario is a JSON object");
    if (s.doc.contains("variant")) {
      s.variant = VariantFromName(s.doc.at("variant").get<std::string>());
      if (s.variant < 0) Throw("unknown variant \"" + s.doc.at("variant").get<std::string>() + "\"");
    }
    s.oldFirmware = Get<bool>(s.doc, "oldFirmware", false);
    s.seed = Get<uint64_t>(s.doc, "seed", 1);
    s.usbSerial = Get<std::string>(s.doc, "usbSerial", s.usbSerial);
    return s;
  } catch (const Error& e) {
    if (error) *error = e.text;
  } catch (const std::exception& e) {
    if (error) *error = e.what();
  }
  return std::nullopt;
}

// A read failure is reported on its own, while parse errors are prefixed with the path.
std::optional<Scenario> LoadScenarioFile(const std::string& path, std::string* error) {
  const auto bytes = ReadWholeFile(path);
  if (!bytes) {
    if (error) *error = "cannot read " + path;
    return std::nullopt;
  }
  std::string why;
  auto s = ParseScenario(std::string(bytes->begin(), bytes->end()), &why);
  if (!s && error) *error = path + ": " + why;
  return s;
}

// Returns false on the first failing section, with the message in error if given; sections applied
// before it stay in the meter.
bool ApplyScenario(const Scenario& s, SimMeter& meter, std::string* error) {
  try {
    Apply(s.doc, meter, s);
    return true;
  } catch (const Error& e) {
    if (error) *error = e.text;
  } catch (const std::exception& e) {
    if (error) *error = e.what();
  }
  return false;
}

// A meter is always returned. When the file fails it is built with oldFirmware false and seed 1
// and left unfilled; the variant comes from the caller, not from the scenario, and ApplyScenario's
// result is not checked, only its message is passed on.
std::shared_ptr<SimMeter> MakeDemoMeter(int variant, std::string* error) {
  auto s = LoadScenarioFile(FindDataFile("demo_scenario.json"), error);
  auto meter = std::make_shared<SimMeter>(variant, s ? s->oldFirmware : false, s ? s->seed : 1);
  if (s) ApplyScenario(*s, *meter, error);
  return meter;
}

}  // namespace dravion::sim
