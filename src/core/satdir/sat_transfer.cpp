/*
 * Reads the meter's satellite directory and writes changed satellites back on worker threads, and
 * turns both jobs' progress into updates of the editor window. The read job opens a batch on the
 * link, learns the satellite count, walks the slots until that many satellites are read, and calls
 * the progress handler on the interface thread after each one. The handler copies the new
 * satellites from the job's table into the window's table. The store job writes each listed
 * satellite and records refusals; the handler's completion step reports the outcome. The jobs
 * publish their results through atomics, and ResultFlag becomes 1 only after the final progress
 * call.
 */
#include "satdir/sat_transfer.h"

#include <algorithm>
#include <cstdio>

#include "localize/catalogue.h"

namespace dravion {

// ---- TReadSatList ----------------------------------------------------------------------

TReadSatList::TReadSatList(TCommVX40& link, Dispatcher& dispatcher, ProgressHandler progress)
    : WorkerThread(&dispatcher, "TReadSatList"), link_(link), progress_(std::move(progress)) {}

TReadSatList::~TReadSatList() { Stop(); }

void TReadSatList::Start() {
  // exchange returns the earlier value, so a second Start returns here without a second mark or
  // thread.
  if (started_.exchange(true)) return;
  // Marked here, on the caller's thread, so that a command the interface thread checks
  // right after the start is already refused.
  busy_.emplace(link_);
  WorkerThread::Start();
}

void TReadSatList::CallProgress() {
  // The job waits for the handler, so the job's table is not changed while the handler reads it.
  if (progress_) Interface().Invoke([this] { progress_(*this); });
}

void TReadSatList::AfterFault() {
  // The batch has let the link go while unwinding; the read ends as a failure, and the
  // window hears so unless the job was being stopped.
  busy_.reset();
  // During this final progress call the handler sees the failed count with ResultFlag 0 and ends
  // reading mode as a failure.
  satCount_.store(kFailedSatCount);
  resultFlag_.store(0);
  if (!TerminateRequested()) {
    try {
      CallProgress();
    } catch (...) {
      // The fault being reported is the first one.
    }
  }
  resultFlag_.store(1);
  finished_.store(true);
}

void TReadSatList::Run() {
  // Run may be called without Start (the command-line tool), so the busy state and the link mark
  // are set here too.
  started_.store(true);
  if (!busy_) busy_.emplace(link_);
  resultFlag_.store(0);
  satCount_.store(0);
  transponderCount_.store(0);
  directory_.Clear();

  bool ok = false;
  {
    LinkBatch batch(link_);
    if (batch.Opened()) {
      DirectoryState state;
      ok = ReadDirectoryState(link_, state);
      // With the expected count the loop stops after the last satellite instead of asking for all
      // slots.
      const int expected = ok ? state.satCount : 0;
      for (int slot = 0; slot < SatDirectory::kMaxSatellites; ++slot) {
        if (TerminateRequested()) break;
        // A failed command also ends the loop: the continue below after a failure lands here.
        if (!ok || satCount_.load() >= expected) break;  // nothing more is sent
        SatRecord sat;
        std::vector<TransponderRecord> transponders;
        slotsRead_.fetch_add(1);
        ok = ReadSatRecord(link_, slot, sat, transponders);
        // A record that still carries kNoSatSlot is skipped as an empty slot.
        if (!ok || sat.slot == kNoSatSlot) continue;
        // The table index is the order read, so the meter slot must be kept: if slots 0 and 3 are
        // occupied, index 1 holds slot 3.
        sat.slot = static_cast<uint32_t>(slot);
        const int index = directory_.AddSatellite(sat);
        // A negative index means the table took no more satellites.
        if (index < 0) continue;
        for (const TransponderRecord& tp : transponders)
          if (directory_.AddTransponder(index, tp)) transponderCount_.fetch_add(1);
        // The count is published only after the transponders are added, so the handler never
        // copies a satellite without its transponders.
        satCount_.store(directory_.SatCount());
        CallProgress();
      }
      batch.Close();
    }
    // A link that cannot be opened is a failed read as well: the window must not take an
    // empty table for the meter's directory.
    if (!ok) satCount_.store(kFailedSatCount);
    // Until the store at the end, ResultFlag carries the read's success, which the handler tests
    // in the final call.
    resultFlag_.store(ok ? 1 : 0);
    batch.Release();
    // The batch and busy mark are let go before the final progress call, in which the handler may
    // read the presets over the link.
    busy_.reset();
  }
  if (!TerminateRequested()) CallProgress();
  resultFlag_.store(1);
  finished_.store(true);
}

// ---- TStoreSatList ---------------------------------------------------------------------

TStoreSatList::TStoreSatList(TCommVX40& link, const SatDirectory& directory, std::vector<int> storeList)
    : WorkerThread(nullptr, "TStoreSatList"), link_(link), directory_(directory), storeList_(std::move(storeList)) {}

TStoreSatList::~TStoreSatList() { Stop(); }

void TStoreSatList::AfterFault() {
  resultFlag_.store(0);
  progressIndex_.store(kFailedStoreIndex);
  finished_.store(true);
}

void TStoreSatList::Run() {
  resultFlag_.store(0);
  progressIndex_.store(0);
  refused_.clear();
  bool ok = false;
  {
    LinkBatch batch(link_);
    if (batch.Opened()) {
      ok = true;
      for (size_t i = 0; i < storeList_.size(); ++i) {
        // A stopped store has not written every entry, so it counts as a failure.
        if (StopRequested()) {
          ok = false;
          break;
        }
        progressIndex_.store(static_cast<int>(i));
        const int index = storeList_[i];
        // Negative or out-of-range indices are skipped.
        if (index < 0 || index >= directory_.SatCount()) continue;
        const SatRecord sat = directory_.Sat(index);
        // After a failed write the remaining entries are passed over without sending.
        if (!ok || sat.slot == kNoSatSlot) continue;
        const std::vector<TransponderRecord> transponders = directory_.TranspondersOf(index);
        writesSent_.fetch_add(1);
        bool refused = false;
        ok = WriteSatRecord(link_, static_cast<int>(sat.slot), sat, transponders, &refused);
        if (refused) {
          // The meter is there and said no to this one satellite: the others are written.
          if (std::find(refused_.begin(), refused_.end(), index) == refused_.end()) refused_.push_back(index);
          ok = true;
        }
      }
    }
  }
  // Refusals alone leave progressIndex at the last entry, so the handler reports refusals rather
  // than a failure.
  if (!refused_.empty() && ok) {
    resultFlag_.store(0);
    finished_.store(true);
    return;
  }
  resultFlag_.store(ok ? 1 : 0);
  // A link that cannot be opened fails the store too, so the window reports it.
  if (!ok) progressIndex_.store(kFailedStoreIndex);
  finished_.store(true);
}

// ---- SatTransferHandler ----------------------------------------------------------------

namespace {
// "Страница" as a word between others: a translation that ends in a blank (made for the
// printed "Страница " + number) would give two blanks here.
std::string PageWord() {
  std::string word = Text(40);
  while (!word.empty() && word.back() == ' ') word.pop_back();
  return word;
}
}  // namespace

std::string SatPageHint(int index) {
  char buf[160];
  std::snprintf(buf, sizeof buf, "%s %s%i", PageWord().c_str(), Text(50).c_str(), index + 1);
  return buf;
}

std::string SatPageFileName(int index) {
  char buf[256];
  std::snprintf(buf, sizeof buf, "%s %s %s %i", Text(53).c_str(), PageWord().c_str(), Text(50).c_str(), index + 1);
  return buf;
}

std::optional<int> StoreProgressPosition(int minimum, int maximum, int progressIndex, int recordedLength) {
  // A length of 1 or less would divide by zero or less, and kFailedStoreIndex exceeds any length.
  // Example: min 0, max 100, index 2, length 5 gives 100 × 2 / 4 = 50; the long long product
  // cannot overflow.
  if (recordedLength <= 1 || progressIndex > recordedLength) return std::nullopt;
  return minimum + static_cast<int>(static_cast<long long>(maximum - minimum) * progressIndex / (recordedLength - 1));
}

SatTransferHandler::SatTransferHandler(SatDirectory& directory, SatTransferView& view, TCommVX40* link)
    : directory_(directory), view_(view), link_(link) {}

void SatTransferHandler::BeginRead() {
  directory_.Clear();
  fileNames_.clear();
  mode_ = SatTransferMode::kReading;
}

void SatTransferHandler::OnReadProgress(const TReadSatList& job) {
  // Calls outside reading mode are ignored.
  if (mode_ != SatTransferMode::kReading) return;
  const int count = job.SatCount();
  if (count != kFailedSatCount) {
    const SatDirectory& read = job.Directory();
    // Starting at the window's own count copies only the satellites that are new since the last
    // call.
    for (int index = directory_.SatCount(); index < count && index < read.SatCount(); ++index) {
      view_.SetHint(SatPageHint(index));
      view_.SetProgress(SlotProgressPosition(progressMin_, progressMax_, index));
      const SatRecord& sat = read.Sat(index);
      const int added = directory_.AddSatellite(sat);
      if (added < 0) break;
      // File names are kept by table index.
      fileNames_.resize(static_cast<size_t>(added) + 1);
      fileNames_[static_cast<size_t>(added)] = SatPageFileName(added);
      view_.AddSatellite(added, SatCaption(sat), fileNames_[static_cast<size_t>(added)]);
      for (int tpIndex : read.TransponderIndicesOf(index)) {
        const TransponderRecord& tp = read.Transponder(tpIndex);
        if (!directory_.AddTransponder(added, tp)) break;
        // The new transponder is the last one in the window's table.
        view_.AddTransponder(added, directory_.TransponderCount() - 1, TransponderCaption(tp));
      }
    }
  }
  // Per-satellite calls have ResultFlag 0 and a valid count; the final call has either the failed
  // count or ResultFlag 1.
  if (count == kFailedSatCount || job.ResultFlag() != 0) {
    mode_ = SatTransferMode::kIdle;
    view_.ResetProgress();
    std::optional<Presets> presets;
    const bool succeeded = count != kFailedSatCount && job.ResultFlag() != 0;
    if (succeeded && link_) {
      Presets p;
      // Presets are read only after a successful read with a link; a failed read leaves them
      // empty.
      if (ReadPresets(*link_, p)) presets = p;
    }
    view_.ReadOver(succeeded, presets);
    view_.RefreshSatellitePanel();
  }
}

bool SatTransferHandler::NoteChanged(int index) {
  // Below 99 entries every change is appended, repeats included; a full list accepts only an index
  // it already holds.
  if (static_cast<int>(storeList_.size()) < kMaxStoreList) {
    storeList_.push_back(index);
    return true;
  }
  for (int listed : storeList_)
    if (listed == index) return true;
  return false;
}

void SatTransferHandler::BeginStore() {
  // The length is kept because the completion step needs it after the job.
  recordedLength_ = static_cast<int>(storeList_.size());
  mode_ = SatTransferMode::kStoring;
}

void SatTransferHandler::OnStoreComplete(const TStoreSatList& job) {
  const int index = job.ProgressIndex();
  if (const auto position = StoreProgressPosition(progressMin_, progressMax_, index, recordedLength_))
    view_.SetProgress(*position);
  if (index == kFailedStoreIndex)
    view_.StoreFailed(Text(25), Text(24));
  else if (!job.Refused().empty())
    view_.StoreRefused(job.Refused());
  // A store with refusals has ResultFlag 0, so it does not report success.
  if (job.ResultFlag() != 0) view_.StoreSucceeded();
  // The list is emptied whatever the outcome, including refusals.
  storeList_.clear();
  mode_ = SatTransferMode::kIdle;
  view_.ResetProgress();
}

}  // namespace dravion
