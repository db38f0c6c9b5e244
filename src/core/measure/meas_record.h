// The saved measurement: the 549-byte record of protocols and .tmf files, its 290-byte
// form in the meter's measurement directory, and how a record is built from the figures
// of the measurement window.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/bytes.h"
#include "common/tables.h"
#include "measure/meas_block.h"

namespace dravion {

inline constexpr size_t kMeasRecordSize = 549;
inline constexpr size_t kMeasRecordLinkSize = 290;  // record offsets 4..293
inline constexpr size_t kMeasDataBlockSize = 255;
inline constexpr uint16_t kMeasSlotNone = kEmptySlot;  // not stored in the meter
inline constexpr uint16_t kMarkerValuesValid = 0xA5B7;
inline constexpr uint16_t kMarkerCnValid = 0xA3B3;
inline constexpr uint16_t kMarkerNoiseMarginValid = 0xA4B4;

// The measurement data block at record offset 39.
struct MeasDataBlock {
  std::array<uint8_t, 17> networkName{};  // empty when the demodulator was not locked
  uint8_t posDegrees = 0;
  uint8_t posFraction = 0;
  uint8_t posLetter = 0;  // 'E', 'W'; 'x' = no orbital position
  int16_t level = 0;      // 0.1 dBm, attenuation added back
  int16_t rfMHz = 0;
  uint16_t symbolRate = 0;  // kS/s
  uint16_t bits = 0;        // polarisation, code rate, standard, modulation
  uint16_t valuesMarker = 0;
  uint16_t cnMarker = 0;
  uint16_t noiseMarginMarker = 0;
  int16_t noiseMargin = 0;  // copy, 0.1 dB
  std::array<uint8_t, kMeasDataBlockSize - 36> rest{};

  static MeasDataBlock FromBytes(const uint8_t* p);
  void ToBytes(uint8_t* p) const;
  int Polarisation() const { return bits & 0x03; }
  int CodeRate() const { return (bits >> 2) & 0x1F; }
  int Standard() const { return (bits >> 7) & 0x07; }    // 0 DVB-S, 1 DVB-S2
  int Modulation() const { return (bits >> 10) & 0x07; }  // 0 QPSK, 1 8PSK, 2 16APSK, 3 32APSK
  void SetBits(int polarisation, int codeRate, int standard, int modulation);
  bool ValuesValid() const { return valuesMarker == kMarkerValuesValid; }
  bool CnValid() const { return cnMarker == kMarkerCnValid; }
  bool NoiseMarginValid() const { return noiseMarginMarker == kMarkerNoiseMarginValid; }
  std::string NetworkName() const { return FixedText(networkName); }
};

struct TMeasRecord {
  uint16_t slot = kMeasSlotNone;  // 0..99; 0xFFFF not stored in the meter
  uint16_t zero2 = 0;
  std::array<uint8_t, 17> name{};  // at most 16 characters
  uint8_t zero21 = 0;
  float preBer = 0;
  float postBer = 0;
  uint8_t mer = 0;
  int16_t noiseMargin = 0;
  uint8_t cn = 0;
  uint8_t minute = 0;
  uint8_t hour = 0;
  uint8_t day = 0;  // 0 = no date
  uint8_t month = 0;
  uint8_t year = 0;  // year - 2000
  MeasDataBlock block;
  std::array<uint8_t, 255> comment{};  // at most 254 characters; PC only

  static TMeasRecord FromBytes(const uint8_t* p);
  void ToBytes(uint8_t* p) const;
  Bytes ToBytes() const;
  // The 290 bytes that travel on the link (name through data block).
  std::array<uint8_t, kMeasRecordLinkSize> LinkBytes() const;
  // A record read from the meter: its slot, the 290 bytes, an empty comment.
  static TMeasRecord FromLinkBytes(uint16_t slot, const uint8_t* p);

  std::string Name() const { return FixedText(name); }
  std::string Comment() const { return FixedText(comment); }
};

// What the measurement window hands over when it saves a measurement.
struct MeasRecordInputs {
  TMeasStatus status;
  TMeasQuality quality;
  TMeasIdent ident;
  MeasParams params;
  std::string rfText;           // the RF field ("12345.5")
  std::string levelText;        // the level label
  std::string cnText;           // C/N field; "-" = not valid
  std::string noiseMarginText;  // noise-margin field; "-" = not valid
  bool attenuatorBox = true;    // the main window has an attenuator selector
  int variant = 0;              // identified meter (DeviceVariant)
  int posDegrees = 0;           // orbital position of the active input's satellite
  int posTenths = 0;
  bool posWest = false;
  int year = 2000, month = 1, day = 1, hour = 0, minute = 0;  // now
};

// The RF field read as a number with "." as separator, truncated; 0 when not a number.
int ParseRfMHz(const std::string& text);
// "%03i.%i" + "E"/"W" + "-%d" + polarisation letter + " ", cut to 16 characters.
std::string MeasRecordName(int posDegrees, int posTenths, bool posWest, int rfMHz, int polarisation);
// "%s = %s %s, %s = %s." of "Частота", the RF text, "МГц", "уровень", the level text.
std::string MeasRecordComment(const std::string& rfText, const std::string& levelText);
TMeasRecord BuildMeasRecord(const MeasRecordInputs& in);
// BuildMeasRecord with the local time now.
TMeasRecord BuildMeasRecordNow(MeasRecordInputs in);

}  // namespace dravion
