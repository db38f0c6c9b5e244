#include "satdir/sat_editor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

#include "common/tables.h"
#include "localize/catalogue.h"
#include "satdir/text_number.h"

namespace dravion {

namespace {

std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  const size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

bool AllDigits(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Cuts a UTF-8 text to `count` characters.
std::string CutCharacters(const std::string& text, size_t count) {
  size_t chars = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (chars == count) return text.substr(0, i);
    ++chars;
  }
  return text;
}

}  // namespace

ParsedField ParseFrequencyField(const std::string& text) {
  ParsedField out;
  const std::string t = Trimmed(text);
  if (t.empty()) return out;
  if (!AllDigits(t) || t.size() > 5 || std::stoi(t) > kMaxU16Field) {
    out.refusal = FieldRefusal{Text(360)};
    return out;
  }
  out.value = std::stoi(t);
  return out;
}

ParsedField ParseSymbolRateField(const std::string& text) {
  ParsedField out;
  std::string t = Trimmed(text);
  if (t.empty()) return out;
  std::replace(t.begin(), t.end(), ',', '.');
  const size_t dot = t.find('.');
  const std::string whole = t.substr(0, dot);
  const std::string frac = dot == std::string::npos ? std::string() : t.substr(dot + 1);
  const bool shapeOk = (AllDigits(whole) || (whole.empty() && !frac.empty())) && (frac.empty() || AllDigits(frac)) &&
                       whole.size() <= 3;
  if (!shapeOk) {
    out.refusal = FieldRefusal{Text(361)};
    return out;
  }
  // kS/s, truncated: the first three digits after the point.
  long long ks = whole.empty() ? 0 : std::stoll(whole) * 1000;
  std::string three = frac.substr(0, 3);
  while (three.size() < 3) three += '0';
  ks += std::stoll(three);
  if (ks > kMaxU16Field) {
    out.refusal = FieldRefusal{Text(361)};
    return out;
  }
  out.value = static_cast<int>(ks);
  return out;
}

ParsedPosition ParsePositionField(const std::string& text) {
  ParsedPosition out;
  std::string t = Trimmed(text);
  if (t.empty()) return out;
  std::string body = t;
  if (body.back() == 'W' || body.back() == 'E') body.pop_back();
  const size_t dot = body.find('.');
  const int degrees = LeadingInt(body.substr(0, dot));
  const int tenths = dot == std::string::npos ? 0 : LeadingInt(body.substr(dot + 1));
  if (degrees < 0 || degrees > kMaxPositionByte || tenths < 0 || tenths > kMaxPositionByte) {
    out.refusal = FieldRefusal{Text(362)};
    return out;
  }
  out.value = ParsePositionText(t);
  return out;
}

std::string TypedSatName(const std::string& text) { return CutCharacters(text, 12); }

// ---- Comparing and applying --------------------------------------------------------------

PanelCompare CompareSatPanel(const SatRecord& sat, const SatPanelText& panel) {
  PanelCompare out;
  const ParsedPosition pos = ParsePositionField(panel.position);
  if (pos.refusal) {
    out.refusal = pos.refusal;
    return out;
  }
  if (pos.value && (pos.value->degrees != sat.posDegrees || pos.value->tenths != sat.posTenths ||
                    pos.value->west != sat.posWest))
    out.changed = true;
  if (panel.band >= 0 && panel.band != sat.band) out.changed = true;
  if (!panel.name.empty() && AsciiUpper(TypedSatName(panel.name)) != AsciiUpper(sat.Name()) &&
      AsciiUpper(panel.name) != AsciiUpper(sat.Name()))
    out.changed = true;
  return out;
}

PanelCompare CompareTransponderPanel(const TransponderRecord& tp, const TransponderPanelText& panel) {
  PanelCompare out;
  const ParsedField freq = ParseFrequencyField(panel.frequency);
  const ParsedField rate = ParseSymbolRateField(panel.symbolRate);
  if (freq.refusal || rate.refusal) {
    out.refusal = freq.refusal ? freq.refusal : rate.refusal;
    return out;
  }
  if (freq.value && *freq.value != tp.freqMHz) out.changed = true;
  if (rate.value && *rate.value != tp.symbolRate) out.changed = true;
  if (panel.codeRateRow >= 0 && panel.codeRateRow != tp.CodeRateCode()) out.changed = true;
  if (panel.polarisation >= 0 && panel.polarisation != tp.polarisation) out.changed = true;
  if (panel.modulation >= 0 && panel.modulation != tp.Modulation()) out.changed = true;
  return out;
}

std::optional<FieldRefusal> ApplySatPanel(SatRecord& sat, const SatPanelText& panel) {
  const ParsedPosition pos = ParsePositionField(panel.position);
  if (pos.refusal) return pos.refusal;
  if (pos.value) SetPosition(sat, *pos.value);
  if (panel.band >= 0 && panel.band <= 2) sat.band = static_cast<uint8_t>(panel.band);
  // A name read from a file keeps its 15 characters until the user types another one.
  if (!panel.name.empty() && AsciiUpper(panel.name) != AsciiUpper(sat.Name())) sat.SetName(TypedSatName(panel.name));
  return std::nullopt;
}

std::optional<FieldRefusal> ApplyTransponderPanel(TransponderRecord& tp, const TransponderPanelText& panel) {
  const ParsedField freq = ParseFrequencyField(panel.frequency);
  const ParsedField rate = ParseSymbolRateField(panel.symbolRate);
  if (freq.refusal) return freq.refusal;
  if (rate.refusal) return rate.refusal;
  if (freq.value) tp.freqMHz = static_cast<uint16_t>(*freq.value);
  if (rate.value) tp.symbolRate = static_cast<uint16_t>(*rate.value);
  // The row is a position in the old modulation's list of rates, which is the code.
  if (tp.Modulation() < 5 && panel.codeRateRow >= 0 &&
      panel.codeRateRow < static_cast<int>(CodeRateChoices(tp.Modulation()).size()))
    tp.SetCodeRateCode(panel.codeRateRow);
  if (panel.modulation >= 0 && panel.modulation <= 4) tp.SetModulation(panel.modulation);
  if (panel.polarisation >= 0 && panel.polarisation <= 3) tp.polarisation = static_cast<uint8_t>(panel.polarisation);
  return std::nullopt;
}

// ---- Slots, names and rows -----------------------------------------------------------------

uint32_t LowestFreeSlot(const SatDirectory& dir) {
  std::set<uint32_t> used;
  for (const SatRecord& s : dir.Satellites()) used.insert(s.slot);
  for (uint32_t slot = 0; slot < static_cast<uint32_t>(kMaxSatellites); ++slot)
    if (!used.count(slot)) return slot;
  return kNoSatSlot;
}

std::string NewSatelliteName(int newCount) {
  char buf[128];
  std::snprintf(buf, sizeof buf, "%s %i", Text(19).c_str(), newCount + 1);
  return CutCharacters(buf, 15);
}

std::vector<std::string> CodeRateChoices(int modulation) {
  std::vector<std::string> out;
  if (modulation < 0 || modulation > 4) return out;
  for (size_t i = 0; i < kCodeRateNames.size(); ++i)
    if (CodeRateTable[static_cast<size_t>(modulation)][i] != kNoCodeRate) out.emplace_back(kCodeRateNames[i]);
  return out;
}

std::vector<std::string> TransponderRow(int ordinal, const TransponderRecord& tp) {
  std::vector<std::string> row;
  row.push_back(std::to_string(ordinal));
  row.push_back(std::to_string(tp.freqMHz));
  static constexpr Message kShortPolarisation[] = {Message(45), Message(46), Message(47), Message(48)};
  // Any code other than 0..3 shows as vertical.
  row.push_back(Text(kShortPolarisation[tp.polarisation <= 3 ? tp.polarisation : 0]));
  char buf[64];
  std::snprintf(buf, sizeof buf, "%2.3f", tp.symbolRate * 0.001);
  row.emplace_back(buf);
  std::string rate = CodeRateText(tp.CodeRateCode(), tp.Modulation());
  if (tp.Modulation() < 5) rate += std::string("    [") + kStandardModulationNames[static_cast<size_t>(tp.Modulation())] + "]";
  row.push_back(rate);
  return row;
}

std::vector<int> TransponderColumnWidths(int listWidth, int arrowWidth) {
  const int rest = listWidth - arrowWidth - 140;
  return {25, rest * 14 / 51, rest * 12 / 51, rest * 20 / 51, 140};
}

// ---- Saving ----------------------------------------------------------------------------------

std::vector<int> SatellitesToSave(const SatDirectory& dir, const std::vector<bool>& modified, const SaveChoice& choice) {
  std::set<int> candidates;
  if (choice.rootSelected) {
    for (int i = 0; i < dir.SatCount(); ++i) candidates.insert(i);
  } else {
    for (int i : choice.selectedSats)
      if (i >= 0 && i < dir.SatCount()) candidates.insert(i);
  }
  std::vector<int> out;
  for (int i : candidates) {
    const bool isModified = static_cast<size_t>(i) < modified.size() && modified[static_cast<size_t>(i)];
    const bool meterSat = dir.Sat(i).slot != kNoSatSlot;
    if (isModified || meterSat || choice.deviceMode || choice.saveAs) out.push_back(i);
  }
  return out;
}

bool NeedsSaveDialog(const SatRecord& sat, const std::string& fileName, bool saveAs) {
  if (saveAs || sat.slot != kNoSatSlot) return true;
  const size_t slash = fileName.find_last_of("/\\");
  const std::string base = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
  const size_t dot = base.rfind('.');
  return dot == std::string::npos || dot + 1 == base.size();
}

std::string ProposedSaveName(const SatRecord& sat, const std::string& fileName, bool deviceMode, bool saveAs) {
  if (saveAs && !deviceMode) return fileName;
  if (deviceMode || sat.slot != kNoSatSlot) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%03i%c.slf", sat.posDegrees, sat.posWest == 1 ? 'W' : 'E');
    return buf;
  }
  return fileName + ".slf";
}

std::string ClosingQuestionText(const std::vector<std::string>& modifiedNames) {
  std::string text = Text(41);
  for (const std::string& name : modifiedNames) text += "\r\n   " + name + ";";
  text += "\r\n" + Text(21);
  return text;
}

// ---- LNB binding ---------------------------------------------------------------------------

Presets BindPresets(Presets presets, int lnb, uint32_t slot) {
  const auto byte = static_cast<uint8_t>(slot);
  if (lnb == 0) presets.SetLnb1Satellite(byte);
  else presets.SetLnb2Satellite(byte);
  return presets;
}

int ActiveLnbFromDecoderParams(const std::vector<uint8_t>& params) {
  if (params.size() < 7) return 0;
  return (params[6] >> 6) & 1;
}

std::vector<int> LnbMarksAfterRead(const SatDirectory& dir, const std::optional<Presets>& presets) {
  std::vector<int> marks(static_cast<size_t>(dir.SatCount()), 0);
  if (!presets) return marks;
  for (int i = 0; i < dir.SatCount(); ++i) {
    const uint32_t slot = dir.Sat(i).slot;
    if (slot == presets->Lnb1Satellite()) marks[static_cast<size_t>(i)] = 1;
    if (slot == presets->Lnb2Satellite()) marks[static_cast<size_t>(i)] = 2;
  }
  return marks;
}

int SatelliteToSelectAfterRead(const SatDirectory& dir, const std::optional<Presets>& presets, int activeLnb) {
  if (dir.SatCount() == 0) return -1;
  if (presets) {
    const uint32_t bound = activeLnb == 1 ? presets->Lnb2Satellite() : presets->Lnb1Satellite();
    for (int i = 0; i < dir.SatCount(); ++i)
      if (dir.Sat(i).slot == bound) return i;
  }
  return 0;
}

// ---- Drag and drop -----------------------------------------------------------------------

bool AcceptsSatelliteDrop(const DropTarget& target) {
  if (target.reading) return false;
  return !target.fromMeter || target.deviceMode;
}

CopiedSatellites CopySatellites(const SatDirectory& from, const std::vector<int>& sources,
                                const std::vector<std::string>& fromNames, const std::vector<bool>& fromModified,
                                SatDirectory& to, std::vector<std::string>& names, std::vector<bool>& modified,
                                bool deviceMode, bool markModified) {
  CopiedSatellites out;
  names.resize(static_cast<size_t>(to.SatCount()));
  modified.resize(static_cast<size_t>(to.SatCount()), false);
  for (int source : sources) {
    if (source < 0 || source >= from.SatCount()) continue;
    if (to.SatellitesFull()) break;
    SatRecord copy = from.Sat(source);
    copy.slot = deviceMode ? LowestFreeSlot(to) : kNoSatSlot;
    const int index = to.AddSatellite(copy);
    if (index < 0) break;
    const auto s = static_cast<size_t>(source);
    names.push_back(s < fromNames.size() ? fromNames[s] : copy.Name());
    modified.push_back(markModified || (s < fromModified.size() && fromModified[s]));
    for (const TransponderRecord& tp : from.TranspondersOf(source)) {
      if (!to.AddTransponder(index, tp)) {
        out.transponderTableFull = true;
        break;
      }
    }
    out.indices.push_back(index);
    if (deviceMode && copy.slot != kNoSatSlot) out.storeList.push_back(index);
  }
  return out;
}

}  // namespace dravion
