/*
 * Makes module source from a plugin file, chosen by extension. .js and .mjs pass as they are, .ts
 * and .mts go through the type eraser, and .json becomes `export default` of its compacted text. A
 * query in the name is stripped before the lookup. Declaration files and other extensions are
 * refused with text that says why.
 */
#include "runtime/loader/module_sources.hpp"

#include "json/reader.hpp"
#include "json/string_content.hpp"
#include "runtime/loader/message_text.hpp"
#include "typescript/type_eraser.hpp"

namespace quorvalent::runtime {
namespace {

// ".d.ts" also ends with ".ts", so TypeScript checks must rule declaration files out explicitly.
bool is_declaration_file(std::string_view path) { return path.ends_with(".d.ts") || path.ends_with(".d.mts"); }

// In an object literal a member named "__proto__" sets the prototype instead of making a
// member, so such a key of a JSON module is written as a computed key: the module's value then
// holds the member, as reading the file with JSON.parse does. `compact` is valid compact JSON.
std::string keep_proto_members(std::string compact) {
  std::string out;
  std::size_t copied = 0;
  std::string name;
  for (std::size_t i = 0; i < compact.size(); ++i) {
    if (compact[i] != '"') continue;
    // `end` is used as one past the closing quote: the content is end - i - 2 characters, and a
    // key is followed directly by ':'.
    std::size_t end = i + json::string_end(std::string_view(compact).substr(i));
    bool is_key = end < compact.size() && compact[end] == ':';
    // "__proto__" with its quotes is 11 characters, so shorter strings cannot be it. Longer
    // escaped spellings are decoded and still caught.
    if (is_key && end - i >= 11) {
      name.clear();
      if (!json::decode_string(std::string_view(compact).substr(i + 1, end - i - 2), name) && name == "__proto__") {
        // {"__proto__":1} becomes {["__proto__"]:1}.
        out.append(compact, copied, i - copied).append("[").append(compact, i, end - i).append("]");
        copied = end;
      }
    }
    // Jumps to the closing quote so quotes inside a string are never taken as new strings; the
    // loop's ++i then moves past it.
    i = end - 1;
  }
  // When no key was rewritten, the compact text is returned untouched.
  if (copied == 0) return compact;
  out.append(compact, copied);
  return out;
}

}  // namespace

bool is_typescript_module(std::string_view file_name) {
  return (file_name.ends_with(".ts") || file_name.ends_with(".mts")) && !is_declaration_file(file_name);
}

Result<std::string> erase_typescript(std::string_view file_name, std::string_view source) {
  typescript::EraseOutput erased = typescript::erase_types(file_name, source);
  // Only the first fault is described, even when the eraser reports several.
  if (!erased.faults.empty()) return fail(typescript::describe_erase_failure(file_name, source, erased.faults.front()));
  return std::move(erased.javascript);
}

Result<std::string> json_module_source(std::string_view path, std::string_view text) {
  json::Reader reader;
  auto compact = reader.compact(text);
  if (!compact) return fail(text_of({path, " is not valid JSON: ", compact.error()}));
  // A file holding [1, 2] gives "export default [1,2];".
  return text_of({"export default ", keep_proto_members(std::move(*compact)), ";"});
}

Result<std::string> plugin_module_source(const PluginFiles& files, std::string_view name) {
  // "src/a.ts?v=3" looks up "src/a.ts".
  std::string_view path = name.substr(0, name.find('?'));
  // This runs before the lookup, so even an absent .d.ts file gets the declaration-file text.
  if (is_declaration_file(path)) {
    return fail(
        text_of({path, " is a declaration file: it has types and no code, so it is imported with `import type`"}));
  }
  auto file = files.find(path);
  if (file == files.end()) return fail(text_of({"the plugin has no file ", path}));

  const std::string& text = file->second;
  if (path.ends_with(".js") || path.ends_with(".mjs")) return text;
  if (path.ends_with(".ts") || path.ends_with(".mts")) return erase_typescript(path, text);
  if (path.ends_with(".json")) return json_module_source(path, text);
  return fail(text_of({path, " cannot be imported: only .js, .mjs, .ts, .mts and .json files can"}));
}

}  // namespace quorvalent::runtime
