// js-bytecode: compiles the program's embedded JavaScript into engine bytecode at build time.
//
//   js-bytecode module NAME SOURCE OUTPUT   SOURCE compiled as the ES module named NAME
//   js-bytecode script NAME SOURCE OUTPUT   SOURCE compiled as a global script named NAME
//   js-bytecode modules LIST                every module LIST names, one per line:
//                                           NAME <tab> SOURCE <tab> OUTPUT
//
// A SOURCE ending in ".ts" or ".mts" (not a declaration file) has its types erased first, as the
// module loader would. Anything that does not compile stops the build: the engine's error goes
// to standard error and the exit status is 1 (2 for a usage error).
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "runtime/bytecode/compiler.hpp"
#include "typescript/type_eraser.hpp"

namespace {

using quorvalent::fail;
using quorvalent::Result;
using quorvalent::runtime::bytecode::CodeKind;

constexpr const char* kUsage =
    "usage: js-bytecode module NAME SOURCE OUTPUT\n"
    "       js-bytecode script NAME SOURCE OUTPUT\n"
    "       js-bytecode modules LIST\n";

struct Job {
  CodeKind kind;
  std::string name;
  std::string source;
  std::string output;
};

Result<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail("cannot read " + path);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return fail("cannot read " + path);
  return text;
}

// The loader's rule (is_typescript_module); the loader itself embeds what this tool makes, so the
// tool cannot link it.
bool is_typescript(const std::string& path) {
  bool declaration = path.ends_with(".d.ts") || path.ends_with(".d.mts");
  return (path.ends_with(".ts") || path.ends_with(".mts")) && !declaration;
}

Result<void> write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::filesystem::path target(path);
  std::error_code ignored;
  if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), ignored);
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    std::filesystem::remove(target, ignored);
    return fail("cannot write " + path);
  }
  return {};
}

Result<void> run(const Job& job) {
  Result<std::string> text = read_file(job.source);
  if (!text) return fail(text.error());
  if (is_typescript(job.source)) {
    auto erased = quorvalent::typescript::erase_types(job.source, *text);
    if (!erased.faults.empty()) {
      return fail(quorvalent::typescript::describe_erase_failure(job.source, *text, erased.faults.front()));
    }
    *text = std::move(erased.javascript);
  }
  auto bytecode = quorvalent::runtime::bytecode::compile(job.kind, job.name, *text);
  if (!bytecode) return fail(job.source + " does not compile as " + job.name + ": " + bytecode.error());
  return write_file(job.output, *bytecode);
}

// LIST: one module per line, NAME, SOURCE and OUTPUT separated by tabs.
Result<std::vector<Job>> read_list(const std::string& path) {
  Result<std::string> text = read_file(path);
  if (!text) return fail(text.error());
  std::vector<Job> jobs;
  std::istringstream lines(*text);
  std::string line;
  for (int number = 1; std::getline(lines, line); ++number) {
    if (line.empty()) continue;
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1) {
      fields.push_back(line.substr(start, tab - start));
    }
    fields.push_back(line.substr(start));
    if (fields.size() != 3) {
      return fail(path + ":" + std::to_string(number) + ": expected NAME, SOURCE and OUTPUT separated by tabs");
    }
    jobs.push_back({CodeKind::module, fields[0], fields[1], fields[2]});
  }
  return jobs;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  Result<std::vector<Job>> jobs = std::vector<Job>{};
  if (args.size() == 4 && (args[0] == "module" || args[0] == "script")) {
    jobs = std::vector<Job>{{args[0] == "module" ? CodeKind::module : CodeKind::script, args[1], args[2], args[3]}};
  } else if (args.size() == 2 && args[0] == "modules") {
    jobs = read_list(args[1]);
  } else {
    std::cerr << kUsage;
    return 2;
  }
  if (!jobs) {
    std::cerr << "js-bytecode: " << jobs.error() << '\n';
    return 1;
  }
  for (const Job& job : *jobs) {
    if (Result<void> done = run(job); !done) {
      std::cerr << "js-bytecode: " << done.error() << '\n';
      return 1;
    }
  }
  return 0;
}
