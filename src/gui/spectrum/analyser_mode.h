// The frame's spectrum analyser mode: the menu command "Анализатор спектра" creates the
// live analyser window, starts the sweep and sets the mode's check marks.
#pragma once

namespace dravion {

class SettingsStore;
class TMainWindow;
class TTRReviewForm;

// Runs the command. Returns the live window when the mode was entered, else nullptr.
TTRReviewForm* EnterAnalyserMode(TMainWindow& frame, SettingsStore& settings);

}  // namespace dravion
