#pragma once
// Texts for Windows error codes, as one line.
#include <windows.h>

#include <string>
#include <string_view>

namespace quorvalent::platform {

// The system's description of `code` ("The pipe has been ended"), without a line break or the
// final full stop; "error {code}" when the system has none.
std::string system_error_text(DWORD code);

// UTF-8 to UTF-16 and back, for the wide-character calls.
std::wstring wide_text(std::string_view text);
std::string narrow_text(std::wstring_view text);

}  // namespace quorvalent::platform
