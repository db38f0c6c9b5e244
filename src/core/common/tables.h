// Value tables shared by every subsystem: modulations, code rates, polarisations,
// attenuators, level units and the meter variants.
#pragma once
#include <array>
#include <cstdint>
#include <string>

namespace dravion {

// Modulation names, index 0..4 (0: no modulation chosen).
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
inline constexpr std::array<char, 4> kPolarisationLetters = {'V', 'H', 'L', 'R'};
inline constexpr const char* kAllTypesText = "Все типы";  // message key 112

// Attenuator codes 0..3 (language array "ATTValues"); code 3 only on the VX-40.
inline constexpr std::array<const char*, 4> kAttenuatorNames = {"Авто", "  0 дБ", "-20 дБ", "-40 дБ"};

// Level units.
enum class LevelUnit : int { DbMicroVolt = 0, Dbm = 1 };
inline constexpr const char* kUnitDbuvText = "дБмкВ";  // message key 58
inline constexpr const char* kUnitDbmText = "дБм";     // message key 57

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

// Capacity of the satellite directory.
inline constexpr int kMaxSatellites = 99;
inline constexpr int kMaxTransponders = 22077;

}  // namespace dravion
