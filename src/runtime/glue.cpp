/*
 * Reads the glue object's functions once, and reads the number that `message` returns as a
 * MessageKind.
 */
#include "runtime/glue.hpp"

#include "runtime/engine/thrown_description.hpp"

namespace quorvalent::runtime {

Result<Glue> Glue::read(engine::Value object) {
  Glue glue;
  glue.object = std::move(object);
  for (GlueFunction* function : {&glue.configure, &glue.app_state, &glue.activate, &glue.settings_view, &glue.unload,
                                 &glue.release, &glue.message, &glue.render, &glue.list, &glue.timer, &glue.settled}) {
    // A missing member reads as undefined without failing, so only a getter or proxy that throws
    // stops the read.
    function->function = glue.object.property(function->name);
    if (function->function.is_exception()) {
      return fail(describe_thrown(engine::Value::exception(glue.object.context()), engine::ThrownStyle::debug));
    }
  }
  return glue;
}

MessageKind message_kind(const engine::Value& result) {
  double kind = 0;
  // A non-number leaves kind at 0. Only exactly 1 gives agent_event, so 1.5, "1" and undefined are
  // all other.
  if (JS_IsNumber(result.get())) JS_ToFloat64(result.context(), &kind, result.get());
  return kind == static_cast<double>(MessageKind::agent_event) ? MessageKind::agent_event : MessageKind::other;
}

}  // namespace quorvalent::runtime
