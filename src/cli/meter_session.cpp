/*
 * Opens and drives the meter for one command-line command and turns the link's failures into error
 * codes and texts. MeterSession sets the port, from the command line or from the settings store,
 * probes the meter, and registers a StatusCapture as the link's observer so the last status text
 * can become a failure message. Progress and Step write to stderr only when progress is on, and
 * EndProgress closes an open progress line before other output. SlotProgressHooks, SlfFileNamer
 * and MeterIdentityJson build on a connected session for batch reads, file naming and the identity
 * record.
 */
#include "meter_session.h"

#include <cstdio>
#include <cstdlib>

#include "link/device_identity.h"
#include "localize/messages.h"
#include "qt_settings_store.h"
#include "satdir/sat_records.h"

namespace dravion::cli {

void StatusCapture::StatusText(const std::string& text) {
  std::lock_guard<std::mutex> guard(mutex_);
  // Empty texts are ignored, so a later empty status cannot wipe out the message a failing command
  // left.
  if (!text.empty()) last_ = text;
}

std::string StatusCapture::Take() {
  std::lock_guard<std::mutex> guard(mutex_);
  std::string t = std::move(last_);
  // Cleared explicitly because a moved-from string has no guaranteed contents; the next Take then
  // returns empty until a new text arrives.
  last_.clear();
  return t;
}

// The aliasing shared_ptr has an empty owner and points at status_, so the link never deletes it;
// the destructor detaches it before status_ is destroyed.
MeterSession::MeterSession(Context& ctx)
    : ctx_(ctx), link_(ctx.options.link ? *ctx.options.link : CommVX40()) {
  // The observer lives as long as the session; the link holds it without owning it.
  link_.SetObserver(std::shared_ptr<LinkObserver>(std::shared_ptr<LinkObserver>(), &status_));
}

MeterSession::~MeterSession() {
  EndProgress();
  link_.SetObserver(nullptr);
}

SettingsStore& MeterSession::Settings() {
  if (ctx_.options.settings) return *ctx_.options.settings;
  // Created on first use and then reused, so every later call in the run gets the same store.
  if (!ownSettings_) {
    ownSettings_ = QtSettingsStore::ForThisRun();
  }
  return *ownSettings_;
}

void MeterSession::ApplyPort() {
  if (ctx_.port) {
    link_.SetPortName(*ctx_.port);
  } else {
    link_.ApplyLinkSettings(Settings());
  }
}

namespace {

// The code of a port that did not open, from the reason the link gave (empty: the port
// opened and stayed silent).
ErrorCode PortFailureCode(const std::string& reason) {
  if (reason.empty()) return ErrorCode::kNoMeter;
  auto startsWith = [&reason](const std::string& head) { return reason.rfind(head, 0) == 0; };
  // Prefix matching with rfind(head, 0), so a reason that begins with one of the link's texts and
  // carries more detail still maps to its code.
  if (startsWith(Text(320))) return ErrorCode::kPortMissing;
  if (startsWith(Text(322)) || startsWith(Text(329))) return ErrorCode::kPortPermission;
  if (startsWith(Text(324))) return ErrorCode::kPortBusy;
  return ErrorCode::kPortOpen;
}

}  // namespace

void MeterSession::Connect() {
  ApplyPort();
  // Clears any earlier variant before probing, so Variant() afterwards reports what this probe
  // found.
  link_.SetDeviceVariant(kVariantNone);
  if (!link_.ProbeDevice()) {
    // A port that did not open says why; only a silent one has no meter on it.
    const std::string reason = link_.OpenFailureText();
    Fail(PortFailureCode(reason), reason.empty() ? Text(77) : reason, "port: " + link_.PortName());
  }
  // Drops the texts the probe left, so they cannot become the failure text of a later command.
  status_.Take();
}

std::string MeterSession::FailureText(const std::string& fallback) {
  EndProgress();
  const std::string text = status_.Take();
  // A status text alone is not enough: with an error mask of 0 and a text such as a progress
  // message, the meter refused the command, so the fallback is returned and the code is kRefused.
  const bool linkFailed = link_.ErrorMask() != 0 && !text.empty();
  lastFailureCode_ = linkFailed ? ErrorCode::kNoReply : ErrorCode::kRefused;
  return linkFailed ? text : fallback;
}

void MeterSession::CommandFailed(const std::string& fallback) {
  const std::string text = FailureText(fallback);
  Fail(lastFailureCode_, text);
}

void MeterSession::Progress(const std::string& label, int done, int total) {
  if (!ctx_.options.progress) return;
  // The leading carriage return moves back to the start of the line, so each call overwrites the
  // last count; progressShown_ lets EndProgress add the closing newline.
  ctx_.err << '\r' << label << ' ' << done << '/' << total << std::flush;
  progressShown_ = true;
}

void MeterSession::Step(const std::string& text) {
  if (!ctx_.options.progress) return;
  EndProgress();
  ctx_.err << text << '\n' << std::flush;
}

void MeterSession::EndProgress() {
  if (progressShown_) ctx_.err << '\n' << std::flush;
  progressShown_ = false;
}

MeterReadHooks SlotProgressHooks(MeterSession& m, const std::string& label, int slotCount) {
  MeterReadHooks hooks;
  // Slots arrive counted from 0, so slot 0 of 12 shows "1/12". m is captured by reference, so the
  // session must outlive the hooks.
  hooks.onSlot = [&m, label, slotCount](int slot) { m.Progress(label, slot + 1, slotCount); };
  hooks.deviceStatus = [](int) {};
  return hooks;
}

std::string SlfFileNamer::Next(const SatRecord& sat, int number) {
  char buf[32];
  // Three-digit padded degrees plus the hemisphere: 13 degrees east gives "013E".
  std::snprintf(buf, sizeof buf, "%03i%c", sat.posDegrees, sat.posWest ? 'W' : 'E');
  std::string name = buf;
  // A name already used gets the number appended: a second satellite at 13E with number 5 gives
  // "013E-5". The suffixed name is recorded too, so it is not handed out twice.
  if (used_.count(name)) name += "-" + std::to_string(number);
  used_.insert(name);
  return name + ".slf";
}

Json MeterIdentityJson(MeterSession& m) {
  const int variant = m.Variant();
  TCommVX40& link = m.Link();
  // The USB serial is read only for the VX30 variant; for the others an empty string is passed.
  const std::string usbSerial = variant == kVariantVX30 ? link.MeterUsbSerial() : std::string();
  const DeviceFormTexts form = DeviceFormTextsFor(variant, link.LastDeviceInfo(), usbSerial);
  Json j{{"variant", variant},
         {"variant_name", VariantName(variant)},
         {"model", form.edit[0]},
         {"firmware", form.edit[3]},
         {"serial", form.edit[2]},
         {"hardware", form.edit[1]},
         {"hardwareRevision", link.HardwareRevision()},
         {"newFirmware", link.NewFirmware()},
         {"bandLowMHz", link.BandLow()},
         {"bandHighMHz", link.BandHigh()}};
  // The module fields are added only for the VX40, so other variants' records have no moduleSerial
  // or moduleModification.
  if (variant == kVariantVX40) {
    j["moduleSerial"] = form.edit[6];
    j["moduleModification"] = form.edit[5];
  }
  return j;
}

}  // namespace dravion::cli
