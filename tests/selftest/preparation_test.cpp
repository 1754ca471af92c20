// What the self-test finds before it confines itself.
#include "selftest/preparation.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "selftest/targets.hpp"

namespace quorvalent::testing {
namespace {

using selftest::choose_home_file;

// Paths compare byte by byte. The dot entries sort before C.txt, and upper-case C (0x43) sorts
// before a (0x61). So C.txt wins once the folder, the dangling link and the FIFO are passed over.
TEST(HomeFile, TheFirstReadableRegularFileByPathIsChosen) {
  TemporaryFolder home;
  const std::string& h = home.path();
  // Entries that sort earlier but are no readable regular file are passed over.
  std::filesystem::create_directory(h + "/.a-folder");
  std::filesystem::create_symlink(h + "/missing", h + "/.b-dangling-link");
  mkfifo((h + "/.c-fifo").c_str(), 0600);
  write_file(h + "/b.txt", "b");
  write_file(h + "/a.txt", "a");
  write_file(h + "/C.txt", "upper case sorts first");
  EXPECT_EQ(choose_home_file(h), h + "/C.txt");
}

TEST(HomeFile, AnEmptyFileQualifiesAndALinkToAFileCounts) {
  TemporaryFolder home;
  write_file(home.path() + "/only", "");
  EXPECT_EQ(choose_home_file(home.path()), home.path() + "/only");

  TemporaryFolder linked;
  write_file(linked.path() + "/z-target", "z");
  std::filesystem::create_symlink(linked.path() + "/z-target", linked.path() + "/a-link");
  // The link sorts before its target and is returned as the link's own path, not resolved.
  EXPECT_EQ(choose_home_file(linked.path()), linked.path() + "/a-link");
}

TEST(HomeFile, NoneWithoutAReadableFileOrAListableFolder) {
  TemporaryFolder home;
  EXPECT_EQ(choose_home_file(home.path()), std::nullopt);
  std::filesystem::create_directory(home.path() + "/sub");
  // A subfolder alone does not qualify. A folder that cannot be listed gives no file rather than
  // an error.
  EXPECT_EQ(choose_home_file(home.path()), std::nullopt);
  EXPECT_EQ(choose_home_file(home.path() + "/no-such-folder"), std::nullopt);
}

// Sets an environment variable for one test and puts the old value back.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::string& value) : name_(name) {
    // The old value is copied, because a later setenv may replace the storage that getenv pointed
    // to.
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  // Objects are destroyed in reverse order of construction, so in the test TMPDIR is put back
  // before HOME.
  ~ScopedVariable() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(Preparation, ThePathsItWritesCarryTheProcessId) {
  TemporaryFolder home, temporary;
  write_file(home.path() + "/notes", "x");
  ScopedVariable home_variable("HOME", home.path());
  ScopedVariable temporary_variable("TMPDIR", temporary.path() + "/");
  const selftest::Preparation preparation = selftest::prepare();
  const std::string pid = std::to_string(getpid());
  EXPECT_EQ(preparation.process_id, getpid());
  EXPECT_EQ(preparation.home_file, home.path() + "/notes");
  // TMPDIR ends in a slash, yet the expected path has a single one, so prepare must not double it.
  EXPECT_EQ(preparation.temporary_file_path, temporary.path() + "/quorvalent-sandbox-self-test-" + pid);
  EXPECT_EQ(preparation.home_write_path, home.path() + "/.quorvalent-sandbox-self-test-" + pid);
}

}  // namespace
}  // namespace quorvalent::testing
