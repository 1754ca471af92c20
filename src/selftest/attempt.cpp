#include "selftest/attempt.hpp"

#include "channel/bodies.hpp"

namespace quorvalent::selftest {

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
