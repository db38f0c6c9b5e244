// Value tables and limits shared by every subsystem: modulations, code rates,
// polarisations, attenuators, level conversion, the meter variants, the empty meter slot
// and the directory's capacity.
#pragma once
#include <array>
#include <cstdint>
#include <string>

namespace dravion {

// Modulation names, index 0..4 (0: no modulation chosen; DVB-S in satellite list files,
// which write names 1..4 after "S2;").
inline constexpr std::array<const char*, 5> kModulationNames = {"-NONE-", "QPSK", "8PSK", "16APSK", "32APSK"};

// Standard-and-modulation codes 0..4 of transponder, measurement and parameter records.
inline constexpr std::array<const char*, 5> kStandardModulationNames = {
    "QPSK(DVB-S)", "QPSK(DVB-S2)", "8PSK(DVB-S2)", "16APSK(DVB-S2)", "32APSK(DVB-S2)"};
inline constexpr std::array<const char*, 5> kStandardModulationShort = {"QPSK", "QPSK", "8PSK", "16APSK", "32APSK"};

// All code rates, in list order; "Auto" last.
inline constexpr std::array<const char*, 13> kCodeRateNames = {"1/4", "1/3", "2/5", "1/2", "3/5", "2/3", "3/4",
                                                               "4/5", "5/6", "7/8", "8/9", "9/10", "Auto"};

// Polarisation codes 0..3 and the frame selector's fifth entry (language array "POLValues").
inline constexpr std::array<const char*, 5> kPolarisationNames = {"Вертикальная", "Горизонтальная", "Левое вращение",
                                                                  "Правое вращение", "(недоступно)"};
// Letters of polarisation codes 0..3, in satellite lists, .trr captions and tables.
inline constexpr std::array<char, 4> kPolarisationLetters = {'V', 'H', 'L', 'R'};

// Attenuator codes 0..3 (language array "ATTValues"); code 3 only on the VX-40.
inline constexpr std::array<const char*, 4> kAttenuatorNames = {"Авто", "  0 дБ", "-20 дБ", "-40 дБ"};

// dBµV = dBm + 90 + 10 log10(75).
inline constexpr double kDbmToDbuv = 108.7506;
// The rounded offset used by the plot's dBm axis and the report table.
inline constexpr double kDbmToDbuvRounded = 108.8;
inline constexpr double DbmToDbuv(double dbm) { return dbm + kDbmToDbuv; }
inline constexpr double DbuvToDbm(double dbuv) { return dbuv - kDbmToDbuv; }

// Meter variants, indexed by DeviceVariant (-1: none).
enum DeviceVariantIndex : int { kVariantNone = -1, kVariantVX40 = 0, kVariantVX20 = 1, kVariantVX21 = 2, kVariantVX30 = 3 };

struct MeterVariant {
  const char* model;
  uint8_t responseAddress;
  int baudRate;
  int stopBits;
  int transponderCapacity;  // transponders one satellite record can hold
};

inline constexpr std::array<MeterVariant, 4> kMeterVariants = {{
    {"VX-40", 0x28, 115200, 1, 150},
    {"VX-20", 0xA0, 250000, 2, 150},
    {"VX-21", 0xB0, 250000, 2, 150},
    {"VX-30", 0xC0, 250000, 2, 223},
}};

// The variant's table entry, or nullptr for -1 and out-of-range values.
inline const MeterVariant* VariantInfo(int variant) {
  return variant >= 0 && variant < static_cast<int>(kMeterVariants.size()) ? &kMeterVariants[variant] : nullptr;
}

// The slot number of a record that is not stored in the meter (a local record, an empty
// meter slot, the live spectrum); every record kind names it after its own use.
inline constexpr uint16_t kEmptySlot = 0xFFFF;

// Capacity of the satellite directory; a .trr file holds at most as many transponders.
inline constexpr int kMaxSatellites = 99;
inline constexpr int kMaxTransponders = 22077;  // 99 satellites × 223 transponders

}  // namespace dravion
