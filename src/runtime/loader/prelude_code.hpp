#pragma once
// What the loader serves as the module "quorvalent": the program's prelude as the bytecode the
// build compiled from its bundle, or a prelude's source text (tests bring their own).
#include <cstdint>
#include <span>
#include <string>

namespace quorvalent::runtime {

struct PreludeCode {
  std::string source;
  // When not empty, read instead of compiling `source`. It views memory the program embeds, which
  // outlives every loader.
  std::span<const std::uint8_t> bytecode;
};

}  // namespace quorvalent::runtime
