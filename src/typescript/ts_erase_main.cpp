// ts-erase: erases the types of TypeScript files, for plugin authors who want to check their code
// before loading it.
//
//   ts-erase FILE                 the JavaScript on standard output
//   ts-erase --out DIR FILE...    each file's JavaScript under DIR at the file's own path
//
// A refused file prints why on standard error; the exit status is 1 when any file was refused
// or could not be read or written, 2 for a usage error.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "typescript/type_eraser.hpp"

namespace {

namespace fs = std::filesystem;

constexpr const char* kUsage = "usage: ts-erase FILE\n       ts-erase --out DIR FILE...\n";

std::optional<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return text;
}

// Where a file's JavaScript goes under `out`: a relative path stays relative, an absolute one
// keeps its components; a relative path that climbs out of the current folder is placed by its
// absolute form, so that nothing is ever written outside `out`.
fs::path output_path(const fs::path& out, const std::string& file) {
  fs::path path = fs::path(file).lexically_normal();
  if (path.is_relative() && !path.empty() && *path.begin() == "..") path = fs::absolute(path).lexically_normal();
  return out / path.relative_path();
}

// Erases one file; prints why it was refused. Returns whether it was erased.
bool erase_file(const std::string& file, const std::optional<fs::path>& out) {
  const auto source = read_file(file);
  if (!source) {
    std::cerr << "ts-erase: cannot read " << file << '\n';
    return false;
  }
  const auto output = quorvalent::typescript::erase_types(file, *source);
  if (!output.faults.empty()) {
    std::cerr << quorvalent::typescript::describe_erase_failure(file, *source, output.faults.front()) << '\n';
    return false;
  }
  if (!out) {
    std::cout << output.javascript;
    std::cout.flush();
    return static_cast<bool>(std::cout);
  }
  const fs::path target = output_path(*out, file);
  std::error_code error;
  fs::create_directories(target.parent_path(), error);
  std::ofstream stream(target, std::ios::binary | std::ios::trunc);
  stream << output.javascript;
  stream.close();
  if (!stream) {
    std::cerr << "ts-erase: cannot write " << target.string() << '\n';
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  std::optional<fs::path> out;
  std::vector<std::string> files;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i] == "--out") {
      if (out || i + 1 >= arguments.size()) {
        std::cerr << kUsage;
        return 2;
      }
      out = fs::path(arguments[++i]);
    } else if (arguments[i] == "--help" || arguments[i] == "-h") {
      std::cout << kUsage;
      return 0;
    } else {
      files.push_back(arguments[i]);
    }
  }
  if (files.empty() || (!out && files.size() != 1)) {
    std::cerr << kUsage;
    return 2;
  }
  bool all_erased = true;
  for (const auto& file : files) all_erased = erase_file(file, out) && all_erased;
  return all_erased ? 0 : 1;
}
