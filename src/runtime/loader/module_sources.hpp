#pragma once
// The JavaScript source of a module, by its name: the plugin's own files (JavaScript as sent,
// TypeScript with its types erased, JSON as a module whose default export is the value) and
// the built-in modules. Engine-free.
#include <map>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace quorvalent::runtime {

// The plugin's files by path relative to the plugin folder ("src/util.ts"), compared byte
// for byte.
using PluginFiles = std::map<std::string, std::string, std::less<>>;

// The source of a plugin file's module. `name` may carry a query ("src/util.ts?v=3"); the
// path is the text before its first "?".
Result<std::string> plugin_module_source(const PluginFiles& files, std::string_view name);

// Whether a module of this file name has its types erased on load (".ts", ".mts", but not
// declaration files).
bool is_typescript_module(std::string_view file_name);

// `source` with its types erased, or the framed fault of the first thing that cannot be erased.
Result<std::string> erase_typescript(std::string_view file_name, std::string_view source);

// A JSON file as a module: "export default {json};" with the value written back compactly,
// members in the file's order, strings and numbers as written. Fails with
// "{path} is not valid JSON: {fault} at line {} column {}".
Result<std::string> json_module_source(std::string_view path, std::string_view text);

}  // namespace quorvalent::runtime
