// Fault injection: rules that make the simulated meter misbehave on chosen requests the
// way a real meter or a bad cable does.
//
// Rule syntax (one rule per --fault option or per entry of the scenario's "faults"):
//   ACTION[=VALUE][,cmd=0xNN][,frame=N][,count=N]
// ACTION:
//   drop            no answer at all
//   corrupt         the check byte of the answer is inverted
//   address[=A]     the answer carries address A (default: the response address XOR 0xFF)
//   truncate[=N]    the last N bytes of the answer are not sent (default: half the body)
//   delay=MS        the answer leaves MS milliseconds late
//   garbage[=N]     N bytes of noise (never 0x55) go out before the answer (default 8)
//   status=S        commands that answer with a status byte answer S (and do nothing);
//                   the channel table answers the single status byte S
// Selectors (all optional, all must match):
//   cmd=0xNN        only requests with this command byte
//   frame=N         only the N-th request frame the meter accepted (counted from 1)
//   nth=N           only the N-th accepted request with the rule's command (with cmd=;
//                   without it the same as frame=)
//   count=N         the rule fires at most N times
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dravion::sim {

enum class FaultAction { Drop, Corrupt, WrongAddress, Truncate, Delay, Garbage, Status };

struct FaultRule {
  FaultAction action = FaultAction::Drop;
  int value = -1;  // -1: the action's default
  int command = -1;
  long frame = -1;
  long nth = -1;
  int count = -1;  // remaining firings; -1 unlimited
  std::string text;
};

// Parses one rule; nullopt and a reason when the text is not a rule.
std::optional<FaultRule> ParseFaultRule(const std::string& text, std::string* error = nullptr);

}  // namespace dravion::sim
