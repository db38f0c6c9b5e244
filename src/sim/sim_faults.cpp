/*
 * Turns one fault rule's text into a FaultRule. The text is split at commas; the first part names
 * the action with an optional value, and each later part is a selector that needs a number. Every
 * check fails with a reason that quotes the whole rule.
 */
#include "sim_faults.h"

#include <cstdlib>
#include <sstream>

namespace dravion::sim {
namespace {

// Accepts only a whole string in any C base: "0x21" gives 33, "12abc" and "" are rejected.
bool ParseInt(const std::string& s, long& out) {
  if (s.empty()) return false;
  char* end = nullptr;
  const long v = std::strtol(s.c_str(), &end, 0);
  if (end == nullptr || *end != '\0') return false;
  out = v;
  return true;
}

}  // namespace

std::optional<FaultRule> ParseFaultRule(const std::string& text, std::string* error) {
  auto fail = [&](const std::string& why) -> std::optional<FaultRule> {
    if (error) *error = "bad fault rule \"" + text + "\": " + why;
    return std::nullopt;
  };
  FaultRule rule;
  rule.text = text;
  std::stringstream ss(text);
  std::string part;
  bool first = true;
  // For example, "delay=250,cmd=0x21,count=2" gives action Delay, value 250, command 0x21 and
  // count 2. A doubled comma gives an empty part, which fails as a selector without a value.
  while (std::getline(ss, part, ',')) {
    const auto eq = part.find('=');
    const std::string key = part.substr(0, eq);
    const std::string val = eq == std::string::npos ? std::string() : part.substr(eq + 1);
    long num = -1;
    const bool hasNum = eq != std::string::npos;
    // The number check comes before the key is looked at, so a bad number fails even on an unknown
    // key.
    if (hasNum && !ParseInt(val, num)) return fail("\"" + val + "\" is not a number");
    if (first) {
      first = false;
      if (key == "drop") rule.action = FaultAction::Drop;
      else if (key == "corrupt") rule.action = FaultAction::Corrupt;
      else if (key == "address") rule.action = FaultAction::WrongAddress;
      else if (key == "truncate") rule.action = FaultAction::Truncate;
      else if (key == "delay") rule.action = FaultAction::Delay;
      else if (key == "garbage") rule.action = FaultAction::Garbage;
      else if (key == "status") rule.action = FaultAction::Status;
      else return fail("unknown action \"" + key + "\"");
      if ((rule.action == FaultAction::Delay || rule.action == FaultAction::Status) && !hasNum)
        return fail(key + " needs a value");
      // An action that needs no value still accepts one: "drop=5" parses with value 5.
      if (hasNum && (num < 0 || num > 100000)) return fail("value out of range");
      // Without a value the action keeps -1, which means its default.
      rule.value = hasNum ? static_cast<int>(num) : -1;
      continue;
    }
    if (!hasNum) return fail("selector \"" + key + "\" needs a value");
    if (key == "cmd") {
      if (num < 0 || num > 255) return fail("command out of range");
      rule.command = static_cast<int>(num);
    } else if (key == "frame") {
      if (num < 1) return fail("frame numbers start at 1");
      // A selector that appears twice keeps its last value.
      rule.frame = num;
    } else if (key == "nth") {
      if (num < 1) return fail("nth counts from 1");
      rule.nth = num;
    } else if (key == "count") {
      if (num < 1) return fail("count must be at least 1");
      rule.count = static_cast<int>(num);
    } else {
      return fail("unknown selector \"" + key + "\"");
    }
  }
  // first is still true only when getline gave no part at all, which is the case for empty text.
  if (first) return fail("empty rule");
  return rule;
}

}  // namespace dravion::sim
