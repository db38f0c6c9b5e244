/*
 * Turns the records and files the core loads into ordered JSON objects for printing. Each builder
 * copies the stored fields under their own names and then appends decoded fields, which it
 * computes through the shared helpers FloatValue, Rounded, IsoDate, SlotValue and Tenths. The
 * file-level builders wrap the record builders in an array and tag the result with "type". Because
 * Json is ordered_json, keys appear in the order they are inserted, so stored fields come first
 * and decoded ones after them.
 */
#include "json_records.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "common/cp1251.h"
#include "common/tables.h"
#include "satdir/sat_records.h"

namespace dravion::cli {

// to_chars without a precision writes the shortest text that reads back as the same float. Parsing
// that text as a double keeps those digits rather than the float's widened binary value. The
// 64-byte buffer leaves room for the terminator written at res.ptr.
double FloatValue(float f) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, f);
  *res.ptr = '\0';
  return std::strtod(buf, nullptr);
}

double Rounded(double value, int decimals) {
  // The value is rounded through decimal text rather than arithmetic: -61.94 at one place prints
  // "-61.9" and reads back as the double nearest -61.9. NaN and infinity are returned as given.
  if (!std::isfinite(value)) return value;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
  const double v = std::strtod(buf, nullptr);
  // A value such as -0.04 prints as "-0.0"; because it compares equal to 0, the negative zero is
  // replaced by 0.0.
  return v == 0 ? 0.0 : v;  // never "-0.0"
}

std::string VariantName(int variant) {
  switch (variant) {
    case kVariantVX40: return "vx40";
    case kVariantVX20: return "vx20";
    case kVariantVX21: return "vx21";
    case kVariantVX30: return "vx30";
    default: return {};
  }
}

Json IsoDate(int year, int month, int day, int hour, int minute) {
  // Each month's longest length, with February at 29, so the day check does not depend on the
  // year.
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > kDays[month - 1]) return nullptr;
  char buf[32];
  // A negative hour (the default) asks for a date without a time; otherwise hour and minute must
  // both be in range or the whole result is null.
  if (hour < 0) {
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", year, month, day);
  } else {
    if (hour > 23 || minute < 0 || minute > 59) return nullptr;
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d", year, month, day, hour, minute);
  }
  return std::string(buf);
}

Json SlotValue(uint32_t slot) { return slot == kEmptySlot ? Json(nullptr) : Json(slot); }

namespace {

// The year of a spectrum header: the meter stores year - 2000, a live spectrum the year.
int SpectrumYear(const SpectrumRecord& r) { return r.Year() < 100 ? 2000 + r.Year() : r.Year(); }

// Turns a stored count of tenths into a rounded figure: level -619 gives -61.9. The offset is
// added before rounding, and an invalid figure gives null.
Json Tenths(bool valid, double tenths, double offset = 0) {
  return valid ? Json(Rounded(tenths * 0.1 + offset, 1)) : Json(nullptr);
}

}  // namespace

std::string Dump(const Json& j) { return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); }

// The header's stored words come first, unchanged. "date" and "centre_if_mhz" are derived: centre
// 1200 MHz and 500 kHz give 1200.5, rounded to three places.
Json SpectrumHeaderJson(const SpectrumRecord& r) {
  return Json{{"slot", r.slot},          {"name", r.Name()},         {"spanMHz", r.spanMHz},
              {"centreMHz", r.centreMHz}, {"centreKHz", r.centreKHz}, {"timeWord", r.timeWord},
              {"dateWord", r.dateWord},   {"loMHz", r.loMHz},         {"spare33", r.spare33},
              {"flags", r.flags},         {"spare36", r.spare36},     {"pointCount", r.pointCount},
              {"meter_slot", SlotValue(r.slot)},
              {"date", IsoDate(SpectrumYear(r), r.Month(), r.Day(), r.Hour(), r.Minute())},
              {"centre_if_mhz", Rounded(r.centreMHz + r.centreKHz / 1000.0, 3)}};
}

Json SpectrumJson(const SpectrumEntry& e) {
  Json j = SpectrumHeaderJson(e.record);
  j["samples"] = e.samples;
  return j;
}

Json TrrJson(const SpectrumSet& set) {
  const TrrHeader& h = set.header;
  // "stamp" keeps the header's five stored numbers as they are, while "date" is null whenever they
  // do not form a valid date and time.
  Json j{{"type", "trr"},
         {"title", h.Title()},
         {"minFreqMHz", h.minFreqMHz},
         {"maxFreqMHz", h.maxFreqMHz},
         {"stamp",
          {{"minute", h.stampMinute},
           {"hour", h.stampHour},
           {"day", h.stampDay},
           {"month", h.stampMonth},
           {"year", h.stampYear}}},
         {"date", IsoDate(h.stampYear, h.stampMonth, h.stampDay, h.stampHour, h.stampMinute)}};
  Json tps = Json::array();
  for (const TrrMark& m : set.marks) {
    const TransponderRecord& t = m.record;
    tps.push_back(Json{{"spare0", t.spare0},
                       {"freqMHz", t.freqMHz},
                       {"polarisation", t.polarisation},
                       {"codeRate", t.fecMod & 0x1F},
                       {"modulation", t.fecMod >> 5},
                       {"symbolRate", t.symbolRate},
                       {"owner", t.owner},
                       {"spare9", t.spare9}});
  }
  j["transponders"] = std::move(tps);
  Json spectra = Json::array();
  for (const SpectrumEntry& e : set.spectra) spectra.push_back(SpectrumJson(e));
  j["spectra"] = std::move(spectra);
  return j;
}

Json MeasRecordJson(const TMeasRecord& r) {
  const MeasDataBlock& b = r.block;
  return Json{{"slot", r.slot},
              {"name", r.Name()},
              {"preBER", FloatValue(r.preBer)},
              {"postBER", FloatValue(r.postBer)},
              {"mer", r.mer},
              {"noiseMargin", r.noiseMargin},
              {"cn", r.cn},
              {"minute", r.minute},
              {"hour", r.hour},
              {"day", r.day},
              {"month", r.month},
              {"year", r.year},
              {"network", b.NetworkName()},
              {"posDegrees", b.posDegrees},
              {"posFraction", b.posFraction},
              {"posLetter", b.posLetter == 0 ? std::string() : Cp1251ToUtf8(std::string(1, static_cast<char>(b.posLetter)))},
              {"level", b.level},
              {"rfMHz", b.rfMHz},
              {"symbolRate", b.symbolRate},
              {"polarisation", b.Polarisation()},
              {"codeRateIndex", b.CodeRate()},
              {"standard", b.Standard()},
              {"modulation", b.Modulation()},
              {"validMarker", b.valuesMarker},
              {"cnMarker", b.cnMarker},
              {"marginMarker", b.noiseMarginMarker},
              {"marginCopy", b.noiseMargin},
              {"comment", r.Comment()},
              {"meter_slot", SlotValue(r.slot)},
              {"date", r.day == 0 ? Json(nullptr) : IsoDate(2000 + r.year, r.month, r.day, r.hour, r.minute)},
              {"level_dbm", Tenths(b.ValuesValid(), b.level)},
              {"level_dbuv", Tenths(b.ValuesValid(), b.level, kDbmToDbuvRounded)},
              {"mer_db", Tenths(r.mer != 0, r.mer)},
              {"cn_db", Tenths(b.CnValid(), r.cn)},
              {"noise_margin_db", Tenths(b.NoiseMarginValid() && b.noiseMargin != -32000, b.noiseMargin)}};
}

Json TmfJson(const std::string& magic, const std::vector<TMeasRecord>& records) {
  Json list = Json::array();
  for (const TMeasRecord& r : records) list.push_back(MeasRecordJson(r));
  return Json{{"type", "tmf"}, {"magic", magic}, {"records", std::move(list)}};
}

Json ChannelEntryJson(const ChannelEntry& e) {
  return Json{{"name", e.Name()},          {"serviceType", e.serviceType}, {"videoPid", e.videoPid},
              {"audioPid", e.audioPid},    {"scrambling", e.scrambling},   {"running", e.runningState}};
}

Json ChlJson(const std::vector<ChannelEntry>& entries) {
  Json list = Json::array();
  for (const ChannelEntry& e : entries) list.push_back(ChannelEntryJson(e));
  return Json{{"type", "chl"}, {"entries", std::move(list)}};
}

Json SatelliteJson(const SatDirectory& dir, int index) {
  const SatRecord& s = dir.Sat(index);
  Json tps = Json::array();
  for (const TransponderRecord& t : dir.TranspondersOf(index)) {
    tps.push_back(Json{{"freqMHz", t.freqMHz},
                       {"polarisation", t.polarisation},
                       {"symbolRate", t.symbolRate},
                       {"codeRate", t.CodeRateCode()},
                       {"modulation", t.Modulation()},
                       {"spare0", t.spare0},
                       {"spare9", t.spare9},
                       {"caption", TransponderCaption(t)}});
  }
  return Json{{"slot", s.slot},
              {"name", s.Name()},
              {"posCode", s.posCode},
              {"posDegrees", s.posDegrees},
              {"posTenths", s.posTenths},
              {"posWest", s.posWest},
              {"band", s.band},
              {"updateDate", s.updateDate},
              {"caption", SatCaption(s)},
              {"meter_slot", SlotValue(s.slot)},
              {"update_date", DatePresent(s.updateDate)
                                  ? IsoDate(DateYear(s.updateDate), DateMonth(s.updateDate), DateDay(s.updateDate))
                                  : Json(nullptr)},
              {"transponders", std::move(tps)}};
}

Json SatListJson(const SatDirectory& dir) {
  Json list = Json::array();
  for (int i = 0; i < dir.SatCount(); ++i) list.push_back(SatelliteJson(dir, i));
  return Json{{"type", "satlist"}, {"satellites", std::move(list)}};
}

Json LnbProfileJson(const LnbProfile& p) {
  const LnbConverter& a = p.converters[0];
  const LnbConverter& b = p.converters[1];
  return Json{{"slot", p.slot},
              {"name", p.Name()},
              {"converters", p.converterCount},
              {"lo1Low", a.lowerMHz},
              {"lo1High", a.upperMHz},
              {"lo1Select", a.oscillatorSelect},
              {"pol1Select", a.polarisationSelect},
              {"input1", a.input},
              {"lo2Low", b.lowerMHz},
              {"lo2High", b.upperMHz},
              {"lo2Select", b.oscillatorSelect},
              {"pol2Select", b.polarisationSelect},
              {"input2", b.input},
              {"meter_slot", SlotValue(p.slot)}};
}

Json LnbJson(const std::vector<LnbProfile>& profiles) {
  Json list = Json::array();
  for (const LnbProfile& p : profiles) list.push_back(LnbProfileJson(p));
  return Json{{"type", "lnb"}, {"profiles", std::move(list)}};
}

Json FirmwareJson(const BskFile& file) {
  return Json{{"type", "firmware"},
              {"pageCount", file.pageCount},
              {"pageSize", file.pageSize},
              {"hardware", file.HardwareTexts()},
              {"firmware", file.FirmwareTexts()}};
}

Json LocJson(const std::string& displayName, const LanguageCatalogue& catalogue) {
  const std::vector<FormEntry> forms = catalogue.Forms();
  const std::vector<ComponentEntry> components = catalogue.Components();
  Json formList = Json::array();
  // Components are matched to forms by index: for each form the whole component list is scanned,
  // and those whose form equals the form's position are kept in list order.
  for (size_t f = 0; f < forms.size(); ++f) {
    Json comps = Json::array();
    for (const ComponentEntry& c : components) {
      if (c.form != static_cast<int>(f)) continue;
      comps.push_back(Json{{"name", c.component}, {"kind", c.kind}, {"text", c.text}});
    }
    Json form{{"name", forms[f].name}};
    // A form without a caption gets null rather than an empty text, so the two cases stay apart.
    form["caption"] = forms[f].hasCaption ? Json(forms[f].caption) : Json(nullptr);
    form["components"] = std::move(comps);
    formList.push_back(std::move(form));
  }
  Json arrays = Json::object();
  // Each array is looked up through the index that ArrayNames pairs with its name.
  for (const auto& [name, index] : catalogue.ArrayNames()) arrays[name] = catalogue.ArrayAt(index);
  Json messages = Json::object();
  // JSON object keys must be text, so each message's numeric key is written in decimal: key 42
  // becomes "42".
  for (const auto& [key, text] : catalogue.Messages()) messages[std::to_string(key)] = text;
  return Json{{"type", "loc"},
              {"displayName", displayName},
              {"forms", std::move(formList)},
              {"arrays", std::move(arrays)},
              {"messages", std::move(messages)}};
}

Json MeasFiguresJson(const MeasFigures& f) {
  // The figures at the meter's resolution: tenths of a dB.
  const double level = Rounded(f.levelDbm, 1);
  const Json margin = f.noiseMarginDb ? Json(Rounded(*f.noiseMarginDb, 1)) : Json(nullptr);
  Json j{{"levelDbm", level},
         {"locked", f.locked},
         {"preBER", FloatValue(static_cast<float>(f.preBer))},
         {"postBER", FloatValue(static_cast<float>(f.postBer))},
         {"mer", Rounded(f.merDb, 1)},
         {"cn", Rounded(f.cnDb, 1)}};
  j["noiseMargin"] = margin;
  j["network"] = f.network;
  // Orbit and noise margin are optional and become null when absent.
  j["orbit"] = f.orbit ? Json(*f.orbit) : Json(nullptr);
  j["codeRate"] = f.codeRate;
  j["modulation"] = f.modulationText;
  j["level_dbm"] = level;
  j["level_dbuv"] = Rounded(DbmToDbuv(f.levelDbm), 1);
  // The snake_case copies read back the values already set, so "mer" and "mer_db" cannot disagree.
  j["mer_db"] = j["mer"];
  j["cn_db"] = j["cn"];
  j["noise_margin_db"] = margin;
  return j;
}

}  // namespace dravion::cli
