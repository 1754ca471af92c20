#pragma once
// The natives of the views' diff: `__view_tree()` makes an empty retained tree held by an
// engine object (freed with it), and `__view_diff(tree, rendered, reset, viewId, seen, plugin,
// handlers, helpers)` diffs a render against it, recording the handlers into the `handlers`
// map, and gives the `ui/patch` params as JSON text ("" when nothing changed). `helpers` is
// [layoutDiv, LimitError, Map.prototype.set]. A failure is thrown as the prelude's diff would
// throw it; the tree is then to be dropped.
#include "common/result.hpp"
#include "quickjs.h"

namespace quorvalent::runtime {

// Binds __view_tree and __view_diff as ordinary deletable properties of the global object.
Result<void> bind_view_natives(JSContext* context);

}  // namespace quorvalent::runtime
