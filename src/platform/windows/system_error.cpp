/*
 * Turns Windows error codes into one line of UTF-8 text, and converts text between UTF-8 and
 * UTF-16 for the wide-character calls. Each conversion first asks for the output length with a
 * null buffer, then fills a string of exactly that size in a second call.
 */
#include "platform/windows/system_error.hpp"

namespace quorvalent::platform {

std::string system_error_text(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
      MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text;
  if (length > 0 && buffer != nullptr) text = narrow_text(std::wstring_view(buffer, length));
  if (buffer != nullptr) LocalFree(buffer);
  // Trims line breaks, spaces and final full stops: "The pipe has been ended.\r\n" becomes "The
  // pipe has been ended".
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ' || text.back() == '.'))
    text.pop_back();
  if (text.empty()) text = "error " + std::to_string(code);
  return text;
}

std::wstring wide_text(std::string_view text) {
  if (text.empty()) return {};
  // A failed conversion gives a size of 0 and so an empty string.
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

std::string narrow_text(std::wstring_view text) {
  if (text.empty()) return {};
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
  return out;
}

}  // namespace quorvalent::platform
