// panel_logic.h names a type IfCentre, which the function IfCentre of spectrum_record.h
// hides when that header comes first.
#include "spectrum/panel_logic.h"
// (keep above)
#include "spectrum/live_engine.h"

#include <algorithm>
#include <utility>

#include "common/tables.h"

namespace dravion {

// With IF limits 950 and 2150, the centre is set to 1550 MHz; odd sums round down. Any spectra
// already in the set are dropped.
void PrepareLiveSpectrum(SpectrumSet& set, int ifLowMHz, int ifHighMHz) {
  SpectrumEntry live;
  live.record.slot = kSpectrumEmptySlot;
  live.record.SetName("spc");
  live.record.spanMHz = 500;
  live.record.centreMHz = static_cast<uint16_t>((ifLowMHz + ifHighMHz) / 2);
  live.record.centreKHz = 0;
  live.record.pointCount = 0;
  live.samples.assign(kLiveSamples, 0);
  live.shown = true;
  set.spectra.clear();
  set.spectra.push_back(std::move(live));
  set.maxHold.assign(kLiveSamples, 0);
}

int LnbLoMHz(const LnbProfile& profile, int lnb, int band) {
  // Converter 1 is used only for LNB 1 on a profile with two converters; every other case uses
  // converter 0.
  const int index = (lnb == 1 && profile.TwoConverters()) ? 1 : 0;
  const LnbConverter& c = profile.converters[static_cast<size_t>(index)];
  if (band == 1 && c.oscillatorSelect != 0) return c.upperMHz;
  return c.lowerMHz;
}

LiveEngine::LiveEngine(LiveMeter& meter, Dispatcher& dispatcher, SpectrumSet& set, LivePlot& plot)
    : meter_(meter), dispatcher_(dispatcher), set_(set), plot_(plot) {
  // An existing spectrum 0 is reused as the live one, and only its sample buffer is grown if it is
  // short.
  if (set_.spectra.empty()) PrepareLiveSpectrum(set_, meter_.IfLow(), meter_.IfHigh());
  if (set_.spectra[0].samples.size() < static_cast<size_t>(kLiveSamples))
    set_.spectra[0].samples.resize(kLiveSamples, 0);
  // The worker's hooks capture this, so the destructor calls Terminate to end the worker before
  // the members they touch are destroyed.
  thread_ = std::make_unique<SweepWorker>(
      dispatcher_, [this](SweepCycleParams& p) { OnSweepParams(p); },
      [this](bool ok, const std::vector<uint16_t>& v) { OnSweepChunk(ok, v); },
      [this](int start, int stop, std::vector<uint16_t>& v) { return meter_.ReadSpectrumSweep(start, stop, v); },
      [this](const SweepCycleParams& p) { return SendPending(p); });
  // Created suspended and paused: nothing is swept before a start succeeds.
  thread_->SetPaused(true);
}

LiveEngine::~LiveEngine() { Terminate(); }

void LiveEngine::Terminate() {
  if (thread_) thread_->Terminate();
  // Wakes any WaitForSweeps so it checks its count again.
  waitCv_.notify_all();
}

void LiveEngine::RecomputePointCount() {
  SpectrumRecord& r = LiveRecord();
  // The upper bound keeps pointCount + 1 within kLiveSamples, the number of samples RestartSweep
  // clears.
  const int count = std::clamp(LivePointCount(r.spanMHz, params_.resolutionIndex), 0, kLiveSamples - 1);
  r.pointCount = static_cast<uint16_t>(count);
}

LiveStartResult LiveEngine::StartLive(const LiveStartInput& input) {
  LiveStartResult result;
  live_ = true;
  thread_->SetPaused(true);
  // The worker runs but stays paused, so nothing is swept until tuning succeeds below.
  thread_->Resume();
  if (!meter_.OpenMeter()) return result;
  result.opened = true;

  const int variant = meter_.Variant();
  bool ok = meter_.ReadPresets(presets_);
  // An active LNB of 99 or more skips reading the LNB record and keeps profile_ as it was.
  if (ok && presets_.ActiveLnb() < 99) ok = meter_.ReadLnbRecord(presets_.ActiveLnb(), profile_);
  if (ok) {
    SweepMode mode = params_.Mode();
    if (variant == kVariantVX20 || variant == kVariantVX21 || variant == kVariantVX30) {
      // These three variants always start with fine mode 0, mode byte 5 and resolution 4.
      mode = {0, 5, 4};
      if (variant == kVariantVX30) {
        ApplyVx30StartSpan(mode, input.span.text);
        if (input.span.maxResolution && input.active) {
          mode.resolutionIndex = 5;
          mode.fineMode = 1;
        }
      }
    } else {
      // The VX-40 takes the mode of the span shown, so the first mode it is sent agrees
      // with the span swept.
      ApplySpanRules(mode, variant, input.span.text, input.span.position, input.span.maxResolution);
    }
    params_.SetMode(mode);
    // The block goes into params_ only after the meter accepts it.
    MeasParams block = params_.measParams;
    block.ifMHz = static_cast<uint16_t>(meter_.IfLow());
    block.ifKHz = 0;
    block.symbolRate = kLiveStartSymbolRate;
    if (meter_.SetMeasParams(block)) {
      params_.measParams = block;
      params_.paramsChanged = true;
      result.tuned = true;
    }
  }

  std::string spanText = input.span.text;
  const bool onlyWideSpan = variant == kVariantVX20 || variant == kVariantVX21 ||
                            (variant == kVariantVX30 && meter_.HardwareRevision() < 6 && !meter_.NewFirmware());
  if (onlyWideSpan) {
    result.selectSpanEntry1200 = true;
    spanText = input.spanEntry1200;
  }
  {
    // The record's span is written under the plot lock because the plot reads the same record.
    std::lock_guard lock(plot_.PlotLock());
    LiveRecord().spanMHz = static_cast<uint16_t>(SpanFromText(spanText));
    RecomputePointCount();
    UpdateFrequencyRange(set_);
  }
  result.spanMHz = LiveRecord().spanMHz;
  if (plot_.SweepPosition() < 0) plot_.SetSweepPosition(0);
  // A new generation makes any chunk already requested count as stale in OnSweepChunk.
  ++generation_;
  plot_.Redraw();

  // The sweep is unpaused only when SetMeasParams succeeded; otherwise the result reports the
  // meter opened but not started.
  if (result.tuned) {
    thread_->SetPaused(false);
    result.started = true;
  }
  return result;
}

void LiveEngine::StopLive() { thread_->SetPaused(true); }

void LiveEngine::RestartSweep(bool maxHoldChecked) {
  {
    std::lock_guard lock(plot_.PlotLock());
    auto& samples = set_.spectra[0].samples;
    // Only the first pointCount + 1 samples are cleared, and never beyond the buffer's size.
    const size_t end = std::min(samples.size(), static_cast<size_t>(LiveRecord().pointCount) + 1);
    std::fill(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(end), 0);
    // The span views the plot's own trace storage, so filling it clears the displayed max-hold.
    auto hold = plot_.MaxHold();
    std::fill(hold.begin(), hold.end(), 0);
    plot_.SetSweepPosition(0);
  }
  ++generation_;
  plot_.ResetView();
  plot_.SetMaxHoldOn(maxHoldChecked);
}

bool LiveEngine::ApplyPanelChange(const SpanChoice& span, int units, bool maxHoldChecked) {
  if (!live_) return false;
  SweepMode mode = params_.Mode();
  // ApplySpanRules adjusts the mode in place and returns the span to sweep.
  const int spanMHz = ApplySpanRules(mode, meter_.Variant(), span.text, span.position, span.maxResolution);
  params_.SetMode(mode);
  plot_.SetLevelUnits(units);
  {
    std::lock_guard lock(plot_.PlotLock());
    SpectrumRecord& r = LiveRecord();
    r.spanMHz = static_cast<uint16_t>(spanMHz);
    RecomputePointCount();
    int mhz = r.centreMHz, khz = r.centreKHz;
    SweptCentre(mhz, khz);
    // The centre is fitted again for the new span and the meter's IF limits before it is stored.
    ClampCentre(mhz, khz, spanMHz, meter_.IfLow(), meter_.IfHigh());
    r.centreMHz = static_cast<uint16_t>(mhz);
    r.centreKHz = static_cast<uint16_t>(khz);
    UpdateFrequencyRange(set_);
  }
  RestartSweep(maxHoldChecked);
  // Flagged after the restart, so the next cycle sends the mode and chunks are discarded until the
  // meter takes it.
  params_.paramsChanged = true;
  plot_.Redraw();
  return true;
}

bool LiveEngine::ApplyFrontEndChange(const FrontEndSelection& selection, int units) {
  plot_.SetLevelUnits(units);
  bool ok = false;
  if (live_) {
    const SpectrumRecord& r = LiveRecord();
    const MeasParams block = FrontEndParams(r.centreMHz, r.centreKHz, selection);
    if (meter_.SetMeasParams(block)) {
      // The latest choice is in the meter: an older one still pending must not follow it.
      pendingFrontEnd_.reset();
      AcceptFrontEnd(block);
      ok = true;
    } else if (meter_.LastCallBusy()) {
      pendingFrontEnd_ = block;
    }
  }
  // The view is reset and redrawn even when the window is not live.
  plot_.ResetView();
  plot_.Redraw();
  return ok;
}

void LiveEngine::AcceptFrontEnd(const MeasParams& block) {
  params_.measParams = block;
  {
    std::lock_guard lock(plot_.PlotLock());
    // The LO chosen by the block's input and band changes the RF that RfCentreText and the point
    // frequencies report.
    LiveRecord().loMHz = static_cast<uint16_t>(LnbLoMHz(profile_, block.lnbInput, block.loSelect));
    UpdateFrequencyRange(set_);
  }
  params_.paramsChanged = true;
}

void LiveEngine::StepCentre(int direction, const std::string& editText, int caret, bool focused,
                            bool maxHoldChecked) {
  if (set_.spectra.empty()) return;
  SpectrumRecord& r = LiveRecord();
  int mhz = r.centreMHz, khz = r.centreKHz;
  CentreStep step = CentreStepFromCaret(editText, caret, focused);
  // The meter sweeps from whole MHz: a step finer than that moves the sweep by 1 MHz.
  if (step.mhz == 0 && step.khz != 0) step = {1, 0};
  dravion::StepCentre(mhz, khz, direction, step);
  SetIfCentre(mhz, khz, maxHoldChecked);
}

void LiveEngine::SetIfCentre(int mhz, int khz, bool maxHoldChecked) {
  if (set_.spectra.empty()) return;
  {
    std::lock_guard lock(plot_.PlotLock());
    SpectrumRecord& r = LiveRecord();
    SweptCentre(mhz, khz);
    ClampCentre(mhz, khz, r.spanMHz, meter_.IfLow(), meter_.IfHigh());
    // The values are bounded to what the record's 16-bit fields and the kHz range hold.
    r.centreMHz = static_cast<uint16_t>(std::clamp(mhz, 0, 65535));
    r.centreKHz = static_cast<uint16_t>(std::clamp(khz, 0, 999));
    UpdateFrequencyRange(set_);
  }
  RestartSweep(maxHoldChecked);
  plot_.Redraw();
}

void LiveEngine::OnSweepParams(SweepCycleParams& p) {
  // A cycle that took a sweep mode along and never reported back (paused or stopped on the
  // way) may not have sent it: it is sent again.
  if (modeHanded_) params_.paramsChanged = true;
  modeHanded_ = frontEndHanded_ = false;
  p.sendMode = p.sendFrontEnd = false;
  // -1 marks a cycle with no live position.
  p.position = live_ ? plot_.SweepPosition() : -1;
  {
    std::lock_guard lock(plot_.PlotLock());
    RecomputePointCount();
  }
  const SpectrumRecord& r = LiveRecord();
  p.fineMode = params_.fineMode == 1;
  p.resolutionIndex = params_.resolutionIndex;
  p.pointCount = r.pointCount;
  // ChunkLength is given the previous cycle's chunk length along with the new point count and
  // mode.
  p.chunkLength = ChunkLength(p.pointCount, p.chunkLength, p.fineMode);
  p.spanMHz = r.spanMHz;
  p.centreMHz = r.centreMHz;
  p.ifLowMHz = meter_.IfLow();
  p.ifHighMHz = meter_.IfHigh();
  // The chunk hook compares this copy with generation_ to spot a reset made during the cycle.
  cycleGeneration_ = generation_;
  // Nothing is handed to a paused or stopped worker, so a pending block and mode wait for a
  // running cycle.
  if (live_ && !thread_->Paused()) {
    if (pendingFrontEnd_) {
      handedFrontEnd_ = *pendingFrontEnd_;
      frontEndHanded_ = p.sendFrontEnd = true;
    }
    // A new front end takes the sweep mode again after it.
    if (params_.paramsChanged || p.sendFrontEnd) {
      params_.paramsChanged = false;
      p.mode = {params_.fineMode, params_.modeByte, params_.resolutionIndex};
      modeHanded_ = p.sendMode = true;
    }
  }
}

bool LiveEngine::SendPending(const SweepCycleParams& p) {
  SentPending sent;
  if (p.sendFrontEnd) {
    sent.frontEndSent = true;
    // handedFrontEnd_ was written in OnSweepParams before the worker reached this call.
    sent.frontEndOk = meter_.SetMeasParams(handedFrontEnd_);
  }
  if (p.sendMode) {
    sent.modeSent = true;
    sent.modeOk = meter_.SetSpectrumMode(p.mode);
  }
  sent_ = sent;
  // A refused front end does not stop the chunk; only a refused mode does.
  return !sent.modeSent || sent.modeOk;
}

void LiveEngine::SetMeterLost(bool lost) {
  if (meterLost_ == lost) return;
  meterLost_ = lost;
  if (onMeterLostChanged) onMeterLostChanged(lost);
}

void LiveEngine::OnSweepChunk(bool ok, const std::vector<uint16_t>& values) {
  // Taking sent_ and resetting it means a later cycle never reads this cycle's results.
  const SentPending sent = std::exchange(sent_, SentPending{});
  bool frontEndApplied = false;
  if (frontEndHanded_) {
    frontEndHanded_ = false;
    // Sent (taken or refused by the meter): no longer pending, unless a newer choice came.
    if (sent.frontEndSent && pendingFrontEnd_ && *pendingFrontEnd_ == handedFrontEnd_) pendingFrontEnd_.reset();
    if (sent.frontEndSent && sent.frontEndOk && live_) {
      // The sweep mode went out after the block in this very cycle (below).
      const bool modePending = params_.paramsChanged;
      AcceptFrontEnd(handedFrontEnd_);
      // AcceptFrontEnd sets paramsChanged, so its earlier value is restored: the mode went out in
      // this same cycle.
      params_.paramsChanged = modePending;
      frontEndApplied = true;
    }
  }
  if (modeHanded_) {
    modeHanded_ = false;
    // A mode the meter did not take must not be swept as if it had: it stays pending, so
    // it is sent again and no chunk is merged until it is accepted.
    if (!(sent.modeSent && sent.modeOk)) params_.paramsChanged = true;
  }
  if (frontEndApplied) {
    plot_.ResetView();
    if (onFrontEndApplied) onFrontEndApplied();
  }
  if (!live_ || set_.spectra.empty()) return;
  // A failed exchange marks the meter lost; a good one clears the mark.
  SetMeterLost(!ok);
  // A chunk asked for before the sweep was reset belongs to the old geometry.
  const bool stale = cycleGeneration_ != generation_;
  bool wrapped = false;
  {
    std::lock_guard lock(plot_.PlotLock());
    const int before = plot_.SweepPosition();
    // Chunks are discarded while a mode is still pending or when the chunk belongs to an old
    // generation.
    const bool discard = params_.paramsChanged || stale;
    auto& samples = set_.spectra[0].samples;
    const int after = MergeChunk(samples, plot_.MaxHold(), before, LiveRecord().pointCount, values, ok, discard);
    size_t n = values.size();
    // A trailing zero value is not counted as data.
    if (n > 0 && values[n - 1] == 0) --n;
    if (ok && n > 0 && before >= 0 && !discard) {
      ++chunks_;
      // A return of the position to 0 after a counted merge marks one complete sweep.
      wrapped = after == 0;
    }
    plot_.SetSweepPosition(after);
  }
  plot_.Redraw();
  if (wrapped) {
    {
      // Incrementing under waitMutex_ means a waiter cannot test the count and then miss this
      // notification.
      std::lock_guard lock(waitMutex_);
      ++sweeps_;
    }
    waitCv_.notify_all();
  }
  if (onChunkMerged) onChunkMerged();
}

bool LiveEngine::WaitForSweeps(uint64_t count, std::chrono::milliseconds timeout) {
  std::unique_lock lock(waitMutex_);
  // Returns true as soon as the count is reached, even if that happened before the call.
  return waitCv_.wait_for(lock, timeout, [&] { return sweeps_.load() >= count; });
}

}  // namespace dravion
