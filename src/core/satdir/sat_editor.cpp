/*
 * Turns the text typed into the satellite editor's panels into record fields, and holds the rules
 * the editor window follows around them: which satellites a save writes and under what names, how
 * the presets bind satellites to the two LNB inputs, and how a drop copies satellites between
 * directories. Each parser returns a value, a refusal message, or neither for an empty field. The
 * Compare functions use the parsers to tell whether a panel differs from its record, and the Apply
 * functions use them to write the panel into it. Everything here works on the values passed in.
 */
#include "satdir/sat_editor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

#include "common/tables.h"
#include "link/device_identity.h"
#include "localize/catalogue.h"
#include "satdir/text_number.h"

namespace dravion {

namespace {

std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  // Only spaces and tabs are trimmed; all-blank text gives an empty string.
  if (first == std::string::npos) return {};
  const size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

bool AllDigits(const std::string& text) {
  // An empty string does not count as digits, so an empty whole part fails unless a caller allows
  // it on its own.
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Cuts a UTF-8 text to `count` characters.
std::string CutCharacters(const std::string& text, size_t count) {
  size_t chars = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // UTF-8 continuation bytes (10xxxxxx) are not counted, so the cut never splits a character:
    // "ABCDE" cut to 3 gives "ABC".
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
  // An empty field gives neither a value nor a refusal, and the record keeps its value.
  if (t.empty()) return out;
  // The five-digit limit is checked before stoi, which keeps the conversion within int range; the
  // field limit then applies.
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
  // A comma counts as the decimal point.
  std::replace(t.begin(), t.end(), ',', '.');
  const size_t dot = t.find('.');
  const std::string whole = t.substr(0, dot);
  const std::string frac = dot == std::string::npos ? std::string() : t.substr(dot + 1);
  // The whole part may have up to three digits, or may be empty when a fraction follows (".5").
  // "1.2.3" fails because "2.3" is not all digits, and "1000" fails on length.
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
  const std::string t = Trimmed(text);
  if (t.empty()) return out;
  // Whole degrees (one to three digits), optionally a point or a comma and one tenth, then
  // the hemisphere letter: 13E, 013.0E, 19,2w.
  const char letter = AsciiUpper(t.back());
  std::string body = t.substr(0, t.size() - 1);
  std::string whole = body;
  std::string tenth;
  const size_t sep = body.find_first_of(".,");
  if (sep != std::string::npos) {
    whole = body.substr(0, sep);
    tenth = body.substr(sep + 1);
  }
  // With a separator there must be exactly one tenth digit, so "19.25E" and "19.E" are refused.
  const bool shapeOk = (letter == 'E' || letter == 'W') && AllDigits(whole) && whole.size() <= 3 &&
                       (sep == std::string::npos || (tenth.size() == 1 && AllDigits(tenth)));
  // stoi runs only on text that passed the shape test.
  const int degrees = shapeOk ? std::stoi(whole) : 0;
  const int tenths = shapeOk && !tenth.empty() ? tenth[0] - '0' : 0;
  // "19,2w" gives 19 degrees and 2 tenths, 192 tenths in all, west.
  if (!shapeOk || degrees * 10 + tenths > kMaxPositionTenths) {
    out.refusal = FieldRefusal{Text(362)};
    return out;
  }
  out.value = OrbitalPosition{static_cast<uint8_t>(degrees), static_cast<uint8_t>(tenths),
                              static_cast<uint8_t>(letter == 'W' ? 1 : 0)};
  return out;
}

namespace {
// The position field of the satellite group: the record's own text (which may hold what no
// one may type, such as 13.25 read from a file) counts as unchanged.
ParsedPosition PanelPosition(const SatRecord& sat, const std::string& text) {
  // Trimmed text equal to the record's own shown position yields neither value nor refusal, so an
  // odd stored position is never refused or rewritten.
  if (Trimmed(text) == PositionText(sat)) return {};
  return ParsePositionField(text);
}
bool SamePosition(const SatRecord& sat, const OrbitalPosition& pos) {
  return pos.degrees == sat.posDegrees && pos.tenths == sat.posTenths && pos.west == sat.posWest;
}
}  // namespace

std::string TransponderLimitText(int variant) {
  std::string text = Text(500);
  // A negative variant names the VX40 model, while the count is asked for the variant as given.
  const std::string model = DeviceModelName(variant < 0 ? kVariantVX40 : variant);
  const auto put = [&text](const std::string& mark, const std::string& value) {
    const size_t at = text.find(mark);
    // Only the first occurrence of each mark is replaced.
    if (at != std::string::npos) text.replace(at, mark.size(), value);
  };
  put("%1", std::to_string(MaxTranspondersPerSatellite(variant)));
  put("%2", model);
  return text;
}

std::string TypedSatName(const std::string& text) { return CutCharacters(text, 12); }

// ---- Comparing and applying --------------------------------------------------------------

PanelCompare CompareSatPanel(const SatRecord& sat, const SatPanelText& panel) {
  PanelCompare out;
  const ParsedPosition pos = PanelPosition(sat, panel.position);
  if (pos.refusal) {
    out.refusal = pos.refusal;
    return out;
  }
  if (pos.value && !SamePosition(sat, *pos.value)) out.changed = true;
  if (panel.band >= 0 && panel.band != sat.band) out.changed = true;
  // The name counts as changed only when it differs case-insensitively both after the 12-character
  // cut and in full. A 15-character name read from a file and shown whole is therefore unchanged.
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
    // A frequency refusal is reported before a symbol rate refusal.
    out.refusal = freq.refusal ? freq.refusal : rate.refusal;
    return out;
  }
  // Fields left empty never count as a change, and a negative choice means nothing was chosen.
  if (freq.value && *freq.value != tp.freqMHz) out.changed = true;
  if (rate.value && *rate.value != tp.symbolRate) out.changed = true;
  if (panel.codeRateRow >= 0 && panel.codeRateRow != tp.CodeRateCode()) out.changed = true;
  if (panel.polarisation >= 0 && panel.polarisation != tp.polarisation) out.changed = true;
  if (panel.modulation >= 0 && panel.modulation != tp.Modulation()) out.changed = true;
  return out;
}

std::optional<FieldRefusal> ApplySatPanel(SatRecord& sat, const SatPanelText& panel) {
  const ParsedPosition pos = PanelPosition(sat, panel.position);
  if (pos.refusal) return pos.refusal;
  // The position code of list files follows a new position.
  if (pos.value && !SamePosition(sat, *pos.value)) {
    SetPosition(sat, *pos.value);
    // posCode is recomputed only when the position really changes, so an unchanged satellite keeps
    // the code it was read with.
    sat.posCode = PositionCode(*pos.value);
  }
  // Band values outside 0..2 are ignored, not refused.
  if (panel.band >= 0 && panel.band <= 2) sat.band = static_cast<uint8_t>(panel.band);
  // A name read from a file keeps its 15 characters until the user types another one.
  if (!panel.name.empty() && AsciiUpper(panel.name) != AsciiUpper(sat.Name())) sat.SetName(TypedSatName(panel.name));
  return std::nullopt;
}

std::optional<FieldRefusal> ApplyTransponderPanel(TransponderRecord& tp, const TransponderPanelText& panel) {
  const ParsedField freq = ParseFrequencyField(panel.frequency);
  const ParsedField rate = ParseSymbolRateField(panel.symbolRate);
  // Both fields are parsed before anything is assigned, so a refusal leaves the record untouched.
  if (freq.refusal) return freq.refusal;
  if (rate.refusal) return rate.refusal;
  if (freq.value) tp.freqMHz = static_cast<uint16_t>(*freq.value);
  if (rate.value) tp.symbolRate = static_cast<uint16_t>(*rate.value);
  // The row is a position in the old modulation's list of rates, which is the code.
  if (tp.Modulation() < 5 && panel.codeRateRow >= 0 &&
      panel.codeRateRow < static_cast<int>(CodeRateChoices(tp.Modulation()).size()))
    tp.SetCodeRateCode(panel.codeRateRow);
  // Modulation and polarisation codes out of range leave the record's value as it was.
  if (panel.modulation >= 0 && panel.modulation <= 4) tp.SetModulation(panel.modulation);
  if (panel.polarisation >= 0 && panel.polarisation <= 3) tp.polarisation = static_cast<uint8_t>(panel.polarisation);
  return std::nullopt;
}

// ---- Slots, names and rows -----------------------------------------------------------------

uint32_t LowestFreeSlot(const SatDirectory& dir) {
  std::set<uint32_t> used;
  for (const SatRecord& s : dir.Satellites()) used.insert(s.slot);
  // Returns the lowest slot below kMaxSatellites that no satellite uses: slots 0, 1 and 3 in use
  // give 2. When every slot is taken, the result is kNoSatSlot.
  for (uint32_t slot = 0; slot < static_cast<uint32_t>(kMaxSatellites); ++slot)
    if (!used.count(slot)) return slot;
  return kNoSatSlot;
}

std::string NewSatelliteName(int newCount) {
  char buf[128];
  // newCount + 1 numbers new satellites from 1, and the result is cut to 15 characters.
  std::snprintf(buf, sizeof buf, "%s %i", Text(19).c_str(), newCount + 1);
  return CutCharacters(buf, 15);
}

std::vector<std::string> CodeRateChoices(int modulation) {
  std::vector<std::string> out;
  if (modulation < 0 || modulation > 4) return out;
  // Lists the names of the rates this modulation allows, in table order; a panel row is a position
  // in this filtered list.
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
  // The rate is stored in kS/s and shown in MS/s: 27500 shows as "27.500".
  std::snprintf(buf, sizeof buf, "%2.3f", tp.symbolRate * 0.001);
  row.emplace_back(buf);
  std::string rate = CodeRateText(tp.CodeRateCode(), tp.Modulation());
  // The modulation name is added only for codes below 5.
  if (tp.Modulation() < 5) rate += std::string("    [") + kStandardModulationNames[static_cast<size_t>(tp.Modulation())] + "]";
  row.push_back(rate);
  return row;
}

std::vector<int> TransponderColumnWidths(int listWidth, int arrowWidth) {
  // With a list width of 500 and an arrow width of 20, rest is 340, giving widths of 25, 93, 80,
  // 133 and 140.
  const int rest = listWidth - arrowWidth - 140;
  return {25, rest * 14 / 51, rest * 12 / 51, rest * 20 / 51, 140};
}

// ---- Saving ----------------------------------------------------------------------------------

std::vector<int> SatellitesToSave(const SatDirectory& dir, const std::vector<bool>& modified, const SaveChoice& choice) {
  // The set drops duplicate selections and yields the indices in ascending order.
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
    // A file satellite that is not modified is skipped unless the window is in device mode or
    // saving under a new name.
    if (isModified || meterSat || choice.deviceMode || choice.saveAs) out.push_back(i);
  }
  return out;
}

bool NeedsSaveDialog(const SatRecord& sat, const std::string& fileName, bool saveAs) {
  // Meter satellites and Save As always ask for a file.
  if (saveAs || sat.slot != kNoSatSlot) return true;
  // Only a file this window read or wrote is saved without asking: its path is absolute.
  // Names the window made (a new satellite, a meter page, a copy) never name a file.
  if (fileName.empty() || fileName.front() != '/') return true;
  const size_t slash = fileName.find_last_of('/');
  const std::string base = fileName.substr(slash + 1);
  const size_t dot = base.rfind('.');
  // The base name must have an extension: "/a/b", "/a/.slf" and "/a/b." all ask, while "/a/b.slf"
  // does not.
  return dot == std::string::npos || dot == 0 || dot + 1 == base.size();
}

std::string PositionFileBase(const SatRecord& sat) {
  char buf[32];
  // 5 degrees east gives "005E"; tenths are not part of the name.
  std::snprintf(buf, sizeof buf, "%03i%c", sat.posDegrees, sat.posWest == 1 ? 'W' : 'E');
  return buf;
}

std::string ProposedSaveName(const SatRecord& sat, const std::string& fileName, bool deviceMode, bool saveAs) {
  // Save As outside device mode proposes the current name as it is. Device mode and meter
  // satellites get a name from their position, such as "013E.slf", and other satellites get ".slf"
  // appended to their name.
  if (saveAs && !deviceMode) return fileName;
  if (deviceMode || sat.slot != kNoSatSlot) return PositionFileBase(sat) + ".slf";
  return fileName + ".slf";
}

std::vector<std::string> FolderSaveNames(const std::vector<std::string>& proposed) {
  std::vector<std::string> out;
  std::set<std::string> taken;
  for (const std::string& p : proposed) {
    const size_t slash = p.find_last_of('/');
    std::string base = slash == std::string::npos ? p : p.substr(slash + 1);
    // An empty base name gets a fixed fallback name.
    if (base.empty()) base = "satellite.slf";
    // Two satellites at one position propose one name: the second gets a number.
    const size_t dot = base.rfind('.');
    // A name that starts with its only dot has no extension, so the number goes at its end.
    const std::string stem = dot == std::string::npos || dot == 0 ? base : base.substr(0, dot);
    const std::string ext = dot == std::string::npos || dot == 0 ? std::string() : base.substr(dot);
    std::string name = base;
    // Names are compared case-insensitively: "013E.slf" followed by "013e.slf" makes the second
    // "013e (2).slf", and a third would be "(3)".
    for (int n = 2; taken.count(AsciiUpper(name)); ++n) name = stem + " (" + std::to_string(n) + ")" + ext;
    taken.insert(AsciiUpper(name));
    out.push_back(name);
  }
  return out;
}

std::string ClosingQuestionText(const std::vector<std::string>& modifiedNames) {
  std::string text = Text(41);
  // Each modified name goes on its own indented line ending in a semicolon, with CR LF line ends.
  for (const std::string& name : modifiedNames) text += "\r\n   " + name + ";";
  text += "\r\n" + Text(21);
  return text;
}

// ---- LNB binding ---------------------------------------------------------------------------

Presets BindPresets(Presets presets, int lnb, uint32_t slot) {
  const auto byte = static_cast<uint8_t>(slot);
  // lnb 0 binds LNB1; any other value binds LNB2. Only the low byte of the slot is stored.
  if (lnb == 0) presets.SetLnb1Satellite(byte);
  else presets.SetLnb2Satellite(byte);
  return presets;
}

int ActiveLnbFromDecoderParams(const std::vector<uint8_t>& params) {
  if (params.size() < 7) return 0;
  // Bit 6 of the seventh byte selects the LNB; fewer than seven bytes give LNB1.
  return (params[6] >> 6) & 1;
}

std::vector<int> LnbMarksAfterRead(const SatDirectory& dir, const std::optional<Presets>& presets) {
  std::vector<int> marks(static_cast<size_t>(dir.SatCount()), 0);
  if (!presets) return marks;
  for (int i = 0; i < dir.SatCount(); ++i) {
    const uint32_t slot = dir.Sat(i).slot;
    if (slot == presets->Lnb1Satellite()) marks[static_cast<size_t>(i)] = 1;
    // A satellite bound to both inputs is marked 2, because this test runs last.
    if (slot == presets->Lnb2Satellite()) marks[static_cast<size_t>(i)] = 2;
  }
  return marks;
}

int SatelliteToSelectAfterRead(const SatDirectory& dir, const std::optional<Presets>& presets, int activeLnb) {
  if (dir.SatCount() == 0) return -1;
  if (presets) {
    // activeLnb 1 picks the LNB2 satellite, and anything else picks LNB1. With no match, or no
    // presets, the first satellite is chosen.
    const uint32_t bound = activeLnb == 1 ? presets->Lnb2Satellite() : presets->Lnb1Satellite();
    for (int i = 0; i < dir.SatCount(); ++i)
      if (dir.Sat(i).slot == bound) return i;
  }
  return 0;
}

// ---- Drag and drop -----------------------------------------------------------------------

bool AcceptsSatelliteDrop(const DropTarget& target) {
  if (target.reading) return false;
  // No drop is taken during a read, and a meter satellite is taken only by a window in device
  // mode.
  return !target.fromMeter || target.deviceMode;
}

CopiedSatellites CopySatellites(const SatDirectory& from, const std::vector<int>& sources,
                                const std::vector<std::string>& fromNames, const std::vector<bool>& fromModified,
                                SatDirectory& to, std::vector<std::string>& names, std::vector<bool>& modified,
                                bool deviceMode, bool markModified, int maxPerSatellite) {
  CopiedSatellites out;
  // names and modified are brought to the target's count first, so that they stay parallel to its
  // satellites as copies are appended.
  names.resize(static_cast<size_t>(to.SatCount()));
  modified.resize(static_cast<size_t>(to.SatCount()), false);
  for (int source : sources) {
    if (source < 0 || source >= from.SatCount()) continue;
    // Copying stops once the target is full, and the remaining sources are not reported.
    if (to.SatellitesFull()) break;
    // The meter would refuse the copy, and a list file would be cut when read back.
    if (from.TransponderCountOf(source) > maxPerSatellite) {
      out.tooLong.push_back(source);
      continue;
    }
    SatRecord copy = from.Sat(source);
    const bool meterSource = copy.slot != kNoSatSlot;
    // LowestFreeSlot also sees the copies added earlier in this loop, so two copies in one drop
    // get different slots.
    copy.slot = deviceMode ? LowestFreeSlot(to) : kNoSatSlot;
    const int index = to.AddSatellite(copy);
    if (index < 0) break;
    const auto s = static_cast<size_t>(source);
    // A meter satellite's name is its page text, which names no file: the copy is named
    // by its position, and saving asks for a file proposing that name.
    names.push_back(meterSource ? PositionFileBase(copy) : s < fromNames.size() ? fromNames[s] : copy.Name());
    // The copy is marked modified when asked to be, or when its source was.
    modified.push_back(markModified || (s < fromModified.size() && fromModified[s]));
    for (const TransponderRecord& tp : from.TranspondersOf(source)) {
      // When the transponder table fills, the satellite keeps the transponders that fit and the
      // flag is set; later sources are still tried.
      if (!to.AddTransponder(index, tp)) {
        out.transponderTableFull = true;
        break;
      }
    }
    out.indices.push_back(index);
    // Only copies that received a slot go into the store list; LowestFreeSlot gives kNoSatSlot
    // when every slot is taken.
    if (deviceMode && copy.slot != kNoSatSlot) out.storeList.push_back(index);
  }
  return out;
}

}  // namespace dravion
