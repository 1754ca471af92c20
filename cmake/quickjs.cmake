# The JavaScript engine, compiled from Debian's engine sources into a static library.
set(QPH_QUICKJS_DIR "/usr/src/quickjs-ng" CACHE PATH "Folder with the engine sources")
set(QPH_QUICKJS_MIN_VERSION "0.16.0")

if(NOT EXISTS "${QPH_QUICKJS_DIR}/quickjs.c" OR NOT EXISTS "${QPH_QUICKJS_DIR}/quickjs.h")
  message(FATAL_ERROR
    "The engine sources are missing: no quickjs.c in ${QPH_QUICKJS_DIR}. "
    "Run scripts/setup (it installs Debian's qjs-src package), or point QPH_QUICKJS_DIR at them.")
endif()

file(STRINGS "${QPH_QUICKJS_DIR}/quickjs.h" _qjs_version_lines REGEX "^#define QJS_VERSION_(MAJOR|MINOR|PATCH) ")
foreach(_line IN LISTS _qjs_version_lines)
  if(_line MATCHES "QJS_VERSION_(MAJOR|MINOR|PATCH) ([0-9]+)")
    set(_qjs_${CMAKE_MATCH_1} ${CMAKE_MATCH_2})
  endif()
endforeach()
if(NOT DEFINED _qjs_MAJOR OR NOT DEFINED _qjs_MINOR OR NOT DEFINED _qjs_PATCH)
  message(FATAL_ERROR "Cannot read the engine version from ${QPH_QUICKJS_DIR}/quickjs.h; it must be ${QPH_QUICKJS_MIN_VERSION} or newer.")
endif()
set(QPH_QUICKJS_VERSION "${_qjs_MAJOR}.${_qjs_MINOR}.${_qjs_PATCH}")
if(QPH_QUICKJS_VERSION VERSION_LESS QPH_QUICKJS_MIN_VERSION)
  message(FATAL_ERROR "The engine sources in ${QPH_QUICKJS_DIR} are version ${QPH_QUICKJS_VERSION}; ${QPH_QUICKJS_MIN_VERSION} or newer is needed. Run scripts/setup.")
endif()
message(STATUS "JavaScript engine: QuickJS-NG ${QPH_QUICKJS_VERSION} from ${QPH_QUICKJS_DIR}")

# Our patches go onto a copy of the sources in the build folder; Debian's stay untouched.
#   0001-interrupt-on-request: the engine asks its interrupt handler only after 10,000 jumps and
#     calls, and never inside a built-in operation, so a script that loops over long built-ins
#     (JSON of large values, string building, sorts, big copies, BigInt arithmetic, compiling a
#     large source) ran for minutes past its busy limit. The patch lets another thread request
#     an interrupt, which every poll and allocation then sees at once, and polls inside the long
#     loops of those built-ins. runtime/engine/watchdog.cpp makes the requests.
#   0002-stack-of-the-interruption: the interruption's backtrace is built with the allowance its
#     error gets, so the stack where a plugin was stopped can go to standard error.
set(QPH_QUICKJS_PATCHES
  ${CMAKE_CURRENT_LIST_DIR}/quickjs-patches/0001-interrupt-on-request.patch
  ${CMAKE_CURRENT_LIST_DIR}/quickjs-patches/0002-stack-of-the-interruption.patch
  ${CMAKE_CURRENT_LIST_DIR}/quickjs-patches/0003-forget-modules.patch)
set(_qjs_patched "${CMAKE_BINARY_DIR}/quickjs-patched")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${QPH_QUICKJS_PATCHES} ${QPH_QUICKJS_DIR}/quickjs.c ${QPH_QUICKJS_DIR}/quickjs.h)
set(_qjs_stamp_text "${QPH_QUICKJS_DIR} ${QPH_QUICKJS_VERSION}")
foreach(_file IN LISTS QPH_QUICKJS_PATCHES ITEMS ${QPH_QUICKJS_DIR}/quickjs.c ${QPH_QUICKJS_DIR}/quickjs.h)
  file(SHA256 "${_file}" _hash)
  string(APPEND _qjs_stamp_text " ${_hash}")
endforeach()
set(_qjs_stamp "${_qjs_patched}/.patched")
set(_qjs_old_stamp "")
if(EXISTS "${_qjs_stamp}")
  file(READ "${_qjs_stamp}" _qjs_old_stamp)
endif()
if(NOT _qjs_old_stamp STREQUAL _qjs_stamp_text)
  find_program(QPH_PATCH_PROGRAM patch REQUIRED)
  file(REMOVE_RECURSE "${_qjs_patched}")
  file(COPY "${QPH_QUICKJS_DIR}/" DESTINATION "${_qjs_patched}")
  foreach(_patch IN LISTS QPH_QUICKJS_PATCHES)
    execute_process(COMMAND ${QPH_PATCH_PROGRAM} -p1 --forward --batch --silent -i "${_patch}"
                    WORKING_DIRECTORY "${_qjs_patched}" RESULT_VARIABLE _patched OUTPUT_VARIABLE _out ERROR_VARIABLE _out)
    if(NOT _patched EQUAL 0)
      file(REMOVE_RECURSE "${_qjs_patched}")
      message(FATAL_ERROR "The engine patch ${_patch} does not apply to the sources in ${QPH_QUICKJS_DIR} "
                          "(version ${QPH_QUICKJS_VERSION}): ${_out}")
    endif()
  endforeach()
  file(WRITE "${_qjs_stamp}" "${_qjs_stamp_text}")
endif()

add_library(quickjs STATIC
  ${_qjs_patched}/quickjs.c
  ${_qjs_patched}/libregexp.c
  ${_qjs_patched}/libunicode.c
  ${_qjs_patched}/dtoa.c)
target_include_directories(quickjs SYSTEM PUBLIC ${_qjs_patched})
target_compile_definitions(quickjs PRIVATE _GNU_SOURCE)
# At -O2 GCC vectorizes only loops that need no remainder, so the engine's byte loops over whole
# strings (counting the non-ASCII bytes of a text it hands out, scanning UTF-8 it is given) ran
# one byte at a time: a fifth of the plugin thread's time for each 64 KiB chunk of a stream.
target_compile_options(quickjs PRIVATE -w -O2 $<$<C_COMPILER_ID:GNU>:-fvect-cost-model=dynamic>)
set_target_properties(quickjs PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_link_libraries(quickjs PUBLIC m)
