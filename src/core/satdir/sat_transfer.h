// Moving the satellite directory between the meter and an editor window: the read job
// (TReadSatList) that reads every occupied slot and hands each satellite to the window as
// it arrives, the store job (TStoreSatList) that writes the changed satellites back, and
// the window's transfer handler (SatTransferHandler) that turns their progress into tree
// entries, hints, progress-bar positions and the end-of-transfer steps.
#pragma once
#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/dispatcher.h"
#include "common/worker_thread.h"
#include "link/comm_vx40.h"
#include "satdir/meter_batch.h"
#include "satdir/sat_commands.h"
#include "satdir/sat_directory.h"

namespace dravion {

// Satellite count of a read that ended in a failure.
inline constexpr int kFailedSatCount = 65535;
// Progress index of a store that ended in a failure.
inline constexpr int kFailedStoreIndex = 65535;
// Entries the window's store list holds.
inline constexpr int kMaxStoreList = 99;

// ---- Read job --------------------------------------------------------------------------

class TReadSatList : public WorkerThread {
 public:
  // The window's transfer handler; runs on the interface thread through the dispatcher
  // while the job waits for it (after each satellite and once at the end).
  using ProgressHandler = std::function<void(TReadSatList& job)>;

  TReadSatList(TCommVX40& link, Dispatcher& dispatcher, ProgressHandler progress);
  TReadSatList(const TReadSatList&) = delete;
  TReadSatList& operator=(const TReadSatList&) = delete;
  // Tells a running job to terminate, releases a progress call waiting on the interface
  // thread (so destroying the job there cannot deadlock) and waits for it.
  ~TReadSatList();

  // Marks the link busy (CheckOperationIdle refuses while the job holds the link) and
  // starts the worker thread "TReadSatList". Call once. An exception escaping the job
  // ends it as a failed read (see WorkerThread::Faulted).
  void Start();
  // The job body; Start runs it on the worker thread. The command-line tool runs it on its
  // own thread with a direct dispatcher.
  void Run();
  // Asks the job to stop before its next slot; the final progress call is then skipped.
  void Terminate() { RequestStop(); }
  bool TerminateRequested() const { return StopRequested(); }
  // Waits for the worker thread. Do not call it on the interface thread while the job may
  // still call its progress handler there (poll Finished() while serving the dispatcher,
  // or Stop() it).
  void WaitFor() { Join(); }

  // Set to 1 when the job is over, whatever its outcome; before that 0, or the read's
  // success during the final progress call.
  int ResultFlag() const { return resultFlag_.load(); }
  bool Finished() const { return finished_.load(); }
  // Started and not yet over: the link is held for the whole run.
  bool Busy() const { return started_.load() && !finished_.load(); }
  // Satellites read so far; kFailedSatCount when the read ended in a failure (a command
  // failed or the link could not be opened).
  int SatCount() const { return satCount_.load(); }
  int TransponderCount() const { return transponderCount_.load(); }
  bool Failed() const { return SatCount() == kFailedSatCount; }
  // The satellites read (slot = meter slot, table index = order read) and their
  // transponders (owner = table index). Touch it only inside the progress handler or after
  // the job has finished.
  const SatDirectory& Directory() const { return directory_; }
  // Satellite-read requests sent (for diagnostics).
  int SlotsRead() const { return slotsRead_.load(); }

 private:
  void Body() override { Run(); }
  void AfterFault() override;
  void CallProgress();

  TCommVX40& link_;
  ProgressHandler progress_;
  SatDirectory directory_;
  std::atomic<int> resultFlag_{0};
  std::atomic<int> satCount_{0};
  std::atomic<int> transponderCount_{0};
  std::atomic<int> slotsRead_{0};
  std::atomic<bool> started_{false};
  std::atomic<bool> finished_{false};
  std::optional<OperationBusyMark> busy_;
};

// ---- Store job -------------------------------------------------------------------------

class TStoreSatList : public WorkerThread {
 public:
  // `storeList`: indices into `directory` of the satellites to write, in order (an index may
  // stand more than once; negative entries are skipped). The directory must outlive the job
  // and stay unchanged while it runs.
  TStoreSatList(TCommVX40& link, const SatDirectory& directory, std::vector<int> storeList);
  TStoreSatList(const TStoreSatList&) = delete;
  TStoreSatList& operator=(const TStoreSatList&) = delete;
  ~TStoreSatList();

  // Start (WorkerThread::Start) runs Run on the worker thread "TStoreSatList"; an
  // exception escaping it ends the store as a failure.
  void Run();
  // Asks the job to stop before its next write; a stopped store has not written everything
  // and ends as a failure.
  void Terminate() { RequestStop(); }
  void WaitFor() { Join(); }

  // 1 when every write succeeded.
  int ResultFlag() const { return resultFlag_.load(); }
  // Indices into the directory of the satellites the meter refused to write (it answered
  // with a non-zero status). A refusal is no lost link: the store goes on with the next
  // entry. Read it after the job has finished.
  const std::vector<int>& Refused() const { return refused_; }
  // Entry of the store list being written; kFailedStoreIndex after a failure.
  int ProgressIndex() const { return progressIndex_.load(); }
  bool Finished() const { return finished_.load(); }
  int ListLength() const { return static_cast<int>(storeList_.size()); }
  // WriteSatRecord operations sent (each tried up to the link's attempt count).
  int WritesSent() const { return writesSent_.load(); }

 private:
  void Body() override { Run(); }
  void AfterFault() override;

  TCommVX40& link_;
  const SatDirectory& directory_;
  std::vector<int> storeList_;
  std::vector<int> refused_;
  std::atomic<int> resultFlag_{0};
  std::atomic<int> progressIndex_{0};
  std::atomic<int> writesSent_{0};
  std::atomic<bool> finished_{false};
};

// ---- Transfer handler of the editor ------------------------------------------------------

// Hint of the satellite with table index `index`: "%s %s%i" of "Страница" (40), "№" (50) and
// index + 1 ("Страница №1").
std::string SatPageHint(int index);
// File name recorded for a satellite read from the meter: "%s %s %s %i" of "Таблица
// параметров спутников." (53), "Страница" (40), "№" (50) and index + 1.
std::string SatPageFileName(int index);
// Progress position after a store: min + (max - min) × index / (length - 1), truncated;
// nullopt when the bar is not moved (length 1 or less, or the index above the length).
std::optional<int> StoreProgressPosition(int minimum, int maximum, int progressIndex, int recordedLength);

enum class SatTransferMode { kIdle, kReading, kStoring };

// What the editor window does for the handler; every call runs on the interface thread.
class SatTransferView {
 public:
  virtual ~SatTransferView() = default;
  virtual void SetHint(const std::string& /*text*/) {}
  virtual void SetProgress(int /*position*/) {}
  virtual void ResetProgress() {}
  // A satellite read from the meter: its tree caption (SatCaption) and recorded file name.
  virtual void AddSatellite(int /*index*/, const std::string& /*caption*/, const std::string& /*fileName*/) {}
  virtual void AddTransponder(int /*satIndex*/, int /*transponderIndex*/, const std::string& /*caption*/) {}
  // The read is over. `presets` holds the meter's presets when the read succeeded and they
  // could be read (the window marks the satellites bound to LNB1 and LNB2).
  virtual void ReadOver(bool /*succeeded*/, const std::optional<Presets>& /*presets*/) {}
  virtual void RefreshSatellitePanel() {}
  // A store failed: the window shows the error box (caption, text), leaves device mode and
  // sets the device status to 4.
  virtual void StoreFailed(const std::string& /*caption*/, const std::string& /*text*/) {}
  // The meter refused to write these satellites (indices into the window's table); the
  // link is fine and the window stays in device mode.
  virtual void StoreRefused(const std::vector<int>& /*indices*/) {}
  // A store succeeded: the main window refreshes its panels and the measurement window.
  virtual void StoreSucceeded() {}
};

class SatTransferHandler {
 public:
  // `directory` is the window's satellite table; `link` is used for the presets read at the
  // end of a successful read (null: not read).
  SatTransferHandler(SatDirectory& directory, SatTransferView& view, TCommVX40* link = nullptr);

  SatTransferMode Mode() const { return mode_; }
  void SetProgressRange(int minimum, int maximum) {
    progressMin_ = minimum;
    progressMax_ = maximum;
  }

  // Starting a read: the window's table is emptied and reading mode entered.
  void BeginRead();
  // The handler in reading mode (run by the job after each satellite and at its end).
  void OnReadProgress(const TReadSatList& job);
  // File names recorded for the satellites read, by table index.
  const std::vector<std::string>& FileNames() const { return fileNames_; }

  // A satellite of the table changed while in device mode. False when the full list could
  // not take it (an index already listed is covered: its current record is written).
  bool NoteChanged(int index);
  const std::vector<int>& StoreList() const { return storeList_; }
  // Starting a store: storing mode; the list length is recorded for the progress bar.
  void BeginStore();
  int RecordedStoreLength() const { return recordedLength_; }
  // The store completion step, once after each store.
  void OnStoreComplete(const TStoreSatList& job);

 private:
  SatDirectory& directory_;
  SatTransferView& view_;
  TCommVX40* link_;
  SatTransferMode mode_ = SatTransferMode::kIdle;
  int progressMin_ = 0;
  int progressMax_ = 100;
  std::vector<std::string> fileNames_;
  std::vector<int> storeList_;
  int recordedLength_ = 0;
};

}  // namespace dravion
