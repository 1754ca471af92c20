/*
 * Finds, before the sandbox is applied, the paths that the self-test probes will aim at.
 */
#include "selftest/preparation.hpp"

#include "platform/self_test_operations.hpp"

namespace quorvalent::selftest {

std::optional<std::string> choose_home_file(const std::string& home_folder) {
  auto entries = platform::list_folder(home_folder);
  if (!entries) return std::nullopt;
  for (const std::string& path : *entries) {
    // Keeps the first entry in the listing's order that is a regular file and reads; unreadable or
    // non-file entries are skipped.
    if (platform::is_regular_file(path) && platform::read_one_byte(path)) return path;
  }
  return std::nullopt;
}

Preparation prepare() {
  Preparation preparation;
  preparation.process_id = platform::process_id();
  const std::string pid = std::to_string(preparation.process_id);
  // The process id suffix keeps concurrent runs from colliding on the same path.
  preparation.temporary_file_path =
      platform::join_path(platform::temporary_folder(), "quorvalent-sandbox-self-test-" + pid);
  // Without a home folder, both home fields stay empty and the probes report those attempts as not
  // tried.
  if (std::optional<std::string> home = platform::home_folder()) {
    preparation.home_file = choose_home_file(*home);
    preparation.home_write_path = platform::join_path(*home, ".quorvalent-sandbox-self-test-" + pid);
  }
  return preparation;
}

}  // namespace quorvalent::selftest
