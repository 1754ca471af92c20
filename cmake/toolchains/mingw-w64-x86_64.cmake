# Cross-compiles the Windows x86-64 program with Debian's mingw-w64 toolchain. The posix-threads
# variant of the compilers is needed: with the win32 variant GCC's C++ library has no std::thread
# and no std::mutex, which the watchdog and the queues use.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_qph_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_qph_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_qph_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${_qph_mingw}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${_qph_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One self-contained .exe: the C++ runtime, libgcc and the threads library are linked in, so the
# program needs no DLL beside it. The main thread gets the same 8 MiB stack it has on Linux
# (code mode runs its engine there).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -Wl,--stack,8388608")
