/*
 * Maps an import specifier to a module name, depending on who imports. A relative import from the
 * prelude joins among its private modules and must exist there. A relative import from a plugin
 * file or script is joined unchecked, except that it may not land on a private prelude name. A
 * relative import from a built-in must name a table entry, with or without its extension. A bare
 * specifier is unaliased and accepted only for the prelude or a public built-in. Anything else
 * fails with text naming what a plugin can import.
 */
#include "runtime/loader/module_resolution.hpp"

#include <vector>

#include "runtime/loader/message_text.hpp"

namespace quorvalent::runtime {
namespace {

// These labels finish the "leaves" error, as in "`../x.js` leaves the plugin folder".
constexpr std::string_view kPluginRoot = "the plugin folder";
constexpr std::string_view kBuiltinRoot = "the built-in modules";
constexpr std::string_view kPreludeRoot = "the prelude";
// Where "quorvalent" stands among its private modules, for its relative imports.
constexpr std::string_view kPreludeEntryPath = "quorvalent/prelude/index.js";

// "." and ".." alone, and "/abs", are not relative: they take the bare-name path and fail unless
// the table names them.
bool is_relative(std::string_view specifier) { return specifier.starts_with("./") || specifier.starts_with("../"); }

// Only these three older names are kept; anything below them is not.
std::string_view unalias(std::string_view specifier) {
  if (specifier == "kestrelvane") return "quorvalent";
  if (specifier == "kestrelvane/effect") return "quorvalent/effect";
  if (specifier == "kestrelvane/services") return "quorvalent/services";
  return specifier;
}

std::string not_found_text(std::string_view specifier) {
  return text_of({"`", specifier,
                  "` is neither a file of the plugin nor a built-in module: a plugin imports the built-ins "
                  "\"quorvalent\", \"quorvalent/effect\", \"quorvalent/services\", \"zod\" and "
                  "\"effect/<Module>\", and its own files by a path that starts with ./ or ../"});
}

template <class Visit>
void for_each_segment(std::string_view text, Visit visit) {
  while (true) {
    auto slash = text.find('/');
    visit(text.substr(0, slash));
    if (slash == std::string_view::npos) return;
    text.remove_prefix(slash + 1);
  }
}

}  // namespace

bool is_prelude_module(std::string_view name) {
  // A plugin file's name always carries its load's query, so it never passes for the prelude's.
  return name == kPreludeModuleName ||
         (name.starts_with(kPreludePrivatePrefix) && name.find('?') == std::string_view::npos);
}

Result<std::string> join_module_path(std::string_view base, std::string_view specifier, std::string_view root_label) {
  auto question = base.find('?');
  std::string_view base_path = base.substr(0, question);

  std::vector<std::string_view> segments;
  for_each_segment(base_path, [&](std::string_view segment) { segments.push_back(segment); });
  // At least one segment was always visited, so this pop never runs on an empty vector. For
  // "main.ts" nothing is left: the root.
  segments.pop_back();  // the base's own file name

  bool left_root = false;
  for_each_segment(specifier, [&](std::string_view segment) {
    // Empty and "." segments are skipped, so "./a//b" joins like "a/b". After leaving the root,
    // the rest is ignored.
    if (left_root || segment.empty() || segment == ".") return;
    if (segment == "..") {
      // From "main.ts?v=1", "../x.js" climbs above the root and fails. From "src/main.ts?v=1" it
      // gives "x.js?v=1".
      if (segments.empty()) {
        left_root = true;
      } else {
        segments.pop_back();
      }
      return;
    }
    segments.push_back(segment);
  });
  if (left_root) return fail(text_of({"`", specifier, "` leaves ", root_label}));

  std::string joined;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (i > 0) joined += '/';
    joined += segments[i];
  }
  // The query of the base follows the joined path: "src/util.ts" becomes "src/util.ts?v=2".
  if (question != std::string_view::npos) joined += base.substr(question);
  return joined;
}

Result<std::string> resolve_module(std::span<const BuiltinModule> builtins, std::string_view base,
                                   std::string_view specifier, std::span<const BuiltinModule> prelude_modules) {
  if (is_relative(specifier) && is_prelude_module(base)) {
    // "quorvalent" joins as if it were "quorvalent/prelude/index.js": "./features/tools.js" gives
    // "quorvalent/prelude/features/tools.js". The result must be a prelude module listed in
    // `prelude_modules`.
    auto joined = join_module_path(base == kPreludeModuleName ? kPreludeEntryPath : base, specifier, kPreludeRoot);
    if (!joined) return joined;
    if (find_builtin(prelude_modules, *joined) != nullptr) return joined;
    return fail(text_of({"the prelude module ", base, " has no `", specifier, "`"}));
  }
  if (is_relative(specifier)) {
    // A base missing from the built-in table is a plugin file or a script.
    if (find_builtin(builtins, base) == nullptr) {
      // From code without a plugin file's name (eval, new Function), the join carries no query
      // and could name one of the prelude's own modules: that is never the plugin's.
      auto joined = join_module_path(base, specifier, kPluginRoot);
      // Script code with no query in its base could join, for example, "./quorvalent/prelude/x.js"
      // to a private prelude name. That is answered as not found.
      if (joined && *joined != kPreludeModuleName && is_prelude_module(*joined)) return fail(not_found_text(specifier));
      return joined;
    }

    // From "effect/Schema", "./chunk-X.js" joins to "effect/chunk-X.js". If the table lacks it,
    // "effect/chunk-X" is tried.
    auto joined = join_module_path(base, specifier, kBuiltinRoot);
    if (!joined) return joined;
    if (find_builtin(builtins, *joined) != nullptr) return joined;
    auto dot = joined->rfind('.');
    if (dot != std::string::npos) {
      std::string without_extension = joined->substr(0, dot);
      if (find_builtin(builtins, without_extension) != nullptr) return without_extension;
    }
    return fail(text_of({"the built-in module ", base, " has no `", specifier, "`"}));
  }

  // Only exact old names are mapped; "kestrelvane/other" stays as it is and fails.
  std::string_view name = unalias(specifier);
  if (name == kPreludeModuleName) return std::string(name);
  // A built-in that is not public is reachable only by a relative import from another built-in.
  if (const BuiltinModule* builtin = find_builtin(builtins, name); builtin != nullptr && builtin->is_public) {
    return std::string(name);
  }
  // Bare "effect" gets its own message, pointing to the per-module imports.
  if (name == "effect") {
    return fail(
        "the `effect` barrel is not built in, it would load every module: import the modules you use, as "
        "`effect/Effect`, `effect/Schema`, `effect/Stream`");
  }
  return fail(not_found_text(specifier));
}

}  // namespace quorvalent::runtime
