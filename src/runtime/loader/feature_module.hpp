#pragma once
// Loading one of the prelude's feature modules while JavaScript runs: the prelude asks for a
// feature the first time a plugin touches it, and needs its namespace at once.
//
// A tiny module `import*as m from"<specifier>";export{m}` is compiled under `loader_name` and
// evaluated, and its `m` is the answer. Its import goes through the runtime's module loader, so
// the feature module and what it imports are loaded once per runtime however often they are
// asked for: the engine knows each module by its name.
#include <string>
#include <string_view>

#include "runtime/engine/value.hpp"

namespace quorvalent::runtime {

// Whether `name` may name a feature: lower-case letters and underscores, at least one.
bool is_feature_name(std::string_view name);

// The namespace of the module `specifier` names, relative to `loader_name`, evaluated now; else
// an exception value with the engine's exception pending: the module's own error, a failure to
// resolve or load it, or the interruption of a meter past its limit.
engine::Value load_module_namespace(JSContext* context, const std::string& loader_name, std::string_view specifier);

}  // namespace quorvalent::runtime
