#pragma once
// The prelude's glue as the runtime holds it: the object taken from `__glue` and each of its
// functions, read once when the runtime starts. The runtime deletes `__glue` before any plugin
// code runs and nothing else hands the object out, so no script can replace a function later;
// what was read then is what every turn calls.
#include <string>

#include "common/result.hpp"
#include "runtime/engine/value.hpp"

namespace quorvalent::runtime {

struct GlueFunction {
  // The glue's member, and the {what} of "{name} failed in {what}: {error}".
  const char* name;
  engine::Value function;
};

struct Glue {
  // Reads every function off `object`. A member that is missing or no function is kept as it is:
  // calling it throws, which its turn logs. The failure is what a read threw, described.
  static Result<Glue> read(engine::Value object);

  // `this` of every call.
  engine::Value object;
  GlueFunction configure{"configure", {}};
  GlueFunction app_state{"appState", {}};
  GlueFunction activate{"activate", {}};
  GlueFunction settings_view{"settingsView", {}};
  GlueFunction unload{"unload", {}};
  GlueFunction release{"release", {}};
  GlueFunction message{"message", {}};
  GlueFunction render{"render", {}};
  GlueFunction list{"list", {}};
  GlueFunction timer{"timer", {}};
  GlueFunction settled{"settled", {}};
};

// What `message` returns about the message it was handed.
enum class MessageKind { other = 0, agent_event = 1 };

// An agent event only for the number 1; anything else (0, not a number, nothing) is other.
MessageKind message_kind(const engine::Value& result);

}  // namespace quorvalent::runtime
