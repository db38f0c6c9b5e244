/*
 * Converts the meter's 45-byte channel entries to and from bytes, turns their fields into
 * translated column texts, decodes 0x68 answers, reads and writes .chl files, and keeps the
 * channel window's view state. FromBytes and ToBytes serve both the wire answer and the file, so
 * the entry layout is shared by both. OnTable takes each poll result and decides whether the
 * reading is complete, and ListCaption then builds the list caption from the count it left.
 */
#include "measure/channel_table.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/files.h"
#include "localize/catalogue.h"

namespace dravion {

// Layout: name 0..31, type 32, video PID 33..34, audio PID 35..36, spare 37..38, scrambling 39,
// running state 40, spare 41..44. The spare bytes are kept so that ToBytes writes them back as
// read.
ChannelEntry ChannelEntry::FromBytes(const uint8_t* p) {
  ChannelEntry e;
  std::memcpy(e.name.data(), p, 32);
  e.serviceType = p[32];
  e.videoPid = GetU16(p + 33);
  e.audioPid = GetU16(p + 35);
  std::memcpy(e.spare37.data(), p + 37, 2);
  e.scrambling = p[39];
  e.runningState = p[40];
  std::memcpy(e.spare41.data(), p + 41, 4);
  return e;
}

// Mirror of FromBytes; p needs 45 writable bytes.
void ChannelEntry::ToBytes(uint8_t* p) const {
  std::memcpy(p, name.data(), 32);
  p[32] = serviceType;
  PutU16(p + 33, videoPid);
  PutU16(p + 35, audioPid);
  std::memcpy(p + 37, spare37.data(), 2);
  p[39] = scrambling;
  p[40] = runningState;
  std::memcpy(p + 41, spare41.data(), 4);
}

// Types 1, 2 and 12 give messages 116 to 118, and 0, 255 and 17..126 give 115. Anything else gives
// 119: 13, for example, matches none of the tests.
std::string ServiceTypeText(int type) {
  if (type == 1) return Text(116);
  if (type == 2) return Text(117);
  if (type == 12) return Text(118);
  if (type == 0 || type == 255 || (type >= 17 && type <= 126)) return Text(115);
  return Text(119);
}

// State 1 gives 120 and 4 gives 121, 5 and above give 115, and 0, 2, 3 and negatives give 119.
std::string RunningStateText(int state) {
  if (state == 1) return Text(120);
  if (state == 4) return Text(121);
  if (state >= 5) return Text(115);
  return Text(119);
}

// Values other than 0 and 1 leave the cell empty.
std::string ScramblingText(int scrambling) {
  if (scrambling == 0) return Text(123);
  if (scrambling == 1) return Text(122);
  return {};
}

std::string VideoPidText(const ChannelEntry& e) {
  if (e.videoPid == 0 || e.serviceType == 2) return "---";
  return std::to_string(e.videoPid);
}

std::string AudioPidText(const ChannelEntry& e) {
  if (e.audioPid == 0) return "---";
  return std::to_string(e.audioPid);
}

std::array<std::string, 7> ChannelRowTexts(const ChannelEntry& e, int row) {
  return {std::to_string(row + 1), e.Name(),        ServiceTypeText(e.serviceType), RunningStateText(e.runningState),
          ScramblingText(e.scrambling), VideoPidText(e), AudioPidText(e)};
}

std::array<std::string, 7> ChannelColumnCaptions() {
  std::array<std::string, 7> c = {"№", "Название", "Тип сервиса", "Состояние", "Кодирование", "V-PID", "A-PID"};
  auto translated = Catalogue().ArrayByName("CHLParams");
  if (translated.size() == c.size()) std::copy(translated.begin(), translated.end(), c.begin());
  return c;
}

Bytes EncodeReadChannelTableRequest(uint8_t part) { return Bytes{kCmdReadChannelTable, part}; }

// Outputs change only on success. A one-byte status answer leaves entries untouched. Example:
// data[0] = 2 needs exactly 1 + 45*2 = 91 bytes, while data[0] = 31 is refused whatever the
// length.
bool DecodeChannelTableAnswer(const uint8_t* data, size_t length, int& status, int& count,
                              std::vector<ChannelEntry>& entries) {
  if (data == nullptr || length == 0) return false;
  if (length == 1) {
    status = data[0];
    count = -1;
    return true;
  }
  const size_t c = data[0];
  if (c > kMaxChannelEntriesPerAnswer || length != 1 + kChannelEntrySize * c) return false;
  entries.clear();
  for (size_t i = 0; i < c; ++i) entries.push_back(ChannelEntry::FromBytes(data + 1 + kChannelEntrySize * i));
  status = 0;
  count = static_cast<int>(c);
  return true;
}

// The stored magic matches when it equals the .chl magic up to the latter's terminating zero.
static bool ChlMagicOk(const uint8_t* p) {
  for (size_t i = 0; i < kChlMagic.size(); ++i) {
    if (p[i] != kChlMagic[i]) return false;
    if (kChlMagic[i] == 0) break;
  }
  return true;
}

ChlLoadResult ParseChl(const Bytes& data) {
  ChlLoadResult r;
  // Anything shorter than the 339-byte header is refused. A header with count 0 loads as an empty
  // table.
  if (data.size() <= kChlHeaderSize - 1) {
    r.message = Text(32);  // "Неверная длина файла!"
    return r;
  }
  // The raw 12 bytes are kept even when the check below refuses them.
  std::memcpy(r.magic.data(), data.data(), 12);
  if (!ChlMagicOk(data.data())) {
    r.message = Text(kMsgUnknownFileType);
    return r;
  }
  const int32_t n = GetI32(data.data() + 12);
  // A count beyond the table's 100 entries is refused rather than read past it.
  if (n < 0 || n > kMaxChannelEntries) {
    r.message = Text(kMsgFileReadOrLengthError);
    return r;
  }
  size_t pos = kChlHeaderSize;
  for (int32_t i = 0; i < n; ++i, pos += kChannelEntrySize) {
    // pos never passes the end, because a step is taken only when 45 bytes remain. Example: n = 2
    // with 60 bytes after the header reads one entry, then fails on the 15 left.
    if (data.size() - pos < kChannelEntrySize) {
      r.message = Text(kMsgFileReadOrLengthError);
      // A failure never returns a partial table.
      r.entries.clear();
      return r;
    }
    r.entries.push_back(ChannelEntry::FromBytes(data.data() + pos));
  }
  r.ok = true;
  return r;
}

ChlLoadResult OpenChl(const std::string& path) {
  auto data = ReadWholeFile(path);
  // An unreadable file gives ok false with an empty message.
  if (!data) return {};
  return ParseChl(*data);
}

Bytes EncodeChl(const std::vector<ChannelEntry>& entries) {
  // Entries beyond 100 are dropped.
  const size_t n = std::min<size_t>(entries.size(), kMaxChannelEntries);
  // Zero-filled, so bytes 16..33 stay zero.
  Bytes out(kChlHeaderSize + kChannelEntrySize * n, 0);
  std::memcpy(out.data(), kChlMagic.data(), kChlMagic.size());
  PutU32(out.data() + 12, static_cast<uint32_t>(n));
  // Bytes 34..338 copy the start of the entry array (zero beyond the last entry).
  Bytes array(kChannelEntrySize * 7, 0);
  for (size_t i = 0; i < n && i < 7; ++i) entries[i].ToBytes(array.data() + kChannelEntrySize * i);
  std::memcpy(out.data() + 34, array.data(), kChlCopiedEntryBytes);
  for (size_t i = 0; i < n; ++i) entries[i].ToBytes(out.data() + kChlHeaderSize + kChannelEntrySize * i);
  return out;
}

bool SaveChl(const std::string& path, const std::vector<ChannelEntry>& entries) {
  return SaveFileAtomically(path, EncodeChl(entries));
}

void ChannelTableView::Clear() {
  entries.clear();
  count = 0;
}

bool ChannelTableView::OnTable(int status, int newCount, const std::vector<ChannelEntry>& received) {
  // Dots grow to ten and then reset to empty on the eleventh call.
  dots += ".";
  if (dots.size() > 10) dots.clear();
  if (status >= 0 && status <= 4) caption = Text(113) + dots;
  count = newCount;
  // Not complete yet, and count may hold -1 from a status-only answer.
  if (status != 4 && newCount <= 0) return false;
  // Status 4 finishes the reading with an empty list.
  if (status == 4) count = 0;
  // Bounded by count, 100 and what arrived: count 30 with 28 received gives 28.
  size_t n = std::min({static_cast<size_t>(std::max(count, 0)), static_cast<size_t>(kMaxChannelEntries),
                       received.size()});
  entries.assign(received.begin(), received.begin() + static_cast<std::ptrdiff_t>(n));
  count = static_cast<int>(n);
  return true;
}

std::string ChannelTableView::ListCaption() const {
  const std::string total = Text(126);
  const std::string records = Text(127);
  const int n = std::max(count, 0);
  // With a file open, the title is prefixed and an empty list still shows the total.
  if (fileOpen) return title + " - " + total + " " + std::to_string(n) + " " + records;
  if (n == 0) return Text(114);
  return total + " " + std::to_string(n) + " " + records;
}

}  // namespace dravion
