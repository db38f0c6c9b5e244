// Scenario files: what a simulated meter holds when it starts (satellites, LNB
// profiles, presets, saved measurements and spectra, channel tables) and which faults
// it shows. The format is described in SCENARIO.md beside this file.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "sim/sim_meter.h"

namespace dravion::sim {

struct Scenario {
  nlohmann::json doc;
  int variant = -1;  // -1: not given
  bool oldFirmware = false;
  uint64_t seed = 1;
  std::string usbSerial = "VX30-000777";
};

// Variant from its command-line name ("vx40", "vx30", "vx20", "vx21"), or -1.
int VariantFromName(const std::string& name);

std::optional<Scenario> ParseScenario(const std::string& text, std::string* error = nullptr);
std::optional<Scenario> LoadScenarioFile(const std::string& path, std::string* error = nullptr);
// Fills the meter's stores from the scenario. On error the meter may be partly filled.
bool ApplyScenario(const Scenario& s, SimMeter& meter, std::string* error = nullptr);

// A meter of the variant filled from the shipped demo scenario (data/demo_scenario.json);
// an empty meter when the file cannot be found or read (the reason goes to `error`).
std::shared_ptr<SimMeter> MakeDemoMeter(int variant, std::string* error = nullptr);

}  // namespace dravion::sim
