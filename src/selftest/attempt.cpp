#include "selftest/attempt.hpp"

#include "channel/bodies.hpp"

namespace quorvalent::selftest {

Attempt judge_program(std::string name, const std::string& program, const Result<platform::ChildEnd>& outcome) {
  if (!outcome) return not_tried(std::move(name), outcome.error());
  if (!outcome->success) return not_tried(std::move(name), program + " ended with " + outcome->description);
  return {std::move(name), false, std::nullopt};
}

std::string report_line(const Attempt& attempt) {
  std::string line = "{\"attempt\":";
  channel::append_json_string(line, attempt.attempt);
  line += attempt.blocked ? ",\"blocked\":true" : ",\"blocked\":false";
  if (attempt.error) {
    line += ",\"error\":";
    channel::append_json_string(line, *attempt.error);
  }
  line += "}\n";
  return line;
}

}  // namespace quorvalent::selftest
