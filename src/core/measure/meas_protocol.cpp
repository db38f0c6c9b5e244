#include "measure/meas_protocol.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

#include "common/files.h"
#include "common/tables.h"
#include "localize/catalogue.h"

namespace dravion {

std::string DirectoryFullText() { return Text(110); }
std::string DirectoryWriteErrorText() { return Text(80); }
std::string WarningCaption() { return Text(44); }
std::string WrongFileLengthText() { return Text(32); }
std::string SaveFailedText() { return Text(30); }
std::string ErrorCaption() { return Text(kMsgErrorCaption); }

std::string LoadPageTitle(int slot) { return Text(23) + std::to_string(slot + 1); }

int LoadProgressPosition(int min, int max, int slot) {
  // 100 slots over a range divided by 98: the last slot would run past the end.
  const int pos = min + (max - min) * std::max(slot, 0) / 98;
  return std::min(pos, max);
}

std::string LoadRunningText() { return Text(132); }

int MeasProtocol::NextFreeSlot() const {
  const int count = static_cast<int>(records.size());
  std::set<int> used;
  for (const auto& r : records) used.insert(r.slot);
  for (int s = count - 1; s >= 0; --s)
    if (!used.count(s)) return s;
  if (count < kMaxMeasRecords) return count;
  return -1;
}

MeasProtocol::AddResult MeasProtocol::AddRecord(TMeasRecord record) {
  AddResult res;
  if (busy) {
    // The list is being rebuilt from the meter: a slot chosen now could be taken by a
    // record still to be read.
    res.warning = LoadRunningText();
    return res;
  }
  const int slot = NextFreeSlot();
  if (slot < 0 || records.size() >= static_cast<size_t>(kMaxMeasRecords)) {
    res.warning = DirectoryFullText();
    return res;
  }
  record.slot = static_cast<uint16_t>(slot);
  auto it = std::find_if(records.begin(), records.end(), [&](const TMeasRecord& r) { return r.slot > slot; });
  res.row = static_cast<int>(it - records.begin());
  records.insert(it, record);
  res.added = true;
  if (synced) synced = meter != nullptr && meter->WriteMeasRecord(slot, record.LinkBytes());
  if (!synced) {
    // Kept only here: closing must ask to save it.
    modified = true;
    res.warning = DirectoryWriteErrorText();
  }
  return res;
}

bool MeasProtocol::LoadFromMeter(const std::function<void(int slot)>& onSlot) {
  busy = true;
  records.clear();
  modified = false;
  bool ok = true;
  const bool haveMeter = meter != nullptr;
  if (haveMeter) {
    int n = 0;
    ok = meter->ReadDirectoryState(n);
    int taken = 0;
    for (int i = 0; ok && i < kMaxMeasRecords && taken < n && !stopRequested; ++i) {
      if (onSlot) onSlot(i);
      // The hook runs the interface's events, where a close may ask to stop.
      if (stopRequested) break;
      bool empty = false;
      std::array<uint8_t, kMeasRecordLinkSize> bytes{};
      if (!meter->ReadMeasRecord(i, empty, bytes)) {
        ok = false;
        break;
      }
      if (empty) continue;
      records.push_back(TMeasRecord::FromLinkBytes(static_cast<uint16_t>(i), bytes.data()));
      ++taken;
    }
  }
  // Without a meter there is no directory behind the list: nothing may be written to it.
  synced = ok && haveMeter;
  busy = false;
  return ok;
}

MeasProtocol::DeleteResult MeasProtocol::DeleteSelected(std::vector<int> rows) {
  DeleteResult res;
  const int size = static_cast<int>(records.size());
  rows.erase(std::remove_if(rows.begin(), rows.end(), [&](int r) { return r < 0 || r >= size; }), rows.end());
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  if (rows.empty()) return res;
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
    const int row = *it;
    if (synced) {
      synced = meter != nullptr && meter->DeleteMeasRecord(records[static_cast<size_t>(row)].slot);
      if (!synced) {
        modified = true;
        res.warnings.push_back(DirectoryWriteErrorText());
      }
    } else {
      modified = true;
    }
    records.erase(records.begin() + row);
  }
  if (rows.front() < static_cast<int>(records.size())) res.selectRow = rows.front();
  return res;
}

bool MeasProtocol::Rename(int row, const std::string& text, std::string* warning) {
  if (row < 0 || row >= static_cast<int>(records.size())) return false;
  TMeasRecord& r = records[static_cast<size_t>(row)];
  std::array<uint8_t, 17> field{};
  SetFixedText(field, text);
  if (FixedText(field) == r.Name()) return false;
  r.name = field;
  if (synced) {
    synced = meter != nullptr && meter->WriteMeasRecord(r.slot, r.LinkBytes());
    if (!synced) {
      modified = true;
      if (warning) *warning = DirectoryWriteErrorText();
    }
  } else {
    modified = true;
  }
  return true;
}

bool MeasProtocol::SetComment(int row, const std::string& text) {
  if (row < 0 || row >= static_cast<int>(records.size())) return false;
  TMeasRecord& r = records[static_cast<size_t>(row)];
  std::array<uint8_t, 255> field{};
  SetFixedText(field, text);
  if (FixedText(field) == r.Comment()) return false;
  r.comment = field;
  modified = true;
  return true;
}

MeasProtocol::OpenResult MeasProtocol::OpenFile(const std::string& path) {
  OpenResult res;
  auto data = ReadWholeFile(path);
  if (!data) return res;
  res.opened = true;
  title = path;
  magic.fill(0);
  // An empty file has no bytes to copy (and no buffer to copy from).
  if (!data->empty()) std::memcpy(magic.data(), data->data(), std::min(data->size(), kTmfMagicSize));
  records.clear();
  synced = false;
  modified = false;
  const size_t size = data->size();
  const bool lengthOk = size > kTmfMagicSize && (size - kTmfMagicSize) % kMeasRecordSize == 0 &&
                        (size - kTmfMagicSize) / kMeasRecordSize <= static_cast<size_t>(kMaxMeasRecords);
  if (!lengthOk) {
    title = WrongFileLengthText();
    magicRefused = true;
    return res;
  }
  magicRefused = false;
  const size_t n = (size - kTmfMagicSize) / kMeasRecordSize;
  for (size_t i = 0; i < n; ++i)
    records.push_back(TMeasRecord::FromBytes(data->data() + kTmfMagicSize + i * kMeasRecordSize));
  res.ok = true;
  return res;
}

Bytes MeasProtocol::EncodeFile(int variant) const {
  Bytes out(kTmfMagicSize + records.size() * kMeasRecordSize, 0);
  if (magicRefused)
    std::memcpy(out.data(), magic.data(), kTmfMagicSize);
  else
    std::memcpy(out.data(), variant == kVariantVX30 ? kTmfMagic120 : kTmfMagic110, kTmfMagicSize);
  for (size_t i = 0; i < records.size(); ++i) {
    TMeasRecord r = records[i];
    r.slot = kMeasSlotNone;
    r.ToBytes(out.data() + kTmfMagicSize + i * kMeasRecordSize);
  }
  return out;
}

bool MeasProtocol::SaveFile(int variant) {
  if (title.empty() || !SaveFileAtomically(title, EncodeFile(variant))) return false;
  // A saved protocol is detached from the meter's slots. Slots 0xFFFF address nothing in
  // the meter, so the list is no longer synced: deletes and renames stay here, and a new
  // record is not written over a slot the meter still uses. A failed save changes nothing.
  for (auto& r : records) r.slot = kMeasSlotNone;
  synced = false;
  modified = false;
  return true;
}

bool MeasProtocol::SaveFileAs(const std::string& path, int variant) {
  // The document takes the new name only once its file is written: a failed save keeps
  // the name it had (and the file behind it).
  std::string previous = std::move(title);
  title = path;
  if (SaveFile(variant)) return true;
  const int error = errno;
  title = std::move(previous);
  errno = error;
  return false;
}

}  // namespace dravion
