// The DVB channel table: the 45-byte service entry, its display texts, the 0x68 answer,
// the .chl file and the state the channel window keeps while the meter reads the table.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/bytes.h"

namespace dravion {

inline constexpr size_t kChannelEntrySize = 45;
inline constexpr int kMaxChannelEntries = 100;
inline constexpr int kMaxChannelEntriesPerAnswer = 30;  // 1395-byte receive buffer
inline constexpr size_t kChlHeaderSize = 339;
inline constexpr size_t kChlCopiedEntryBytes = 305;
inline constexpr uint8_t kCmdReadChannelTable = 0x68;
// "CHLQUAREN", the bytes 1 and 1, then 0.
inline constexpr std::array<uint8_t, 12> kChlMagic = {'C', 'H', 'L', 'Q', 'U', 'A', 'R', 'E', 'N', 0x01, 0x01, 0x00};

struct ChannelEntry {
  std::array<uint8_t, 32> name{};  // cp1251, NUL-terminated
  uint8_t serviceType = 0;
  uint16_t videoPid = 0;
  uint16_t audioPid = 0;
  std::array<uint8_t, 2> spare37{};
  uint8_t scrambling = 0;  // 0 free, 1 scrambled
  uint8_t runningState = 0;
  std::array<uint8_t, 4> spare41{};

  static ChannelEntry FromBytes(const uint8_t* p);
  void ToBytes(uint8_t* p) const;
  std::string Name() const { return FixedText(name); }
  void SetName(const std::string& utf8) { SetFixedText(name, utf8); }
};

// Display texts (translated).
std::string ServiceTypeText(int type);
std::string RunningStateText(int state);
std::string ScramblingText(int scrambling);
// "%i", or "---" when 0 or when the service is a radio service (type 2).
std::string VideoPidText(const ChannelEntry& e);
// "%i", or "---" when 0.
std::string AudioPidText(const ChannelEntry& e);
// The seven column texts of a row: number (row + 1), name, service type, running state,
// scrambling, V-PID, A-PID.
std::array<std::string, 7> ChannelRowTexts(const ChannelEntry& e, int row);
// The seven column captions; the language array "CHLParams" replaces them when it has
// exactly seven entries.
std::array<std::string, 7> ChannelColumnCaptions();

// 0x68 request: the command byte and the part (1 start, 2 poll).
Bytes EncodeReadChannelTableRequest(uint8_t part);
// A 0x68 answer: one byte = status with count -1; a count c followed by exactly c entries
// (c at most 30) = status 0 and count c. Any other answer fails and changes nothing.
bool DecodeChannelTableAnswer(const uint8_t* data, size_t length, int& status, int& count,
                              std::vector<ChannelEntry>& entries);

struct ChlLoadResult {
  bool ok = false;
  std::string message;  // the window title on failure (empty when the file could not be read)
  std::vector<ChannelEntry> entries;
  std::array<uint8_t, 12> magic{};
};
ChlLoadResult ParseChl(const Bytes& data);
ChlLoadResult OpenChl(const std::string& path);
// Header (magic, count, 18 zero bytes, the first 305 bytes of the 100-entry array) and
// the entries.
Bytes EncodeChl(const std::vector<ChannelEntry>& entries);
// Writes beside the old file and renames it over; returns whether the file was written
// (errno holds the reason when not).
bool SaveChl(const std::string& path, const std::vector<ChannelEntry>& entries);

// What the channel window shows while the table is read and once it is complete.
struct ChannelTableView {
  std::vector<ChannelEntry> entries;
  int count = 0;
  std::string dots;
  std::string caption;  // the window caption while reading
  std::string title;    // file path, or empty
  bool fileOpen = false;

  // Handles one poll result. Returns true when the reading is complete: the caller then
  // stops the thread (idle), sets the link's OperationIdle and fills the list.
  bool OnTable(int status, int count, const std::vector<ChannelEntry>& received);
  // The list caption after filling.
  std::string ListCaption() const;
  // Clears the list and the count before a new reading.
  void Clear();
};

}  // namespace dravion
