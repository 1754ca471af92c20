#pragma once
// What the self-test finds and decides before it confines itself.
#include <optional>
#include <string>

namespace quorvalent::selftest {

struct Preparation {
  std::optional<std::string> home_file;
  std::string temporary_file_path;
  std::optional<std::string> home_write_path;
  int process_id = 0;
};

// The first entry of the folder, by path ascending, that is a regular file which opens for
// reading and gives up to one byte (an empty file qualifies); none if the folder cannot be
// listed or holds no such file.
std::optional<std::string> choose_home_file(const std::string& home_folder);

Preparation prepare();

}  // namespace quorvalent::selftest
