#pragma once
// The pieces of a patch's JSON text written as the engine's own JSON writer writes them, so a
// patch made natively is byte for byte the patch the prelude's writer would make.
#include <string>
#include <string_view>

namespace quorvalent::runtime::views {

// Appends a string as JSON: \b \f \n \r \t \" \\ by name, other control characters and unpaired
// surrogates as \u00xx or \udxxx with lower-case digits, everything else as it stands. `text` is
// the engine's UTF-8 of the string, in which an unpaired surrogate is its own three bytes.
void append_quoted(std::string& out, std::string_view text);

// Appends a number as JSON: the shortest text that reads back as the same number, in the
// engine's form (no exponent from 1e-6 up to 1e21, "1e+21" beyond, "-0" as "0"), and null
// for NaN and the infinities.
void append_number(std::string& out, double number);

}  // namespace quorvalent::runtime::views
