/*
 * Turns the meter's identity record into fields and display texts, and builds the device dialog
 * and main window caption from it. The record is decoded from and encoded to sixteen bytes at
 * fixed offsets. IsNewFirmware and BandLimitsFor pick the frequency band from the firmware
 * version. IdentifyMeter and OpenDeviceInfo hold the link lock, probe the meter and call
 * FillDeviceForm, which reads the identity and hands it to DeviceFormTextsFor. Whether edit[0] of
 * the result contains kUnknownField then decides if the meter counts as known, which caption is
 * shown and whether the dialog opens.
 */
#include "link/device_identity.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "common/tables.h"
#include "link/comm_vx40.h"
#include "localize/catalogue.h"

namespace dravion {

namespace {

std::string Format3i(const std::array<uint8_t, 3>& b) {
  char text[32];
  // Decimal, two digits each, dot-separated: {1, 2, 30} gives "01.02.30".
  std::snprintf(text, sizeof text, "%02i.%02i.%02i", b[0], b[1], b[2]);
  return text;
}

std::string Format3X(const std::array<uint8_t, 3>& b) {
  char text[16];
  // Upper-case hex with no separator: {0x0A, 0x0B, 0x0C} gives "0A0B0C".
  std::snprintf(text, sizeof text, "%02X%02X%02X", b[0], b[1], b[2]);
  return text;
}

// Indexed by variant number; these are the starting values handed to the catalogue.
constexpr std::array<const char*, 4> kBuiltInModelNames = {"VX-40", "VX-20", "VX-21", "VX-30"};

}  // namespace

// ---------------------------------------------------------------------------
// The record

DeviceInfo DeviceInfo::Decode(const uint8_t* p) {
  DeviceInfo d;
  // The offsets are firmware 0–3, serial 4–6, hardware 7–9, module serial 10–12 and module
  // hardware 13–15. Firmware bytes are kept signed.
  for (size_t i = 0; i < 4; ++i) d.firmware[i] = static_cast<int8_t>(p[i]);
  std::memcpy(d.serial.data(), p + 4, 3);
  std::memcpy(d.hardware.data(), p + 7, 3);
  std::memcpy(d.moduleSerial.data(), p + 10, 3);
  std::memcpy(d.moduleHardware.data(), p + 13, 3);
  return d;
}

void DeviceInfo::Encode(uint8_t* p) const {
  // Mirrors Decode byte for byte, so encoding a decoded record gives back the same sixteen bytes.
  for (size_t i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(firmware[i]);
  std::memcpy(p + 4, serial.data(), 3);
  std::memcpy(p + 7, hardware.data(), 3);
  std::memcpy(p + 10, moduleSerial.data(), 3);
  std::memcpy(p + 13, moduleHardware.data(), 3);
}

std::array<uint8_t, kDeviceInfoSize> DeviceInfo::Encode() const {
  std::array<uint8_t, kDeviceInfoSize> b{};
  Encode(b.data());
  return b;
}

std::string DeviceInfo::FirmwareText() const {
  char text[48];
  // The bytes are signed, so a byte 0xFF prints as "-1".
  std::snprintf(text, sizeof text, "%02i.%02i.%02i.%02i", firmware[0], firmware[1], firmware[2], firmware[3]);
  return text;
}

std::string DeviceInfo::SerialText(int variant) const {
  std::string text = Format3X(serial);
  // VX-21 adds the first module serial byte: serial 0A0B0C with module byte 0x1D gives "0A0B0C1D".
  if (variant == kVariantVX21) {
    char fourth[8];
    std::snprintf(fourth, sizeof fourth, "%02X", moduleSerial[0]);
    text += fourth;
  }
  return text;
}

std::string DeviceInfo::HardwareText() const { return Format3i(hardware); }
std::string DeviceInfo::ModuleSerialText() const { return Format3X(moduleSerial); }
std::string DeviceInfo::ModuleHardwareText() const { return Format3i(moduleHardware); }

// ---------------------------------------------------------------------------
// Derived values

bool IsNewFirmware(const FirmwareBytes& version) {
  for (size_t i = 0; i < version.size(); ++i) {
    if (version[i] > kNewFirmwareVersion[i]) return true;
    if (version[i] < kNewFirmwareVersion[i]) return false;
  }
  return true;  // the first new version itself
}

BandLimits BandLimitsFor(bool newFirmware) { return newFirmware ? kNewFirmwareBand : kOldFirmwareBand; }

std::string DeviceModelName(int variant) {
  // Out-of-range variants return empty without consulting the catalogue.
  if (variant < 0 || variant >= static_cast<int>(kBuiltInModelNames.size())) return std::string();
  std::vector<std::string> names(kBuiltInModelNames.begin(), kBuiltInModelNames.end());
  Catalogue().CopyArray("DeviceIDNames", names, names.size());
  return names[static_cast<size_t>(variant)];
}

// ---------------------------------------------------------------------------
// The device information dialog

DeviceFormTexts DeviceFormTextsFor(int variant, const std::optional<DeviceInfo>& info, const std::string& usbSerial) {
  DeviceFormTexts f;
  // An unknown variant gets the default form with nothing filled in.
  if (variant < 0 || variant > kVariantVX30) return f;
  f.infoRead = info.has_value();
  if (info) {
    f.edit[3] = info->FirmwareText();
    f.edit[2] = info->SerialText(variant);
    f.edit[1] = info->HardwareText();
    // For VX-30, a USB serial read from the meter takes the place of the record's serial.
    if (variant == kVariantVX30 && !usbSerial.empty()) f.edit[2] = usbSerial;
  }
  // Only VX-40 shows the second group with module texts. Its model text is Text(128) even when the
  // identity could not be read.
  if (variant == kVariantVX40) {
    f.edit[0] = Text(128);
    f.group2Visible = true;
    if (info) {
      f.edit[6] = info->ModuleSerialText();
      f.edit[5] = info->ModuleHardwareText();
      f.edit[4] = "VC-40";
    }
  } else {
    // Module fields show kNotApplicable whether or not the identity was read.
    f.group1Caption = Text(133);
    f.edit[0] = DeviceModelName(variant);
    f.group2Visible = false;
    f.edit[4] = kNotApplicable;
    f.edit[5] = kNotApplicable;
    f.edit[6] = kNotApplicable;
  }
  return f;
}

DeviceFormTexts FillDeviceForm(TCommVX40& link) {
  // The lock makes the identity, the variant and the USB serial come from the same meter.
  std::lock_guard<std::recursive_mutex> lock(link.LinkLock());
  const bool ok = link.ReadDeviceInfo();
  const int variant = link.DeviceVariant();
  std::optional<DeviceInfo> info;
  // A failed read leaves info empty, so the form has no identity fields.
  if (ok) info = link.LastDeviceInfo();
  std::string usbSerial;
  if (ok && variant == kVariantVX30) usbSerial = link.MeterUsbSerial();
  return DeviceFormTextsFor(variant, info, usbSerial);
}

std::string MainWindowCaption(const DeviceFormTexts& form) {
  const std::string head = std::string("Dravion v") + kProgramVersion;
  // A model text containing kUnknownField means no meter was identified; the caption then says
  // offline.
  if (form.edit[0].find(kUnknownField) != std::string::npos) return head + " offline";
  return head + " " + form.edit[0] + " HW: " + form.edit[1] + " S/N: " + form.edit[2] + " SW: " + form.edit[3];
}

IdentifyResult IdentifyMeter(TCommVX40& link) {
  // Probe and read back to back: no other command may change the variant in between.
  std::lock_guard<std::recursive_mutex> lock(link.LinkLock());
  IdentifyResult r;
  // Resetting the variant first means a failed probe cannot leave an earlier meter's variant in
  // place.
  link.SetDeviceVariant(kVariantNone);
  link.ProbeDevice();
  r.form = FillDeviceForm(link);
  r.caption = MainWindowCaption(r.form);
  // Uses the same unknown-field test as the caption.
  r.known = r.form.edit[0].find(kUnknownField) == std::string::npos;
  return r;
}

DeviceInfoMenuResult OpenDeviceInfo(TCommVX40& link) {
  DeviceInfoMenuResult r;
  // A busy link refuses at once, before the lock is taken and without probing.
  if (!link.CheckOperationIdle()) {
    r.refused = true;
    return r;
  }
  std::lock_guard<std::recursive_mutex> lock(link.LinkLock());
  // The probe first: a meter plugged in or swapped since the last one is what the dialog
  // and the caption show.
  if (link.ProbeDevice()) {
    r.form = FillDeviceForm(link);
    r.show = r.form.edit[0].find(kUnknownField) == std::string::npos;
    if (r.show) r.caption = MainWindowCaption(r.form);
  }
  return r;
}

}  // namespace dravion
