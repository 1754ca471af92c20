/*
 * Builds each line (prefix, text and line break) in one string before writing, so it reaches
 * standard error in a single fwrite, then is flushed.
 */
#include "common/standard_error.hpp"

#include <cstdio>
#include <string>

namespace quorvalent {
namespace {

void write_line(std::string_view prefix, std::string_view text) {
  std::string line;
  line.reserve(prefix.size() + text.size() + 1);
  line.append(prefix).append(text).push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

void print_error(std::string_view text) { write_line(kErrorPrefix, text); }

void print_plain_line(std::string_view text) { write_line({}, text); }

}  // namespace quorvalent
