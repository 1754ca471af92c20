/*
 * Judges a started program and writes one attempt as a JSON report line.
 */
#include "selftest/attempt.hpp"

#include "json/writer.hpp"

namespace quorvalent::selftest {

Attempt judge_program(std::string name, const std::string& program, const Result<platform::ChildEnd>& outcome) {
  if (!outcome) return not_tried(std::move(name), outcome.error());
  // A program that started but ended badly counts as blocked, with text such as "/bin/sh ended
  // with " followed by the child's description.
  if (!outcome->success) return not_tried(std::move(name), program + " ended with " + outcome->description);
  return {std::move(name), false, std::nullopt};
}

std::string report_line(const Attempt& attempt) {
  json::Writer line;
  line.begin_object().member("attempt").string(attempt.attempt).member("blocked").boolean(attempt.blocked);
  // The error member appears only when there is text for it.
  if (attempt.error) line.member("error").string(*attempt.error);
  return std::move(line.end_object()).text() + "\n";
}

}  // namespace quorvalent::selftest
