// Firmware files (.bsk) of the VX-30 boot loader: loading and validating a file, the
// version texts it lists, the compatibility checks against the boot information, the
// page frame with its CRC-16, and the page loop of an update.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/bytes.h"

namespace dravion {

inline constexpr size_t kBskHeaderSize = 26;
inline constexpr uint16_t kBskPageSize = 1032;
inline constexpr uint16_t kBskMaxPages = 4096;
inline constexpr size_t kBootInfoSize = 12;
inline constexpr const char* kBskMagic = "BOOT_FILE";

struct BskFile {
  uint16_t pageCount = 0;  // P
  uint16_t pageSize = 0;   // S
  uint16_t hwFirst = 0;
  uint8_t hwThird = 0;
  std::vector<uint16_t> hwMiddles;   // H compatible hardware middle numbers
  std::vector<uint16_t> fwVersions;  // F compatible firmware versions, four nibbles each
  Bytes header;                      // the S-byte header block
  Bytes pages;                       // P × S bytes

  // "%i.%i.%i" of (first, middle, third) for every middle number.
  std::vector<std::string> HardwareTexts() const;
  // "%i.%i.%i.%i" of every firmware version's nibbles.
  std::vector<std::string> FirmwareTexts() const;
  const uint8_t* Page(int k) const { return pages.data() + static_cast<size_t>(k) * pageSize; }
};

std::string HardwareVersionText(int first, int middle, int third);
std::string FirmwareVersionText(uint16_t version);  // from the most significant nibble

struct BskLoadResult {
  bool ok = false;
  std::string message;  // "This is incompatible file format" (157) on rejection
  BskFile file;
};
// Checks and parses a whole file image: the XOR check byte, "BOOT_FILE", and the sizes
// (header at least 26 bytes, lists inside the header block, S = 1032, 1 <= P <= 4096,
// S × (P + 1) + 1 bytes present).
BskLoadResult ParseBsk(const Bytes& data);
BskLoadResult LoadBsk(const std::string& path);
std::string IncompatibleFileText();  // key 157
std::string InformationCaption();    // "Information", key 156

// Boot information (answer of boot-loader request 4).
struct BootInfo {
  uint16_t firmware = 0;
  uint16_t hwFirst = 0;
  uint8_t hwMiddle = 0;
  uint8_t hwThird = 0;
  std::string HardwareText() const { return HardwareVersionText(hwFirst, hwMiddle, hwThird); }
  std::string FirmwareText() const { return FirmwareVersionText(firmware); }
};
bool DecodeBootInfo(const uint8_t* data, size_t length, BootInfo& info);

enum class Compatibility {
  Compatible,
  FirmwareIncompatible,  // ask "Software version not compatible! Continue?" (165)
  HardwareIncompatible,  // "Hardware version not compatible!" (166)
};
// The hardware check always passes with the "bootall" switch (bootAll).
Compatibility CheckCompatibility(const BskFile& file, const BootInfo& info, bool bootAll);

// CRC-16: register from 0, data bits shifted in from the most significant, polynomial
// 0x1021 applied when the bit shifted out was 1; no bytes appended.
uint16_t Crc16(const uint8_t* data, size_t size);
// 0x55, 0x03, 0xA000 | (page & 0x0FFF), the page data, CRC-16 of bytes 1 .. 3 + size.
Bytes BuildPageFrame(int page, const uint8_t* data, size_t size);

// The page loop of an update: pages 0 .. P - 1 in order while they succeed. writePage
// sends one page; progress(k) runs after each written page; cancelled() is polled between
// pages. errorText collects " k" of the page that failed. Returns whether all were written.
bool WriteFirmwarePages(const BskFile& file, const std::function<bool(int page, const uint8_t*, size_t)>& writePage,
                        const std::function<void(int page)>& progress, const std::function<bool()>& cancelled,
                        std::string& errorText);

// Mode strings of USB string descriptor 4.
bool IsMainFirmwareMode(const std::string& mode);  // starts with "main"
bool IsBootLoaderMode(const std::string& mode);    // starts with "boot"

}  // namespace dravion
