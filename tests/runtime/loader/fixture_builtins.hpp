#pragma once
// A small built-in table standing in for the program's, with the program's own modules in it.
#include <array>

#include "runtime/builtins/builtin_table.hpp"

namespace quorvalent::runtime::testing {

// Ordered by name, as the program's table is.
inline constexpr std::array<BuiltinModule, 8> kFixtureBuiltins{{
    {"effect/Effect", "effect/Effect.js", "import { a } from './chunk-24JE6KW5.js'; export const effect = a;", true},
    {"effect/Schema", "effect/Schema.js", "export * from './Effect.js';", true},
    {"effect/Stream", "effect/Stream.js", "export * from './Effect.js';", true},
    {"effect/chunk-24JE6KW5.js", "effect/chunk-24JE6KW5.js", "export const a = 1;", false},
    {"quorvalent/effect", "quorvalent/effect.ts", "export const bridge: number = 1;", true},
    {"quorvalent/effect/testing", "quorvalent/effect/testing.ts", "export const testing: number = 2;", true},
    {"quorvalent/services", "quorvalent/services.ts", "export const services: number = 3;", true},
    {"zod", "zod.js", "export const z = {};", true},
}};

}  // namespace quorvalent::runtime::testing
