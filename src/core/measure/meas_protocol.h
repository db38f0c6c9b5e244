// A measurement protocol: up to 100 measurement records in slot order, kept in step with
// the meter's measurement directory while synced, and stored as .tmf files.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "measure/meas_record.h"

namespace dravion {

inline constexpr int kMaxMeasRecords = 100;
inline constexpr size_t kTmfMagicSize = 12;
inline constexpr const char* kTmfMagic110 = "TMFQUAREN110";
inline constexpr const char* kTmfMagic120 = "TMFQUAREN120";  // written when the meter is a VX-30

// The meter's measurement directory; wired to the link's ReadDirectoryState,
// ReadMeasRecord, WriteMeasRecord and DeleteMeasRecord.
class MeasDirectory {
 public:
  virtual ~MeasDirectory() = default;
  // Number of measurements stored in the meter (byte 2 of the directory state).
  virtual bool ReadDirectoryState(int& measurementCount) = 0;
  // One slot: empty = true for an empty slot, else the 290 record bytes.
  virtual bool ReadMeasRecord(int slot, bool& empty, std::array<uint8_t, kMeasRecordLinkSize>& bytes) = 0;
  virtual bool WriteMeasRecord(int slot, const std::array<uint8_t, kMeasRecordLinkSize>& bytes) = 0;
  virtual bool DeleteMeasRecord(int slot) = 0;
};

// Message texts of the protocol operations (translated).
std::string DirectoryFullText();     // "Справочник переполнен" (110)
std::string DirectoryWriteErrorText();  // "Ошибка записи справочника!" (80)
std::string WarningCaption();        // "Предупреждение" (44)
std::string WrongFileLengthText();   // "Неверная длина файла!" (32)
std::string SaveFailedText();        // "Не удается сохранить файл по неизвестной причине!" (30)
std::string ErrorCaption();          // "Ошибка" (31)
// The window title while loading slot i: "Страница №" followed by i + 1.
std::string LoadPageTitle(int slot);
// Progress position while loading slot i: min + (max - min) * i / 98, never past max.
int LoadProgressPosition(int min, int max, int slot);
// "Предыдущая операция не завершена. Идет обмен данными....": a record added while the
// list is still being read from the meter.
std::string LoadRunningText();

class MeasProtocol {
 public:
  std::vector<TMeasRecord> records;  // list order, ascending slot
  std::string title;                 // file path, or empty (a message after a refused open)
  bool modified = false;
  bool synced = false;
  std::atomic<bool> busy{false};
  std::atomic<bool> stopRequested{false};
  std::array<uint8_t, kTmfMagicSize> magic{};  // of the last file opened
  bool magicRefused = false;                   // the last opened file was refused for its length
  MeasDirectory* meter = nullptr;              // the meter's directory while connected

  // The slot a new record takes: the largest slot below the count that no record uses,
  // else the count while below 100; -1 when none.
  int NextFreeSlot() const;

  struct AddResult {
    bool added = false;
    int row = -1;         // the new row, to select, focus and show
    std::string warning;  // message box text (caption WarningCaption()), empty when none
  };
  // A record that does not reach the meter (not synced, or the write failed) marks the
  // protocol modified, so that closing asks to save it. Refused while a load runs.
  AddResult AddRecord(TMeasRecord record);

  // Reads the meter's directory into the list (meter null = no meter detected: an empty,
  // successful load that is not synced, since there is no directory to write to).
  // onSlot(i) runs before each slot is read (title, progress, events). Stops early when
  // stopRequested is set. Sets synced to the result; clears modified (the list is the
  // meter's now).
  bool LoadFromMeter(const std::function<void(int slot)>& onSlot = {});

  struct DeleteResult {
    int selectRow = -1;  // the row to select afterwards, -1 for none
    std::vector<std::string> warnings;
  };
  // Removes the rows (any order, duplicates ignored), deleting them in the meter while synced.
  DeleteResult DeleteSelected(std::vector<int> rows);
  // Stores the name cut to 16 characters; written to the meter while synced, else the
  // protocol is marked modified. A failed write ends the sync, marks the protocol modified
  // and puts the warning text into `warning` (when given). Returns whether the name changed.
  bool Rename(int row, const std::string& text, std::string* warning = nullptr);
  // Stores the comment cut to 254 characters and marks the protocol modified. Returns
  // whether it changed.
  bool SetComment(int row, const std::string& text);

  struct OpenResult {
    bool ok = false;
    bool opened = false;  // the file could be read at all
  };
  // Opens a .tmf file: title = path; a wrong length (12 bytes, not 12 + 549 N, or more than
  // 100 records) sets the title to "Неверная длина файла!", leaves the list empty and
  // remembers the magic for later saves.
  OpenResult OpenFile(const std::string& path);
  // The file image: the magic, then every record with slot 0xFFFF.
  Bytes EncodeFile(int variant) const;
  // Detaches every record from the meter (slot 0xFFFF) and writes the file at the title
  // path beside the old one, renaming it over. Clears modified and synced on success (the
  // records have left their meter slots, so later edits must not address the meter); a
  // failure changes nothing and errno holds the reason.
  bool SaveFile(int variant);
  // SaveFile under `path`; the title becomes `path` only when the file was written.
  bool SaveFileAs(const std::string& path, int variant);
};

}  // namespace dravion
