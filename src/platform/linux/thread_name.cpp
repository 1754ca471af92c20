#include "platform/thread_name.hpp"

#include <sys/prctl.h>

namespace quorvalent::platform {
namespace {

constexpr std::size_t kMaxNameBytes = 15;  // the kernel's 16-byte task name with its terminator

bool continues_character(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

}  // namespace

std::string thread_name_as_kept(std::string_view name) {
  if (name.size() <= kMaxNameBytes) return std::string(name);
  std::size_t end = kMaxNameBytes;
  while (end > 0 && continues_character(name[end])) --end;
  return std::string(name.substr(0, end));
}

void name_this_thread(std::string_view name) {
  // prctl names the calling thread without opening /proc/self/task/<id>/comm, which the
  // sandbox forbids. A name is only a label: failing to set it changes nothing else.
  const std::string kept = thread_name_as_kept(name);
  (void)prctl(PR_SET_NAME, kept.c_str(), 0, 0, 0);
}

}  // namespace quorvalent::platform
