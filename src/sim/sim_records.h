// The few record fields the simulated meter has to understand. The meter keeps every
// record as the raw bytes it received; these small decoders read only what the
// signal model needs (where the transponders are, which LNB is in use, how the front
// end is tuned), and the encoders build records for scenarios.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/bytes.h"

namespace dravion::sim {

// Lengths of the meter's records on the link.
inline constexpr size_t kSatHeaderSize = 25;
inline constexpr size_t kTransponderSize = 10;
inline constexpr size_t kLnbProfileSize = 96;
inline constexpr size_t kMeasRecordSize = 290;
inline constexpr size_t kSpectrumHeaderSize = 35;
inline constexpr size_t kChannelEntrySize = 45;
inline constexpr size_t kMeasParamsSize = 9;
inline constexpr size_t kDeviceInfoSize = 16;

// The 9-byte measurement parameter block.
struct Tuning {
  int ifMHz = 0;
  int ifKHz = 0;
  int symbolRate = 0;     // kS/s
  int dvbsRate = 0;       // bits 0-2
  int polarisation = 0;   // bits 3-4
  int loSelect = 0;       // bit 5: 0 lower, 1 upper oscillator
  int lnbInput = 0;       // bit 6: 0 LNB1, 1 LNB2
  int attenuator = 0;     // bits 7-8
  int s2Rate = 0;         // byte 8 bits 0-4
  int modulation = 0;     // byte 8 bits 5-7
  double IfMHz() const { return ifMHz + ifKHz * 0.001; }
};
Tuning DecodeTuning(const uint8_t* block9);
std::array<uint8_t, kMeasParamsSize> EncodeTuning(const Tuning& t);

// One converter of an LNB profile.
struct SimConverter {
  int loLow = 0, loHigh = 0, oscSelect = 0, polSelect = 0, input = 0;
};
struct SimLnb {
  std::string name;  // UTF-8
  int converterCount = 1;
  SimConverter conv[2];
};
SimLnb DecodeLnbProfile(const uint8_t* record96);
std::array<uint8_t, kLnbProfileSize> EncodeLnbProfile(const SimLnb& p);

struct Transponder {
  int freqMHz = 0;
  int polarisation = 0;
  int fecMod = 0;  // bits 0-4 code-rate code, bits 5-7 modulation code
  int symbolRate = 0;
  int Modulation() const { return (fecMod >> 5) & 7; }
  int RateCode() const { return fecMod & 0x1F; }
};
struct Satellite {
  std::string name;  // UTF-8
  int posDegrees = 0, posTenths = 0, posWest = 0, band = 1;
  int updateDate = 0;
  int posCode = 0;
  std::vector<Transponder> transponders;
};
// Decodes the stored form of a satellite (count, 25-byte header, count entries);
// nullopt when the lengths do not agree.
std::optional<Satellite> DecodeSatellite(const Bytes& stored);
// Builds the stored form; `owner` goes into every transponder entry.
Bytes EncodeSatellite(const Satellite& s, int owner);

// Measurement record as it travels on the link (290 bytes, name through data block).
struct MeasFigures {
  std::string name;
  float preBer = 0, postBer = 0;
  int merTenths = 0, marginTenths = -32000, cnTenths = 0;
  int minute = 0, hour = 0, day = 0, month = 0, year = 2000;
  std::string network;
  int posDegrees = 0, posFrac = 0;
  char posLetter = 'x';
  int levelTenthsDbm = 0, rfMHz = 0, symbolRate = 0;
  int polarisation = 0, rateIndex = 0, standard = 0, modulation = 0;
};
Bytes EncodeMeasRecord(const MeasFigures& m);

// 35-byte spectrum header followed by the packed samples (two 11-bit samples in three
// bytes; an odd count is padded with a zero sample).
struct SimSpectrumHeader {
  std::string name;
  int spanMHz = 0, centreMHz = 0, centreKHz = 0;
  int timeWord = 0, dateWord = 0, loMHz = 0;
  int flags = 0;  // bits 0-1 polarisation, bits 2-3 attenuator
};
Bytes EncodeSpectrum(const SimSpectrumHeader& h, const std::vector<uint16_t>& samples);
Bytes PackSamples(const std::vector<uint16_t>& samples);

// 45-byte channel entry.
struct SimChannel {
  std::string name;
  int serviceType = 1, videoPid = 0, audioPid = 0, scrambled = 0, running = 4;
};
std::array<uint8_t, kChannelEntrySize> EncodeChannel(const SimChannel& c);

}  // namespace dravion::sim
