#include "runtime/loader/module_sources.hpp"

#include <simdjson.h>

#include "runtime/loader/message_text.hpp"

#if __has_include("typescript/type_eraser.hpp")
#include "typescript/type_eraser.hpp"
#define QPH_HAVE_TYPE_ERASER 1
#endif

namespace quorvalent::runtime {
namespace {

bool is_declaration_file(std::string_view path) { return path.ends_with(".d.ts") || path.ends_with(".d.mts"); }

}  // namespace

bool is_typescript_module(std::string_view file_name) {
  return (file_name.ends_with(".ts") || file_name.ends_with(".mts")) && !is_declaration_file(file_name);
}

Result<std::string> erase_typescript(std::string_view file_name, std::string_view source) {
#ifdef QPH_HAVE_TYPE_ERASER
  EraseOutput erased = erase_types(file_name, source);
  if (!erased.faults.empty()) return fail(describe_erase_failure(file_name, source, erased.faults.front()));
  return std::move(erased.javascript);
#else
  // Unfinished: this build has no type eraser yet, so TypeScript modules cannot be served.
  (void)source;
  return fail(text_of({file_name, ": TypeScript cannot be erased in this build"}));
#endif
}

Result<std::string> json_module_source(std::string_view path, std::string_view text) {
  simdjson::dom::parser parser;
  simdjson::padded_string padded(text);
  simdjson::dom::element value;
  if (auto error = parser.parse(padded).get(value); error != simdjson::SUCCESS) {
    return fail(text_of({path, " is not valid JSON: ", simdjson::error_message(error)}));
  }
  return "export default " + simdjson::minify(value) + ";";
}

Result<std::string> plugin_module_source(const PluginFiles& files, std::string_view name) {
  std::string_view path = name.substr(0, name.find('?'));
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
