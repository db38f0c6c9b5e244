// Small records of the meter commands that belong to the link itself: the presets, the
// directory state and the compass vector, and the command bytes of the command set.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include "common/bytes.h"

namespace dravion {

// Command bytes of the meter's command set.
enum MeterCommand : uint8_t {
  kCmdWriteLnbRecord = 0x03,
  kCmdReadLnbRecord = 0x04,
  kCmdDeleteLnbRecord = 0x05,
  kCmdWriteSatRecord = 0x06,
  kCmdReadSatRecord = 0x07,
  kCmdDeleteSatRecord = 0x09,
  kCmdWriteMeasRecord = 0x30,
  kCmdReadMeasRecord = 0x31,
  kCmdDeleteMeasRecord = 0x32,
  kCmdDeleteSpectrumRecord = 0x40,
  kCmdReadSpectrumRecord = 0x42,
  kCmdReadSpectrumHeader = 0x43,
  kCmdReadSpectrumSweep = 0x44,
  kCmdSetSpectrumMode = 0x45,
  kCmdSetMeasParamsLink = 0x50,
  kCmdReadPresets = 0x60,
  kCmdWritePresets = 0x61,
  kCmdReadDecoderParams = 0x62,
  kCmdReadDirectoryState = 0x63,
  kCmdReadMeasVectorLink = 0x65,
  kCmdReadChannelTableLink = 0x68,
  kCmdCompassRegister = 0x95,
  kCmdReadDeviceInfo = 0x99,
};

// Slot index of a record read from an empty meter slot.
inline constexpr uint32_t kEmptySlotIndex = 0xFFFF;
// Samples of one sweep piece: 1023 data bytes of packed samples.
inline constexpr int kMaxSpectrumSweepSamples = 682;
inline constexpr size_t kMaxSpectrumSweepBytes = 1023;
// Largest ReadSpectrumRecord answer: the 35-byte head and 2400 packed points.
inline constexpr size_t kMaxSpectrumRecordBytes = 3635;
// Receive buffer of ReadChannelTable (data bytes and the check byte).
inline constexpr size_t kChannelTableReplyBuffer = 1395;

// The meter's presets: byte 0 the active LNB profile, byte 1 the satellite bound to LNB1,
// byte 3 the satellite bound to LNB2; bytes 2 and 4 are reserved and carried as read.
struct Presets {
  static constexpr size_t kSize = 5;
  std::array<uint8_t, kSize> bytes{};

  uint8_t ActiveLnb() const { return bytes[0]; }
  uint8_t Lnb1Satellite() const { return bytes[1]; }
  uint8_t Lnb2Satellite() const { return bytes[3]; }
  void SetActiveLnb(uint8_t slot) { bytes[0] = slot; }
  void SetLnb1Satellite(uint8_t slot) { bytes[1] = slot; }
  void SetLnb2Satellite(uint8_t slot) { bytes[3] = slot; }

  static Presets Decode(const uint8_t* p);  // reads kSize bytes
  void Encode(uint8_t* p) const;            // writes kSize bytes
  // Request data of WritePresets (after the command byte): bytes 0, 1 and 3.
  Bytes WriteRequest() const;

  bool operator==(const Presets&) const = default;
};

// Numbers of records stored in the meter (255 until read).
struct DirectoryState {
  uint8_t lnbCount = 255;
  uint8_t satCount = 255;
  uint8_t measCount = 255;
  uint8_t spectrumCount = 255;

  static DirectoryState Decode(const uint8_t* p);  // reads 4 bytes
  bool operator==(const DirectoryState&) const = default;
};

// One reading of the three axes of the compass (or accelerometer) chip.
struct CompassVector {
  int16_t x = 0;
  int16_t y = 0;
  int16_t z = 0;
  bool operator==(const CompassVector&) const = default;
};

// Op bytes of CompassRegister: bit 0 reads, bit 1 selects the device.
inline constexpr uint8_t kCompassOpRead = 3;
inline constexpr uint8_t kCompassOpWrite = 2;

}  // namespace dravion
