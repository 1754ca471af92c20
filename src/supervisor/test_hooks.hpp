#pragma once
// What end-to-end tests may change in the process through its environment. Built only with
// QPH_TEST_HOOKS, which no release build has.
//
// QPH_TEST_PRELUDE holds a prelude source that every plugin runtime evaluates instead of the
// built-in prelude.
//
// QPH_TEST_FAULT="{plugin}:{when}:{kind}" makes the plugin's thread fail
//   when: "create" (while its runtime is made), "load" (at each load) or "message" (at each message);
//   kind: "exception" (a C++ exception with a text), "bad-alloc" (an allocation that failed) or
//         "opaque" (something thrown that carries no text).
#include <optional>
#include <string>

#include "supervisor/runtime_port.hpp"

namespace quorvalent::supervisor {

struct TestFault {
  std::string plugin;
  std::string when;
  std::string kind;
};

// Reads a fault description; nothing when it is malformed.
std::optional<TestFault> parse_test_fault(const std::string& description);

// Wraps `inner` so that the plugin named by `fault` fails as described.
RuntimeFactory with_test_fault(RuntimeFactory inner, TestFault fault);

std::optional<std::string> test_prelude_from_environment();

// The fault QPH_TEST_FAULT describes, applied to `inner`; `inner` alone without it.
RuntimeFactory with_test_fault_from_environment(RuntimeFactory inner);

}  // namespace quorvalent::supervisor
