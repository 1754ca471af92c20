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

add_library(quickjs STATIC
  ${QPH_QUICKJS_DIR}/quickjs.c
  ${QPH_QUICKJS_DIR}/libregexp.c
  ${QPH_QUICKJS_DIR}/libunicode.c
  ${QPH_QUICKJS_DIR}/dtoa.c)
target_include_directories(quickjs SYSTEM PUBLIC ${QPH_QUICKJS_DIR})
target_compile_definitions(quickjs PRIVATE _GNU_SOURCE)
target_compile_options(quickjs PRIVATE -w -O2)
set_target_properties(quickjs PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_link_libraries(quickjs PUBLIC m)
