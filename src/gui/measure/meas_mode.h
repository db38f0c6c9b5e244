// The frame's measurement mode: the menu command "Режим измерения" creates the
// measurement window, starts it and sets the mode's check marks.
#pragma once

namespace dravion {

class SettingsStore;
class TMainWindow;
class TTRMeas;

// Runs the command. Returns the window when the mode was entered, else nullptr. While the
// mode is active the command does nothing: re-applying the link settings would close the
// link under the running measurement.
TTRMeas* EnterMeasurementMode(TMainWindow& frame, SettingsStore& settings);

}  // namespace dravion
