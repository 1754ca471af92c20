#pragma once
// The one strict JSON checker. It walks a text once, building nothing, and names the first fault
// and where it is. The reader asks it what is wrong once the fast reader refused a text; the
// natives and code mode ask it whether a text the engine made may leave the process.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "json/fault.hpp"

namespace quorvalent::json {

// How deep values may nest. Texts the process reads (host frames, code mode's frames, the glue's
// records) are held to the reader's limit: a value may sit inside at most kMaxDepth - 1
// containers. Texts it only checks and passes on unchanged (what a plugin sends, a tool call's
// input) may nest as deep as the engine that wrote them could.
inline constexpr std::size_t kMaxDepth = 1024;
inline constexpr std::size_t kAnyDepth = SIZE_MAX;

// The text must be one JSON value (RFC 8259, in valid UTF-8) with nothing after it but space,
// tab, line feed and carriage return. Numbers of any size are valid, and so are escaped lone
// surrogates: they are faults of a reader that decodes them, not of the text. Deep nesting
// costs no call stack.
std::optional<Fault> find_fault(std::string_view text, std::size_t max_depth = kMaxDepth);

// Whether the text is one JSON value, at any depth.
inline bool is_one_value(std::string_view text) { return !find_fault(text, kAnyDepth); }

}  // namespace quorvalent::json
