// The simulated meter: its stores, its front end and its answers to request frames.
// One SimMeter is one instrument; the endpoints (pseudo-terminal, simulated libusb bus,
// simulated EZ-USB driver) carry frames to it and its answers back. All members are
// safe to call from any thread.
#pragma once
#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/tables.h"
#include "sim/sim_faults.h"
#include "sim/sim_records.h"

namespace dravion::sim {

inline constexpr int kSatSlots = 99;
inline constexpr int kLnbSlots = 50;
inline constexpr int kMeasSlots = 100;
inline constexpr int kSpectrumSlots = 100;
inline constexpr int kMaxSweepSamples = 682;

// Command bytes the meter understands.
enum : uint8_t {
  kCmdWriteLnb = 0x03, kCmdReadLnb = 0x04, kCmdDeleteLnb = 0x05, kCmdWriteSat = 0x06, kCmdReadSat = 0x07,
  kCmdDeleteSat = 0x09, kCmdWriteMeas = 0x30, kCmdReadMeas = 0x31, kCmdDeleteMeas = 0x32,
  kCmdDeleteSpectrum = 0x40, kCmdReadSpectrum = 0x42, kCmdReadSpectrumHeader = 0x43, kCmdSweep = 0x44,
  kCmdSpectrumMode = 0x45, kCmdSetMeasParams = 0x50, kCmdReadPresets = 0x60, kCmdWritePresets = 0x61,
  kCmdReadDecoderParams = 0x62, kCmdDirectoryState = 0x63, kCmdMeasVector = 0x65, kCmdChannelTable = 0x68,
  kCmdCompass = 0x95, kCmdDeviceInfo = 0x99,
};

// MHz per sweep point by resolution index.
inline constexpr std::array<double, 6> kResolutionStep = {0.5, 5, 10, 12, 6, 1};

// The 16-byte device information a meter of this variant reports.
std::array<uint8_t, kDeviceInfoSize> DefaultDeviceInfo(int variant, bool oldFirmware);

// What goes back on the wire for one request.
struct Answer {
  Bytes bytes;      // the whole response frame, faults applied (may be altered or empty)
  int delayMs = 0;  // extra delay before it leaves
};

class SimMeter {
 public:
  explicit SimMeter(int variant = kVariantVX40, bool oldFirmware = false, uint64_t seed = 1);

  int Variant() const { return variant_; }
  uint8_t ResponseAddress() const { return kMeterVariants[variant_].responseAddress; }
  int BaudRate() const { return kMeterVariants[variant_].baudRate; }
  int StopBits() const { return kMeterVariants[variant_].stopBits; }

  // One request frame as it came off the wire. nullopt: the meter stays silent (bad
  // address or check byte, boot loader running, unknown command, or a drop fault).
  std::optional<Answer> OnRequestFrame(const Bytes& frame);

  // Requests the meter accepted (valid frames), by command byte, in arrival order.
  std::vector<uint8_t> RequestLog() const;
  int RequestCount(uint8_t command) const;
  long FramesRejected() const;
  void ClearRequestLog();

  void AddFault(const FaultRule& rule);
  void ClearFaults();

  // --- stores (raw bytes, as the meter keeps them) ---
  void SetDeviceInfo(const std::array<uint8_t, kDeviceInfoSize>& info);
  std::array<uint8_t, kDeviceInfoSize> DeviceInfo() const;
  // Satellite slot: transponder count, 25-byte header, entries.
  void SetSatellite(int slot, const Bytes& stored);
  std::optional<Bytes> Satellite(int slot) const;
  // Network name the demodulator finds on this satellite's transponders (UTF-8).
  void SetNetworkName(int slot, const std::string& name);
  void SetLnbProfile(int slot, const std::array<uint8_t, kLnbProfileSize>& profile);
  std::optional<std::array<uint8_t, kLnbProfileSize>> LnbProfileRecord(int slot) const;
  void SetPresets(int activeLnb, int lnb1Satellite, int lnb2Satellite);
  std::array<uint8_t, 7> Presets() const;
  void SetMeasRecord(int slot, const Bytes& record290);
  std::optional<Bytes> MeasRecord(int slot) const;
  // Stored spectrum: 35-byte header followed by its packed samples.
  void SetSpectrum(int slot, const Bytes& stored);
  std::optional<Bytes> Spectrum(int slot) const;
  // Services found on the transponder with this downlink frequency and polarisation.
  void SetChannelTable(int freqMHz, int polarisation, const std::vector<std::array<uint8_t, kChannelEntrySize>>& entries);
  // Number of polls answered "still reading" before the table is ready.
  void SetChannelTablePolls(int polls);
  std::array<uint8_t, kMeasParamsSize> DecoderParams() const;
  void SetDecoderParams(const Tuning& t);
  std::array<uint8_t, 3> SpectrumMode() const;

  // --- signal model ---
  void SetNoiseFloor(double dbuv);
  // Every carrier this much weaker over the noise (a misaligned dish, rain; negative: a
  // larger dish): lowers C/N and MER and spreads the constellation samples.
  void SetSignalLossDb(double db);
  // Compass: heading at start and how fast it turns (degrees per second).
  void SetCompassMotion(double headingDeg, double degPerSecond);
  double CompassHeading() const;
  // The last value written to a register of the compass chip (bank 1) or the
  // accelerometer (bank 0).
  uint8_t SensorRegister(int bank, int reg) const;
  // Levels in tenths of dBµV at `count` IF points from `startMHz` in steps of `stepMHz`,
  // as the front end tuned by `fe` sees the satellites of the presets.
  std::vector<uint16_t> RenderSweep(double startMHz, double stepMHz, int count, const Tuning& fe);

  // --- boot loader (reached through USB vendor requests) ---
  bool InBootLoader() const;
  void LeaveBootLoader();
  // A vendor request. Returns the bytes transferred, or a negative errno.
  int VendorRequest(bool toHost, int request, uint8_t* data, int size);
  std::map<int, Bytes> FirmwarePages() const;
  // Status polls answered "not yet" after each page before it reads as written.
  void SetPageWritePolls(int polls);

 private:
  struct VisibleTp {
    double ifCentre = 0, symbolRateMHz = 0, strengthDb = 0;
    double power = 0;  // strengthDb as a power ratio over the noise
    bool copol = true;
    int satSlot = -1;
    Transponder tp;
  };
  std::optional<Bytes> Execute(uint8_t cmd, const uint8_t* d, size_t n);
  std::vector<uint16_t> Sweep(double startMHz, double stepMHz, int count, const Tuning& fe);
  std::vector<VisibleTp> Visible(const Tuning& fe) const;
  double FloorDbuv(double ifMHz) const;
  // Level at one IF point; rbwMHz > 0 averages the carriers over a resolution filter of
  // that width (sweeps), 0 takes the density at the point (measurements).
  double DensityDbuv(double ifMHz, const std::vector<VisibleTp>& tps, int attenuator, bool noisy,
                     double rbwMHz = 0);
  struct Lock {
    bool locked = false;
    VisibleTp tp;
    double levelDbm = 0;
    int attInUse = 0;  // 0 none, 1 20 dB, 2 40 dB
  };
  Lock Measure(const Tuning& fe);
  Bytes MeasStatusBytes(const Lock& l, const Tuning& fe) const;
  Bytes MeasVector(int count);
  Bytes ChannelTableAnswer(int part);
  Bytes CompassAnswer(int op, int reg, int value);
  double Gauss(double sigma);

  mutable std::mutex mu_;
  int variant_;
  std::mt19937_64 rng_;
  std::chrono::steady_clock::time_point born_;

  std::array<uint8_t, kDeviceInfoSize> info_{};
  std::array<std::optional<Bytes>, kSatSlots> sats_;
  std::array<std::string, kSatSlots> networks_;
  std::array<std::optional<std::array<uint8_t, kLnbProfileSize>>, kLnbSlots> lnbs_;
  std::array<uint8_t, 7> presets_{0, 0, 0, 1, 0, 0, 0};
  std::array<std::optional<Bytes>, kMeasSlots> meas_;
  std::array<std::optional<Bytes>, kSpectrumSlots> spectra_;
  std::map<std::pair<int, int>, std::vector<std::array<uint8_t, kChannelEntrySize>>> channels_;
  std::array<uint8_t, kMeasParamsSize> decoder_{};
  std::array<uint8_t, 3> spectrumMode_{0, 5, 1};

  // channel table reading: -1 idle, else polls still to answer "reading"
  int channelPolls_ = 2;
  int channelCountdown_ = -1;
  bool channelReady_ = false;
  std::vector<std::array<uint8_t, kChannelEntrySize>> channelResult_;

  double noiseFloor_ = 37.0;
  double lnbDriftMHz_ = 0.6;
  double signalLossDb_ = 0;
  double compassHeading0_ = 40.0, compassRate_ = 3.0;
  std::array<std::array<uint8_t, 256>, 2> registers_{};

  bool boot_ = false;
  int pageWritePolls_ = 1;
  int pagePollsLeft_ = 0;
  bool pageOk_ = false;
  std::map<int, Bytes> pages_;

  std::vector<FaultRule> faults_;
  std::vector<uint8_t> log_;
  long rejected_ = 0;
};

}  // namespace dravion::sim
