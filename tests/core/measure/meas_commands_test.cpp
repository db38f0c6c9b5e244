// The measurement commands against a scripted meter on a pseudo-terminal: parameters and
// decoder parameters, the measurement directory, the measurement vector and the channel
// table; answer lengths, status bytes, retries and time-outs.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

#include "measure/meas_commands.h"
#include "support/command_fixture.h"

namespace dravion {
namespace {

using test::Filled;
using test::LineSettings;
using test::RequestData;
using test::ResponseFrame;

// Each test drives the fixture's `link` against the scripted `peer`. It reads the link's error
// mask and the last status text after a command.
class MeasCommands : public test::CommandFixture {};

TEST_F(MeasCommands, RecordReadAcceptsAnEmptySlotOrTheWholeRecordOnly) {
  CheckExactLengthReads({
      {"measurement", 0x31,
       [](TCommVX40& l, int& slot) {
         TMeasRecord r;
         r.slot = 5;
         const bool ok = ReadMeasRecord(l, 0x0102, r);
         slot = r.slot;
         return ok;
       },
       290, {0x02, 0x01}, 0xFFFF},
  });
}

TEST_F(MeasCommands, AnswersTooShortForTheirRecordFailWithFormatCode) {
  SharedAnswer answer;
  AnswerAll(answer);

  // Decoder parameters: nine bytes.
  MeasParams params;
  params.ifMHz = 1234;
  // Eight bytes are one short of the nine-byte parameter block. The read fails with kErrFormat and
  // a status text, and params keeps ifMHz = 1234.
  answer.Set(Filled(8, 1));
  EXPECT_FALSE(ReadDecoderParams(link, params));
  EXPECT_EQ(link.ErrorMask(), kErrFormat);
  EXPECT_EQ(LastStatus(), "Ошибка чтения параметров декодера!");
  EXPECT_EQ(params.ifMHz, 1234);
  const Bytes decoder = {0x10, 0x06, 0x7B, 0x00, 0x6C, 0x6B, 0x00, 0x00, 0x21};
  answer.Set(decoder);
  ASSERT_TRUE(ReadDecoderParams(link, params));
  EXPECT_EQ(params, MeasParams::FromBytes(decoder.data()));
  // Byte 4 of each request frame is the command code. The responder at the end of the file echoes
  // it from req[4] in the same way.
  EXPECT_EQ(peer.Requests().back()[4], 0x62);

  // Set measurement parameters: three bytes used, byte 3 of the status kept.
  TMeasStatus status;
  status.s2 = 0x77;
  status.state = 0x80;
  // One byte is below the three the answer needs, so the status is not touched.
  answer.Set({0x10});
  EXPECT_FALSE(SetMeasParams(link, params, status));
  EXPECT_EQ(link.ErrorMask(), kErrFormat);
  EXPECT_EQ(LastStatus(), "Ошибка установки параметров измерения!");
  answer.Set({0x38, 0xFF, 0x02, 0x41});
  ASSERT_TRUE(SetMeasParams(link, params, status));
  EXPECT_EQ(status.level, -200);
  // The meter's 0x02 is combined with the receiver's bit 7 from state 0x80, giving 0x82. The s2
  // byte 0x77 survives even though the answer sent 0x41.
  EXPECT_EQ(status.state, 0x82);
  EXPECT_EQ(status.s2, 0x77);
  const auto requests = peer.Requests();
  EXPECT_EQ(requests.back()[4], 0x50);
  const auto block = params.ToBytes();
  EXPECT_EQ(RequestData(requests.back()), Bytes(block.begin(), block.end()));
  peer.Stop();
}

TEST_F(MeasCommands, MeasParamsAnswerOfAtLeastThreeBytesIsTaken) {
  SharedAnswer answer;
  AnswerAll(answer);
  MeasParams params;
  params.ifMHz = 1550;
  params.symbolRate = 27500;
  struct Case {
    const char* name;
    Bytes answer;
    bool ok;
  };
  // Level -200 (0xFF38), status byte 0x82 (lock, bit 7 not taken), then whatever follows.
  const Case cases[] = {
      {"two bytes", {0x38, 0xFF}, false},
      {"three bytes", {0x38, 0xFF, 0x82}, true},
      {"the whole status", {0x38, 0xFF, 0x82, 0x41}, true},
      {"five bytes", {0x38, 0xFF, 0x82, 0x41, 0x00}, true},
      {"eight bytes", {0x38, 0xFF, 0x82, 0x41, 1, 2, 3, 4}, true},
  };
  for (const Case& c : cases) {
    answer.Set(c.answer);
    TMeasStatus status;
    status.level = 5;
    status.state = 0x00;
    status.s2 = 0x77;
    EXPECT_EQ(SetMeasParams(link, params, status), c.ok) << c.name;
    if (!c.ok) {
      EXPECT_EQ(link.ErrorMask(), kErrFormat) << c.name;
      EXPECT_EQ(LastStatus(), "Ошибка установки параметров измерения!") << c.name;
      EXPECT_EQ(status.level, 5) << c.name;
      continue;
    }
    EXPECT_EQ(link.ErrorMask(), 0) << c.name;
    EXPECT_EQ(LastStatus(), "") << c.name;
    EXPECT_EQ(status.level, -200) << c.name;
    // The answer's 0x82 carries bit 7, but the starting state is 0x00, so only 0x02 is stored.
    EXPECT_EQ(status.state, 0x02) << c.name;  // bit 7 of the answer is not taken
    EXPECT_EQ(status.s2, 0x77) << c.name;     // byte 3 stays
  }
  peer.Stop();
}

TEST_F(MeasCommands, MeasurementVectorNeedsItsHeadAndClearsMissingSamples) {
  SharedAnswer answer;
  AnswerAll(answer);
  TMeasBlock block;
  block.n = 3;
  block.status.level = 11;
  for (auto& s : block.samples) s = IqSample{7, 7};

  // Fifty-six bytes is one short of the 57-byte head, so nothing in the block changes, not even
  // the level.
  answer.Set(Filled(56, 1));
  EXPECT_FALSE(ReadMeasVector(link, block));
  EXPECT_EQ(link.ErrorMask(), kErrFormat);
  EXPECT_EQ(LastStatus(), "Ошибка чтения вектора измерений!");
  EXPECT_EQ(block.status.level, 11);
  EXPECT_EQ(block.samples[0].i, 7);

  // The head and one of three samples.
  Bytes vector = Filled(57, 1);
  vector.push_back(0xFE);
  vector.push_back(0x05);
  answer.Set(vector);
  ASSERT_TRUE(ReadMeasVector(link, block));
  EXPECT_EQ(LastStatus(), "");
  EXPECT_EQ(block.status.level, 0x0201);
  EXPECT_EQ(block.samples[0].i, -2);
  EXPECT_EQ(block.samples[0].q, 5);
  // Samples 1 and 2 were promised by n = 3 but did not arrive, so they are set to zero instead of
  // keeping 7.
  EXPECT_EQ(block.samples[1].i, 0);
  EXPECT_EQ(block.samples[2].q, 0);
  EXPECT_EQ(block.samples[3].i, 7);  // beyond n: not the answer's business
  // The request carries 2 and the block's n, followed by a zero byte, under command 0x65.
  EXPECT_EQ(RequestData(peer.Requests().back()), (Bytes{2, 3, 0}));
  EXPECT_EQ(peer.Requests().back()[4], 0x65);
  peer.Stop();
}

TEST_F(MeasCommands, WritesAndDeletesOnTheWireAndTheirStatusByte) {
  std::array<uint8_t, kMeasRecordLinkSize> meas{};
  for (size_t i = 0; i < meas.size(); ++i) meas[i] = static_cast<uint8_t>(i);
  Bytes measRequest = {0x05, 0x00};
  measRequest.insert(measRequest.end(), meas.begin(), meas.end());
  // Record keys and slots go out low byte first: slot 5 becomes {0x05, 0x00} ahead of the record,
  // and key 0x0105 becomes {5, 1}.
  CheckStatusByteCommands({
      {"write meas", 0x30, [&](TCommVX40& l) { return WriteMeasRecord(l, 5, meas); }, measRequest, 2, "",
       "Ошибка записи справочника!"},
      {"delete meas", 0x32, [](TCommVX40& l) { return DeleteMeasRecord(l, 0x0105); }, {5, 1}, 2,
       "Удаление записи справочника измерений...", "Ошибка удаления записи справочника измерений!"},
  });
}

TEST_F(MeasCommands, SilenceOfTheMeasurementVectorIsFormatErrorAfterTwoTries) {
  // With no answer at all, the vector read sends its request twice. The elapsed time must cover
  // both 150 ms waits (at least 280 ms) before reporting kErrFormat.
  link.Timeouts().measVectorMs = 150;
  AnswerAll([](const Bytes&) { return std::optional<Bytes>(); });
  TMeasBlock block;
  int64_t elapsedMs = -1;
  EXPECT_FALSE(ReadMeasVector(link, block, &elapsedMs));
  EXPECT_EQ(link.ErrorMask(), kErrFormat);
  EXPECT_EQ(peer.Requests().size(), 2u);
  // Both tries are timed.
  EXPECT_GE(elapsedMs, 280);
  EXPECT_LT(elapsedMs, 3000);
  // The vector read's own 150 ms wait does not stay on the link: afterwards the response timeout
  // reads 250.
  EXPECT_EQ(link.ResponseTimeout(), 250);
}

TEST_F(MeasCommands, RecordWriteHasItsOwnTimeoutAndResponseTimeoutIsRestored) {
  // The meter answers after 200 ms; ResponseTimeout is 100 ms.
  link.SetResponseTimeout(100);
  // The meter answers after 200 ms, past the 100 ms response timeout. The write still succeeds
  // with a single request, so it must wait longer than the response timeout, and it puts 100 back
  // afterwards.
  peer.Start([](const Bytes& req, const LineSettings&) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return ResponseFrame(test::kVx40Address, req[4], {0});
  });
  std::array<uint8_t, kMeasRecordLinkSize> meas{};
  EXPECT_TRUE(WriteMeasRecord(link, 1, meas));
  EXPECT_EQ(link.ResponseTimeout(), 100);
  EXPECT_EQ(peer.Requests().size(), 1u);
}

TEST_F(MeasCommands, ChannelTableAnswers) {
  SharedAnswer shared;
  AnswerAll(shared);
  auto setAnswer = [&](const Bytes& b) { shared.Set(b); };
  int status = -5, count = -5;
  std::vector<ChannelEntry> entries;
  // A lone byte is taken as a status, here 3, with count -1 and no entries.
  setAnswer({3});
  ASSERT_TRUE(ReadChannelTable(link, 1, status, count, entries));
  EXPECT_EQ(status, 3);
  EXPECT_EQ(count, -1);
  EXPECT_EQ(RequestData(peer.Requests().back()), (Bytes{1}));
  EXPECT_EQ(peer.Requests().back()[4], 0x68);

  // A leading 2 followed by two whole entries gives status 0 and count 2. The name check shows the
  // second entry starts kChannelEntrySize bytes further into the counting fill.
  Bytes answer = {2};
  Bytes e = Filled(kChannelEntrySize * 2, 0x41);
  answer.insert(answer.end(), e.begin(), e.end());
  setAnswer(answer);
  ASSERT_TRUE(ReadChannelTable(link, 2, status, count, entries));
  EXPECT_EQ(status, 0);
  EXPECT_EQ(count, 2);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].name[0], 0x41 + kChannelEntrySize);

  // One byte short of the second entry fails the read and leaves status and count at -5.
  answer.pop_back();
  setAnswer(answer);
  status = count = -5;
  EXPECT_FALSE(ReadChannelTable(link, 2, status, count, entries));
  EXPECT_EQ(status, -5);
  EXPECT_EQ(count, -5);
  peer.Stop();
}

}  // namespace
}  // namespace dravion
