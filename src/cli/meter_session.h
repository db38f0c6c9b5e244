// The meter of one command: the port (or the settings), the search for the meter, the
// link's failure texts and the progress line on stderr. Shared by the meter commands and
// backup/restore, with the names the satellite list files get in a folder.
#pragma once
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "commands.h"
#include "json_records.h"
#include "link/comm_vx40.h"
#include "link/link_observer.h"
#include "satdir/meter_batch.h"

namespace dravion {
class SettingsStore;
struct SatRecord;
}  // namespace dravion

namespace dravion::cli {

// Keeps the link's last status text: the failing command's own message.
class StatusCapture : public LinkObserver {
 public:
  void StatusText(const std::string& text) override;
  std::string Take();

 private:
  std::mutex mutex_;
  std::string last_;
};

class MeterSession {
 public:
  explicit MeterSession(Context& ctx);
  ~MeterSession();
  MeterSession(const MeterSession&) = delete;
  MeterSession& operator=(const MeterSession&) = delete;

  TCommVX40& Link() { return link_; }
  int Variant() const { return link_.DeviceVariant(); }

  // The settings store of the run: the caller's, the file DRAVION_SETTINGS_FILE names, or
  // the user's.
  SettingsStore& Settings();

  // Applies the port (or the settings, as the program does) without probing.
  void ApplyPort();
  // Applies the port and finds the meter; fails with the port's reason when it did not
  // open, or "no meter" when it stayed silent.
  void Connect();

  // The failure text of the last command: the text the link put into its status line when
  // the link failed, else `fallback` (the meter refused it; the last text is then only the
  // command's progress text). Ends the progress line.
  std::string FailureText(const std::string& fallback);
  // The code of the last FailureText: no-reply when the link failed, else refused.
  ErrorCode LastFailureCode() const { return lastFailureCode_; }
  // Fails the command with FailureText(fallback) and its code.
  [[noreturn]] void CommandFailed(const std::string& fallback);
  void ClearStatus() { status_.Take(); }

  // "\rLABEL done/total" on stderr when progress is on.
  void Progress(const std::string& label, int done, int total);
  // One line of its own ("backup: satellites") when progress is on.
  void Step(const std::string& text);
  void EndProgress();

 private:
  Context& ctx_;
  TCommVX40& link_;
  StatusCapture status_;
  bool progressShown_ = false;
  ErrorCode lastFailureCode_ = ErrorCode::kRefused;
  std::unique_ptr<SettingsStore> ownSettings_;
};

// Hooks of a core slot-reading batch: progress before each slot, and no device status (the
// command-line tool has no status cell).
MeterReadHooks SlotProgressHooks(MeterSession& m, const std::string& label, int slotCount);

// The file names of satellites saved into one folder: "%03i%C.slf" of the whole degrees and
// the hemisphere (013E.slf); a second satellite at the same position gets "-N" after it
// (013E-5.slf), N being its slot + 1 (or its place in the list).
class SlfFileNamer {
 public:
  std::string Next(const SatRecord& sat, int number);

 private:
  std::set<std::string> used_;
};

// The meter's identity as `identify` prints it (and a backup's manifest keeps it).
Json MeterIdentityJson(MeterSession& m);

}  // namespace dravion::cli
