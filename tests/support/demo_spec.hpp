#pragma once
// The load record most in-process runtime tests use: the plugin "demo" (id "dev.demo") with the
// given files, and an all-zero seed so its random numbers are the same every run.
#include <string>

#include "channel/records.hpp"

namespace quorvalent::test_support {

inline channel::LoadSpec demo_spec(decltype(channel::LoadSpec::files) files, std::string entry = "main.js") {
  channel::LoadSpec spec;
  spec.plugin = "demo";
  spec.id = "dev.demo";
  spec.entry = std::move(entry);
  spec.files = std::move(files);
  spec.seed = std::string(64, '0');
  return spec;
}

}  // namespace quorvalent::test_support
