#pragma once
// What the loader serves as the module "quorvalent": the program's prelude as the bytecode the
// build compiled from its bundle, or a prelude's source text (tests bring their own), and the
// private modules the prelude imports (its features and shared chunks).
#include <cstdint>
#include <span>
#include <string>

#include "runtime/builtins/builtin_table.hpp"

namespace quorvalent::runtime {

struct PreludeCode {
  std::string source;
  // When not empty, read instead of compiling `source`. It views memory the program embeds, which
  // outlives every loader.
  std::span<const std::uint8_t> bytecode;
  // The prelude's private modules, named "quorvalent/prelude/<path>" and ordered by name; each is
  // read from its bytecode when it has one. Embedded memory too; empty for a prelude of one module.
  std::span<const BuiltinModule> modules = {};
};

}  // namespace quorvalent::runtime
