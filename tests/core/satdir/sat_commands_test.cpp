// The directory commands against a scripted meter on a pseudo-terminal: the satellite
// read's length rules and receive buffer, writes and deletes with their status byte, the
// presets and the directory state.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <thread>

#include "common/tables.h"
#include "satdir/sat_commands.h"
#include "support/command_fixture.h"

namespace dravion {
namespace {

using test::Filled;
using test::LineSettings;
using test::RequestData;
using test::ResponseFrame;

// Adds nothing to test::CommandFixture; each test below uses the link, the scripted peer and the
// answer and status helpers it supplies.
class SatCommands : public test::CommandFixture {};

TEST_F(SatCommands, SatelliteReadLengthRules) {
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
    // Frequency sits in record bytes 1-2 and symbol rate in bytes 5-6, low byte first, so the
    // second record (t = 1) reads 0x2F11 and 0x6B6C, the values checked after a good read.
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
  // A one-byte {0} answer is an empty slot and succeeds. Answers of 2 and 24 bytes raise
  // kErrFormat with the read error text. A 25-byte answer, an answer one byte short, or one whose
  // count says 3 for two records fails without a code.
  const Case cases[] = {
      {"empty slot", {0}, true, 0, 0},
      {"two transponders", full, true, 0, 2},
      {"one byte short", Bytes(full.begin(), full.end() - 1), false, 0, 0},
      {"error answer 2 bytes", {2, 0}, false, kErrFormat, 0},
      {"error answer 24 bytes", Filled(24), false, kErrFormat, 0},
      {"25 bytes", Bytes(full.begin(), full.begin() + 25), false, 0, 0},
      {"count says 3", [&] { Bytes b = full; b[0] = 3; return b; }(), false, 0, 0},
  };
  SharedAnswer answer;
  AnswerAll(answer);
  for (const Case& c : cases) {
    answer.Set(c.answer);
    SatRecord sat;
    sat.slot = 77;
    // Five placeholder records let a failed read be told apart from one that cleared the vector.
    std::vector<TransponderRecord> tps(5);
    const bool ok = ReadSatRecord(link, 12, sat, tps);
    EXPECT_EQ(ok, c.ok) << c.name;
    EXPECT_EQ(link.ErrorMask(), c.code) << c.name;
    // The directory read error text appears only when an error code was set; a refusal by the
    // length rule leaves the status empty.
    EXPECT_EQ(LastStatus(), c.code ? "Ошибка чтения справочника!" : "") << c.name;
    if (!c.ok) {
      EXPECT_EQ(sat.slot, 77u) << c.name;  // untouched
      EXPECT_EQ(tps.size(), 5u) << c.name;
      continue;
    }
    EXPECT_EQ(tps.size(), c.transponders) << c.name;
    if (c.transponders == 0) {
      // An empty slot gives back a record marked 0xFFFF, that is, with no slot in the meter, not
      // the slot that was asked for.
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
  // Byte 4 of the request frame is the command, 0x07 for the satellite read; its data is the slot
  // number, low byte first.
  EXPECT_EQ(requests[0][4], 0x07);
  EXPECT_EQ(RequestData(requests[0]), (Bytes{12, 0}));
  // One request per case shows that a refused or short answer is never retried.
  EXPECT_EQ(requests.size(), std::size(cases));  // not retried
}

// A satellite answer: count field, 25-byte header, `entries` transponder records, then
// `extra` stray bytes.
Bytes SatAnswer(uint16_t countField, size_t entries, size_t extra = 0) {
  // Size is count field + header + 10-byte records + stray bytes; for 150 records and 7 stray
  // bytes that is 2 + 25 + 1500 + 7 = 1534.
  Bytes b(2 + kSatHeaderSize + entries * TransponderRecord::kSize + extra, 0);
  PutU16(b.data(), countField);
  b[2 + 1] = 'S';  // name
  for (size_t i = 0; i < entries; ++i)
    PutU16(b.data() + 2 + kSatHeaderSize + i * 10 + 1, static_cast<uint16_t>(10700 + i));
  return b;
}

TEST_F(SatCommands, SatelliteReadBufferHoldsOneTransponderMoreThanTheModel) {
  link.Timeouts().serialReadMultiplierMs = 2;
  link.Timeouts().serialWriteMultiplierMs = 2;
  std::mutex answerMutex;
  uint8_t address = 0x28;
  Bytes answer;
  // The peer answers on its own thread, so the address and answer it sends are swapped under
  // answerMutex between cases.
  peer.Start([&](const Bytes& req, const LineSettings&) {
    std::lock_guard<std::mutex> g(answerMutex);
    return ResponseFrame(address, req[4], answer);
  });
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
    // The variant chosen here decides how many transponders the receive buffer holds, so it must
    // be set before each read.
    link.SetDeviceVariant(c.variant);
    {
      std::lock_guard<std::mutex> g(answerMutex);
      // Each model answers from its own address: 0x28 for the VX-40 cases and 0xC0 for the VX-30
      // cases.
      address = c.address;
      answer = c.answer;
    }
    SatRecord sat;
    sat.slot = 77;
    std::vector<TransponderRecord> tps;
    EXPECT_EQ(ReadSatRecord(link, 4, sat, tps), c.ok) << c.name;
    EXPECT_EQ(link.ErrorMask(), c.code) << c.name;
    EXPECT_EQ(LastStatus(), c.status) << c.name;
    if (c.ok) {
      // For a good answer the count field is the number of records expected back.
      const size_t n = GetU16(c.answer.data());
      ASSERT_EQ(tps.size(), n) << c.name;
      EXPECT_EQ(tps.back().freqMHz, 10700 + n - 1) << c.name;
      EXPECT_EQ(sat.slot, 4u) << c.name;
    } else {
      EXPECT_EQ(sat.slot, 77u) << c.name;
    }
  }
  peer.Stop();
}

// Each row gives the command byte, the call, the exact request data and the two status texts. The
// presets write sends only bytes 0, 1 and 3 of the five-byte record, so {4, 5, 6, 7, 8} goes out
// as {4, 5, 7}.
TEST_F(SatCommands, WritesAndDeletesOnTheWireAndTheirStatusByte) {
  SatRecord sat;
  sat.SetName("Astra");
  std::vector<TransponderRecord> tps(2);
  tps[0].freqMHz = 11778;
  Presets presets;
  presets.bytes = {4, 5, 6, 7, 8};
  CheckStatusByteCommands({
      {"write sat", 0x06, [&](TCommVX40& l) { return WriteSatRecord(l, 9, sat, tps); },
       EncodeSatWriteRequest(9, sat, tps), 2, "Запись справочника...", "Ошибка записи справочника!"},
      {"delete sat", 0x09, [](TCommVX40& l) { return DeleteSatRecord(l, 9); }, {9, 0}, 1,
       "Удаление записи справочника SAT...", "Ошибка удаления записи справочника SAT!"},
      {"write presets", 0x61, [&](TCommVX40& l) { return WritePresets(l, presets); }, {4, 5, 7}, 1, "",
       "Ошибка записи предустановок прибора!"},
  });
}

// Fewer than five bytes are refused with kErrFormat and leave the record as it was; seven bytes
// are taken, and only the first five are kept.
TEST_F(SatCommands, PresetsNeedTheirFiveBytes) {
  SharedAnswer answer;
  AnswerAll(answer);
  // Five bytes fill the record; more are ignored.
  Presets presets;
  presets.bytes = {9, 9, 9, 9, 9};
  answer.Set({1, 2, 3, 4});
  EXPECT_FALSE(ReadPresets(link, presets));
  EXPECT_EQ(link.ErrorMask(), kErrFormat);
  EXPECT_EQ(LastStatus(), "Ошибка чтения предустановок прибора!");
  EXPECT_EQ(presets.bytes, (std::array<uint8_t, 5>{9, 9, 9, 9, 9}));
  answer.Set({1, 2, 3, 4, 5, 6, 7});
  ASSERT_TRUE(ReadPresets(link, presets));
  EXPECT_EQ(LastStatus(), "");
  EXPECT_EQ(presets.bytes, (std::array<uint8_t, 5>{1, 2, 3, 4, 5}));
  // Byte 0 is the active LNB, byte 1 the LNB1 satellite and byte 3 the LNB2 satellite, so {1, 2,
  // 3, 4, 5} gives 1, 2 and 4.
  EXPECT_EQ(presets.ActiveLnb(), 1);
  EXPECT_EQ(presets.Lnb1Satellite(), 2);
  EXPECT_EQ(presets.Lnb2Satellite(), 4);
  // Byte 4 of the last request is the presets read command, 0x60.
  EXPECT_EQ(peer.Requests().back()[4], 0x60);
  peer.Stop();
}

TEST_F(SatCommands, DirectoryStateIsExactlyFourBytes) {
  SharedAnswer answer;
  AnswerAll(answer);
  // Answers of 3 and 5 bytes are both refused, and the state stays at its default.
  for (size_t n : {3u, 5u}) {
    answer.Set(Filled(n, 1));
    DirectoryState s;
    EXPECT_FALSE(ReadDirectoryState(link, s)) << n;
    EXPECT_EQ(s, DirectoryState{});
  }
  answer.Set({0, 3, 255, 7});
  DirectoryState s;
  ASSERT_TRUE(ReadDirectoryState(link, s));
  // The four answer bytes go into the state fields in order.
  EXPECT_EQ(s, (DirectoryState{0, 3, 255, 7}));
  EXPECT_EQ(LastStatus(), "");
  peer.Stop();
}

// For a VX-20 the read waits three ResponseTimeouts, 3 × 100 = 300 ms, so the 200 ms answer
// arrives in time. The timeout setting itself is still 100 afterwards.
TEST_F(SatCommands, DirectoryStateOfTheVx20WaitsThreeResponseTimeouts) {
  // The meter answers after 200 ms; ResponseTimeout is 100 ms.
  link.SetResponseTimeout(100);
  peer.Start([](const Bytes& req, const LineSettings&) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return ResponseFrame(0xA0, req[4], {1, 2, 3, 4});
  });
  link.SetDeviceVariant(kVariantVX20);
  DirectoryState state;
  EXPECT_TRUE(ReadDirectoryState(link, state));
  EXPECT_EQ(state, (DirectoryState{1, 2, 3, 4}));
  EXPECT_EQ(link.ResponseTimeout(), 100);
  // With the factor set to 1 the wait is 100 ms, shorter than the 200 ms delay, so the read fails.
  link.Timeouts().directoryStateFactor = 1;
  DirectoryState untouched;
  EXPECT_FALSE(ReadDirectoryState(link, untouched));
  EXPECT_EQ(untouched, DirectoryState{});
  // A default DirectoryState holds 255 in satCount, and a failed read leaves that value in place.
  EXPECT_EQ(untouched.satCount, 255);
}

}  // namespace
}  // namespace dravion
