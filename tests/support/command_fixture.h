// The command functions of the subsystems against a scripted meter on a pseudo-terminal:
// a link on the pseudo-terminal with short time-outs and recording sinks, and the two
// table-driven checks that several subsystems share (exact-length record reads, and the
// status byte of writes and deletes).
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/tables.h"
#include "core/link/link_test_util.h"
#include "link/comm_vx40.h"

namespace dravion::test {

inline constexpr uint8_t kVx40Address = 0x28;

inline Bytes Filled(size_t n, uint8_t first = 0) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(first + i);
  return b;
}

// The data bytes of a request frame (after the command byte, before the check byte).
inline Bytes RequestData(const Bytes& frame) { return Bytes(frame.begin() + 5, frame.end() - 1); }

// A record read that accepts one byte (empty slot) or exactly `good` bytes. `read` runs
// the command on slot `request` with the record's slot preset to 5 and reports the slot
// the record ends with.
struct ExactLengthRead {
  const char* name;
  uint8_t command;
  std::function<bool(TCommVX40&, int&)> read;
  size_t good;
  Bytes request;
  uint32_t slotMask;  // the bits of the request's slot the command sends
};

// A write or delete answered by a status byte.
struct StatusByteCommand {
  const char* name;
  uint8_t command;
  std::function<bool(TCommVX40&)> op;
  Bytes request;
  int runs;  // attempts when refused
  std::string progress;
  std::string failure;
};

class CommandFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    link.SetPortName(peer.SlavePath());
    link.SetDeviceVariant(kVariantVX40);
    link.SetResponseTimeout(250);
    link.Timeouts().serialReadMultiplierMs = 5;
    link.Timeouts().serialWriteMultiplierMs = 5;
    link.SetObserver(test::Unowned(sinks));
  }
  // Answers every request with `data` behind the request's own command byte (nothing:
  // silence).
  void AnswerAll(std::function<std::optional<Bytes>(const Bytes& request)> answer) {
    peer.Start([answer](const Bytes& req, const LineSettings&) {
      auto data = answer(req);
      return data ? ResponseFrame(kVx40Address, req[4], *data) : Bytes();
    });
  }
  void AnswerAll(const Bytes& data) {
    AnswerAll([data](const Bytes&) { return std::optional<Bytes>(data); });
  }
  // An answer the test changes between requests while the meter's thread reads it: the
  // port between them is no synchronisation a race detector sees.
  class SharedAnswer {
   public:
    void Set(Bytes data) {
      std::lock_guard<std::mutex> g(mutex_);
      data_ = std::move(data);
    }
    std::optional<Bytes> Get() const {
      std::lock_guard<std::mutex> g(mutex_);
      return data_;
    }

   private:
    mutable std::mutex mutex_;
    Bytes data_;
  };
  void AnswerAll(const SharedAnswer& answer) {
    AnswerAll([&answer](const Bytes&) { return answer.Get(); });
  }
  std::string LastStatus() {
    std::lock_guard<std::mutex> g(sinks.mutex);
    return sinks.statusTexts.empty() ? "<none>" : sinks.statusTexts.back();
  }
  std::vector<std::string> StatusTexts() {
    std::lock_guard<std::mutex> g(sinks.mutex);
    return sinks.statusTexts;
  }

  // Each read with a 1-byte answer (empty slot, 0xFFFF), the exact length (slot from the
  // request) and one byte short (refused, slot untouched); never an error code.
  void CheckExactLengthReads(const std::vector<ExactLengthRead>& cases) {
    SharedAnswer answer;
    AnswerAll(answer);
    for (const ExactLengthRead& c : cases) {
      const std::pair<size_t, int> lengths[] = {{1, 0xFFFF}, {c.good, -1}, {c.good - 1, 5}};
      for (auto [length, expectSlot] : lengths) {
        answer.Set(Filled(length, 1));
        int slot = -2;
        const bool ok = c.read(link, slot);
        EXPECT_EQ(ok, expectSlot != 5) << c.name << " " << length;
        EXPECT_EQ(link.ErrorMask(), 0) << c.name << " " << length;
        if (expectSlot == -1) {
          EXPECT_EQ(slot, static_cast<int>(GetU16(c.request.data()) & c.slotMask)) << c.name;
        } else {
          EXPECT_EQ(slot, expectSlot) << c.name << " " << length;
        }
      }
      const auto requests = peer.Requests();
      EXPECT_EQ(requests.back()[4], c.command) << c.name;
      EXPECT_EQ(RequestData(requests.back()), c.request) << c.name;
    }
    peer.Stop();
  }

  // Accepted (status 0): one frame with the command's fields, the progress text first and
  // the status line cleared at the end. Refused (status 1): false without an error code
  // or message, retried commands try again. Silence: the failure text names the command.
  void CheckStatusByteCommands(const std::vector<StatusByteCommand>& cases) {
    SharedAnswer status;
    AnswerAll(status);
    size_t seen = 0;
    for (const StatusByteCommand& c : cases) {
      status.Set({0});
      {
        std::lock_guard<std::mutex> g(sinks.mutex);
        sinks.statusTexts.clear();
      }
      EXPECT_TRUE(c.op(link)) << c.name;
      auto requests = peer.Requests();
      ASSERT_EQ(requests.size(), seen + 1) << c.name;
      EXPECT_EQ(requests.back()[4], c.command) << c.name;
      EXPECT_EQ(RequestData(requests.back()), c.request) << c.name;
      if (!c.progress.empty()) {
        EXPECT_EQ(StatusTexts().front(), c.progress) << c.name;
      }
      EXPECT_EQ(LastStatus(), "") << c.name;
      status.Set({1});
      EXPECT_FALSE(c.op(link)) << c.name;
      EXPECT_EQ(link.ErrorMask(), 0) << c.name;
      EXPECT_EQ(LastStatus(), "") << c.name;
      requests = peer.Requests();
      EXPECT_EQ(requests.size(), seen + 1 + static_cast<size_t>(c.runs)) << c.name;
      seen = requests.size();
    }

    link.SetResponseTimeout(100);
    link.Timeouts().writeSatMs = 100;
    link.Timeouts().writeMeasMs = 100;
    link.Timeouts().writeLnbMs = 100;
    peer.Stop();
    for (const StatusByteCommand& c : cases) {
      EXPECT_FALSE(c.op(link)) << c.name;
      EXPECT_NE(link.ErrorMask(), 0) << c.name;
      EXPECT_EQ(LastStatus(), c.failure) << c.name;
    }
  }

  PtyPeer peer;
  RecordingSinks sinks;  // outlives the link that reports to it
  TCommVX40 link;
};

}  // namespace dravion::test
