// Records of the point measurement: the 9-byte parameter block sent to the meter, the
// level status, the quality figures, the transport-stream identity, the block handed
// between the measurement thread and its window, and the payloads of the 0x50 and 0x65
// exchanges.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/bytes.h"

namespace dravion {

inline constexpr size_t kMeasParamsSize = 9;
inline constexpr size_t kMeasStatusSize = 4;
inline constexpr size_t kMeasQualitySize = 17;
inline constexpr size_t kMeasIdentSize = 36;
inline constexpr size_t kMeasIdentFromMeter = 20;
inline constexpr size_t kMeasVectorSamplesOffset = 57;
inline constexpr int kMaxConstellationSamples = 5121;
inline constexpr int16_t kNoiseMarginNotAvailable = -32000;
inline constexpr uint8_t kCmdSetMeasParams = 0x50;
inline constexpr uint8_t kCmdReadMeasVector = 0x65;

// Measurement parameter block. Frequencies are the IF at the meter input.
struct MeasParams {
  uint16_t ifMHz = 0;
  uint16_t ifKHz = 0;        // 0..999
  uint16_t symbolRate = 0;   // kS/s
  uint8_t dvbsCodeRate = 0;  // bits 0-2: 0 "1/2", 1 "2/3", 2 "3/4", 3 "5/6", 4 "7/8", 5 "Auto"
  uint8_t polarisation = 0;  // bits 3-4: 0 V, 1 H, 2 L, 3 R
  uint8_t loSelect = 0;      // bit 5: 0 first LO, 1 second LO
  uint8_t lnbInput = 0;      // bit 6: 0 LNB1, 1 LNB2
  uint8_t attenuator = 0;    // bits 7-8: 0 auto, 1 0 dB, 2 -20 dB, 3 -40 dB
  uint8_t reservedBits = 0;  // bits 9-15, zero; carried as read
  uint8_t s2CodeRate = 0;    // byte 8 bits 0-4: position among the modulation's code rates
  uint8_t modulation = 0;    // byte 8 bits 5-7: 0 QPSK(DVB-S) .. 4 32APSK(DVB-S2)

  static MeasParams FromBytes(const uint8_t* p);
  void ToBytes(uint8_t* p) const;
  std::array<uint8_t, kMeasParamsSize> ToBytes() const;
  uint16_t BitField() const;
  void SetBitField(uint16_t v);
  friend bool operator==(const MeasParams&, const MeasParams&) = default;
};

// Level result opening the 0x50 and 0x65 answers.
struct TMeasStatus {
  int16_t level = 0;  // 0.1 dBm behind the meter's attenuator
  uint8_t state = 0;  // bit 1 lock, bits 2-3 attenuator in use, bits 4-6 DVB-S code rate, bit 7 receiver's own
  uint8_t s2 = 0;     // bits 0-4 DVB-S2 code rate found, bits 5-7 DVB-S2 modulation found

  static TMeasStatus FromBytes(const uint8_t* p);
  void ToBytes(uint8_t* p) const;
  bool Locked() const { return (state & 0x02) != 0; }
  int Attenuator() const { return (state >> 2) & 0x03; }  // 0 none, 1 20 dB, 2 40 dB
  int DvbsCodeRate() const { return (state >> 4) & 0x07; }
  int S2CodeRate() const { return s2 & 0x1F; }
  int S2Modulation() const { return (s2 >> 5) & 0x07; }
  // The level with the attenuation added back (0, 20, 40 dB; code 3 adds nothing), 0.1 dBm.
  int LevelWithAttenuation() const;
  friend bool operator==(const TMeasStatus&, const TMeasStatus&) = default;
};

// Attenuation in 0.1 dB that a status attenuator code stands for: 0, 200, 400, and 0 for 3.
int AttenuationTenths(int code);

// Quality figures, meaningful while the lock bit is set.
struct TMeasQuality {
  int16_t freqError = 0;  // LNB frequency error, raw
  float preBer = 0;
  float postBer = 0;
  int16_t noiseMargin = 0;  // 0.1 dB; -32000 = not available
  uint16_t reserved12 = 0;
  uint8_t mer = 0;  // 0.1 dB
  uint8_t cn = 0;   // 0.1 dB
  uint8_t ebNo = 0;

  static TMeasQuality FromBytes(const uint8_t* p);
  void ToBytes(uint8_t* p) const;
  // MHz: × 0.00195312 (single precision) for VX-40/20/21, × 0.01 for the VX-30.
  double FreqErrorMHz(int variant) const;
  bool NoiseMarginAvailable() const { return noiseMargin != kNoiseMarginNotAvailable; }
};

// Identity from the transport stream: the meter fills bytes 0-19.
struct TMeasIdent {
  std::array<uint8_t, 17> networkName{};  // cp1251, NUL-terminated
  uint8_t posDegrees = 0;
  uint8_t posFraction = 0;     // shown as two digits
  uint8_t posLetter = 0;       // 'E' or 'W'; 'x' = no orbital position
  std::array<uint8_t, 16> rest{};  // bytes 20-35, zero

  static TMeasIdent FromBytes(const uint8_t* p);  // all 36 bytes
  void ToBytes(uint8_t* p) const;
  std::string NetworkName() const { return FixedText(networkName); }
  bool HasOrbitalPosition() const { return posLetter != 'x'; }
};

struct IqSample {
  int8_t i = 0;
  int8_t q = 0;
};

// The block handed between the measurement thread and its window.
struct TMeasBlock {
  uint8_t mode = 2;
  int32_t n = 255;
  TMeasStatus status;
  TMeasQuality quality;
  TMeasIdent ident;
  MeasParams params;  // the parameters in force, carried along
  std::array<IqSample, kMaxConstellationSamples> samples{};
};

// 0x50 request: the command byte and the 9 parameter bytes.
Bytes EncodeSetMeasParamsRequest(const MeasParams& params);
// 0x50 answer (data behind the command byte): at least 3 bytes; the level and status
// byte 2 bits 0-6 overwrite the caller's status, bit 7 and byte 3 stay. False when short.
bool DecodeSetMeasParamsAnswer(const uint8_t* data, size_t length, TMeasStatus& status);

// 0x65 request: command, mode, sample count n.
Bytes EncodeReadMeasVectorRequest(uint8_t mode, uint16_t n);
// Expected answer length 57 + 2n.
inline size_t MeasVectorAnswerSize(size_t n) { return kMeasVectorSamplesOffset + 2 * n; }
// Decodes a 0x65 answer into the records: status (bit 7 of byte 2 kept), quality, ident
// bytes 0-19 (20-35 kept) and exactly 2n sample bytes from offset 57 (at most
// kMaxConstellationSamples). Only bytes present in the answer are taken: fields the
// answer does not reach keep their values. Returns whether the answer was complete.
bool DecodeMeasVectorAnswer(const uint8_t* data, size_t length, size_t n, TMeasStatus& status,
                            TMeasQuality& quality, TMeasIdent& ident, IqSample* samples, size_t sampleRoom);
// The same into a block, with n = block.n.
bool DecodeMeasVectorAnswer(const uint8_t* data, size_t length, TMeasBlock& block);

}  // namespace dravion
