// The command set against a scripted meter on a pseudo-terminal: request fields on the
// wire, the answer length rules, status bytes, retries, time-outs and status texts.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "common/tables.h"
#include "core/link/link_test_util.h"
#include "link/comm_vx40.h"

namespace dravion {
namespace {

using test::LineSettings;
using test::ResponseFrame;

// Address the scripted meter puts in its answer frames for the VX-40 variant chosen in SetUp.
constexpr uint8_t kAddr = 0x28;  // VX-40

// Consecutive byte values from first, wrapping past 255. It serves both as an answer of a chosen
// length and to show which byte landed in which field.
Bytes Filled(size_t n, uint8_t first = 0) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(first + i);
  return b;
}

// The data bytes of a request frame (after the command byte, before the check byte).
Bytes RequestData(const Bytes& frame) { return Bytes(frame.begin() + 5, frame.end() - 1); }

// Each test gets a fresh pseudo-terminal pair and link. The meter side is scripted through peer,
// and the status texts the link shows are collected in sinks.
class Commands : public ::testing::Test {
 protected:
  void SetUp() override {
    link.SetPortName(peer.SlavePath());
    link.SetDeviceVariant(kVariantVX40);
    // 250 ms is the general wait for an answer. Tests that expect silence lower it or the
    // command's own wait so they finish quickly.
    link.SetResponseTimeout(250);
    link.Timeouts().serialReadMultiplierMs = 5;
    link.Timeouts().serialWriteMultiplierMs = 5;
    // The first two status sinks receive the texts; LastStatus and StatusTexts read them under the
    // sinks' mutex.
    link.AttachStatus(&sinks, &sinks, nullptr, nullptr, nullptr);
  }
  // Answers every request with `data` behind the request's own command byte (nothing:
  // silence).
  void AnswerAll(std::function<std::optional<Bytes>(const Bytes& request)> answer) {
    // The answer frame repeats the request's command byte, req[4]. An empty frame means the meter
    // stays silent.
    peer.Start([answer](const Bytes& req, const LineSettings&) {
      auto data = answer(req);
      return data ? ResponseFrame(kAddr, req[4], *data) : Bytes();
    });
  }
  void AnswerAll(const Bytes& data) {
    AnswerAll([data](const Bytes&) { return std::optional<Bytes>(data); });
  }
  std::string LastStatus() {
    std::lock_guard<std::mutex> g(sinks.mutex);
    return sinks.statusTexts.empty() ? "<none>" : sinks.statusTexts.back();
  }
  std::vector<std::string> StatusTexts() {
    std::lock_guard<std::mutex> g(sinks.mutex);
    return sinks.statusTexts;
  }

  test::PtyPeer peer;
  TCommVX40 link;
  test::RecordingSinks sinks;
};

// The answer is accepted only at 27 + 10 * count bytes (2 count bytes, the 25-byte header, 10
// bytes per transponder) or as the single byte of an empty slot.
TEST_F(Commands, SatelliteReadLengthRules) {
  // count 2, header, two transponders: 47 data bytes.
  Bytes full = {2, 0};
  SatRecord stored;
  stored.SetName("Hot Bird");
  stored.posDegrees = 13;
  stored.band = 1;
  stored.updateDate = PackDate(4, 5, 2021);
  Bytes header(kSatHeaderSize);
  EncodeSatHeader(stored, header.data());
  full.insert(full.end(), header.begin(), header.end());
  for (int t = 0; t < 2; ++t) {
    // As the checks on tps[1] show, bytes 1 and 2 are the frequency and bytes 5 and 6 the symbol
    // rate, low byte first. For t = 1, 0x11, 0x2F gives 0x2F11.
    Bytes tp = {0, static_cast<uint8_t>(0x10 + t), 0x2F, 1, 0x23, 0x6C, 0x6B, 0, 0, 0};
    full.insert(full.end(), tp.begin(), tp.end());
  }
  ASSERT_EQ(full.size(), 47u);
  struct Case {
    const char* name;
    Bytes answer;
    bool ok;
    int code;
    size_t transponders;
  };
  // Answers of 2 and 24 bytes are format errors that show the read-error text. A 25-byte answer, a
  // 46-byte answer and a count that disagrees with the length fail without an error code or text.
  const Case cases[] = {
      {"empty slot", {0}, true, 0, 0},
      {"two transponders", full, true, 0, 2},
      {"one byte short", Bytes(full.begin(), full.end() - 1), false, 0, 0},
      {"error answer 2 bytes", {2, 0}, false, kErrFormat, 0},
      {"error answer 24 bytes", Filled(24), false, kErrFormat, 0},
      {"25 bytes", Bytes(full.begin(), full.begin() + 25), false, 0, 0},
      {"count says 3", [&] { Bytes b = full; b[0] = 3; return b; }(), false, 0, 0},
  };
  Bytes answer;
  // The lambda reads answer by reference, so each case only sets answer before its read.
  AnswerAll([&](const Bytes&) { return std::optional<Bytes>(answer); });
  for (const Case& c : cases) {
    answer = c.answer;
    SatRecord sat;
    // slot and tps get values the read never produces, so a failed read can be shown to leave them
    // untouched.
    sat.slot = 77;
    std::vector<TransponderRecord> tps(5);
    const bool ok = link.ReadSatRecord(12, sat, tps);
    EXPECT_EQ(ok, c.ok) << c.name;
    EXPECT_EQ(link.ErrorMask(), c.code) << c.name;
    EXPECT_EQ(LastStatus(), c.code ? "Ошибка чтения справочника!" : "") << c.name;
    if (!c.ok) {
      EXPECT_EQ(sat.slot, 77u) << c.name;  // untouched
      EXPECT_EQ(tps.size(), 5u) << c.name;
      continue;
    }
    EXPECT_EQ(tps.size(), c.transponders) << c.name;
    if (c.transponders == 0) {
      // An empty slot marks the record with 0xFFFF and empties the transponder list.
      EXPECT_EQ(sat.slot, 0xFFFFu) << c.name;
    } else {
      EXPECT_EQ(sat.slot, 12u);
      SatRecord expected = stored;
      expected.slot = 12;
      EXPECT_EQ(sat, expected);
      EXPECT_EQ(tps[1].freqMHz, 0x2F11);
      EXPECT_EQ(tps[1].symbolRate, 0x6B6C);
    }
  }
  const auto requests = peer.Requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests[0][4], 0x07);
  EXPECT_EQ(RequestData(requests[0]), (Bytes{12, 0}));
  // One frame per case: a failed length check is not retried.
  EXPECT_EQ(requests.size(), std::size(cases));  // not retried
}

TEST_F(Commands, OtherRecordReadsAcceptExactLengthsOnly) {
  struct Case {
    const char* name;
    uint8_t command;
    std::function<bool(TCommVX40&, int&)> read;  // sets the slot it found
    size_t good;
    Bytes request;
  };
  const Case cases[] = {
      {"lnb", 0x04,
       [](TCommVX40& l, int& slot) {
         LnbProfile p;
         p.slot = 5;
         const bool ok = l.ReadLnbRecord(3, p);
         slot = static_cast<int>(p.slot);
         return ok;
       },
       96, {3, 0}},
      {"measurement", 0x31,
       [](TCommVX40& l, int& slot) {
         TMeasRecord r;
         r.slot = 5;
         const bool ok = l.ReadMeasRecord(0x0102, r);
         slot = r.slot;
         return ok;
       },
       290, {0x02, 0x01}},
      {"spectrum header", 0x43,
       [](TCommVX40& l, int& slot) {
         SpectrumRecord r;
         r.slot = 5;
         const bool ok = l.ReadSpectrumHeader(0x0203, r);
         slot = static_cast<int>(r.slot);
         return ok;
       },
       35, {0x03, 0x02}},
  };
  Bytes answer;
  AnswerAll([&](const Bytes&) { return std::optional<Bytes>(answer); });
  for (const Case& c : cases) {
    // Each record is read at three lengths. One byte means an empty slot (slot 0xFFFF). The exact
    // length fills the record and takes the slot from the request. One byte short fails without an
    // error code and leaves the slot at 5.
    const std::pair<size_t, int> lengths[] = {{1, 0xFFFF}, {c.good, -1}, {c.good - 1, 5}};
    for (auto [length, expectSlot] : lengths) {
      answer = Filled(length, 1);
      int slot = -2;
      const bool ok = c.read(link, slot);
      EXPECT_EQ(ok, expectSlot != 5) << c.name << " " << length;
      EXPECT_EQ(link.ErrorMask(), 0) << c.name << " " << length;
      if (expectSlot == -1) {
        // The LNB read keeps only 8 bits of the slot and the others 16: {3, 0} gives 3 and {0x02,
        // 0x01} gives 0x0102.
        EXPECT_EQ(slot, GetU16(c.request.data()) & (c.command == 0x04 ? 0xFF : 0xFFFF)) << c.name;
      } else {
        EXPECT_EQ(slot, expectSlot) << c.name << " " << length;
      }
    }
    const auto requests = peer.Requests();
    EXPECT_EQ(requests.back()[4], c.command) << c.name;
    EXPECT_EQ(RequestData(requests.back()), c.request) << c.name;
  }
}

TEST_F(Commands, AnswersTooShortForTheirRecordFailWithFormatCode) {
  Bytes answer;
  AnswerAll([&](const Bytes&) { return std::optional<Bytes>(answer); });

  // Presets: five bytes fill the record; more are ignored.
  Presets presets;
  presets.bytes = {9, 9, 9, 9, 9};
  answer = {1, 2, 3, 4};
  // Four bytes fail with the format code and text, and the preset bytes keep their 9s.
  EXPECT_FALSE(link.ReadPresets(presets));
  EXPECT_EQ(link.ErrorMask(), kErrFormat);
  EXPECT_EQ(LastStatus(), "Ошибка чтения предустановок прибора!");
  EXPECT_EQ(presets.bytes, (std::array<uint8_t, 5>{9, 9, 9, 9, 9}));
  answer = {1, 2, 3, 4, 5, 6, 7};
  ASSERT_TRUE(link.ReadPresets(presets));
  EXPECT_EQ(LastStatus(), "");
  EXPECT_EQ(presets.bytes, (std::array<uint8_t, 5>{1, 2, 3, 4, 5}));
  // With bytes 1 to 5, ActiveLnb is byte 0, Lnb1Satellite is byte 1 and Lnb2Satellite is byte 3.
  EXPECT_EQ(presets.ActiveLnb(), 1);
  EXPECT_EQ(presets.Lnb1Satellite(), 2);
  EXPECT_EQ(presets.Lnb2Satellite(), 4);

  // Decoder parameters: nine bytes.
  MeasParams params;
  params.ifMHz = 1234;
  answer = Filled(8, 1);
  EXPECT_FALSE(link.ReadDecoderParams(params));
  EXPECT_EQ(link.ErrorMask(), kErrFormat);
  EXPECT_EQ(LastStatus(), "Ошибка чтения параметров декодера!");
  EXPECT_EQ(params.ifMHz, 1234);
  answer = {0x10, 0x06, 0x7B, 0x00, 0x6C, 0x6B, 0x00, 0x00, 0x21};
  ASSERT_TRUE(link.ReadDecoderParams(params));
  // The accepted record equals decoding the same nine bytes with FromBytes, and 8 bytes above left
  // ifMHz at 1234.
  EXPECT_EQ(params, MeasParams::FromBytes(answer.data()));

  // Set measurement parameters: three bytes used, byte 3 of the status kept.
  TMeasStatus status;
  status.s2 = 0x77;
  status.state = 0x80;
  answer = {0x10};
  EXPECT_FALSE(link.SetMeasParams(params, status));
  EXPECT_EQ(link.ErrorMask(), kErrFormat);
  EXPECT_EQ(LastStatus(), "Ошибка установки параметров измерения!");
  // 0x38, 0xFF low byte first is 0xFF38, read as signed -200. state goes from 0x80 to 0x82 with
  // the third byte 0x02, s2 keeps 0x77, and the fourth byte 0x41 is not used.
  answer = {0x38, 0xFF, 0x02, 0x41};
  ASSERT_TRUE(link.SetMeasParams(params, status));
  EXPECT_EQ(status.level, -200);
  EXPECT_EQ(status.state, 0x82);
  EXPECT_EQ(status.s2, 0x77);
  const auto requests = peer.Requests();
  EXPECT_EQ(requests.back()[4], 0x50);
  const auto block = params.ToBytes();
  // The request carries the parameter block exactly as ToBytes encodes it.
  EXPECT_EQ(RequestData(requests.back()), Bytes(block.begin(), block.end()));
}

TEST_F(Commands, MeasurementVectorNeedsItsHeadAndClearsMissingSamples) {
  Bytes answer;
  AnswerAll([&](const Bytes&) { return std::optional<Bytes>(answer); });
  TMeasBlock block;
  block.n = 3;
  block.status.level = 11;
  for (auto& s : block.samples) s = IqSample{7, 7};

  // The head is 57 bytes. 56 bytes fail with the format error and leave level and samples alone.
  answer = Filled(56, 1);
  EXPECT_FALSE(link.ReadMeasVector(block));
  EXPECT_EQ(link.ErrorMask(), kErrFormat);
  EXPECT_EQ(LastStatus(), "Ошибка чтения вектора измерений!");
  EXPECT_EQ(block.status.level, 11);
  EXPECT_EQ(block.samples[0].i, 7);

  // The head and one of three samples.
  answer = Filled(57, 1);
  // The two bytes after the head make one sample: 0xFE read as signed gives i = -2 and 0x05 gives
  // q = 5. Samples 1 and 2, still below n = 3, are cleared to zero.
  answer.push_back(0xFE);
  answer.push_back(0x05);
  ASSERT_TRUE(link.ReadMeasVector(block));
  EXPECT_EQ(LastStatus(), "");
  // Filled(57, 1) starts with 0x01, 0x02, which low byte first is the level 0x0201.
  EXPECT_EQ(block.status.level, 0x0201);
  EXPECT_EQ(block.samples[0].i, -2);
  EXPECT_EQ(block.samples[0].q, 5);
  EXPECT_EQ(block.samples[1].i, 0);
  EXPECT_EQ(block.samples[2].q, 0);
  EXPECT_EQ(block.samples[3].i, 7);  // beyond n: not the answer's business
  EXPECT_EQ(RequestData(peer.Requests().back()), (Bytes{2, 3, 0}));
}

TEST_F(Commands, WritesAndDeletesOnTheWireAndTheirStatusByte) {
  SatRecord sat;
  sat.SetName("Astra");
  std::vector<TransponderRecord> tps(2);
  tps[0].freqMHz = 11778;
  LnbProfile lnb = DefaultLnbProfile("Uni");
  std::array<uint8_t, kMeasRecordLinkSize> meas{};
  for (size_t i = 0; i < meas.size(); ++i) meas[i] = static_cast<uint8_t>(i);
  Presets presets;
  presets.bytes = {4, 5, 6, 7, 8};

  struct Case {
    const char* name;
    uint8_t command;
    std::function<bool(TCommVX40&)> op;
    Bytes request;
    int runs;  // attempts when refused
    std::string progress;
    std::string failure;
  };
  Bytes measRequest = {0x05, 0x00};
  measRequest.insert(measRequest.end(), meas.begin(), meas.end());
  // The write-presets request carries preset bytes 0, 1 and 3 (4, 5, 7). Delete meas sends 0x0105
  // low byte first.
  const Case cases[] = {
      {"write sat", 0x06, [&](TCommVX40& l) { return l.WriteSatRecord(9, sat, tps); },
       EncodeSatWriteRequest(9, sat, tps), 2, "Запись справочника...", "Ошибка записи справочника!"},
      {"delete sat", 0x09, [](TCommVX40& l) { return l.DeleteSatRecord(9); }, {9, 0}, 1,
       "Удаление записи справочника SAT...", "Ошибка удаления записи справочника SAT!"},
      {"write lnb", 0x03, [&](TCommVX40& l) { return l.WriteLnbRecord(4, lnb); }, EncodeLnbWriteRequest(4, lnb), 1,
       "", "Ошибка записи справочника!"},
      {"delete lnb", 0x05, [](TCommVX40& l) { return l.DeleteLnbRecord(4); }, {4, 0}, 1,
       "Удаление записи справочника LNB...", "Ошибка удаления записи справочника LNB!"},
      {"write presets", 0x61, [&](TCommVX40& l) { return l.WritePresets(presets); }, {4, 5, 7}, 1, "",
       "Ошибка записи предустановок прибора!"},
      {"write meas", 0x30, [&](TCommVX40& l) { return l.WriteMeasRecord(5, meas); }, measRequest, 2, "",
       "Ошибка записи справочника!"},
      {"delete meas", 0x32, [](TCommVX40& l) { return l.DeleteMeasRecord(0x0105); }, {5, 1}, 2,
       "Удаление записи справочника измерений...", "Ошибка удаления записи справочника измерений!"},
      {"delete spectrum", 0x40, [](TCommVX40& l) { return l.DeleteSpectrumRecord(7); }, {7, 0}, 1,
       "Удаление записи справочника спектров...", "Ошибка удаления записи справочника спектров!"},
      {"spectrum mode", 0x45, [](TCommVX40& l) { return l.SetSpectrumMode({0, 5, 2}); }, {0, 5, 2}, 1,
       "Установка параметров режима измерения спектра...",
       "Ошибка установки параметров режима измерения спектра!"},
  };
  uint8_t status = 0;
  // Every answer is one status byte: 0 accepts and any other value refuses.
  AnswerAll([&](const Bytes&) { return std::optional<Bytes>(Bytes{status}); });
  // seen is the number of frames sent so far, so each case checks only the frames it added.
  size_t seen = 0;
  for (const Case& c : cases) {
    // Accepted: one frame with the command's fields; the status line ends cleared.
    status = 0;
    sinks.statusTexts.clear();
    EXPECT_TRUE(c.op(link)) << c.name;
    auto requests = peer.Requests();
    ASSERT_EQ(requests.size(), seen + 1) << c.name;
    EXPECT_EQ(requests.back()[4], c.command) << c.name;
    EXPECT_EQ(RequestData(requests.back()), c.request) << c.name;
    if (!c.progress.empty()) {
      EXPECT_EQ(StatusTexts().front(), c.progress) << c.name;
    }
    EXPECT_EQ(LastStatus(), "") << c.name;
    // Refused: false without an error code or message; retried commands try again.
    status = 1;
    EXPECT_FALSE(c.op(link)) << c.name;
    EXPECT_EQ(link.ErrorMask(), 0) << c.name;
    EXPECT_EQ(LastStatus(), "") << c.name;
    requests = peer.Requests();
    EXPECT_EQ(requests.size(), seen + 1 + static_cast<size_t>(c.runs)) << c.name;
    seen = requests.size();
  }

  // Silence: the failure text names the command.
  link.SetResponseTimeout(100);
  link.Timeouts().writeSatMs = 100;
  link.Timeouts().writeMeasMs = 100;
  link.Timeouts().writeLnbMs = 100;
  // With the peer stopped nothing answers, so every command reports a nonzero error mask and ends
  // on its own failure text.
  peer.Stop();
  for (const Case& c : cases) {
    EXPECT_FALSE(c.op(link)) << c.name;
    EXPECT_NE(link.ErrorMask(), 0) << c.name;
    EXPECT_EQ(LastStatus(), c.failure) << c.name;
  }
}

TEST_F(Commands, SilenceOfTheMeasurementVectorIsFormatErrorAfterTwoTries) {
  link.Timeouts().measVectorMs = 150;
  AnswerAll([](const Bytes&) { return std::optional<Bytes>(); });
  TMeasBlock block;
  EXPECT_FALSE(link.ReadMeasVector(block));
  EXPECT_EQ(link.ErrorMask(), kErrFormat);
  EXPECT_EQ(peer.Requests().size(), 2u);
  // Both tries are timed.
  EXPECT_GE(link.LastExchangeTime(), 280);
  EXPECT_LT(link.LastExchangeTime(), 3000);
  EXPECT_EQ(link.ResponseTimeout(), 250);
}

TEST_F(Commands, CommandTimeoutsAreTheirOwnAndResponseTimeoutIsRestored) {
  // The meter answers after 200 ms; ResponseTimeout is 100 ms.
  link.SetResponseTimeout(100);
  peer.Start([](const Bytes& req, const LineSettings&) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const uint8_t cmd = req[4];
    if (cmd == 0x63) return ResponseFrame(0xA0, cmd, {1, 2, 3, 4});
    return ResponseFrame(kAddr, cmd, {0});
  });
  std::array<uint8_t, kMeasRecordLinkSize> meas{};
  // The meter waits 200 ms, longer than the 100 ms ResponseTimeout, yet the write succeeds on its
  // first frame. It therefore waits by its own timeout and leaves ResponseTimeout at 100.
  EXPECT_TRUE(link.WriteMeasRecord(1, meas));
  EXPECT_EQ(link.ResponseTimeout(), 100);
  EXPECT_EQ(peer.Requests().size(), 1u);

  // The VX-20 waits three times ResponseTimeout for its directory state.
  link.SetDeviceVariant(kVariantVX20);
  DirectoryState state;
  // Three times 100 ms covers the 200 ms delay. The answer comes from address 0xA0 and is accepted
  // here.
  EXPECT_TRUE(link.ReadDirectoryState(state));
  EXPECT_EQ(state, (DirectoryState{1, 2, 3, 4}));
  EXPECT_EQ(link.ResponseTimeout(), 100);
  // With the factor at 1 the wait is 100 ms, less than the delay, so the read fails and the output
  // keeps its default, in which satCount is 255.
  link.Timeouts().directoryStateFactor = 1;
  DirectoryState untouched;
  EXPECT_FALSE(link.ReadDirectoryState(untouched));
  EXPECT_EQ(untouched, DirectoryState{});
  EXPECT_EQ(untouched.satCount, 255);
}

TEST_F(Commands, DirectoryStateIsExactlyFourBytes) {
  Bytes answer;
  AnswerAll([&](const Bytes&) { return std::optional<Bytes>(answer); });
  // One byte short or one byte over both fail, and the output stays at its default.
  for (size_t n : {3u, 5u}) {
    answer = Filled(n, 1);
    DirectoryState s;
    EXPECT_FALSE(link.ReadDirectoryState(s)) << n;
    EXPECT_EQ(s, DirectoryState{});
  }
  answer = {0, 3, 255, 7};
  DirectoryState s;
  ASSERT_TRUE(link.ReadDirectoryState(s));
  EXPECT_EQ(s, (DirectoryState{0, 3, 255, 7}));
  EXPECT_EQ(LastStatus(), "");
}

TEST_F(Commands, SpectrumRecordLengthsIncludingAnOddPointCount) {
  Bytes answer;
  AnswerAll([&](const Bytes&) { return std::optional<Bytes>(answer); });
  // Builds the fixed reply head: 'S' at byte 0, span at 17 and point count at 33.
  // ReadSpectrumRecord takes both numbers from there.
  auto head = [](uint16_t points) {
    Bytes h(kSpectrumReplyHeaderSize, 0);
    h[0] = 'S';
    PutU16(h.data() + 17, 1750);  // span
    PutU16(h.data() + 33, points);
    return h;
  };
  // A 1750 MHz sweep at 10 MHz per point: 175 points, the last group carries one sample.
  std::vector<uint16_t> values(175);
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<uint16_t>((i * 37) & 0x7FF);
  // PackSamples uses three bytes per pair of samples, and an odd last sample still takes a full
  // group: 175 samples make 88 groups, 264 bytes.
  const Bytes packed = PackSamples(values.data(), values.size());
  ASSERT_EQ(packed.size(), 264u);
  answer = head(175);
  answer.insert(answer.end(), packed.begin(), packed.end());
  SpectrumRecord rec;
  std::vector<uint16_t> samples;
  ASSERT_TRUE(link.ReadSpectrumRecord(4, rec, samples));
  EXPECT_EQ(rec.slot, 4u);
  EXPECT_EQ(rec.pointCount, 175);
  EXPECT_EQ(rec.spanMHz, 1750);
  EXPECT_EQ(samples, values);
  EXPECT_EQ(RequestData(peer.Requests().back()), (Bytes{4, 0}));

  // 7 points: 35 + 10.5 can never be met; the whole last group (47 bytes) is the answer.
  struct Case {
    uint16_t points;
    size_t samplesBytes;
    bool ok;
  };
  // Sample bytes must equal 3 * ceil(points / 2), so 7 points need 12 and 174 need 261. 10, 11 or
  // 262 fail without an error code and leave slot and samples untouched. Zero points with no
  // sample bytes is accepted.
  for (const Case& c : {Case{7, 12, true}, Case{7, 10, false}, Case{7, 11, false}, Case{174, 261, true},
                        Case{174, 262, false}, Case{0, 0, true}}) {
    answer = head(c.points);
    const Bytes body = Filled(c.samplesBytes, 3);
    answer.insert(answer.end(), body.begin(), body.end());
    SpectrumRecord r;
    r.slot = 99;
    std::vector<uint16_t> s(3, 1);
    EXPECT_EQ(link.ReadSpectrumRecord(2, r, s), c.ok) << c.points << " " << c.samplesBytes;
    EXPECT_EQ(link.ErrorMask(), 0);
    if (c.ok) {
      EXPECT_EQ(s.size(), c.points);
      EXPECT_EQ(r.slot, 2u);
    } else {
      EXPECT_EQ(r.slot, 99u);
      EXPECT_EQ(s.size(), 3u);
    }
  }
  // A single zero byte is an empty slot: the slot becomes 0xFFFF and the sample vector is cleared.
  answer = {0};
  std::vector<uint16_t> s(3, 1);
  ASSERT_TRUE(link.ReadSpectrumRecord(2, rec, s));
  EXPECT_EQ(rec.slot, 0xFFFFu);
  EXPECT_TRUE(s.empty());
}

TEST_F(Commands, SpectrumSweepPiece) {
  Bytes answer;
  AnswerAll([&](const Bytes&) { return std::optional<Bytes>(answer); });
  // Without output places nothing is sent.
  int count = -1;
  uint16_t buffer[kMaxSpectrumSweepSamples] = {};
  // A null output pointer makes the call fail before any frame goes out, and count keeps -1.
  EXPECT_FALSE(link.ReadSpectrumSweep(950, 1100, nullptr, &count));
  EXPECT_FALSE(link.ReadSpectrumSweep(950, 1100, buffer, nullptr));
  EXPECT_TRUE(peer.Requests().empty());
  EXPECT_EQ(count, -1);

  // Five bytes: floor(10 / 3) = 3 samples; the third from the cut group.
  const uint16_t v[4] = {0x123, 0x7FF, 0x456, 0};
  Bytes packed = PackSamples(v, 4);
  answer = Bytes(packed.begin(), packed.begin() + 5);
  ASSERT_TRUE(link.ReadSpectrumSweep(950, 1100, buffer, &count));
  EXPECT_EQ(count, 3);
  EXPECT_EQ(buffer[0], 0x123);
  EXPECT_EQ(buffer[1], 0x7FF);
  EXPECT_EQ(buffer[2], 0x456);
  // The request holds the start and end in MHz, each 16-bit low byte first: 950 is 0x03B6 and 1100
  // is 0x044C.
  EXPECT_EQ(RequestData(peer.Requests().back()), (Bytes{0xB6, 0x03, 0x4C, 0x04}));

  // The largest piece.
  std::vector<uint16_t> values(682);
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<uint16_t>(i * 3);
  // 682 samples pack into 1023 bytes, the largest piece this test sends. The vector overload
  // returns them all.
  answer = PackSamples(values.data(), values.size());
  ASSERT_EQ(answer.size(), 1023u);
  std::vector<uint16_t> got;
  ASSERT_TRUE(link.ReadSpectrumSweep(950, 2000, got));
  EXPECT_EQ(got, values);
  EXPECT_EQ(LastStatus(), "");  // the sweep has no texts of its own
}

TEST_F(Commands, ChannelTableAnswers) {
  Bytes answer;
  AnswerAll([&](const Bytes&) { return std::optional<Bytes>(answer); });
  int status = -5, count = -5;
  std::vector<ChannelEntry> entries;
  // A one-byte answer is a status. It is passed out as given and count is set to -1.
  answer = {3};
  ASSERT_TRUE(link.ReadChannelTable(1, status, count, entries));
  EXPECT_EQ(status, 3);
  EXPECT_EQ(count, -1);
  EXPECT_EQ(RequestData(peer.Requests().back()), (Bytes{1}));

  answer = {2};
  // A longer answer starts with the entry count followed by that many entries of kChannelEntrySize
  // bytes, and status is 0. Because Filled counts up, entry 1 begins at 0x41 + kChannelEntrySize,
  // which shows the entries are cut in order.
  Bytes e = Filled(kChannelEntrySize * 2, 0x41);
  answer.insert(answer.end(), e.begin(), e.end());
  ASSERT_TRUE(link.ReadChannelTable(2, status, count, entries));
  EXPECT_EQ(status, 0);
  EXPECT_EQ(count, 2);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].name[0], 0x41 + kChannelEntrySize);

  // One byte short of two whole entries, the read fails and neither status nor count is written.
  answer.pop_back();
  status = count = -5;
  EXPECT_FALSE(link.ReadChannelTable(2, status, count, entries));
  EXPECT_EQ(status, -5);
  EXPECT_EQ(count, -5);
}

TEST_F(Commands, CompassVectorFromRegisterPairsStopsAtFirstFailure) {
  // Each answer is the register value, then a status byte where 0 means the chip accepted.
  // Registers 9 and 2 are read too, but their values do not enter the vector.
  std::map<int, Bytes> registers = {{3, {0x01, 0}}, {4, {0x02, 0}}, {5, {0xFF, 0}}, {6, {0xFE, 0}},
                                    {7, {0x00, 0}}, {8, {0x10, 0}}, {9, {0x55, 0}}, {2, {0x66, 0}}};
  std::mutex m;
  peer.Start([&](const Bytes& req, const LineSettings&) {
    std::lock_guard<std::mutex> g(m);
    return ResponseFrame(kAddr, req[4], registers[req[6]]);
  });
  CompassVector v;
  ASSERT_TRUE(link.ReadCompassVector(v));
  // Registers 3/4, 5/6 and 7/8 give high byte then low byte, read as signed 16-bit: 0x01, 0x02
  // gives 258, 0xFF, 0xFE gives -2 and 0x00, 0x10 gives 16.
  EXPECT_EQ(v, (CompassVector{258, -2, 16}));
  auto requests = peer.Requests();
  ASSERT_EQ(requests.size(), 8u);
  const uint8_t order[8] = {3, 4, 5, 6, 7, 8, 9, 2};
  for (size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(requests[i][4], 0x95);
    // Every register goes out as command 0x95 with data {3, register, 0}, in the order 3, 4, 5, 6,
    // 7, 8, 9, 2.
    EXPECT_EQ(RequestData(requests[i]), (Bytes{3, order[i], 0}));
  }

  {
    std::lock_guard<std::mutex> g(m);
    registers[5] = {0x00, 1};  // the chip refuses register 5
  }
  CompassVector w{1, 1, 1};
  EXPECT_FALSE(link.ReadCompassVector(w));
  EXPECT_EQ(w, (CompassVector{1, 1, 1}));
  // Reading stops at the refused register 5 after three frames, and w keeps its old values.
  EXPECT_EQ(peer.Requests().size(), 8u + 3u);

  // A single register: the value only on success.
  uint8_t value = 0xAA;
  // Register 5 is still refused, so value keeps 0xAA. On success the reply's value byte is written
  // out and the request carries the three arguments as given.
  EXPECT_FALSE(link.CompassRegister(3, 5, 0, &value));
  EXPECT_EQ(value, 0xAA);
  EXPECT_TRUE(link.CompassRegister(2, 9, 0x40, &value));
  EXPECT_EQ(value, 0x55);
  EXPECT_EQ(RequestData(peer.Requests().back()), (Bytes{2, 9, 0x40}));
}

}  // namespace
}  // namespace dravion
