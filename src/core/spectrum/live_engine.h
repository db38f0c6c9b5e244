// The live spectrum analyser without its window: the live parameter block, the start of
// a live sweep, the two hooks of the SweepWorker cycle (the sweep mode sent on the
// interface thread, the merge of each chunk into the live spectrum and its max-hold
// trace), stopping, and the changes that come from the frame's spectrum panel (span and
// resolution, front end, centre steps).
//
// Threading: every member runs on the interface thread (the thread's hooks reach it
// through the dispatcher); only the meter exchange of a chunk runs on the worker.
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/dispatcher.h"
#include "satdir/sat_commands.h"
#include "lnb/lnb_profile.h"
#include "measure/meas_block.h"
#include "spectrum/live_meter.h"
#include "spectrum/sweep.h"
#include "spectrum/sweep_worker.h"
#include "spectrum/trr_file.h"

namespace dravion {

struct FrontEndSelection;  // spectrum/panel_logic.h

// Status-picture runs of the live analyser (first image, image count).
inline constexpr int kLiveStatusFirst = 7;
inline constexpr int kLiveStatusCount = 6;
// Symbol rate of the front-end tuning at the start of a sweep (kS/s).
inline constexpr int kLiveStartSymbolRate = 27500;
// Selector position of "1200" in the span list of the meters other than the VX-30.
inline constexpr int kSpanEntry1200 = 5;

struct LiveParams {
  uint8_t fineMode = 0;         // 1: chunks of 30 points
  uint8_t modeByte = 5;         // 5 or 6
  uint8_t resolutionIndex = 1;  // index into kResolutionStep
  MeasParams measParams;        // the last block the meter accepted
  bool paramsChanged = false;   // the next cycle sends the sweep mode

  SweepMode Mode() const { return {fineMode, modeByte, resolutionIndex}; }
  void SetMode(const SweepMode& m) {
    fineMode = m.fineMode;
    modeByte = m.modeByte;
    resolutionIndex = m.resolutionIndex;
  }
};

// A dispatcher for programs without an interface thread (the command-line tool, tests):
// the hooks run on the worker under a lock, and the caller runs its own engine calls
// through Invoke too, so the engine is never entered by two threads at once.
class SerialDispatcher : public Dispatcher {
 public:
  void Invoke(const std::function<void()>& fn) override {
    std::lock_guard lock(mutex_);
    fn();
  }

 private:
  std::recursive_mutex mutex_;
};

// Where the merged samples go: the plot of the window (its lock, its max-hold trace and
// its sweep position). The command-line tool and the tests use MemoryLivePlot.
class LivePlot {
 public:
  virtual ~LivePlot() = default;
  virtual std::mutex& PlotLock() = 0;
  virtual std::span<uint16_t> MaxHold() = 0;
  virtual int SweepPosition() const = 0;
  virtual void SetSweepPosition(int position) = 0;
  // Draws the plot anew. Called without the plot lock held.
  virtual void Redraw() {}
  // The view range back to the whole data.
  virtual void ResetView() {}
  virtual void SetMaxHoldOn(bool /*on*/) {}
  virtual void SetLevelUnits(int /*units*/) {}
};

class MemoryLivePlot : public LivePlot {
 public:
  MemoryLivePlot() : maxHold_(kLiveSamples, 0) {}
  std::mutex& PlotLock() override { return lock_; }
  std::span<uint16_t> MaxHold() override { return maxHold_; }
  int SweepPosition() const override { return position_; }
  void SetSweepPosition(int position) override { position_ = position; }
  void Redraw() override { ++redraws; }
  void SetMaxHoldOn(bool on) override { maxHoldOn = on; }
  void SetLevelUnits(int units) override { levelUnits = units; }
  int redraws = 0;
  bool maxHoldOn = true;
  int levelUnits = 0;

 private:
  std::mutex lock_;
  std::vector<uint16_t> maxHold_;
  int position_ = 0;
};

// The span selector as the engine sees it.
struct SpanChoice {
  std::string text;         // the selected entry's text
  int position = 0;         // the selected entry's index
  bool maxResolution = false;  // "Макс. разр." enabled and checked
};

struct LiveStartInput {
  SpanChoice span;
  // The text of the sixth span entry (selected at start on meters that only sweep 1200).
  std::string spanEntry1200 = "1200";
  bool active = true;  // the window is the active one
};

struct LiveStartResult {
  bool opened = false;      // the meter was found and opened
  bool tuned = false;       // presets, LNB profile and SetMeasParams all succeeded
  bool started = false;     // the sweep runs
  bool selectSpanEntry1200 = false;  // the caller selects span entry 5
  int spanMHz = 0;
};

// Prepares spectrum 0 of a set as a new live spectrum: slot 0xFFFF, name "spc", span 500,
// the IF centre halfway between the limits (whole MHz), 0 kHz, no points, 16,384 zero
// samples; the set holds just this spectrum.
void PrepareLiveSpectrum(SpectrumSet& set, int ifLowMHz, int ifHighMHz);

// The LO frequency (MHz) of the profile's LNB `lnb` (0 or 1) in band `band` (0 lower,
// 1 upper): the upper one only when that converter switches oscillators.
int LnbLoMHz(const LnbProfile& profile, int lnb, int band);

class LiveEngine {
 public:
  // The set and the plot belong to the caller and outlive the engine. The engine creates
  // the acquisition thread suspended.
  LiveEngine(LiveMeter& meter, Dispatcher& dispatcher, SpectrumSet& set, LivePlot& plot);
  ~LiveEngine();
  LiveEngine(const LiveEngine&) = delete;
  LiveEngine& operator=(const LiveEngine&) = delete;

  // ---- state ----
  bool Live() const { return live_; }
  bool Paused() const { return thread_->Paused(); }
  LiveParams& Params() { return params_; }
  const LiveParams& Params() const { return params_; }
  const Presets& MeterPresets() const { return presets_; }
  const LnbProfile& Profile() const { return profile_; }
  void SetProfile(const LnbProfile& profile) { profile_ = profile; }
  SpectrumRecord& LiveRecord() { return set_.spectra.at(0).record; }
  SweepWorker& Thread() { return *thread_; }
  LiveMeter& Meter() { return meter_; }

  // ---- operations ----
  LiveStartResult StartLive(const LiveStartInput& input);
  // Pauses the sweep (the thread keeps running and sleeps).
  void StopLive();
  // Ends the thread and waits for it; the engine stays usable for reading its state.
  void Terminate();
  // Span, "Макс. разр." or units changed. Returns false when nothing was done (not live).
  bool ApplyPanelChange(const SpanChoice& span, int units, bool maxHoldChecked);
  // LNB, band, polarisation or attenuator changed: sends the new front-end block.
  // Returns whether the meter accepted it (false as well for a window that is not live).
  // A block the link was too busy for is kept pending (FrontEndPending) and sent by the
  // sweep worker with a later cycle; onFrontEndApplied tells when the meter took it.
  bool ApplyFrontEndChange(const FrontEndSelection& selection, int units);
  // direction 0 keeps the centre, 1 up, 2 down; the step comes from the caret of the edit.
  void StepCentre(int direction, const std::string& editText, int caret, bool focused, bool maxHoldChecked);
  // A typed IF centre: clamped into the band, the sweep restarts.
  void SetIfCentre(int mhz, int khz, bool maxHoldChecked);

  bool FrontEndPending() const { return pendingFrontEnd_.has_value(); }

  // ---- the thread's hooks (public for tests; the thread calls them through the dispatcher) ----
  // Fills the cycle's parameters; a pending sweep mode or front-end block is handed to the
  // worker with them (sendMode, sendFrontEnd).
  void OnSweepParams(SweepCycleParams& p);
  // Runs on the worker: sends what the cycle carries. false when the sweep mode was not
  // taken (the chunk is not requested).
  bool SendPending(const SweepCycleParams& p);
  void OnSweepChunk(bool ok, const std::vector<uint16_t>& values);

  // Whether the last exchange of the sweep failed (the meter stopped answering); cleared
  // by the next good chunk.
  bool MeterLost() const { return meterLost_; }
  // Called on the interface thread when MeterLost changes.
  std::function<void(bool lost)> onMeterLostChanged;
  // Called on the interface thread when a pending front-end block was taken by the meter.
  std::function<void()> onFrontEndApplied;

  // ---- statistics ----
  // Complete sweeps: the position wrapped to 0 after a merge.
  uint64_t CompletedSweeps() const { return sweeps_.load(); }
  uint64_t MergedChunks() const { return chunks_.load(); }
  // Waits until `count` sweeps have completed; false on time-out.
  bool WaitForSweeps(uint64_t count, std::chrono::milliseconds timeout);
  // Called after every merged chunk (on the interface thread).
  std::function<void()> onChunkMerged;

 private:
  void RestartSweep(bool maxHoldChecked);
  void RecomputePointCount();
  void AcceptFrontEnd(const MeasParams& block);
  void SetMeterLost(bool lost);

  LiveMeter& meter_;
  Dispatcher& dispatcher_;
  SpectrumSet& set_;
  LivePlot& plot_;
  LiveParams params_;
  Presets presets_;
  LnbProfile profile_;
  bool live_ = false;
  // Bumped whenever the sweep geometry or position is reset; a chunk requested under an
  // older generation is not merged.
  uint64_t generation_ = 0;
  uint64_t cycleGeneration_ = 0;
  // A front-end block the link was too busy for, sent by the worker with a later cycle.
  std::optional<MeasParams> pendingFrontEnd_;
  // Handed to the worker with the current cycle (written on the interface thread while
  // the worker waits for its parameters; read by SendPending after that).
  MeasParams handedFrontEnd_;
  bool frontEndHanded_ = false;
  bool modeHanded_ = false;
  // What SendPending sent, read back by the cycle's chunk hook.
  struct SentPending {
    bool frontEndSent = false, frontEndOk = false;
    bool modeSent = false, modeOk = false;
  };
  SentPending sent_;
  bool meterLost_ = false;
  std::atomic<uint64_t> sweeps_{0};
  std::atomic<uint64_t> chunks_{0};
  std::mutex waitMutex_;
  std::condition_variable waitCv_;
  std::unique_ptr<SweepWorker> thread_;
};

}  // namespace dravion
