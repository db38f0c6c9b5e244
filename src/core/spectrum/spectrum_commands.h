// The meter's spectrum commands over the link: the stored spectra (head, whole record,
// delete), the sweep mode and one sweep piece; and the sweep worker's read hook. A read
// answered with one byte finds an empty slot (kSpectrumEmptySlot). Deletes and the mode
// fail (without an error code) when the meter answers a status byte other than 0.
// Outputs change only on success.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "link/comm_vx40.h"
#include "spectrum/spectrum_record.h"

namespace dravion {

inline constexpr uint8_t kCmdDeleteSpectrumRecord = 0x40;
inline constexpr uint8_t kCmdReadSpectrumRecord = 0x42;
inline constexpr uint8_t kCmdReadSpectrumHeader = 0x43;
inline constexpr uint8_t kCmdReadSpectrumSweep = 0x44;
inline constexpr uint8_t kCmdSetSpectrumMode = 0x45;

// Samples of one sweep piece: 1023 data bytes of packed samples.
inline constexpr int kMaxSpectrumSweepSamples = 682;
inline constexpr size_t kMaxSpectrumSweepBytes = 1023;
// Largest ReadSpectrumRecord answer: the 35-byte head and 2400 packed points.
inline constexpr size_t kMaxSpectrumRecordBytes = 3635;

// 0x43: the 35-byte head of a stored spectrum.
bool ReadSpectrumHeader(TCommVX40& link, int index, SpectrumRecord& record);
// 0x42: head and packed samples; 35 + 1.5k bytes, or 35 + 3 ceil(k / 2) for an odd k.
bool ReadSpectrumRecord(TCommVX40& link, int index, SpectrumRecord& record, std::vector<uint16_t>& samples);
// 0x40.
bool DeleteSpectrumRecord(TCommVX40& link, int index);
// 0x45: fine mode, mode byte, resolution index.
bool SetSpectrumMode(TCommVX40& link, const std::array<uint8_t, 3>& mode);
// 0x44 (retried): one sweep piece. samples must hold kMaxSpectrumSweepSamples; *count
// gets floor(2 * length / 3). Without samples or count it fails without sending.
bool ReadSpectrumSweep(TCommVX40& link, int startMHz, int stopMHz, uint16_t* samples, int* count);
bool ReadSpectrumSweep(TCommVX40& link, int startMHz, int stopMHz, std::vector<uint16_t>& samples);

// The read hook of the sweep worker: one ReadSpectrumSweep(start, stop) (with its
// retries).
std::function<bool(int startMHz, int stopMHz, std::vector<uint16_t>& values)> MakeSweepReadHook(TCommVX40& link);

}  // namespace dravion
