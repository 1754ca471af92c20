#pragma once
// One agent program in an engine of its own: the glue set up around it, its turns, its limits and
// the tool calls it made.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "channel/records.hpp"
#include "common/result.hpp"
#include "runtime/engine/engine.hpp"
#include "runtime/engine/value.hpp"

namespace quorvalent::codemode {

struct ToolRef {
  std::string plugin;
  std::string name;
  bool operator==(const ToolRef&) const = default;
};

// The log lines a program keeps, in characters.
inline constexpr std::uint64_t kLogLimit = 65536;

class Program {
 public:
  // The engine (every allocation counted against the memory limit, a 1 MiB engine stack, the
  // busy clock's interrupt handler), a full context, and the glue with the program's `tools`
  // and `console`. A failure says what could not be set up.
  static Result<std::unique_ptr<Program>> create(const std::vector<ToolRef>& tools, const channel::Limits& limits);

  // Only `create` can make one; the key lets it use std::make_unique.
  class Key {
    friend class Program;
    explicit Key() = default;
  };

  Program(Key, std::unique_ptr<runtime::engine::Engine> engine, const channel::Limits& limits);

  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;
  ~Program();

  // Each is one turn: the busy clock runs while the glue is called and the jobs it left are
  // run. A failure is the text the program ends with: a passed limit (the busy limit is looked
  // at first), or the glue's own call failing.
  Result<void> start(std::string_view code);
  Result<void> settle(std::uint64_t id, bool ok, std::string_view text);
  // The empty text while the program waits for a tool call, else its end as JSON text.
  Result<std::string> state();

  // The call frame bodies of the tool calls made since the last take, in the order made.
  std::vector<std::string> take_calls();

 private:
  Result<void> set_up_glue(const std::vector<ToolRef>& tools);
  // One turn through the door; `body` makes the call (and any text it passes, so that a text
  // past the memory limit ends the program with the limit's text).
  Result<runtime::engine::Value> turn(const std::function<runtime::engine::Value()>& body);
  std::string limit_text(runtime::engine::LimitPassed limit) const;

  static JSValue call_native(JSContext* context, JSValueConst this_value, int argc, JSValueConst* argv);
  static JSValue parses_as_expression_native(JSContext* context, JSValueConst this_value, int argc, JSValueConst* argv);

  // Declared first so that it goes last: every Value below must be released before the engine.
  std::unique_ptr<runtime::engine::Engine> engine_;
  channel::Limits limits_;
  runtime::engine::Value start_;
  runtime::engine::Value settle_;
  runtime::engine::Value state_;
  std::vector<std::string> calls_;
  // The bytes of calls_, counted against the memory limit until the driver takes them.
  std::uint64_t call_bytes_ = 0;
};

}  // namespace quorvalent::codemode
