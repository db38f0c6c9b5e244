// The decoders of meter replies, each fed the data bytes of one reply: the first input
// byte picks the decoder (and a parameter), the rest is the reply, held in a buffer of
// exactly its size so that any read past it is caught.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz_util.h"
#include "lnb/lnb_profile.h"
#include "measure/channel_table.h"
#include "measure/meas_block.h"
#include "satdir/sat_records.h"
#include "spectrum/spectrum_record.h"

using namespace dravion;

namespace {

void SatReply(const uint8_t* p, size_t n, uint8_t choice) {
  const int max = (choice & 0x10) ? 223 : 150;
  const SatReadReply r = DecodeSatReadReply(p, n, max);
  if (r.status == SatReplyStatus::kOk) {
    FUZZ_CHECK(r.transponders.size() == r.transponderCount);
    FUZZ_CHECK(r.transponders.size() <= static_cast<size_t>(max));
    FUZZ_CHECK(n == 27 + 10 * r.transponders.size());
    (void)SatCaption(r.sat);
    for (const TransponderRecord& tp : r.transponders) (void)TransponderCaption(tp);
  } else if (r.status == SatReplyStatus::kEmpty) {
    FUZZ_CHECK(n == 1);
  }
}

void LnbReply(const uint8_t* p, size_t n, uint8_t choice) {
  LnbProfile profile;
  const uint32_t slot = choice & 0x3F;
  const LnbReplyStatus s = DecodeLnbReadReply(p, n, slot, profile);
  if (s == LnbReplyStatus::kOk) {
    FUZZ_CHECK(n == LnbProfile::kMeterSize);
    // The 96 meter bytes come back unchanged.
    FUZZ_CHECK(profile.EncodeMeter() == Bytes(p, p + n));
    (void)profile.Name();
  }
}

void SpectrumReply(const uint8_t* p, size_t n, uint8_t choice) {
  SpectrumRecord record;
  std::vector<uint16_t> samples;
  const uint32_t slot = choice & 0x3F;
  if (choice & 0x10) {
    (void)DecodeSpectrumHeader(p, n, slot, record);
    return;
  }
  if (DecodeSpectrumRecord(p, n, slot, record, samples) && n > 1) {
    FUZZ_CHECK(samples.size() == record.pointCount);
    for (uint16_t s : samples) FUZZ_CHECK(s < 2048);
    if (record.pointCount > 0) {
      (void)PointIf(record, record.pointCount - 1);
      (void)SpectrumRfExtent(record);
    }
  }
}

void MeasVectorReply(const uint8_t* p, size_t n, uint8_t choice) {
  auto block = std::make_unique<TMeasBlock>();
  // Sample counts from none to more than the block holds.
  static const int32_t kCounts[] = {0, 1, 255, 256, kMaxConstellationSamples, kMaxConstellationSamples + 1};
  block->n = kCounts[(choice >> 4) % 6];
  const bool complete = DecodeMeasVectorAnswer(p, n, *block);
  if (complete) FUZZ_CHECK(n >= kMeasVectorSamplesOffset);
  TMeasStatus status;
  (void)DecodeSetMeasParamsAnswer(p, n, status);
}

void ChannelReply(const uint8_t* p, size_t n) {
  int status = 7, count = 7;
  std::vector<ChannelEntry> entries;
  if (DecodeChannelTableAnswer(p, n, status, count, entries)) {
    if (count >= 0) {
      FUZZ_CHECK(count <= kMaxChannelEntriesPerAnswer);
      FUZZ_CHECK(entries.size() == static_cast<size_t>(count));
      FUZZ_CHECK(n == 1 + kChannelEntrySize * entries.size());
    }
    ChannelTableView view;
    (void)view.OnTable(status, count, entries);
    (void)view.ListCaption();
  } else {
    FUZZ_CHECK(status == 7 && count == 7 && entries.empty());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t choice = data[0];
  const size_t n = size - 1;
  // An exact copy on the heap: a zero-length reply still gets a distinct, empty buffer.
  std::unique_ptr<uint8_t[]> reply(new uint8_t[n ? n : 1]);
  if (n) std::memcpy(reply.get(), data + 1, n);
  const uint8_t* p = reply.get();
  switch (choice & 0x07) {
    case 0: SatReply(p, n, choice); break;
    case 1: LnbReply(p, n, choice); break;
    case 2: SpectrumReply(p, n, choice); break;
    case 3: MeasVectorReply(p, n, choice); break;
    case 4: ChannelReply(p, n); break;
    default: {
      // Every decoder on the same bytes.
      SatReply(p, n, choice);
      LnbReply(p, n, choice);
      SpectrumReply(p, n, choice);
      MeasVectorReply(p, n, choice);
      ChannelReply(p, n);
      break;
    }
  }
  return 0;
}
