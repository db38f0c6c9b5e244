/*
 * Reads and checks firmware images, turns their version lists and a device's boot information into
 * dotted texts, compares them, and frames pages for sending. ParseBsk, reached through LoadBsk,
 * fills a BskFile by copying the header block and the pages out of the image. CheckCompatibility
 * compares BootInfo texts against the file's lists. WriteFirmwarePages walks the pages in order
 * and hands each one to a caller-supplied writer, which can frame it with BuildPageFrame and
 * Crc16.
 */
#include "firmware/bsk_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/files.h"
#include "localize/catalogue.h"

namespace dravion {

std::string HardwareVersionText(int first, int middle, int third) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%i.%i.%i", first, middle, third);
  return buf;
}

std::string FirmwareVersionText(uint16_t v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%i.%i.%i.%i", (v >> 12) & 0xF, (v >> 8) & 0xF, (v >> 4) & 0xF, v & 0xF);
  return buf;
}

std::vector<std::string> BskFile::HardwareTexts() const {
  std::vector<std::string> out;
  for (uint16_t m : hwMiddles) out.push_back(HardwareVersionText(hwFirst, m, hwThird));
  return out;
}

std::vector<std::string> BskFile::FirmwareTexts() const {
  std::vector<std::string> out;
  for (uint16_t v : fwVersions) out.push_back(FirmwareVersionText(v));
  return out;
}

std::string IncompatibleFileText() { return Text(157); }
std::string InformationCaption() { return Text(156); }

BskLoadResult ParseBsk(const Bytes& data) {
  BskLoadResult r;
  r.message = IncompatibleFileText();
  const size_t size = data.size();
  // At least 27 bytes are needed: the 26 header bytes read below plus the trailing check byte.
  if (size < kBskHeaderSize + 1) return r;
  uint8_t x = 0;
  // The XOR of every byte except the last must equal the last byte; for example, leading bytes
  // 0x01 and 0x02 need 0x03 at the end.
  for (size_t i = 0; i + 1 < size; ++i) x ^= data[i];
  if (x != data[size - 1]) return r;
  if (std::memcmp(data.data(), kBskMagic, 9) != 0) return r;

  BskFile f;
  f.pageCount = GetU16(data.data() + 12);
  f.pageSize = GetU16(data.data() + 14);
  f.hwFirst = GetU16(data.data() + 18);
  f.hwThird = data[21];
  const size_t h = GetU16(data.data() + 22);
  const size_t fw = GetU16(data.data() + 24);
  const size_t s = f.pageSize;
  const size_t p = f.pageCount;
  // The sizes must describe a file that is really there and that the page frame fits.
  if (s != kBskPageSize || p < 1 || p > kBskMaxPages) return r;
  // Both lists of 16-bit numbers, plus two spare bytes, must lie inside the header block; 3
  // hardware and 2 firmware entries need 26 + 6 + 4 + 2 = 38 of the 1032 bytes.
  if (kBskHeaderSize + 2 * h + 2 * fw + 2 > s) return r;
  // The image must hold the header block, P pages and the check byte: for P = 1 that is 1032 × 2 +
  // 1 = 2065 bytes. Any bytes between the last page and the final check byte are ignored.
  if (size < s * (p + 1) + 1) return r;

  for (size_t i = 0; i < h; ++i) f.hwMiddles.push_back(GetU16(data.data() + kBskHeaderSize + 2 * i));
  for (size_t i = 0; i < fw; ++i) f.fwVersions.push_back(GetU16(data.data() + kBskHeaderSize + 2 * h + 2 * i));
  f.header.assign(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(s));
  f.pages.assign(data.begin() + static_cast<std::ptrdiff_t>(s), data.begin() + static_cast<std::ptrdiff_t>(s * (p + 1)));
  r.file = std::move(f);
  r.ok = true;
  r.message.clear();
  return r;
}

BskLoadResult LoadBsk(const std::string& path) {
  auto data = ReadWholeFile(path);
  if (!data) {
    BskLoadResult r;
    r.message = IncompatibleFileText();
    return r;
  }
  return ParseBsk(*data);
}

bool DecodeBootInfo(const uint8_t* data, size_t length, BootInfo& info) {
  if (data == nullptr || length < kBootInfoSize) return false;
  info.firmware = GetU16(data + 2);
  info.hwFirst = GetU16(data + 4);
  info.hwMiddle = data[6];
  info.hwThird = data[7];
  return true;
}

Compatibility CheckCompatibility(const BskFile& file, const BootInfo& info, bool bootAll) {
  auto contains = [](const std::vector<std::string>& list, const std::string& s) {
    return std::find(list.begin(), list.end(), s) != list.end();
  };
  // Versions are compared as texts, so a 16-bit middle number from the file matches the 8-bit one
  // from the boot loader when the numbers agree. Hardware is checked first, so it is reported even
  // when the firmware would also fail.
  const bool hardwareOk = bootAll || contains(file.HardwareTexts(), info.HardwareText());
  if (!hardwareOk) return Compatibility::HardwareIncompatible;
  if (!contains(file.FirmwareTexts(), info.FirmwareText())) return Compatibility::FirmwareIncompatible;
  return Compatibility::Compatible;
}

uint16_t Crc16(const uint8_t* data, size_t size) {
  uint32_t reg = 0;
  for (size_t i = 0; i < size; ++i) {
    for (int b = 7; b >= 0; --b) {
      const bool top = (reg & 0x8000) != 0;
      // The polynomial acts only once a 1 has been shifted out of bit 15. For a single byte no bit
      // gets that far, so the CRC of {0x01} is 0x0001.
      reg = ((reg << 1) | ((data[i] >> b) & 1u)) & 0xFFFF;
      if (top) reg ^= 0x1021;
    }
  }
  return static_cast<uint16_t>(reg);
}

Bytes BuildPageFrame(int page, const uint8_t* data, size_t size) {
  Bytes f(4 + size + 2, 0);
  f[0] = 0x55;
  f[1] = 0x03;
  // The top nibble is 0xA and the page sits in the low 12 bits: page 5 gives 0xA005, and pages 0
  // to 4095 fit.
  PutU16(f.data() + 2, static_cast<uint16_t>(0xA000 | (page & 0x0FFF)));
  if (size > 0) std::memcpy(f.data() + 4, data, size);
  // The CRC skips the 0x55 start byte and covers 0x03, the page word and the data; its two bytes
  // end the frame, which is 1038 bytes for a 1032-byte page.
  PutU16(f.data() + 4 + size, Crc16(f.data() + 1, 3 + size));
  return f;
}

bool WriteFirmwarePages(const BskFile& file, const std::function<bool(int page, const uint8_t*, size_t)>& writePage,
                        const std::function<void(int page)>& progress, const std::function<bool()>& cancelled,
                        std::string& errorText) {
  for (int k = 0; k < file.pageCount; ++k) {
    // A cancel returns false before the page is sent and adds nothing to errorText.
    if (cancelled && cancelled()) return false;
    if (!writePage || !writePage(k, file.Page(k), file.pageSize)) {
      errorText += " " + std::to_string(k);
      return false;
    }
    if (progress) progress(k);
  }
  return true;
}

bool IsMainFirmwareMode(const std::string& mode) { return mode.rfind("main", 0) == 0; }
bool IsBootLoaderMode(const std::string& mode) { return mode.rfind("boot", 0) == 0; }

}  // namespace dravion
