// The figures a measurement shows, derived from one measurement answer: the level with
// the attenuation added back, the lock, the quality figures, the code rate and
// modulation found, the network name and the orbital position.
#pragma once
#include <optional>
#include <string>

#include "measure/meas_block.h"

namespace dravion {

struct MeasFigures {
  double levelDbm = 0;  // level × 0.1 plus the attenuation (when the meter has an attenuator box)
  bool locked = false;
  double preBer = 0;
  double postBer = 0;
  double merDb = 0;  // MER × 0.1
  double cnDb = 0;   // C/N × 0.1
  // Noise margin × 0.1; absent while not locked or when the meter reports none (-32000).
  std::optional<double> noiseMarginDb;
  // C/N and noise margin are shown (otherwise "-"): locked, C/N not 0 and a noise margin
  // that is neither -32000 nor 0.
  bool cnMarginShown = false;
  std::string network;             // empty while not locked
  std::optional<std::string> orbit;  // "%03i.%02i%C"; absent while not locked or for letter "x"
  int modulation = 0;              // standard-and-modulation code found (0 unless VX-30)
  int codeRateIndex = 0;           // position among the modulation's code rates
  std::string codeRate;            // the rate's name, "N/A" for no rate, "-" while not locked
  std::string modulationText;      // "QPSK(DVB-S)" …, "-" while not locked
};

// Derives the figures of one answer for the meter `variant`. The VX-30 reports the DVB-S2
// code rate and modulation found in status byte 3 (a code-rate index of 13 or more reads
// as 0); the other meters report a DVB-S code rate in status bits 4-6.
MeasFigures DeriveMeasFigures(const TMeasStatus& status, const TMeasQuality& quality, const TMeasIdent& ident,
                              int variant, bool attenuatorBox = true);

// "%03i.%02i%C" of an orbital position from the transport stream.
std::string OrbitText(const TMeasIdent& ident);

}  // namespace dravion
