// Who the meter is: the 16-byte device information record, the values derived from it
// (firmware generation, band limits, hardware revision, model name), the texts of the
// device information dialog and the identification the main window runs at start.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "dravion_version.h"

namespace dravion {

class TCommVX40;

inline constexpr size_t kDeviceInfoSize = 16;
// The command that reads the record.
inline constexpr uint8_t kCmdReadDeviceInfo = 0x99;
inline constexpr const char* kUnknownField = "-Unknown-";
inline constexpr const char* kNotApplicable = "N/A";

// Band limits (MHz) the meter accepts.
struct BandLimits {
  int low = 900;
  int high = 2650;
  bool operator==(const BandLimits&) const = default;
};
inline constexpr BandLimits kNewFirmwareBand{900, 2650};
inline constexpr BandLimits kOldFirmwareBand{950, 2150};

using FirmwareBytes = std::array<int8_t, 4>;
// The first firmware that accepts the wide band.
inline constexpr FirmwareBytes kNewFirmwareVersion = {12, 2, 2, 6};

// The answer of ReadDeviceInfo (0x99), little-endian, packed.
struct DeviceInfo {
  FirmwareBytes firmware{};                // offset 0, four signed bytes
  std::array<uint8_t, 3> serial{};           // offset 4
  std::array<uint8_t, 3> hardware{};         // offset 7; the middle byte is the hardware revision
  std::array<uint8_t, 3> moduleSerial{};     // offset 10 (VX-40 plug-in module; VX-21: serial byte 4)
  std::array<uint8_t, 3> moduleHardware{};   // offset 13 (VX-40 plug-in module)

  static DeviceInfo Decode(const uint8_t* p);  // reads kDeviceInfoSize bytes
  void Encode(uint8_t* p) const;               // writes kDeviceInfoSize bytes
  std::array<uint8_t, kDeviceInfoSize> Encode() const;

  int HardwareRevision() const { return hardware[1]; }
  // "%02i.%02i.%02i.%02i" of the four signed bytes.
  std::string FirmwareText() const;
  // "%02X%02X%02X"; the VX-21 (variant 2) adds offset 10 as a fourth byte.
  std::string SerialText(int variant) const;
  // "%02i.%02i.%02i".
  std::string HardwareText() const;
  std::string ModuleSerialText() const;    // "%02X%02X%02X"
  std::string ModuleHardwareText() const;  // "%02i.%02i.%02i"

  bool operator==(const DeviceInfo&) const = default;
};

// At least 12.2.2.6, comparing byte by byte as signed numbers.
bool IsNewFirmware(const FirmwareBytes& version);
// 900..2650 MHz for new firmware, else 950..2150 MHz.
BandLimits BandLimitsFor(bool newFirmware);

// Model name of a variant: "VX-40", "VX-20", "VX-21", "VX-30", replaced by the language's
// "DeviceIDNames" list when it has exactly four entries; empty for -1 (or out of range).
std::string DeviceModelName(int variant);

// What the device information dialog (TDeviceForm) shows.
struct DeviceFormTexts {
  // Edit1..Edit7: model, hardware modification, serial, firmware, module type, module
  // modification, module serial.
  std::array<std::string, 7> edit{kUnknownField, kUnknownField, kUnknownField, kUnknownField,
                                  kUnknownField, kUnknownField, kUnknownField};
  std::string group1Caption = "Device";
  std::string group2Caption = "Модуль сменный";
  bool group2Visible = true;
  bool infoRead = false;  // ReadDeviceInfo succeeded
};

inline constexpr const char* kDeviceFormCaption = "Информация о приборе";
inline constexpr const char* kDeviceFormCloseButton = "Закрыть";
// Labels of the edit rows, top to bottom in each group.
inline constexpr std::array<const char*, 4> kDeviceFormLabels = {"Тип :", "Модификация :", "Серийный номер :",
                                                                 "Версия ПО :"};

// The dialog texts for a variant and, when the read succeeded, its record. usbSerial, when
// not empty, replaces the serial number of a VX-30 (variant 3).
DeviceFormTexts DeviceFormTextsFor(int variant, const std::optional<DeviceInfo>& info,
                                   const std::string& usbSerial = std::string());
// Fills the dialog the way it fills itself when created: reads the record, and for a
// VX-30 over USB the serial string of the device.
DeviceFormTexts FillDeviceForm(TCommVX40& link);

// The main window's caption for the dialog's texts: "Dravion v<version> offline" when Edit1
// holds "-Unknown-", else "Dravion v<version> <model> HW: <mod> S/N: <serial> SW: <firmware>".
std::string MainWindowCaption(const DeviceFormTexts& form);

struct IdentifyResult {
  bool known = false;   // the meter answered and is known
  std::string caption;  // the main window's new caption
  DeviceFormTexts form;
};
// The main window's identification: DeviceVariant -1, ProbeDevice, fill the dialog texts,
// derive the caption.
IdentifyResult IdentifyMeter(TCommVX40& link);

struct DeviceInfoMenuResult {
  bool refused = false;  // another long operation runs (the link told its refusal sink)
  bool show = false;     // the probe found the meter: set the caption, show the dialog
  std::string caption;
  DeviceFormTexts form;
};
// The "Информация о приборе" menu: when the link is idle, ProbeDevice, then fill the dialog
// (which reads the record) from the meter the probe found; only a successful probe and
// read set the caption and show it.
DeviceInfoMenuResult OpenDeviceInfo(TCommVX40& link);

}  // namespace dravion
