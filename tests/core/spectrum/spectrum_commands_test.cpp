// The spectrum commands against a scripted meter on a pseudo-terminal: stored spectra
// (head, whole record with an odd point count, delete), the sweep mode and sweep pieces.
#include <gtest/gtest.h>

#include <optional>

#include "spectrum/spectrum_commands.h"
#include "support/command_fixture.h"

namespace dravion {
namespace {

using test::Filled;
using test::RequestData;

// Uses the shared fixture's link, scripted peer and answer helpers unchanged.
class SpectrumCommands : public test::CommandFixture {};

TEST_F(SpectrumCommands, HeaderReadAcceptsAnEmptySlotOrTheWholeHeadOnly) {
  CheckExactLengthReads({
      {"spectrum header", 0x43,
       [](TCommVX40& l, int& slot) {
         // The slot is preset to 5 so the check can tell whether the read overwrote it, e.g. with
         // 0xFFFF for an empty slot.
         SpectrumRecord r;
         r.slot = 5;
         const bool ok = ReadSpectrumHeader(l, 0x0203, r);
         slot = static_cast<int>(r.slot);
         return ok;
       },
       35, {0x03, 0x02}, 0xFFFF},
  });
}

TEST_F(SpectrumCommands, DeleteAndModeOnTheWireAndTheirStatusByte) {
  CheckStatusByteCommands({
      {"delete spectrum", 0x40, [](TCommVX40& l) { return DeleteSpectrumRecord(l, 7); }, {7, 0}, 1,
       "Удаление записи справочника спектров...", "Ошибка удаления записи справочника спектров!"},
      {"spectrum mode", 0x45, [](TCommVX40& l) { return SetSpectrumMode(l, {0, 5, 2}); }, {0, 5, 2}, 1,
       "Установка параметров режима измерения спектра...",
       "Ошибка установки параметров режима измерения спектра!"},
  });
}

TEST_F(SpectrumCommands, SpectrumRecordLengthsIncludingAnOddPointCount) {
  SharedAnswer answer;
  AnswerAll(answer);
  auto head = [](uint16_t points) {
    Bytes h(kSpectrumReplyHeaderSize, 0);
    h[0] = 'S';
    // The span sits at byte 17 and the point count at byte 33 of the 35-byte head.
    PutU16(h.data() + 17, 1750);  // span
    PutU16(h.data() + 33, points);
    return h;
  };
  // A 1750 MHz sweep at 10 MHz per point: 175 points, the last group carries one sample.
  std::vector<uint16_t> values(175);
  // Masking to 0x7FF keeps each value within the 11 bits a sample holds.
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<uint16_t>((i * 37) & 0x7FF);
  const Bytes packed = PackSamples(values.data(), values.size());
  // 175 = 87 × 2 + 1, so 87 full groups make 261 bytes, plus one whole 3-byte group for the lone
  // last sample, giving 264.
  ASSERT_EQ(packed.size(), 264u);
  Bytes record = head(175);
  record.insert(record.end(), packed.begin(), packed.end());
  answer.Set(record);
  SpectrumRecord rec;
  std::vector<uint16_t> samples;
  ASSERT_TRUE(ReadSpectrumRecord(link, 4, rec, samples));
  EXPECT_EQ(rec.slot, 4u);
  EXPECT_EQ(rec.pointCount, 175);
  EXPECT_EQ(rec.spanMHz, 1750);
  EXPECT_EQ(samples, values);
  // The slot goes out little-endian, and byte 4 of the request is the command code 0x42.
  EXPECT_EQ(RequestData(peer.Requests().back()), (Bytes{4, 0}));
  EXPECT_EQ(peer.Requests().back()[4], 0x42);

  // 7 points: 35 + 10.5 can never be met; the whole last group (47 bytes) is the answer.
  struct Case {
    uint16_t points;
    size_t samplesBytes;
    bool ok;
  };
  // For 7 points only 12 bytes (four groups) pass. For 174 points exactly 261 bytes pass and one
  // extra byte fails. Zero points with no body passes.
  for (const Case& c : {Case{7, 12, true}, Case{7, 10, false}, Case{7, 11, false}, Case{174, 261, true},
                        Case{174, 262, false}, Case{0, 0, true}}) {
    Bytes record = head(c.points);
    const Bytes body = Filled(c.samplesBytes, 3);
    record.insert(record.end(), body.begin(), body.end());
    answer.Set(record);
    SpectrumRecord r;
    // Both outputs are preset so a refused reply can be seen to leave them untouched.
    r.slot = 99;
    std::vector<uint16_t> s(3, 1);
    EXPECT_EQ(ReadSpectrumRecord(link, 2, r, s), c.ok) << c.points << " " << c.samplesBytes;
    // A length mismatch is refused without setting any link error bit.
    EXPECT_EQ(link.ErrorMask(), 0);
    if (c.ok) {
      EXPECT_EQ(s.size(), c.points);
      EXPECT_EQ(r.slot, 2u);
    } else {
      EXPECT_EQ(r.slot, 99u);
      EXPECT_EQ(s.size(), 3u);
    }
  }
  // A one-byte reply marks an empty slot: the slot becomes 0xFFFF and the samples are cleared.
  answer.Set({0});
  std::vector<uint16_t> s(3, 1);
  ASSERT_TRUE(ReadSpectrumRecord(link, 2, rec, s));
  EXPECT_EQ(rec.slot, 0xFFFFu);
  EXPECT_TRUE(s.empty());
  peer.Stop();
}

TEST_F(SpectrumCommands, SpectrumSweepPiece) {
  SharedAnswer answer;
  AnswerAll(answer);
  // Without output places nothing is sent.
  int count = -1;
  uint16_t buffer[kMaxSpectrumSweepSamples] = {};
  // A null buffer or a null count fails before any request is sent.
  EXPECT_FALSE(ReadSpectrumSweep(link, 950, 1100, nullptr, &count));
  EXPECT_FALSE(ReadSpectrumSweep(link, 950, 1100, buffer, nullptr));
  EXPECT_TRUE(peer.Requests().empty());
  EXPECT_EQ(count, -1);

  // Five bytes: floor(10 / 3) = 3 samples; the third from the cut group.
  const uint16_t v[4] = {0x123, 0x7FF, 0x456, 0};
  Bytes packed = PackSamples(v, 4);
  answer.Set(Bytes(packed.begin(), packed.begin() + 5));
  ASSERT_TRUE(ReadSpectrumSweep(link, 950, 1100, buffer, &count));
  EXPECT_EQ(count, 3);
  EXPECT_EQ(buffer[0], 0x123);
  EXPECT_EQ(buffer[1], 0x7FF);
  EXPECT_EQ(buffer[2], 0x456);
  // 950 = 0x03B6 and 1100 = 0x044C go out little-endian under command 0x44.
  EXPECT_EQ(RequestData(peer.Requests().back()), (Bytes{0xB6, 0x03, 0x4C, 0x04}));
  EXPECT_EQ(peer.Requests().back()[4], 0x44);

  // The largest piece, through the sweep worker's hook.
  std::vector<uint16_t> values(682);
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<uint16_t>(i * 3);
  const Bytes piece = PackSamples(values.data(), values.size());
  // 682 samples fill 341 groups, which is 1023 bytes.
  ASSERT_EQ(piece.size(), 1023u);
  answer.Set(piece);
  std::vector<uint16_t> got;
  ASSERT_TRUE(ReadSpectrumSweep(link, 950, 2000, got));
  EXPECT_EQ(got, values);
  EXPECT_EQ(LastStatus(), "");  // the sweep has no texts of its own
  got.clear();
  // The hook reads the same piece through the same link; 2000 = 0x07D0 shows up as the upper bound
  // in the request.
  auto hook = MakeSweepReadHook(link);
  ASSERT_TRUE(hook(950, 2000, got));
  EXPECT_EQ(got, values);
  EXPECT_EQ(RequestData(peer.Requests().back()), (Bytes{0xB6, 0x03, 0xD0, 0x07}));
  peer.Stop();
}

}  // namespace
}  // namespace dravion
