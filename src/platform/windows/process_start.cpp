#include "platform/process_start.hpp"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <initializer_list>

namespace quorvalent::platform {

void prepare_process() {
  // The three standard streams in binary mode: the C library must not turn a line feed written to
  // standard error into a carriage return and a line feed, nor drop carriage returns it reads.
  // (Frames bypass the C library altogether.)
  for (int descriptor : {0, 1, 2}) _setmode(descriptor, _O_BINARY);
  // A failure shows no dialog box: the process has no one to click it.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
}

}  // namespace quorvalent::platform
