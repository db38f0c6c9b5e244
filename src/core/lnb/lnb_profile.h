// The LNB profile record: 96 bytes in the meter (ReadLnbRecord / WriteLnbRecord payload),
// 100 bytes in memory where a 32-bit slot index comes first.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/bytes.h"
#include "common/tables.h"

namespace dravion {

// Slot index of a profile of the local dictionary.
inline constexpr uint32_t kLocalLnbSlot = kEmptySlot;
// Profiles the meter stores (slots 0..49).
inline constexpr int kMeterLnbSlots = 50;

struct LnbConverter {
  uint16_t lowerMHz = 0;          // lower oscillator frequency
  uint16_t upperMHz = 0;          // upper oscillator frequency, used when oscillatorSelect != 0
  uint8_t oscillatorSelect = 0;   // 0 none, 1 22 kHz tone, 2 DiSEqC
  uint8_t polarisationSelect = 0; // 0 none, 1 13/18 V, 2 DiSEqC
  uint8_t input = 0;              // 0 none, 1..4 inputs A..D, 5/6 LNB A/B (VX-30)
  bool operator==(const LnbConverter&) const = default;
};

struct LnbProfile {
  static constexpr size_t kMeterSize = 96;
  static constexpr size_t kMemorySize = 100;

  uint32_t slot = kLocalLnbSlot;       // 0..49 in the meter, 0xFFFF local
  uint8_t reserved0 = 0;               // carried unchanged
  std::array<uint8_t, 16> name{};      // 8-bit text, NUL-padded; 16 characters need no terminator
  uint8_t converterCount = 0;          // 0 one converter, 1 two converters
  std::array<LnbConverter, 2> converters{};
  std::array<uint8_t, 64> reserved{};  // carried unchanged

  // The 96 meter bytes (no slot); the slot is given by the caller.
  static LnbProfile DecodeMeter(const uint8_t* p, uint32_t slot = kLocalLnbSlot);
  void EncodeMeter(uint8_t* p) const;
  Bytes EncodeMeter() const;
  // The 100-byte in-memory form: slot (32 bits) and the 96 meter bytes.
  static LnbProfile DecodeMemory(const uint8_t* p);
  void EncodeMemory(uint8_t* p) const;

  bool TwoConverters() const { return converterCount != 0; }
  std::string Name() const { return FixedText(name.data(), name.size()); }  // UTF-8
  // Stores the name as cp1251, cut to 16 bytes, the rest NUL.
  void SetName(std::string_view utf8);

  bool operator==(const LnbProfile&) const = default;
};

// A new profile: the given name, one converter, every frequency 10000 MHz, all selections
// and inputs 0, reserved bytes 0.
LnbProfile DefaultLnbProfile(std::string_view utf8Name, uint32_t slot = kLocalLnbSlot);

// Request data (after the command byte) of WriteLnbRecord (0x03): slot, 0, the 96-byte
// profile; 98 bytes.
Bytes EncodeLnbWriteRequest(uint8_t slot, const LnbProfile& profile);
// Request data of ReadLnbRecord (0x04) and DeleteLnbRecord (0x05): slot, 0.
Bytes EncodeLnbSlotRequest(uint8_t slot);

enum class LnbReplyStatus { kOk, kEmpty, kBadLength };
// The data of a ReadLnbRecord reply: 1 byte is an empty slot, 96 bytes a profile, any
// other length fails.
LnbReplyStatus DecodeLnbReadReply(const uint8_t* data, size_t size, uint32_t slot, LnbProfile& out);

}  // namespace dravion
