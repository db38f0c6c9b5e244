// satellites.xml: the transponder lists of Linux set-top-box software and scanning tools,
// read into and written from our satellite and transponder records.
//
// <satellites>
//   <sat name="19.2E Astra 1KR" flags="0" position="192">
//     <transponder frequency="11362000" symbol_rate="22000000" polarization="0"
//                  fec_inner="3" system="1" modulation="2"/>
//   </sat>
// </satellites>
//
// position: tenths of a degree, east positive; frequency in kHz, symbol_rate in S/s;
// polarization 0 H, 1 V, 2 L, 3 R; fec_inner 0 auto, 1 1/2, 2 2/3, 3 3/4, 4 5/6, 5 7/8,
// 6 8/9, 7 3/5, 8 4/5, 9 9/10, 10 6/7, 15 none; system 0 DVB-S, 1 DVB-S2; modulation
// 0 auto, 1 QPSK, 2 8PSK, 3 QAM16, 4 16APSK, 5 32APSK. A missing system, modulation or
// fec_inner counts as 0, as the tools that write these files read them.
//
// Whatever a record cannot hold exactly (QAM16, DVB-S2 without a named modulation, a
// rate the modulation does not allow, 6/7, a frequency that is no whole MHz, a symbol
// rate that is no whole kS/s or a value outside the record's field) is never rounded or
// guessed: the transponder (or the satellite) is left out and a problem names it.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "satdir/sat_directory.h"

namespace dravion {

enum class SatXmlProblemKind {
  kBadPosition,        // a satellite without a usable position (the whole satellite is left out)
  kTooManySatellites,  // more satellites than a list holds (99): the rest are left out
  kNameShortened,      // the name was cut to what the record holds (the satellite is kept)
  kMissingValue,       // frequency, symbol_rate or polarization missing or not a number
  kFrequency,          // not a whole MHz, or outside 1..65535 MHz
  kSymbolRate,         // not a whole kS/s, or outside 1..65535 kS/s
  kPolarisation,       // not 0..3
  kModulation,         // QAM16, DVB-S2 "auto", DVB-S with 8PSK/APSK, an unknown code or system
  kCodeRate,           // a rate we do not know (6/7, "none") or the modulation does not allow
  kTooManyTransponders,  // the table of 22,077 transponders is full
};

// One value that could not be carried over, with where it stands.
struct SatXmlProblem {
  SatXmlProblemKind kind = SatXmlProblemKind::kMissingValue;
  std::string satellite;     // the satellite's name as the source gives it
  int64_t frequencyKHz = 0;  // the transponder's frequency in kHz (0: the satellite itself)
  int line = 0;              // line in the XML text (reading), 0 when writing
  std::string detail;        // the offending value, e.g. "modulation=3"
};
// An English sentence for a problem: "19.2E Astra: 11362 MHz: QAM16 cannot be stored (modulation=3)".
std::string SatXmlProblemText(const SatXmlProblem& problem);

struct SatXmlReadResult {
  bool ok = false;     // false: the text is no satellites.xml; `error` says why
  std::string error;   // with the line number
  SatDirectory directory;              // the satellites read, in file order
  std::vector<SatXmlProblem> skipped;  // what was left out (and names cut short)
};

// Largest satellites.xml we read (the biggest lists in use are a few MB).
inline constexpr size_t kMaxSatellitesXmlSize = 64u << 20;

// Reads satellites.xml text. A satellite's name loses a leading position word
// ("19.2E", "30.0W") that repeats its position, and each satellite gets today's date
// and the band its transponders lie in (C below 5000 MHz, Ku above, C/Ku for both).
SatXmlReadResult ReadSatellitesXml(std::string_view text);
// Reads a file; a file that cannot be read gives ok false with the system's reason.
SatXmlReadResult ReadSatellitesXmlFile(const std::string& path);

struct SatXmlWriteResult {
  std::string text;                    // the XML document
  int satellites = 0;                  // satellites written
  int transponders = 0;                // transponders written
  std::vector<SatXmlProblem> skipped;  // transponders that have no satellites.xml form
};
// The satellites.xml text of a directory: DVB-S as system 0 modulation 1 (QPSK), our
// "Auto" as fec_inner 0, names "<position> <name>" ("19.2E Astra").
SatXmlWriteResult SatellitesXmlText(const SatDirectory& dir);
// Writes the text to `path`, replacing the file only once the new one is complete on disk.
// False with errno holding the reason.
bool WriteSatellitesXmlFile(const SatXmlWriteResult& xml, const std::string& path);

}  // namespace dravion
