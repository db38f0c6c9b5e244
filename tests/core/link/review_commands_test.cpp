// Answer-length rules that depend on how much room a command gives its answer: the
// satellite read's receive buffer (one transponder more than the model holds) and the
// measurement-parameter answer, of which only the first three bytes count.
#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <string>

#include "common/tables.h"
#include "core/link/link_test_util.h"
#include "link/comm_vx40.h"

namespace dravion {
namespace {

using test::LineSettings;
using test::ResponseFrame;

class ReviewCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    link.SetPortName(peer.SlavePath());
    link.SetResponseTimeout(250);
    link.Timeouts().serialReadMultiplierMs = 2;
    link.Timeouts().serialWriteMultiplierMs = 2;
    link.AttachStatus(&sinks, &sinks, nullptr, nullptr, nullptr);
    peer.Start([this](const Bytes& req, const LineSettings&) {
      std::lock_guard<std::mutex> g(answerMutex);
      return ResponseFrame(address, req[4], answer);
    });
  }
  void Answer(uint8_t addr, const Bytes& data) {
    std::lock_guard<std::mutex> g(answerMutex);
    address = addr;
    answer = data;
  }
  std::string LastStatus() {
    std::lock_guard<std::mutex> g(sinks.mutex);
    return sinks.statusTexts.empty() ? "<none>" : sinks.statusTexts.back();
  }

  test::PtyPeer peer;
  TCommVX40 link;
  test::RecordingSinks sinks;
  std::mutex answerMutex;
  uint8_t address = 0x28;
  Bytes answer;
};

// A satellite answer: count field, 25-byte header, `entries` transponder records, then
// `extra` stray bytes.
Bytes SatAnswer(uint16_t countField, size_t entries, size_t extra = 0) {
  Bytes b(2 + kSatHeaderSize + entries * TransponderRecord::kSize + extra, 0);
  PutU16(b.data(), countField);
  b[2 + 1] = 'S';  // name
  for (size_t i = 0; i < entries; ++i) PutU16(b.data() + 2 + kSatHeaderSize + i * 10 + 1, static_cast<uint16_t>(10700 + i));
  return b;
}

TEST_F(ReviewCommands, SatelliteReadBufferHoldsOneTransponderMoreThanTheModel) {
  struct Case {
    const char* name;
    int variant;
    uint8_t address;
    Bytes answer;
    bool ok;
    int code;
    std::string status;
  };
  // VX-40: 150 transponders, buffer (150 + 1) * 10 + 25 = 1535 bytes with the check byte.
  // VX-30: 223 transponders, buffer 2265 bytes.
  const Case cases[] = {
      {"VX-40 full satellite", kVariantVX40, 0x28, SatAnswer(150, 150), true, 0, ""},
      // 1534 data bytes fit the buffer: refused by the length rule, without a code.
      {"VX-40 stray bytes within the buffer", kVariantVX40, 0x28, SatAnswer(150, 150, 7), false, 0, ""},
      // 1535 data bytes and the check byte no longer fit.
      {"VX-40 beyond the buffer", kVariantVX40, 0x28, SatAnswer(150, 150, 8), false, kErrFormat,
       "Ошибка чтения справочника!"},
      {"VX-40 count above the model", kVariantVX40, 0x28, SatAnswer(151, 150, 10), false, kErrFormat,
       "Ошибка чтения справочника!"},
      {"VX-30 full satellite", kVariantVX30, 0xC0, SatAnswer(223, 223), true, 0, ""},
      {"VX-30 stray bytes within the buffer", kVariantVX30, 0xC0, SatAnswer(223, 223, 7), false, 0, ""},
  };
  for (const Case& c : cases) {
    link.SetDeviceVariant(c.variant);
    Answer(c.address, c.answer);
    SatRecord sat;
    sat.slot = 77;
    std::vector<TransponderRecord> tps;
    EXPECT_EQ(link.ReadSatRecord(4, sat, tps), c.ok) << c.name;
    EXPECT_EQ(link.ErrorMask(), c.code) << c.name;
    EXPECT_EQ(LastStatus(), c.status) << c.name;
    if (c.ok) {
      const size_t n = GetU16(c.answer.data());
      ASSERT_EQ(tps.size(), n) << c.name;
      EXPECT_EQ(tps.back().freqMHz, 10700 + n - 1) << c.name;
      EXPECT_EQ(sat.slot, 4u) << c.name;
    } else {
      EXPECT_EQ(sat.slot, 77u) << c.name;
    }
  }
}

TEST_F(ReviewCommands, MeasParamsAnswerOfAtLeastThreeBytesIsTaken) {
  link.SetDeviceVariant(kVariantVX40);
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
    Answer(0x28, c.answer);
    TMeasStatus status;
    status.level = 5;
    status.state = 0x00;
    status.s2 = 0x77;
    EXPECT_EQ(link.SetMeasParams(params, status), c.ok) << c.name;
    if (!c.ok) {
      EXPECT_EQ(link.ErrorMask(), kErrFormat) << c.name;
      EXPECT_EQ(LastStatus(), "Ошибка установки параметров измерения!") << c.name;
      EXPECT_EQ(status.level, 5) << c.name;
      continue;
    }
    EXPECT_EQ(link.ErrorMask(), 0) << c.name;
    EXPECT_EQ(LastStatus(), "") << c.name;
    EXPECT_EQ(status.level, -200) << c.name;
    EXPECT_EQ(status.state, 0x02) << c.name;  // bit 7 of the answer is not taken
    EXPECT_EQ(status.s2, 0x77) << c.name;     // byte 3 stays
  }
}

}  // namespace
}  // namespace dravion
