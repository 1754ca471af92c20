# The JSON library compiled from source: for the Windows build, and for a static link on Linux.
# Debian ships simdjson only as a shared Linux library, so these builds compile the single-file
# sources of the same version from Debian's source package (scripts/setup fetches and unpacks it
# with apt-get source).
set(QPH_SIMDJSON_SOURCE_DIR "/usr/local/src/quorvalent/simdjson-3.0.1" CACHE PATH
    "Folder of Debian's simdjson source package, unpacked")
set(_qph_simdjson_single "${QPH_SIMDJSON_SOURCE_DIR}/singleheader")
if(NOT EXISTS "${_qph_simdjson_single}/simdjson.cpp" OR NOT EXISTS "${_qph_simdjson_single}/simdjson.h")
  message(FATAL_ERROR "The simdjson sources are missing: no singleheader/simdjson.cpp in ${QPH_SIMDJSON_SOURCE_DIR}. "
                      "Run scripts/setup, or point QPH_SIMDJSON_SOURCE_DIR at them.")
endif()
file(STRINGS "${_qph_simdjson_single}/simdjson.h" _qph_simdjson_version REGEX "^#define SIMDJSON_VERSION ")
if(NOT _qph_simdjson_version MATCHES "SIMDJSON_VERSION 3\\.0\\.1$")
  message(FATAL_ERROR "The simdjson sources in ${QPH_SIMDJSON_SOURCE_DIR} are not version 3.0.1: ${_qph_simdjson_version}")
endif()

add_library(qph_simdjson STATIC "${_qph_simdjson_single}/simdjson.cpp")
target_include_directories(qph_simdjson SYSTEM PUBLIC "${_qph_simdjson_single}")
# The same definitions as Debian's build, and every translation unit sees them.
target_compile_definitions(qph_simdjson PUBLIC SIMDJSON_THREADS_ENABLED=1)
if(WIN32)
  # GCC for Windows does not align the stack for 32-byte vectors, so the AVX2 and AVX-512 kernels
  # could fault on a spilled register: the SSE4.2 kernel (and the portable fallback) serve instead.
  target_compile_definitions(qph_simdjson PUBLIC SIMDJSON_IMPLEMENTATION_HASWELL=0 SIMDJSON_IMPLEMENTATION_ICELAKE=0)
endif()
target_compile_options(qph_simdjson PRIVATE -w)
add_library(simdjson::simdjson ALIAS qph_simdjson)
